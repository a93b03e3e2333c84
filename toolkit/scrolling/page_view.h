#pragma once

// PageView: pages the size of the viewport (or a share of it, centred) that a drag or fling
// moves between and that always settle on a whole page. `onPageChanged` reports each new
// page once, as soon as the nearest page changes.

#include "toolkit/scrolling/lazy_list.h"
#include "toolkit/scrolling/scrollable.h"
#include "toolkit/widgets/widget_of.h"

namespace toolkit {

struct PageViewArgs {
    KeyPtr key;
    Axis scrollDirection = Axis::horizontal;
    /// Null: the page view makes its own (initial page 0).
    std::shared_ptr<PageController> controller;
    /// Applied over page snapping.
    ScrollPhysicsPtr physics;
    /// Whether pages snap (true) or scroll freely.
    bool pageSnapping = true;
    std::function<void(int page)> onPageChanged;
    Clip clipBehavior = Clip::hardEdge;
    /// Pages by index; with `children` empty, up to itemCount (none: until null).
    IndexedWidgetBuilder itemBuilder;
    std::optional<int> itemCount;
    WidgetList children;
};

class PageView final : public StatefulWidgetOf<PageView, PageViewArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
};

} // namespace toolkit
