#pragma once

// ColorPickerBuilders: the colour picker, a form control holding its colour as hue, saturation and
// brightness, edited on a hue ring round a disc, a square with a hue bar, three sliders, or
// swatches only; with a palette row and a row of recent picks. Changes go out as "#RRGGBB" through
// the change scope; a bound variable moves it without being told back; readings "hue",
// "saturation", "brightness" and "recent" are published through the scope's publisher.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/foundation/color.h"

#include <string>

namespace talvoapps {

class ColorPickerBuilders {
public:
    ColorPickerBuilders() = delete;

    static BuiltBuilder buildColorPicker(const TagDataPtr& record, int index, int siblingCount,
                                         const ChildRenderer& renderChild);
    static void install();

    /// "#" and the red, green and blue bytes in upper-case hexadecimal; alpha dropped.
    static std::string hex(toolkit::Color color);

    /// A colour as hue (degrees 0..360), saturation, brightness and alpha (0..1).
    struct Hsv {
        double hue = 0;
        double saturation = 0;
        double value = 0;
        double alpha = 1;
        bool operator==(const Hsv&) const = default;
        static Hsv of(toolkit::Color color);
        toolkit::Color color() const;
    };
};

} // namespace talvoapps
