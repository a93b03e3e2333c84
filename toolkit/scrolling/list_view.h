#pragma once

// ListView: a scrollable lazy list of items, from a list of children, from an item builder
// (`ListView::builder`, optionally a fixed item extent) or from items with separators between
// them (`ListView::separated`). GridView::count lays a fixed number of cells across each row.

#include "toolkit/scrolling/lazy_list.h"
#include "toolkit/scrolling/scrollable.h"
#include "toolkit/widgets/widget_of.h"

namespace toolkit {

/// The arguments of every ListView form: `make` shows `children`; `builder` builds items with
/// `itemBuilder` (up to `itemCount`, or until it returns null); `separated` also puts
/// `separatorBuilder`'s widget after every item but the last.
struct ListViewArgs {
    KeyPtr key;
    Axis scrollDirection = Axis::vertical;
    std::shared_ptr<ScrollController> controller;
    ScrollPhysicsPtr physics;
    EdgeInsets padding;
    std::optional<double> itemExtent; ///< ignored by `separated`
    double cacheExtent = 250;
    Clip clipBehavior = Clip::hardEdge;
    std::optional<int> itemCount;
    IndexedWidgetBuilder itemBuilder;
    IndexedWidgetBuilder separatorBuilder;
    WidgetList children;
};

class ListView final : public StatelessWidgetOf<ListView, ListViewArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    static WidgetPtr make(Args a);
    static WidgetPtr builder(Args a) { return std::make_shared<const ListView>(std::move(a)); }
    static WidgetPtr separated(Args a);
    WidgetPtr build(BuildContext& context) const override;
};

struct GridViewCountArgs {
    KeyPtr key;
    Axis scrollDirection = Axis::vertical;
    std::shared_ptr<ScrollController> controller;
    ScrollPhysicsPtr physics;
    EdgeInsets padding;
    int crossAxisCount = 2;
    double mainAxisSpacing = 0;
    double crossAxisSpacing = 0;
    /// Cross-axis extent over main-axis extent of each cell.
    double childAspectRatio = 1;
    double cacheExtent = 250;
    std::optional<int> itemCount; ///< with itemBuilder
    IndexedWidgetBuilder itemBuilder;
    WidgetList children; ///< used when there is no itemBuilder
};

class GridView final {
public:
    /// A lazy grid with `crossAxisCount` cells per row; rows are built as they come into view.
    static WidgetPtr count(GridViewCountArgs a);
};

} // namespace toolkit
