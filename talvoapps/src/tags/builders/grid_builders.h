#pragma once

// The small flowing and spacing tags: "wrap"/"flow"/"inline-content" (children in lines that
// break when full), "grid" (equal columns, cells of one shape), "masonry" (each child into the
// shortest of equal columns: `Masonry` over `RenderMasonry`), "spacer"/"gap" (empty space) and
// "hr"/"divider" (a thin line), with the line alignment of an element's content.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/rendering/render_box.h"
#include "toolkit/rendering/render_flex.h"
#include "toolkit/widgets/widget.h"

#include <string_view>

namespace talvoapps {

namespace LayoutBuilders {

/// Children in horizontal lines; `spacing` ("8" or "8, 16"), `run-spacing`, `horizontal-space`,
/// `vertical-space` and `align` set the gaps and the placement in a line.
BuiltBuilder buildWrap(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// The wrap under another name.
BuiltBuilder buildInlineContent(const TagDataPtr& record, int index, int siblingCount,
                                const ChildRenderer& renderChild);
/// `columns` equal columns (at least 1) of cells `aspect-ratio` wide per unit of height (a ratio
/// of 0 or below counts as 1), as tall as its rows and never scrolling by itself.
BuiltBuilder buildGrid(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// `columns` (1 to 24) equal columns, each child going into the shortest one.
BuiltBuilder buildMasonry(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// With `size`, a box that tall; without, a flexible space that takes up a row's or column's rest.
BuiltBuilder buildSpacer(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// A horizontal or vertical line; nothing for a divider with an `angle` (a row cuts it).
BuiltBuilder buildDivider(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

/// Start, centre or end for the lines of an element's content, from its style: "center",
/// "items-center"/"-end"/"-start" and "align-…" keywords; the last deciding token wins.
toolkit::CrossAxisAlignment lineAlign(std::string_view style);

void installGridBuilders();

} // namespace LayoutBuilders

/// The parent data of a masonry child: the ordinary container data, nothing of its own.
struct MasonryParentData : toolkit::ContainerBoxParentData {};

/// Equal columns side by side; each child, at the column's width, goes below the last child of
/// the currently shortest column (columns within 0.5 of each other count as equal, the leftmost
/// winning).
class RenderMasonry final : public toolkit::RenderBoxContainer {
public:
    /// The column counts a masonry accepts; others are clamped into this range.
    static constexpr int kMinColumns = 1;
    static constexpr int kMaxColumns = 24;

    RenderMasonry(int columns, double spacing, double runSpacing);
    ~RenderMasonry() override;

    int columns() const { return columns_; }
    double spacing() const { return spacing_; }
    double runSpacing() const { return runSpacing_; }
    void setColumns(int columns);
    void setSpacing(double spacing);
    void setRunSpacing(double runSpacing);

    void setupParentData(toolkit::RenderObject& child) override;
    std::string debugName() const override { return "RenderMasonry"; }

protected:
    void performLayout() override;
    toolkit::Size computeDryLayout(const toolkit::BoxConstraints& constraints) override;
    double computeMinIntrinsicHeight(double width) override { return intrinsicHeight(width); }
    double computeMaxIntrinsicHeight(double width) override { return intrinsicHeight(width); }

private:
    enum class Measure { layout, dry };
    /// Places (or only measures) the children at `width`; answers the tallest column's height.
    double layoutColumns(bool position, double width, Measure measure);
    double intrinsicHeight(double width);
    double columnWidth(double width) const;

    int columns_;
    double spacing_;    ///< logical pixels between columns
    double runSpacing_; ///< logical pixels between children of one column
};

struct MasonryArgs {
    toolkit::KeyPtr key;
    int columns = 2;
    double spacing = 8;    ///< logical pixels
    double runSpacing = 8; ///< logical pixels
    toolkit::WidgetList children;
};

class Masonry final : public toolkit::MultiChildRenderObjectWidget {
public:
    using Args = MasonryArgs;
    explicit Masonry(Args a) : MultiChildRenderObjectWidget(a.key, a.children), args(std::move(a)) {}
    ~Masonry() override;
    static toolkit::WidgetPtr make(Args a) { return std::make_shared<const Masonry>(std::move(a)); }
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
    void updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const override;
    std::string debugName() const override { return "Masonry"; }

    const Args args;
};

} // namespace talvoapps
