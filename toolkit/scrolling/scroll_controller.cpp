/*
 * Fans an app's scroll commands out to the attached positions and carries state from one position
 * to its successor. Attaching registers a listener that forwards movement to the controller's own
 * listeners; detaching stores the offset, or the page for paged controllers, before letting go,
 * and createScrollPosition seeds the next position from it. Page calls are converted to pixels
 * through the attached PagePosition, since the page extent is known only there.
 */
#include "toolkit/scrolling/scroll_controller.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace toolkit {

ScrollController::~ScrollController() {
    // The raw pointers are still valid here because positions_ is destroyed after this body. The
    // callbacks capture this, so they must not outlive the controller.
    for (const Attached& a : listeners_) a.position->removeListener(a.listener);
}

ScrollPosition& ScrollController::position() const {
    assert(positions_.size() == 1 && "ScrollController::position needs exactly one attached position");
    return *positions_.front();
}

double ScrollController::offset() const { return hasClients() ? positions_.front()->pixels() : initialScrollOffset(); }

double ScrollController::initialScrollOffset() const { return keptOffset_.value_or(args_.initialScrollOffset); }

void ScrollController::jumpTo(double value) {
    // Iterates over a copy because moving a position runs listeners, which may attach or detach
    // and so change positions_.
    for (const ScrollPositionPtr& p : std::vector(positions_)) p->jumpTo(value);
}

void ScrollController::animateTo(double value, Duration duration, Curve curve, std::function<void()> onDone) {
    if (positions_.empty()) {
        if (onDone) onDone();
        return;
    }
    // Each position gets its own copy of onDone, so with two attached positions it runs twice.
    for (const ScrollPositionPtr& p : std::vector(positions_)) p->animateTo(value, duration, curve, onDone);
}

ScrollPositionPtr ScrollController::createScrollPosition(ScrollPhysicsPtr physics, Axis axis, TickerProvider* vsync) {
    return std::make_shared<ScrollPosition>(std::move(physics), axis, initialScrollOffset(), vsync);
}

void ScrollController::attach(const ScrollPositionPtr& position) {
    if (std::find(positions_.begin(), positions_.end(), position) != positions_.end()) return;
    positions_.push_back(position);
    listeners_.push_back({position.get(), position->addListener([this] { notifyListeners(); })});
}

void ScrollController::detach(ScrollPosition& position) {
    auto it = std::find_if(positions_.begin(), positions_.end(), [&](const auto& p) { return p.get() == &position; });
    if (it == positions_.end()) return;
    // Reads the offset while the position is certainly alive: positions_ may hold its last
    // reference, which is why that entry is erased last.
    rememberPosition(position);
    auto l =
        std::find_if(listeners_.begin(), listeners_.end(), [&](const Attached& a) { return a.position == &position; });
    if (l != listeners_.end()) {
        position.removeListener(l->listener);
        listeners_.erase(l);
    }
    positions_.erase(it);
}

void ScrollController::rememberPosition(ScrollPosition& position) {
    if (args_.keepScrollOffset) keptOffset_ = position.pixels();
}

// Pages.

PagePosition::PagePosition(ScrollPhysicsPtr physics, Axis axis, double initialPage, double fraction,
                           TickerProvider* vsync)
    : ScrollPosition(std::move(physics), axis, 0, vsync), initialPage_(initialPage) {
    // A zero, negative or NaN fraction becomes 1. The base starts at offset 0 because the initial
    // page has no pixel value until the viewport size is known.
    viewportFraction = fraction > 0 ? fraction : 1;
}

double PagePosition::page() const {
    if (pageExtent() <= 0) return initialPage_;
    return pixels() / pageExtent();
}

bool PagePosition::applyViewportDimension(double viewportDimension) {
    // Must be read before the base call changes the extent. At offset 800 in a 400 viewport with
    // fraction 1 the page is 2, so a resize to 600 corrects the offset to 1200.
    double page = this->page();
    bool changed = ScrollPosition::applyViewportDimension(viewportDimension);
    if (changed) correctPixels(pixelsForPage(page));
    return changed;
}

PageController::PageController(Args a)
    : ScrollController(ScrollControllerArgs{.keepScrollOffset = a.keepPage}), pageArgs_(a) {}

PagePosition* PageController::pagePosition() const {
    return hasClients() ? dynamic_cast<PagePosition*>(positions().front().get()) : nullptr;
}

double PageController::page() const {
    if (PagePosition* p = pagePosition()) return p->page();
    return keptPage_.value_or(pageArgs_.initialPage);
}

void PageController::jumpToPage(int page) {
    if (PagePosition* p = pagePosition()) p->jumpTo(p->pixelsForPage(page));
}

void PageController::animateToPage(int page, Duration duration, Curve curve, std::function<void()> onDone) {
    PagePosition* p = pagePosition();
    if (!p) {
        if (onDone) onDone();
        return;
    }
    p->animateTo(p->pixelsForPage(page), duration, curve, std::move(onDone));
}

void PageController::nextPage(Duration duration, Curve curve) {
    // Counts from the nearest page: 1.4 goes to 2, but 1.6 goes to 3. The result is not
    // range-checked here.
    animateToPage(static_cast<int>(std::round(page())) + 1, duration, curve);
}

void PageController::previousPage(Duration duration, Curve curve) {
    animateToPage(static_cast<int>(std::round(page())) - 1, duration, curve);
}

ScrollPositionPtr PageController::createScrollPosition(ScrollPhysicsPtr physics, Axis axis, TickerProvider* vsync) {
    return std::make_shared<PagePosition>(std::move(physics), axis, page(), pageArgs_.viewportFraction, vsync);
}

// Stores a page rather than pixels, so it still holds if the next view has another extent.
void PageController::rememberPosition(ScrollPosition& position) {
    if (!pageArgs_.keepPage) return;
    if (auto* p = dynamic_cast<PagePosition*>(&position)) keptPage_ = p->page();
}

} // namespace toolkit
