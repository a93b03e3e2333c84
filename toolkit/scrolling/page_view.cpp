/*
 * Shows pages as a lazy list in a Scrollable and reports when the nearest page changes. Each build
 * settles the controller, physics and page source, then wraps the result in a scroll listener.
 * That listener turns the offset into a page number and compares it with the last one seen.
 */
#include "toolkit/scrolling/page_view.h"

#include "toolkit/scrolling/scroll_notification.h"

#include <cmath>

namespace toolkit {

namespace {

class PageViewState final : public State<PageView> {
public:
    void initState() override {
        // Made even when the widget brings a controller, so a later widget without one still has a
        // fallback.
        ownController_ = PageController::make();
        // Starting from the controller's page keeps the initial page from being reported as a
        // change.
        lastPage_ = static_cast<int>(std::lround(controller().page()));
    }

    PageController& controller() const {
        return widget().args.controller ? *widget().args.controller : *ownController_;
    }

    WidgetPtr build(BuildContext&) override {
        const PageViewArgs& a = widget().args;
        std::shared_ptr<PageController> controller = a.controller ? a.controller : ownController_;
        ScrollPhysicsPtr physics = a.pageSnapping ? PageScrollPhysics::make() : nullptr;
        // Given physics are layered over snapping when it is on, and otherwise used alone.
        if (a.physics) physics = physics ? a.physics->applyTo(physics) : a.physics;
        IndexedWidgetBuilder builder = a.itemBuilder;
        std::optional<int> count = a.itemCount;
        // Children win over an item builder; with neither, the list is empty and the count is 0.
        if (!a.children.empty() || !a.itemBuilder) {
            auto pages = std::make_shared<const WidgetList>(a.children);
            builder = [pages](BuildContext&, int index) { return (*pages)[static_cast<size_t>(index)]; };
            count = static_cast<int>(pages->size());
        }
        double fraction = controller->pageArgs().viewportFraction;
        WidgetPtr scrollable = Scrollable::make({
            .axis = a.scrollDirection,
            .controller = controller,
            .physics = physics,
            .viewportBuilder =
                [=, axis = a.scrollDirection, clip = a.clipBehavior](BuildContext&, const ScrollPositionPtr& position) {
                    return LazyListViewport::make({
                        .position = position,
                        .axis = axis,
                        .itemBuilder = builder,
                        .itemCount = count,
                        .viewportFraction = fraction > 0 ? fraction : 1,
                        .cacheExtent = 0,
                        .clip = clip,
                    });
                },
        });
        return NotificationListener<ScrollUpdateNotification>::make({
            .onNotification = [this](const ScrollUpdateNotification& n) { return onUpdate(n); },
            .child = scrollable,
        });
    }

private:
    bool onUpdate(const ScrollUpdateNotification& n) {
        // Skips updates from scrollables nested inside a page. Returning false throughout lets
        // listeners further up see them too.
        if (n.depth != 0) return false;
        double pageExtent = n.metrics.viewportDimension * n.metrics.viewportFraction;
        if (pageExtent <= 0) return false;
        // The page switches at the halfway point: with a 400 pixel page, offset 620 is 1.55 and
        // rounds to page 2.
        int page = static_cast<int>(std::lround(n.metrics.pixels / pageExtent));
        if (page != lastPage_) {
            // Stored before the callback runs, so an update it triggers for the same page is not
            // reported twice.
            lastPage_ = page;
            if (widget().args.onPageChanged) widget().args.onPageChanged(page);
        }
        return false;
    }

    std::shared_ptr<PageController> ownController_;
    int lastPage_ = 0;
};

} // namespace

std::unique_ptr<State<>> PageView::createState() const { return std::make_unique<PageViewState>(); }

} // namespace toolkit
