#pragma once

// The box family: "container", "box", "content", "block", "fixed", "div", "header", "footer",
// "aside", "nav", "address", "figure", "dl", "col" and "background" all build through `buildBox`,
// which decides how an element's children are laid out (grid, row, column, an area above an
// inline bottom navigation bar, auto-scroll, block lines, an inline flow or a lone aligned
// child). It paints nothing: the style container round the result applies the visual tokens.
//
// The shared layout routines (`columnOrChild`, `blockLines`, `alignText`, `grid`) are used by
// the section and root builders too. `installBoxBuilders` binds this area's builders: the box
// family, root, main, sections, the data tags and the lists.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/rendering/render_flex.h"
#include "toolkit/rendering/render_wrap.h"

#include <functional>
#include <optional>
#include <string_view>

namespace talvoapps::LayoutBuilders {

BuiltBuilder buildBox(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

/// Nothing: an empty box; one child (not stretched): the child with its text aligned; stretched:
/// a column; up to 40: a flow whose lines follow `lines`; more: a chunked column.
toolkit::WidgetPtr columnOrChild(toolkit::WidgetList children,
                                 toolkit::CrossAxisAlignment crossAxis = toolkit::CrossAxisAlignment::center,
                                 toolkit::CrossAxisAlignment lines = toolkit::CrossAxisAlignment::start,
                                 bool stretch = false,
                                 std::optional<toolkit::CrossAxisAlignment> textLines = std::nullopt,
                                 toolkit::WrapCrossAlignment wrapCrossAlignment = toolkit::WrapCrossAlignment::start);

/// Block children on lines of their own, runs of inline children flowed between them, in a
/// column as small as its content aligned by `lines`.
toolkit::WidgetPtr blockLines(toolkit::WidgetList children, const std::function<bool(int)>& isBlock,
                              toolkit::CrossAxisAlignment lines, toolkit::WrapCrossAlignment wrapCrossAlignment);

/// Centre and end put a text-alignment scope round the control; anything else leaves it as is.
toolkit::WidgetPtr alignText(toolkit::WidgetPtr control, toolkit::CrossAxisAlignment alignment);

/// Rows of `columns` equal cells (the last row padded with empty cells), `gap` apart both ways.
toolkit::WidgetPtr grid(toolkit::WidgetList children, int columns, double gap);

/// Which size and paint tokens a style has, condition prefixes ("dark:", "md:", "first:", …)
/// stripped first.
struct BoxSizeAndPaint {
    bool hasHeight = false; ///< "h-…" or "min-h-…"
    bool hasPaint = false;  ///< "bg-…" or "gradient-…"
    bool hasWidth = false;  ///< "w-…" or "min-w-…"
    friend bool operator==(const BoxSizeAndPaint&, const BoxSizeAndPaint&) = default;
};
BoxSizeAndPaint scanBoxSizeAndPaint(std::string_view style);

/// The line alignment a style's text-alignment tokens give (the last wins), else its line
/// alignment tokens.
toolkit::CrossAxisAlignment inlineAlign(std::string_view style);
/// Centre for "items-center" anywhere in the text, else end for "items-end", else start.
toolkit::WrapCrossAlignment parseWrapCrossAxis(std::string_view style);
/// Whether a token gives a box of its own: background, border, corner, shadow or padding,
/// behind any condition prefixes.
bool isBoxToken(std::string_view token);
/// Whether a style names an alignment: an "align-…", "items-…" or text-alignment token.
bool namesAlignment(std::string_view style);

void installBoxBuilders();

} // namespace talvoapps::LayoutBuilders
