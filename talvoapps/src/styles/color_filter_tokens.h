#pragma once

// ColorFilterTokens: the colour filter tokens of a style ("grayscale", "monochrome", "sepia",
// "invert" with an optional amount; "brightness-", "contrast-", "saturate-", "hue-rotate-" with
// a value) composed, in written order, into one colour matrix — as CSS composes the functions
// of its "filter" property. Matrices are toolkit::ColorMatrix: four rows (red, green, blue,
// alpha out) of five columns (red, green, blue, alpha in, offset in 0..255 units); alpha always
// passes unchanged.

#include "toolkit/painting/paint.h"
#include "toolkit/widgets/widget.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

class ColorFilterTokens {
public:
    ColorFilterTokens() = delete;

    /// Whether the whole token is a filter token (case-sensitive).
    static bool isToken(std::string_view token);
    /// The style without its filter tokens, parts joined by single blanks.
    static std::string strip(std::string_view style);
    /// The composed matrix of the style's filter tokens; none when there is none.
    static std::optional<toolkit::ColorMatrix> parse(std::string_view style);
    /// The matrix of one filter token; none for any other token.
    static std::optional<toolkit::ColorMatrix> matrixFor(std::string_view token);
    /// The W3C saturate matrix for factor `s` (luminance weights 0.213, 0.715, 0.072).
    static toolkit::ColorMatrix saturate(double s);
    /// The matrix that applies `a` first and `b` to its result.
    static toolkit::ColorMatrix then(const toolkit::ColorMatrix& a, const toolkit::ColorMatrix& b);
    /// Every entry moved from `m` towards the identity by `t`: `m` at 0, the identity at 1.
    static toolkit::ColorMatrix fade(const toolkit::ColorMatrix& m, double t);

    /// The child drawn through the matrix of the raw style text, or the child itself when the
    /// style has no filter token.
    static toolkit::WidgetPtr wrap(std::string_view rawStyle, toolkit::WidgetPtr child);
};

} // namespace talvoapps
