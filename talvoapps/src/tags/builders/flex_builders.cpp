// The "column" and "flex" tags and the column routines shared with the box family builder.
// The row lives in row_builder.cpp.
//
// Sections: column routines · column · flex cells and widths · flex · install.

#include "talvoapps/src/tags/builders/flex_builders.h"

#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/flex_tokens.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/tags/builders/flex_builder_support.h"
#include "talvoapps/src/tags/builders/soft_flex.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/directionality.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/table.h"

#include <algorithm>
#include <map>

namespace talvoapps {

using namespace toolkit;
using namespace FlexBuilderSupport;

// ---- Column routines ----------------------------------------------------------------------

CrossAxisAlignment LayoutBuilders::parseColumnCrossAxis(std::string_view style, CrossAxisAlignment fallback) {
    // Substring tests on purpose: a prefixed "md:items-end" counts as "items-end".
    if (style.find("items-center") != std::string_view::npos) return CrossAxisAlignment::center;
    if (style.find("items-end") != std::string_view::npos) return CrossAxisAlignment::end;
    if (style.find("items-start") != std::string_view::npos) return CrossAxisAlignment::start;
    if (style.find("items-stretch") != std::string_view::npos) return CrossAxisAlignment::stretch;
    // An "align-" word is a piece of the text: most styles hold none.
    if (style.find("align-") == std::string_view::npos) return fallback;
    CrossAxisAlignment cross = fallback;
    anyStyleToken(style, [&](std::string_view token) {
        if (!token.starts_with("align-")) return false;
        std::optional<Alignment> alignment = StyleContainer::getAlignment(token.substr(6));
        if (!alignment || alignment->x == 0) return false;
        cross = alignment->x < 0 ? CrossAxisAlignment::start : CrossAxisAlignment::end;
        return true;
    });
    return cross;
}

WidgetPtr LayoutBuilders::chunkedColumn(const std::vector<WidgetPtr>& children, CrossAxisAlignment crossAxis) {
    WidgetList chunks;
    chunks.reserve(children.size() / kColumnChunk + 1);
    for (std::size_t at = 0; at < children.size(); at += kColumnChunk) {
        const std::size_t end = std::min(at + kColumnChunk, children.size());
        WidgetList slice(children.begin() + static_cast<std::ptrdiff_t>(at),
                         children.begin() + static_cast<std::ptrdiff_t>(end));
        for (WidgetPtr& child : slice)
            if (!child) child = SizedBox::shrink();
        chunks.push_back(RepaintBoundary::make({.child = Column::make({.mainAxisAlignment = MainAxisAlignment::start,
                                                                       .mainAxisSize = MainAxisSize::max,
                                                                       .crossAxisAlignment = crossAxis,
                                                                       .children = std::move(slice)})}));
    }
    return Column::make({.crossAxisAlignment = crossAxis, .children = std::move(chunks)});
}

TagDataPtr LayoutBuilders::withStretchedChildren(const TagDataPtr& record) {
    if (!record || record->tag != "column") return record;
    const std::string* style = record->attributes.find("style");
    if (parseColumnCrossAxis(style ? std::string_view(*style) : std::string_view(), CrossAxisAlignment::start) !=
        CrossAxisAlignment::stretch)
        return record;
    const auto elements = std::count_if(record->children.begin(), record->children.end(),
                                        [](const TagDataPtr& child) { return child && !child->isSkip(); });
    if (elements < 2) return record;
    auto copy = record->copy();
    for (TagDataPtr& child : copy->children)
        if (child && !child->isSkip()) child = withTrueMark(child, "_stretched");
    return copy;
}

namespace {

// ---- Column -------------------------------------------------------------------------------

/// The column's settings, read once when the builder runs.
struct ColumnSettings {
    CrossAxisAlignment cross = CrossAxisAlignment::start;
    FlexTokens tokens;
    bool centred = false;    // centre or end: the column spans the available width
    bool keepColumn = false; // a single child still gets a column round it
    std::vector<TagDataPtr> children;

    static ColumnSettings of(const TagData& record) {
        ColumnSettings s;
        const std::string style = record.attributes.get("style");
        s.cross = LayoutBuilders::parseColumnCrossAxis(style, CrossAxisAlignment::start);
        s.tokens = FlexTokens::parse(style);
        s.centred = s.cross == CrossAxisAlignment::center || s.cross == CrossAxisAlignment::end;
        s.keepColumn = s.centred || s.tokens.justify.has_value();
        s.children = elementChildren(record);
        return s;
    }
};

WidgetPtr columnOf(const ColumnSettings& s, std::vector<WidgetPtr> children) {
    const std::size_t n = children.size();
    if (n == 0) return SizedBox::make({.width = 0, .height = 0});
    for (WidgetPtr& child : children)
        if (!child) child = SizedBox::shrink();
    if (n > static_cast<std::size_t>(LayoutBuilders::kChunkedColumnThreshold))
        return LayoutBuilders::chunkedColumn(children, s.cross);

    WidgetList items;
    items.reserve(n);
    bool anyExpanded = false;
    for (std::size_t i = 0; i < n; ++i) {
        std::optional<int> grow = i < s.children.size() ? FlexTokens::growOf(s.children[i]) : std::nullopt;
        if (!grow) {
            items.push_back(children[i]);
            continue;
        }
        anyExpanded = true;
        items.push_back(Expanded::make({.flex = *grow, .child = withoutFlexWrapper(children[i])}));
    }
    if (n == 1 && !s.keepColumn && !anyExpanded) return children.front();

    items = FlexTokens::withGap(items, false, s.tokens.gap.value_or(0));
    WidgetPtr column = SoftFlexColumn::make({.direction = Axis::vertical,
                                             .mainAxisAlignment = s.tokens.justify.value_or(MainAxisAlignment::start),
                                             .mainAxisSize = MainAxisSize::min,
                                             .crossAxisAlignment = s.cross,
                                             .verticalDirection = VerticalDirection::down,
                                             .textBaseline = s.cross == CrossAxisAlignment::baseline
                                                                 ? std::optional(TextBaseline::alphabetic)
                                                                 : std::nullopt,
                                             .clipBehavior = Clip::none,
                                             .children = std::move(items)});
    if (!s.centred) return column;
    // A centred column spans the available width, so that its children sit in its middle (or
    // at its end) rather than at the start of a column as narrow as they are.
    return LayoutBuilder::make({.builder = [column](BuildContext&, const BoxConstraints& constraints) -> WidgetPtr {
        if (!constraints.hasBoundedWidth()) return column;
        return SizedBox::make({.width = constraints.maxWidth, .child = column});
    }});
}

// ---- Flex cells and widths ----------------------------------------------------------------

/// Marks a cell of a "flex" element, so that a flex inside it knows it is nested.
class FlexCell final : public StatelessWidget {
public:
    explicit FlexCell(WidgetPtr child) : child_(std::move(child)) {}
    ~FlexCell() override;
    static WidgetPtr make(WidgetPtr child) { return std::make_shared<const FlexCell>(std::move(child)); }
    WidgetPtr build(BuildContext&) const override { return child_; }
    std::string debugName() const override { return "FlexCell"; }

private:
    WidgetPtr child_;
};

FlexCell::~FlexCell() = default;

std::string columnWidthsMessage(std::string_view token) {
    return "column_widths: \"" + std::string(token) +
           "\" isn't a width (use 80px, 30%, a flex number like 1, or auto).";
}

/// One `column_widths` token as a column width; none (after a warning) when it is not a width.
std::optional<TableColumnWidth> columnWidthOf(std::string_view token) {
    if (token == "auto") return TableColumnWidth::intrinsic();
    std::string_view number = token;
    enum class Unit { none, px, percent } unit = Unit::none;
    if (number.ends_with("px")) {
        number.remove_suffix(2);
        unit = Unit::px;
    } else if (number.ends_with("%")) {
        number.remove_suffix(1);
        unit = Unit::percent;
    }
    std::optional<double> value = StyleNumbers::isPlainNumber(number) ? StyleNumbers::length(number) : std::nullopt;
    if (!value) {
        RyxWarnings::warn(RyxWarningKind::attribute, columnWidthsMessage(token));
        return std::nullopt;
    }
    if (unit == Unit::px) return TableColumnWidth::fixed(*value);
    if (unit == Unit::percent) return TableColumnWidth::fraction(*value / 100);
    return TableColumnWidth::flex(*value);
}

/// The tokens of a `column_widths` value: an empty value is one empty token.
std::vector<std::string> widthTokensOf(std::string_view value) {
    std::vector<std::string> tokens = splitStyleTokens(value);
    if (tokens.empty()) tokens.emplace_back();
    return tokens;
}

/// How many children become cells: a whole `columns` count of at least 1, else one per
/// `column_widths` token, else 1. A count that is not a whole number, or is 0 or below, falls
/// back like an absent one rather than leaving the element unbuildable or empty.
std::size_t columnCountOf(const TagData& record, const std::optional<std::vector<std::string>>& widthTokens) {
    if (auto columns = attribute(record, "columns")) {
        std::optional<std::int64_t> count = StyleNumbers::integer(RyxText::trim(*columns));
        if (count && *count >= 1) return static_cast<std::size_t>(*count);
    }
    return widthTokens ? widthTokens->size() : 1;
}

// ---- Flex ---------------------------------------------------------------------------------

struct FlexTable {
    WidgetList cells;
    std::map<int, TableColumnWidth> widths;
    bool fixedWidths = false; // every column fixed or as wide as its content
};

FlexTable flexTableOf(const TagData& record, const ChildRenderer& renderChild) {
    FlexTable table;
    std::optional<std::vector<std::string>> widthTokens;
    if (auto widths = attribute(record, "column_widths")) widthTokens = widthTokensOf(*widths);
    const std::size_t count = columnCountOf(record, widthTokens);

    const std::vector<TagDataPtr> children = elementChildren(record);
    for (std::size_t i = 0; i < count && i < children.size(); ++i) {
        // Each cell is built as an only child, stretched to its cell's width.
        TagDataPtr cell = withTrueMark(children[i], "_stretched");
        WidgetPtr rendered = renderChild ? renderChild(cell, 0, 1) : nullptr;
        table.cells.push_back(FlexCell::make(rendered ? rendered : SizedBox::shrink()));
    }
    if (!widthTokens) return table;
    for (std::size_t k = 0; k < widthTokens->size(); ++k)
        if (auto width = columnWidthOf((*widthTokens)[k])) table.widths[static_cast<int>(k)] = *width;
    table.fixedWidths = widthTokens->size() >= count &&
                        std::all_of(widthTokens->begin(), widthTokens->end(),
                                    [](const std::string& token) { return token == "auto" || token.ends_with("px"); });
    return table;
}

} // namespace

BuiltBuilder LayoutBuilders::buildColumn(const TagDataPtr& record, int, int, const ChildRenderer&) {
    auto settings = std::make_shared<const ColumnSettings>(ColumnSettings::of(*record));
    return [settings](std::vector<WidgetPtr> children) { return columnOf(*settings, std::move(children)); };
}

BuiltBuilder LayoutBuilders::buildFlex(const TagDataPtr& record, int, int, const ChildRenderer& renderChild) {
    auto flex = std::make_shared<const FlexTable>(flexTableOf(*record, renderChild));
    return [flex](std::vector<WidgetPtr>) -> WidgetPtr {
        WidgetPtr table = Table::make({.columnWidths = flex->widths,
                                       .defaultColumnWidth = TableColumnWidth::flex(1),
                                       .border = std::nullopt,
                                       .defaultVerticalAlignment = TableCellVerticalAlignment::top,
                                       .children = {TableRow{.children = flex->cells}}});
        if (!flex->fixedWidths) return table;
        // Fixed columns keep their natural width at the start of the line, except in a cell of
        // an enclosing flex, whose column already sizes them.
        return LayoutBuilder::make(
            {.builder = [table](BuildContext& context, const BoxConstraints& constraints) -> WidgetPtr {
                if (!constraints.hasBoundedWidth() || context.findAncestorWidgetOfExactType<FlexCell>()) return table;
                const bool rtl = Directionality::of(context) == TextDirection::rtl;
                return Align::make({.alignment = rtl ? Alignment::centerRight() : Alignment::centerLeft(),
                                    .heightFactor = 1.0,
                                    .child = table});
            }});
    };
}

// ---- Install ------------------------------------------------------------------------------

void LayoutBuilders::installFlexBuilders() {
    TagRegistry::rebindBuilder("LayoutBuilders::buildRow", &buildRow);
    TagRegistry::rebindBuilder("LayoutBuilders::buildColumn", &buildColumn);
    TagRegistry::rebindBuilder("LayoutBuilders::buildFlex", &buildFlex);
}

} // namespace talvoapps
