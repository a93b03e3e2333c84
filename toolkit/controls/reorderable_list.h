#pragma once

// ReorderableListView: a scrolling column of rows the user puts in another order. A drag on a
// row's handle (or a long press anywhere on the row) lifts it; the other rows make room with a
// short animation as it passes them, and the drop calls `onReorder(oldIndex, newIndex)`, where
// `newIndex` counts positions before the row is taken out: moving a row down by one gives
// `oldIndex + 2`, so an owner moving an item in a vector first decrements `newIndex` when it is
// greater than `oldIndex`. With the focus on a row, Ctrl+Up and Ctrl+Down move it by one place.

#include "toolkit/foundation/edge_insets.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/scroll_physics.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <functional>

namespace toolkit {

struct ReorderableListViewArgs {
    KeyPtr key;
    /// The rows, each with its own key, so that a row keeps its state as it moves.
    WidgetList children;
    std::function<void(int oldIndex, int newIndex)> onReorder;
    /// A drag handle at the end of each row.
    bool buildDefaultDragHandles = true;
    /// A long press anywhere on a row lifts it too.
    bool longPressToDrag = true;
    EdgeInsets padding;
    std::shared_ptr<ScrollController> controller;
    ScrollPhysicsPtr physics;
    std::chrono::microseconds duration = std::chrono::milliseconds(200);
};

class ReorderableListView final : public StatefulWidgetOf<ReorderableListView, ReorderableListViewArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
};

} // namespace toolkit
