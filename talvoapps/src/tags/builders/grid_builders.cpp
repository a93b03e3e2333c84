// The flowing and spacing tags. Sections: attribute reading · columns shared by the grid and
// the masonry · the grid's cells · the masonry · the divider's line · the builders · the line
// alignment.

#include "talvoapps/src/tags/builders/grid_builders.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace talvoapps {

using namespace toolkit;

namespace {

// ---- Attribute reading ---------------------------------------------------------------------

const std::string* gridAttribute(const TagDataPtr& record, std::string_view name) {
    return record ? record->attributes.find(name) : nullptr;
}

/// A length attribute (clamped to the style system's largest length), or none when it is
/// absent or does not read.
std::optional<double> length(const TagDataPtr& record, std::string_view name) {
    const std::string* text = gridAttribute(record, name);
    return text ? StyleNumbers::length(RyxText::trim(*text)) : std::nullopt;
}

/// A count attribute, or none when it is absent or not a whole number.
std::optional<std::int64_t> count(const TagDataPtr& record, std::string_view name) {
    const std::string* text = gridAttribute(record, name);
    return text ? StyleNumbers::integer(RyxText::trim(*text)) : std::nullopt;
}

/// The text's parts between runs of blanks and commas.
std::vector<std::string_view> spacingParts(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    auto gap = [](char c) { return c == ',' || std::isspace(static_cast<unsigned char>(c)); };
    while (i < text.size()) {
        while (i < text.size() && gap(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !gap(text[i])) ++i;
        if (i > start) parts.push_back(text.substr(start, i - start));
    }
    return parts;
}

// ---- Columns shared by the grid and the masonry --------------------------------------------

/// The width a column layout takes: the maximum width, or the minimum under an unbounded one.
double layoutWidth(const BoxConstraints& c) { return c.hasBoundedWidth() ? c.maxWidth : c.minWidth; }

double gridColumnWidth(double width, double spacing, int columns) {
    const double column = (width - spacing * (columns - 1)) / columns;
    return column > 0 ? column : 0;
}

// ---- The grid's cells ----------------------------------------------------------------------

/// Keeps a count that reads as a 64-bit number within the cell grid's integer arithmetic.
constexpr std::int64_t kMaxGridColumns = 100000;

/// Cells of one shape in equal columns, filled row by row; as tall as its rows.
class RenderCellGrid final : public RenderBoxContainer {
public:
    RenderCellGrid(int columns, double spacing, double runSpacing, double aspectRatio) {
        set(columns, spacing, runSpacing, aspectRatio);
    }
    ~RenderCellGrid() override = default;

    void set(int columns, double spacing, double runSpacing, double aspectRatio) {
        columns = std::max(1, columns);
        aspectRatio = aspectRatio > 0 ? aspectRatio : 1;
        if (columns == columns_ && spacing == spacing_ && runSpacing == runSpacing_ && aspectRatio == aspectRatio_)
            return;
        columns_ = columns;
        spacing_ = spacing;
        runSpacing_ = runSpacing;
        aspectRatio_ = aspectRatio;
        markNeedsLayout();
    }
    std::string debugName() const override { return "RenderCellGrid"; }

protected:
    void performLayout() override {
        const BoxConstraints& c = boxConstraints();
        const double width = layoutWidth(c);
        const Size cell = cellSize(width);
        int i = 0;
        for (const auto& child : children()) {
            child->layout(BoxConstraints::tight(cell), ParentUsesSize::no);
            const int row = i / columns_;
            const int column = i % columns_;
            containerData(*child).offset = Offset{column * (cell.width + spacing_), row * (cell.height + runSpacing_)};
            ++i;
        }
        setSize(c.constrain(Size{width, heightFor(cell)}));
    }
    Size computeDryLayout(const BoxConstraints& c) override {
        const double width = layoutWidth(c);
        return c.constrain(Size{width, heightFor(cellSize(width))});
    }
    double computeMinIntrinsicHeight(double width) override { return heightFor(cellSize(width)); }
    double computeMaxIntrinsicHeight(double width) override { return heightFor(cellSize(width)); }

private:
    Size cellSize(double width) const {
        const double cellWidth = std::isfinite(width) ? gridColumnWidth(width, spacing_, columns_) : 0;
        return {cellWidth, cellWidth / aspectRatio_};
    }
    double heightFor(Size cell) const {
        const int rows = (childCount() + columns_ - 1) / columns_;
        if (rows == 0) return 0;
        return std::max(0.0, rows * cell.height + (rows - 1) * runSpacing_);
    }

    int columns_ = 0;
    double spacing_ = 0;
    double runSpacing_ = 0;
    double aspectRatio_ = 0;
};

struct CellGridArgs {
    int columns = 2;
    double spacing = 0;
    double runSpacing = 0;
    double aspectRatio = 1;
    WidgetList children;
};

class CellGrid final : public MultiChildRenderObjectWidget {
public:
    explicit CellGrid(CellGridArgs a) : MultiChildRenderObjectWidget(nullptr, a.children), args(std::move(a)) {}
    ~CellGrid() override = default;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
        return std::make_unique<RenderCellGrid>(args.columns, args.spacing, args.runSpacing, args.aspectRatio);
    }
    void updateRenderObject(BuildContext&, RenderObject& renderObject) const override {
        static_cast<RenderCellGrid&>(renderObject).set(args.columns, args.spacing, args.runSpacing, args.aspectRatio);
    }
    std::string debugName() const override { return "CellGrid"; }

    const CellGridArgs args;
};

// ---- The divider's line --------------------------------------------------------------------

/// The room a divider takes across its line, the line centred in it.
constexpr double kDividerExtent = 16;

struct DividerLineArgs {
    Axis axis = Axis::horizontal;
    Color color{0x1f000000};
    double thickness = 1; ///< logical pixels
    double indent = 0;    ///< before the line's start
    double endIndent = 0; ///< after the line's end
};

/// A line along its axis across all the room it is given, centred in `kDividerExtent` (or the
/// thickness when that is more) across.
class RenderDividerLine final : public RenderBox {
public:
    explicit RenderDividerLine(DividerLineArgs args) : args_(args) {}
    ~RenderDividerLine() override = default;

    void set(DividerLineArgs args) {
        const bool relayout = args.axis != args_.axis || args.thickness != args_.thickness;
        args_ = args;
        if (relayout) markNeedsLayout();
        else markNeedsPaint();
    }
    void paint(PaintingContext& context, Offset offset) override {
        const Size s = size();
        const double thickness = std::max(0.0, args_.thickness);
        if (thickness <= 0) return;
        Paint paint;
        paint.color = args_.color;
        // The line starts on a whole logical pixel, so that a thin line stays crisp.
        Rect line;
        if (args_.axis == Axis::horizontal) {
            const double top = offset.dy + std::floor((s.height - thickness) / 2);
            line =
                Rect::fromLTRB(offset.dx + args_.indent, top, offset.dx + s.width - args_.endIndent, top + thickness);
        } else {
            const double left = offset.dx + std::floor((s.width - thickness) / 2);
            line = Rect::fromLTRB(left, offset.dy + args_.indent, left + thickness,
                                  offset.dy + s.height - args_.endIndent);
        }
        if (line.width() <= 0 || line.height() <= 0) return;
        context.canvas().drawRect(line, paint);
    }
    std::string debugName() const override { return "RenderDividerLine"; }

protected:
    bool sizedByParent() const override { return true; }
    Size computeDryLayout(const BoxConstraints& c) override {
        const double across = std::max(kDividerExtent, args_.thickness);
        if (args_.axis == Axis::horizontal) return c.constrain(Size{layoutWidth(c), across});
        const double height = c.hasBoundedHeight() ? c.maxHeight : c.minHeight;
        return c.constrain(Size{across, height});
    }
    double computeMinIntrinsicWidth(double) override { return args_.axis == Axis::vertical ? across() : 0; }
    double computeMaxIntrinsicWidth(double) override { return args_.axis == Axis::vertical ? across() : 0; }
    double computeMinIntrinsicHeight(double) override { return args_.axis == Axis::horizontal ? across() : 0; }
    double computeMaxIntrinsicHeight(double) override { return args_.axis == Axis::horizontal ? across() : 0; }

private:
    double across() const { return std::max(kDividerExtent, args_.thickness); }

    DividerLineArgs args_;
};

class DividerLine final : public LeafRenderObjectWidget {
public:
    explicit DividerLine(DividerLineArgs args) : LeafRenderObjectWidget(nullptr), args(args) {}
    ~DividerLine() override = default;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
        return std::make_unique<RenderDividerLine>(args);
    }
    void updateRenderObject(BuildContext&, RenderObject& renderObject) const override {
        static_cast<RenderDividerLine&>(renderObject).set(args);
    }
    std::string debugName() const override { return "DividerLine"; }

    const DividerLineArgs args;
};

WrapAlignment wrapAlignmentOf(std::string_view word) {
    if (word == "center") return WrapAlignment::center;
    if (word == "end") return WrapAlignment::end;
    if (word == "spaceBetween") return WrapAlignment::spaceBetween;
    if (word == "spaceAround") return WrapAlignment::spaceAround;
    if (word == "spaceEvenly") return WrapAlignment::spaceEvenly;
    return WrapAlignment::start;
}

/// Whether an "align-" keyword names a side: by its word, or as one part of at most two
/// characters holding the side's letter ("r", "tr", "bl").
bool namesSide(const std::vector<std::string_view>& parts, std::string_view word, char letter) {
    if (std::find(parts.begin(), parts.end(), word) != parts.end()) return true;
    return parts.size() == 1 && parts.front().size() <= 2 && parts.front().find(letter) != std::string_view::npos;
}

} // namespace

// ---- The masonry ---------------------------------------------------------------------------

RenderMasonry::RenderMasonry(int columns, double spacing, double runSpacing)
    : columns_(std::clamp(columns, kMinColumns, kMaxColumns)), spacing_(spacing), runSpacing_(runSpacing) {}

RenderMasonry::~RenderMasonry() = default;

void RenderMasonry::setColumns(int columns) {
    columns = std::clamp(columns, kMinColumns, kMaxColumns);
    if (columns == columns_) return;
    columns_ = columns;
    markNeedsLayout();
}

void RenderMasonry::setSpacing(double spacing) {
    if (spacing == spacing_) return;
    spacing_ = spacing;
    markNeedsLayout();
}

void RenderMasonry::setRunSpacing(double runSpacing) {
    if (runSpacing == runSpacing_) return;
    runSpacing_ = runSpacing;
    markNeedsLayout();
}

void RenderMasonry::setupParentData(RenderObject& child) {
    if (!dynamic_cast<MasonryParentData*>(child.parentData()))
        child.setParentData(std::make_unique<MasonryParentData>());
}

double RenderMasonry::columnWidth(double width) const {
    return std::isfinite(width) ? gridColumnWidth(width, spacing_, columns_) : 0;
}

namespace {

/// The shortest column; heights within 0.5 of each other count as equal, the leftmost winning.
std::size_t shortestColumn(const std::vector<double>& heights) {
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < heights.size(); ++i)
        if (heights[i] < heights[chosen] - 0.5) chosen = i;
    return chosen;
}

} // namespace

double RenderMasonry::layoutColumns(bool position, double width, Measure measure) {
    const double column = columnWidth(width);
    const BoxConstraints cell(column, column, 0, kInfinity);
    std::vector<double> heights(static_cast<std::size_t>(columns_), 0);
    std::vector<int> counts(static_cast<std::size_t>(columns_), 0);
    for (const auto& child : children()) {
        const std::size_t chosen = shortestColumn(heights);
        Size size;
        if (measure == Measure::dry) {
            size = child->getDryLayout(cell);
        } else {
            child->layout(cell, ParentUsesSize::yes);
            size = child->size();
        }
        const double top = heights[chosen] + (counts[chosen] > 0 ? runSpacing_ : 0);
        if (position) containerData(*child).offset = Offset{static_cast<double>(chosen) * (column + spacing_), top};
        heights[chosen] = top + size.height;
        ++counts[chosen];
    }
    return heights.empty() ? 0 : *std::max_element(heights.begin(), heights.end());
}

double RenderMasonry::intrinsicHeight(double width) {
    const double column = columnWidth(width);
    std::vector<double> heights(static_cast<std::size_t>(columns_), 0);
    for (const auto& child : children()) {
        const std::size_t chosen = shortestColumn(heights);
        if (heights[chosen] > 0) heights[chosen] += runSpacing_;
        heights[chosen] += child->getMaxIntrinsicHeight(column);
    }
    return *std::max_element(heights.begin(), heights.end());
}

void RenderMasonry::performLayout() {
    const BoxConstraints& c = boxConstraints();
    const double width = layoutWidth(c);
    const double height = layoutColumns(true, width, Measure::layout);
    setSize(c.constrain(Size{width, height}));
}

Size RenderMasonry::computeDryLayout(const BoxConstraints& c) {
    const double width = layoutWidth(c);
    return c.constrain(Size{width, layoutColumns(false, width, Measure::dry)});
}

Masonry::~Masonry() = default;

std::unique_ptr<RenderObject> Masonry::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderMasonry>(args.columns, args.spacing, args.runSpacing);
}

void Masonry::updateRenderObject(BuildContext&, RenderObject& renderObject) const {
    auto& masonry = static_cast<RenderMasonry&>(renderObject);
    masonry.setColumns(args.columns);
    masonry.setSpacing(args.spacing);
    masonry.setRunSpacing(args.runSpacing);
}

// ---- The builders --------------------------------------------------------------------------

BuiltBuilder LayoutBuilders::buildWrap(const TagDataPtr& record, int, int, const ChildRenderer&) {
    double inLine = 0;
    double betweenLines = 0;
    if (const std::string* spacing = gridAttribute(record, "spacing")) {
        const auto parts = spacingParts(*spacing);
        if (!parts.empty()) {
            inLine = StyleNumbers::length(parts[0]).value_or(0);
            betweenLines = parts.size() > 1 ? StyleNumbers::length(parts[1]).value_or(0) : inLine;
        }
    }
    betweenLines = length(record, "run-spacing").value_or(betweenLines);
    inLine = length(record, "horizontal-space").value_or(inLine);
    betweenLines = length(record, "vertical-space").value_or(betweenLines);
    const std::string* align = gridAttribute(record, "align");
    const WrapAlignment alignment = wrapAlignmentOf(align ? std::string_view(*align) : std::string_view());

    return [=](std::vector<WidgetPtr> children) -> WidgetPtr {
        return Wrap::make({.direction = Axis::horizontal,
                           .alignment = alignment,
                           .spacing = inLine,
                           .runAlignment = WrapAlignment::start,
                           .runSpacing = betweenLines,
                           .crossAxisAlignment = WrapCrossAlignment::start,
                           .children = std::move(children)});
    };
}

BuiltBuilder LayoutBuilders::buildInlineContent(const TagDataPtr& record, int index, int siblingCount,
                                                const ChildRenderer& renderChild) {
    return buildWrap(record, index, siblingCount, renderChild);
}

BuiltBuilder LayoutBuilders::buildGrid(const TagDataPtr& record, int, int, const ChildRenderer&) {
    // A count below 1 or a ratio of 0 or below would leave no cell to lay out: they fall back
    // to one column and square cells.
    const std::int64_t columns = std::clamp<std::int64_t>(count(record, "columns").value_or(2), 1, kMaxGridColumns);
    const double spacing = length(record, "spacing").value_or(0);
    const double runSpacing = length(record, "run-spacing").value_or(spacing);
    const double ratio = length(record, "aspect-ratio").value_or(1);
    const double aspectRatio = ratio > 0 ? ratio : 1;
    return [=](std::vector<WidgetPtr> children) -> WidgetPtr {
        return std::make_shared<const CellGrid>(CellGridArgs{.columns = static_cast<int>(columns),
                                                             .spacing = spacing,
                                                             .runSpacing = runSpacing,
                                                             .aspectRatio = aspectRatio,
                                                             .children = std::move(children)});
    };
}

BuiltBuilder LayoutBuilders::buildMasonry(const TagDataPtr& record, int, int, const ChildRenderer&) {
    const std::int64_t columns = std::clamp<std::int64_t>(count(record, "columns").value_or(2),
                                                          RenderMasonry::kMinColumns, RenderMasonry::kMaxColumns);
    const double spacing = length(record, "spacing").value_or(8);
    const double runSpacing = length(record, "run-spacing").value_or(spacing);
    return [=](std::vector<WidgetPtr> children) -> WidgetPtr {
        return Masonry::make({.columns = static_cast<int>(columns),
                              .spacing = spacing,
                              .runSpacing = runSpacing,
                              .children = std::move(children)});
    };
}

BuiltBuilder LayoutBuilders::buildSpacer(const TagDataPtr& record, int, int, const ChildRenderer&) {
    const std::optional<double> size = length(record, "size");
    return [size](std::vector<WidgetPtr>) -> WidgetPtr {
        if (size) return SizedBox::make({.height = std::max(0.0, *size)});
        return Spacer::make();
    };
}

BuiltBuilder LayoutBuilders::buildDivider(const TagDataPtr& record, int, int, const ChildRenderer&) {
    const bool angled = length(record, "angle").has_value();
    const std::string* direction = gridAttribute(record, "direction");
    if (!direction) direction = gridAttribute(record, "dir");
    const bool vertical = direction && (*direction == "vertical" || *direction == "v");
    const std::optional<double> height = length(record, "height");
    const std::string* colour = gridAttribute(record, "color");
    DividerLineArgs line{.axis = vertical ? Axis::vertical : Axis::horizontal,
                         .color = colour ? ColorManager::getColor(*colour) : Color{0},
                         .thickness = std::max(0.0, length(record, "thickness").value_or(1)),
                         .indent = length(record, "indent").value_or(0),
                         .endIndent = length(record, "end-indent").value_or(0)};
    const bool themed = colour == nullptr;

    return [=](std::vector<WidgetPtr>) -> WidgetPtr {
        if (angled) return SizedBox::make({.width = 0.0, .height = 0.0});
        WidgetPtr drawn = themed ? Builder::make([line](BuildContext& context) -> WidgetPtr {
            DividerLineArgs args = line;
            args.color = Theme::of(context).dividerColor;
            return std::make_shared<const DividerLine>(args);
        })
                                 : std::make_shared<const DividerLine>(line);
        if (vertical && height) return SizedBox::make({.height = std::max(0.0, *height), .child = drawn});
        return drawn;
    };
}

// ---- The line alignment --------------------------------------------------------------------

CrossAxisAlignment LayoutBuilders::lineAlign(std::string_view style) {
    CrossAxisAlignment align = CrossAxisAlignment::start;
    // Every token read below holds one of these pieces; most styles hold none.
    if (style.find("center") == std::string_view::npos && style.find("items-") == std::string_view::npos &&
        style.find("align-") == std::string_view::npos)
        return align;
    for (const std::string& token : splitStyleTokens(style)) {
        if (token == "center" || token == "items-center") {
            align = CrossAxisAlignment::center;
        } else if (token == "items-end") {
            align = CrossAxisAlignment::end;
        } else if (token == "items-start") {
            align = CrossAxisAlignment::start;
        } else if (token.starts_with("align-")) {
            const auto parts = base::splitAt(std::string_view(token).substr(6), '-');
            align = namesSide(parts, "right", 'r')  ? CrossAxisAlignment::end
                    : namesSide(parts, "left", 'l') ? CrossAxisAlignment::start
                                                    : CrossAxisAlignment::center;
        }
    }
    return align;
}

void LayoutBuilders::installGridBuilders() {
    TagRegistry::rebindBuilder("LayoutBuilders::buildWrap", &buildWrap);
    TagRegistry::rebindBuilder("LayoutBuilders::buildInlineContent", &buildInlineContent);
    TagRegistry::rebindBuilder("LayoutBuilders::buildGrid", &buildGrid);
    TagRegistry::rebindBuilder("LayoutBuilders::buildMasonry", &buildMasonry);
    TagRegistry::rebindBuilder("LayoutBuilders::buildSpacer", &buildSpacer);
    TagRegistry::rebindBuilder("LayoutBuilders::buildDivider", &buildDivider);
}

} // namespace talvoapps
