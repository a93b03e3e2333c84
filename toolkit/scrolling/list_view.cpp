/*
 * Reduces lists, separated lists and grids to one form, an item builder plus an optional count.
 * Each factory rewrites its arguments and passes them to ListView::builder. Building the widget
 * then wraps a LazyListViewport in a Scrollable, which supplies the scroll position. A grid is a
 * list whose items are whole rows.
 */
#include "toolkit/scrolling/list_view.h"

#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <algorithm>

namespace toolkit {

WidgetPtr ListView::make(Args a) {
    // Copies of the builder closure share this one list rather than copying the widgets. The count
    // comes from the same list, so it bounds the unchecked index below.
    auto children = std::make_shared<const WidgetList>(std::move(a.children));
    a.itemCount = static_cast<int>(children->size());
    a.itemBuilder = [children](BuildContext&, int index) { return (*children)[static_cast<size_t>(index)]; };
    return builder(std::move(a));
}

WidgetPtr ListView::separated(Args a) {
    // Three items take five slots: item, separator, item, separator, item. The clamp turns the -1
    // of an empty list into 0.
    a.itemCount = std::max(0, a.itemCount.value_or(0) * 2 - 1);
    // A single fixed extent would force separators to the size of items.
    a.itemExtent.reset();
    a.itemBuilder = [item = a.itemBuilder, separator = a.separatorBuilder](BuildContext& context,
                                                                           int index) -> WidgetPtr {
        // Slot 4 is item 2, and slot 3 is the separator after item 1.
        if (index % 2 == 0) return item ? item(context, index / 2) : nullptr;
        WidgetPtr built = separator ? separator(context, index / 2) : nullptr;
        // A null widget would mean the end of the items, so an empty box stands in for a missing
        // separator.
        return built ? built : SizedBox::make({});
    };
    return builder(std::move(a));
}

WidgetPtr ListView::build(BuildContext&) const {
    const Args& a = args;
    // The viewport builder captures its own copy of the arguments, so it does not depend on this
    // widget staying alive.
    return Scrollable::make({
        .axis = a.scrollDirection,
        .controller = a.controller,
        .physics = a.physics,
        .viewportBuilder =
            [a](BuildContext&, const ScrollPositionPtr& position) {
                return LazyListViewport::make({
                    .position = position,
                    .axis = a.scrollDirection,
                    .itemBuilder = a.itemBuilder,
                    .itemCount = a.itemCount,
                    .itemExtent = a.itemExtent,
                    .cacheExtent = a.cacheExtent,
                    .padding = a.padding,
                    .clip = a.clipBehavior,
                });
            },
    });
}

WidgetPtr GridView::count(GridViewCountArgs a) {
    int perRow = std::max(1, a.crossAxisCount);
    // Must read the size of the children before the next statement moves them away.
    std::optional<int> cells = a.itemBuilder ? a.itemCount : std::optional<int>(static_cast<int>(a.children.size()));
    auto children = std::make_shared<const WidgetList>(std::move(a.children));
    IndexedWidgetBuilder cell = a.itemBuilder ? a.itemBuilder : IndexedWidgetBuilder([children](BuildContext&, int i) {
        return (*children)[static_cast<size_t>(i)];
    });
    std::optional<int> rows;
    // Rounds up so a partial row counts: 7 cells at 3 per row give (7 + 2) / 3 = 3 rows.
    if (cells) rows = (*cells + perRow - 1) / perRow;
    bool vertical = a.scrollDirection == Axis::vertical;
    double mainSpacing = a.mainAxisSpacing, crossSpacing = a.crossAxisSpacing;
    double aspect = a.childAspectRatio > 0 ? a.childAspectRatio : 1;
    return ListView::builder({
        .key = a.key,
        .scrollDirection = a.scrollDirection,
        .controller = a.controller,
        .physics = a.physics,
        .padding = a.padding,
        .cacheExtent = a.cacheExtent,
        .itemCount = rows,
        .itemBuilder = [=](BuildContext& context, int row) -> WidgetPtr {
            WidgetList line;
            for (int column = 0; column < perRow; ++column) {
                int index = row * perRow + column;
                // Slots past the last cell stay in the row as empty ones, so the cells of a short
                // last row keep their normal size.
                WidgetPtr built = (!cells || index < *cells) ? cell(context, index) : nullptr;
                // Without a count, only a null first cell ends the grid; a null later in the row
                // just leaves a gap.
                if (!built && !cells && column == 0) return nullptr; // the builder ran out
                if (column > 0 && crossSpacing > 0) {
                    line.push_back(vertical ? SizedBox::make({.width = crossSpacing})
                                            : SizedBox::make({.height = crossSpacing}));
                }
                // The ratio is cross over main extent. In a horizontal grid the cross axis is the
                // height, so it is inverted: 2 becomes 0.5.
                line.push_back(Expanded::make(
                    {.child = AspectRatio::make({.aspectRatio = vertical ? aspect : 1 / aspect, .child = built})}));
            }
            WidgetPtr rowWidget =
                vertical ? Row::make({.crossAxisAlignment = CrossAxisAlignment::start, .children = line})
                         : Column::make({.crossAxisAlignment = CrossAxisAlignment::start, .children = line});
            // The last row gets no trailing space, but it can be recognised only when the row
            // count is known.
            if (mainSpacing <= 0 || (rows && row == *rows - 1)) return rowWidget;
            return Padding::make(
                {.padding = vertical ? EdgeInsets::only(0, 0, 0, mainSpacing) : EdgeInsets::only(0, 0, mainSpacing, 0),
                 .child = rowWidget});
        },
    });
}

} // namespace toolkit
