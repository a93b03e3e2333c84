#pragma once

// ButtonBoxStyle: the style tokens a button draws itself (label size, weight, colour and
// alignment, corner shape, padding and an all-sides border); everything else is left to the
// style container round the button. Condition prefixes are not resolved by `parse`.

#include "toolkit/controls/ink_well.h"
#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/color.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/painting/text_style.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

struct ButtonBoxStyle {
    std::optional<double> fontSize;
    std::optional<toolkit::FontWeight> fontWeight;
    std::optional<toolkit::Color> labelColor;
    std::optional<toolkit::Alignment> labelAlignment;
    std::optional<toolkit::RoundedShape> shape;
    std::optional<double> padding;  // all sides
    std::optional<double> paddingX; // left and right
    std::optional<double> paddingY; // top and bottom
    std::optional<double> paddingTop;
    std::optional<double> paddingBottom;
    std::optional<double> paddingLeft;
    std::optional<double> paddingRight;

    static ButtonBoxStyle parse(std::span<const std::string> tokens);
    /// Each side from its own token, else its axis token, else the all-sides token, else `defaults`.
    toolkit::EdgeInsets resolvePadding(toolkit::EdgeInsets defaults) const;
    /// The button's own all-sides border: none when the style sets none or has a side border (the
    /// style container then draws every border); `BorderSide::none()` for a width of 0.
    static std::optional<toolkit::BorderSide> borderSideFor(toolkit::BuildContext& context,
                                                            std::span<const std::string> tokens);
    /// Whether the button draws the token itself (its condition prefixes removed).
    static bool owns(std::string_view token);
    /// Whether any token, without its condition prefixes, is a side-border token.
    static bool ownsBorder(std::span<const std::string> tokens);
    static bool isAllSidesBorder(std::string_view token);
    /// The token without its leading condition prefixes.
    static std::string_view bare(std::string_view token);
};

} // namespace talvoapps
