#pragma once

// AppMonogram: the stand-in icon of an app without an icon file: a rounded square in a hue
// drawn from the app's name, fading toward black at its bottom right, with the name's first
// letter in white.

#include "toolkit/foundation/color.h"
#include "toolkit/widgets/widget_of.h"

#include <string>
#include <string_view>

namespace corvane {

struct AppMonogramArgs {
    toolkit::KeyPtr key;
    std::string name;
    double size = 26; ///< logical pixels
};

class AppMonogram final : public toolkit::StatelessWidgetOf<AppMonogram, AppMonogramArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~AppMonogram() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;

    /// The hue in degrees: h = (h × 31 + c) & 0xFFFF over the name's UTF-16 code units, modulo 360.
    static int hueOf(std::string_view name);
    /// The colour of that hue at saturation 0.55 and lightness 0.52.
    static toolkit::Color hueFor(std::string_view name);
    /// The first code unit of the trimmed name, upper-cased; "?" for a blank name.
    static std::string letterOf(std::string_view name);
};

} // namespace corvane
