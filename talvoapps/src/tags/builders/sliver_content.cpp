/*
 * Builds scrolling lists whose headers stay pinned, and works out which sub-header a section's
 * header shows. `SliverContent` puts the slivers in a scroll view, and the two header delegates
 * wrap themselves in pinned persistent headers. While the list scrolls, each `SubSectionTracker`
 * measures its own place in the viewport, passes it to the pure function `step`, and writes the
 * result to an active index and a push state. A section header given those same two notifiers
 * listens to them and redraws its sub-header strip, so trackers and header never call each other.
 */
#include "talvoapps/src/tags/builders/sliver_content.h"

#include "talvoapps/src/tags/builders/inner_scroll.h"

#include "toolkit/scrolling/custom_scroll_view.h"
#include "toolkit/scrolling/scroll_physics.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <algorithm>

namespace talvoapps {

using namespace toolkit;

namespace {

const BoxShadow kHeaderShadow{.color = Color(0x1A000000), .offset = Offset{0, 2}, .blurRadius = 4};

WidgetPtr shadowed(WidgetPtr child) {
    // The child is expanded so that the decoration and its shadow cover the header's whole extent,
    // even when the header itself is small or empty.
    return DecoratedBox::make(
        {.decoration = BoxDecoration{.boxShadow = {kHeaderShadow}}, .child = SizedBox::expand(std::move(child))});
}

WidgetPtr orEmpty(const WidgetPtr& widget) { return widget ? widget : SizedBox::shrink(); }

} // namespace

// ---- SliverContent ------------------------------------------------------------------------------

SliverContent::~SliverContent() = default;

const SliverContent* SliverContent::cast(const WidgetPtr& widget) {
    return dynamic_cast<const SliverContent*>(widget.get());
}

WidgetPtr SliverContent::build(BuildContext&) const {
    // The builder captures its own copy of the list, so it does not depend on this widget still
    // existing when it runs.
    WidgetList list = slivers;
    return RyxInnerScroll::make(
        {.label = "A list of <sticky> sections", .builder = [list](BuildContext&, bool scrollsItself) -> WidgetPtr {
             if (scrollsItself)
                 return CustomScrollView::make({.physics = AlwaysScrollableScrollPhysics::make(), .slivers = list});
             // The page scrolls it; this view only sizes itself.
             return CustomScrollView::make(
                 {.physics = NeverScrollableScrollPhysics::make(), .shrinkWrap = true, .slivers = list});
         }});
}

// ---- StickyHeaderDelegate -----------------------------------------------------------------------

StickyHeaderDelegate::~StickyHeaderDelegate() = default;

WidgetPtr StickyHeaderDelegate::sliver(WidgetPtr header, double minHeight, double maxHeight) {
    // Keeps the smallest extent from exceeding the largest: 40 and 100 stay as they are, while a
    // minimum of 80 with a maximum of 50 gives 80 for both.
    double full = std::max(minHeight, maxHeight);
    return SliverPersistentHeader::make({
        .minExtent = std::min(minHeight, full),
        .maxExtent = full,
        .pinned = true,
        .child = std::make_shared<const StickyHeaderDelegate>(std::move(header), minHeight, maxHeight),
    });
}

WidgetPtr StickyHeaderDelegate::build(BuildContext&) const { return shadowed(orEmpty(header)); }

// ---- SectionHeaderDelegate ----------------------------------------------------------------------

SectionHeaderDelegate::~SectionHeaderDelegate() = default;

WidgetPtr SectionHeaderDelegate::sliver(Args args) {
    // Equal extents keep this header from shrinking as it scrolls. The sum must be taken before
    // `args` is moved into the delegate below.
    double extent = args.headerHeight + args.subHeaderHeight;
    return SliverPersistentHeader::make({
        .minExtent = extent,
        .maxExtent = extent,
        .pinned = true,
        .child = std::make_shared<const SectionHeaderDelegate>(std::move(args)),
    });
}

WidgetPtr SectionHeaderDelegate::build(BuildContext&) const {
    // The closures below run after this call has returned, so they capture this copy and not the
    // widget.
    Args a = args;
    auto subHeader = [a](int index) -> WidgetPtr {
        // Covers an active index or push that has no matching sub-header, including a section with
        // none at all; the strip keeps its height and stays blank.
        if (index < 0 || index >= static_cast<int>(a.subHeaders.size())) return SizedBox::shrink();
        return orEmpty(a.subHeaders[static_cast<std::size_t>(index)]);
    };
    auto strip = [a, subHeader](BuildContext&, const SubPushState& push, const WidgetPtr&) -> WidgetPtr {
        int active = a.activeIndex ? a.activeIndex->value() : 0;
        WidgetPtr shown;
        // Draws a push as two sub-headers moving up together. With a height of 40, index 2 and
        // distance 15, sub-header 1 sits at -15 and sub-header 2 at 25, so they always touch.
        // Index 0 has no predecessor to push out, so it takes the plain branch.
        if (push.index > 0 && push.distance > 0) {
            double d = std::min(push.distance, a.subHeaderHeight);
            shown = Stack::make({.children = {
                                     Positioned::make({.left = 0,
                                                       .top = -d,
                                                       .right = 0,
                                                       .height = a.subHeaderHeight,
                                                       .child = subHeader(push.index - 1)}),
                                     Positioned::make({.left = 0,
                                                       .top = a.subHeaderHeight - d,
                                                       .right = 0,
                                                       .height = a.subHeaderHeight,
                                                       .child = subHeader(push.index)}),
                                 }});
        } else {
            shown = subHeader(active);
        }
        // During a push the two sub-headers together are twice the strip's height; the clip hides
        // what sticks out above and below.
        return ClipRect::make({.child = SizedBox::make({.height = a.subHeaderHeight, .child = shown})});
    };
    // A fresh push listener on every change of the active index, so the strip is built again
    // even while the push state stays the same.
    auto pushed = [a, strip]() -> WidgetPtr {
        if (!a.pushState)
            return Builder::make([strip](BuildContext& context) { return strip(context, SubPushState{}, nullptr); });
        return ValueListenableBuilder<SubPushState>::make({.valueListenable = a.pushState.get(), .builder = strip});
    };
    WidgetPtr lower = a.activeIndex
                          ? ValueListenableBuilder<int>::make(
                                {.valueListenable = a.activeIndex.get(),
                                 .builder = [pushed](BuildContext&, const int&, const WidgetPtr&) { return pushed(); }})
                          : pushed();
    return shadowed(Column::make({
        .mainAxisSize = MainAxisSize::min,
        .crossAxisAlignment = CrossAxisAlignment::stretch,
        .children = {SizedBox::make({.height = a.headerHeight, .child = orEmpty(a.header)}), lower},
    }));
}

// ---- SubSectionTracker --------------------------------------------------------------------------

namespace {

// Ties one sub-section to the nearest scrollable: listens to its position and reports on each
// notification. It holds the position weakly, so it never keeps a scroll position alive.
class SubSectionTrackerState final : public State<SubSectionTracker> {
public:
    void didChangeDependencies() override {
        ScrollableState* scrollable = ScrollableState::maybeOf(context());
        ScrollPositionPtr position = scrollable ? scrollable->position() : nullptr;
        // Dependencies can change without the position changing; returning here keeps the one
        // listener instead of adding another.
        if (position == position_.lock()) return;
        // Must come before the fields are overwritten, because removing the listener needs the old
        // position along with its id.
        detach();
        scrollable_ = scrollable;
        position_ = position;
        if (position) listener_ = position->addListener([this] { report(); });
    }

    void dispose() override { detach(); }

    WidgetPtr build(BuildContext&) override { return widget().args.child; }

private:
    void detach() {
        if (auto position = position_.lock()) position->removeListener(listener_);
        position_.reset();
        scrollable_ = nullptr;
    }

    void report() {
        if (!mounted() || !scrollable_ || !scrollable_->mounted()) return;
        auto* own = dynamic_cast<RenderBox*>(context().findRenderObject());
        auto* view = dynamic_cast<RenderBox*>(scrollable_->context().findRenderObject());
        // A notification can arrive before layout or while the element is leaving the tree, when
        // there is no size or position to measure.
        if (!own || !view || !own->hasSize() || !view->hasSize() || !own->attached()) return;
        const auto& a = widget().args;
        if (!a.activeIndex || !a.pushState) return;
        // Measured from the scroll view's own origin, so it falls as the content scrolls up and
        // turns negative once the sub-section's top has passed the view's top.
        const double top = own->localToGlobal(Offset{0, 0}, view).dy;
        // Trackers sharing these notifiers build on one another: each starts from the values last
        // written and changes only what concerns its own index.
        const SubSectionTracker::Report now{a.activeIndex->value(), a.pushState->value()};
        const SubSectionTracker::Report next =
            SubSectionTracker::step(a.index, top, top + own->size().height, a.pinnedHeight, a.subHeaderHeight, now);
        a.activeIndex->setValue(next.activeIndex);
        a.pushState->setValue(next.push);
    }

    ScrollableState* scrollable_ = nullptr;
    std::weak_ptr<ScrollPosition> position_;
    base::ListenerId listener_ = 0;
};

} // namespace

SubSectionTracker::~SubSectionTracker() = default;

std::unique_ptr<State<>> SubSectionTracker::createState() const { return std::make_unique<SubSectionTrackerState>(); }

// With a line of 100 and a height of 40, sub-section 2 behaves as follows. Top 120 gives d = 0, so
// it has not arrived. Top 85 gives d = 15, a push of 15. Top 60 gives d = 40, so the push is
// complete and index 2 is shown at rest.
SubSectionTracker::Report SubSectionTracker::step(int index, double top, double bottom, double line,
                                                  double subHeaderHeight, Report now) {
    // Wholly under the band: nothing of this sub-section shows.
    if (!(bottom > line)) return now;
    Report next = now;
    if (index == 0) {
        // The first sub-section has nothing to push out, so it becomes active directly, with one
        // pixel of tolerance for fractional offsets. As it still reaches past the line, a push
        // left by a later sub-section is out of date and is cleared.
        if (top <= line + 1) {
            next.activeIndex = 0;
            if (next.push.index >= 0 && next.push.distance > 0) next.push = SubPushState{};
        }
        return next;
    }
    const double d = std::clamp(line - top, 0.0, subHeaderHeight);
    if (d > 0 && d < subHeaderHeight) {
        next.push = SubPushState{index, d};
        // The index already moves on during the push, which is not visible yet because the strip
        // draws from the push state while the distance is above 0. Taking the maximum stops an
        // earlier sub-section from pulling back a later one.
        next.activeIndex = std::max(next.activeIndex, index);
    } else if (d >= subHeaderHeight) {
        next.activeIndex = std::max(next.activeIndex, index);
        // Clears only its own push; one that belongs to another sub-section may still be running.
        if (next.push.index == index) next.push = SubPushState{};
    } else {
        // At or below the band's end: a push of this sub-section is over, and the band shows the
        // one before it again (also after a jump that skipped the push).
        if (next.push.index == index) next.push = SubPushState{};
        // Steps back only from its own index: sub-section 2 turns an active 2 into 1 but leaves a
        // 4 alone.
        if (next.activeIndex == index) next.activeIndex = index - 1;
    }
    return next;
}

} // namespace talvoapps
