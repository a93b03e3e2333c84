#pragma once

// FlexTokens: the layout tokens of a style — row or column, main- and cross-axis alignment, gap,
// a child's grow factor and a grid's column count. Tokens are compared as written: condition
// prefixes are not stripped here, so "md:flex-col" is not a layout token.

#include "talvoapps/src/controls/records/tag_data.h"
#include "toolkit/rendering/render_flex.h"
#include "toolkit/widgets/widget.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

struct FlexTokens {
    std::optional<double> gap; ///< logical pixels between neighbours
    std::optional<toolkit::MainAxisAlignment> justify;
    std::optional<toolkit::CrossAxisAlignment> items;
    bool isRow = false; ///< never true together with isColumn
    bool isColumn = false;

    friend bool operator==(const FlexTokens&, const FlexTokens&) = default;

    /// The record of a style text; a column token wins over a row token wherever it stands.
    static FlexTokens parse(std::string_view style);
    /// Whether one token is a flex, grid, gap or grow token.
    static bool isLayoutToken(std::string_view token);
    /// The child's grow factor from its `flex` attribute, else from its style's grow tokens
    /// (aliases expanded). Nothing when the child does not grow: a factor of 0 or below is not
    /// flexible.
    static std::optional<int> growOf(const TagDataPtr& child);
    /// The children with a fixed gap box between each pair of neighbours (unchanged when the gap
    /// is not above 0 or there are fewer than two children).
    static toolkit::WidgetList withGap(const toolkit::WidgetList& children, bool horizontal, double gap);
    /// The grid's column count, 1..12, or nothing when the style has no "grid"/"inline-grid" token.
    static std::optional<int> gridColumns(std::string_view style);

    /// Expands style aliases in a style text before `growOf` reads it. The tag defaults install
    /// theirs; without one the style is read as written.
    using AliasExpander = std::function<std::string(std::string_view style)>;
    static void setAliasExpander(AliasExpander expander);
};

} // namespace talvoapps
