#pragma once

// Text styles the text tests build their spans and paragraphs from.

#include "toolkit/foundation/color.h"
#include "toolkit/painting/text_style.h"

#include <cstdint>

namespace toolkit::testing {

/// A style that sets only the colour (0xAARRGGBB).
inline TextStyle coloured(std::uint32_t argb) {
    TextStyle style;
    style.color = Color(argb);
    return style;
}

/// Liberation Sans at `size` logical pixels.
inline TextStyle sans(double size) {
    TextStyle style;
    style.fontFamily = "Liberation Sans";
    style.fontSize = size;
    return style;
}

} // namespace toolkit::testing
