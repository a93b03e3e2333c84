#pragma once

// Scroll snapping after CSS scroll snap. A sideways row whose style holds "snap-x", or a page
// whose `main` or `screen` style holds "snap-y", comes to rest with one of its snap items at the
// snap position; an element whose style holds "snap-start", "snap-center" or "snap-end" is a snap
// item. When keyboard or remote focus moves into a snap item, the snappers around it scroll that
// item into place, each of nested snappers (a snapping row in a snapping page) in turn.
//
// - RyxSnap: the token readers and the focus follower.
// - RyxSnapScroller: wraps a scroll view another builder makes, handing it the snapping physics
//   and a function that puts its content into the scope the items join.
// - RyxSnapItem: one snap item; the element pipeline puts it round every element with a snap
//   alignment.
// - RyxSnapPhysics: after a fling, a spring onto the item nearest where the fling would end.
//
// UI thread only.

#include "toolkit/rendering/render_flex.h"
#include "toolkit/scrolling/scroll_physics.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace talvoapps {

/// The snap settings of one scroller.
struct RyxSnapSpec {
    toolkit::Axis axis = toolkit::Axis::horizontal;
    bool mandatory = true;   ///< false for "snap-proximity": snap only when the scroll ends near an item
    double startPadding = 0; ///< logical pixels: inset of the snap area at the left or top
    double endPadding = 0;   ///< logical pixels: inset of the snap area at the right or bottom

    bool operator==(const RyxSnapSpec&) const = default;
};

class RyxSnap {
public:
    RyxSnap() = delete;

    /// Horizontal for "snap-x" (which wins), vertical for "snap-y", else none.
    static std::optional<toolkit::Axis> axisOf(std::string_view style);
    /// The settings along `axis`, or none when the style snaps along no axis or another one. The
    /// paddings come from the first "scroll-pl-N"/"scroll-pr-N" (horizontal) or "scroll-pt-N"/
    /// "scroll-pb-N" (vertical) token whose N is a finite number; 0 without one.
    static std::optional<RyxSnapSpec> specOf(std::string_view style, toolkit::Axis axis);
    /// 0 for "snap-start", else 0.5 for "snap-center", else 1 for "snap-end", else none.
    static std::optional<double> alignOf(std::string_view style);
    /// Brings the snap items around the element at `context` into place, innermost first, each
    /// over 200 ms; nothing outside any snap item.
    static void follow(toolkit::BuildContext& context);
};

class SnapRegistry;

/// The snapping physics over a registry of items.
class RyxSnapPhysics final : public toolkit::ScrollPhysics {
public:
    RyxSnapPhysics(std::shared_ptr<SnapRegistry> registry, toolkit::ScrollPhysicsPtr parent = nullptr);
    ~RyxSnapPhysics() override;

    std::shared_ptr<toolkit::Simulation> createBallisticSimulation(const toolkit::ScrollMetrics& metrics,
                                                                   double velocity) const override;

protected:
    toolkit::ScrollPhysicsPtr withParent(toolkit::ScrollPhysicsPtr parent) const override;

private:
    std::shared_ptr<SnapRegistry> registry_;
};

struct RyxSnapScrollerArgs {
    RyxSnapSpec spec;
    /// Builds the scroll view along `spec.axis` with `physics`, its content passed through `wrap`.
    std::function<toolkit::WidgetPtr(toolkit::ScrollPhysicsPtr physics,
                                     const std::function<toolkit::WidgetPtr(toolkit::WidgetPtr)>& wrap)>
        builder;
};

class RyxSnapScroller final : public toolkit::StatefulWidgetOf<RyxSnapScroller, RyxSnapScrollerArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~RyxSnapScroller() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "RyxSnapScroller"; }
};

struct RyxSnapItemArgs {
    double alignment = 0; ///< 0 start, 0.5 centre, 1 end
    toolkit::WidgetPtr child;
};

class RyxSnapItem final : public toolkit::StatefulWidgetOf<RyxSnapItem, RyxSnapItemArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~RyxSnapItem() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "RyxSnapItem"; }
};

} // namespace talvoapps
