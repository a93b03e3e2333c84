/*
 * Shrinks and fades a list item by its distance from the edges of its vertical scroll viewport.
 * The widget gives the render object the nearest scroll position and the zone from the scope
 * above; the render object listens to that position while attached and repaints on each change.
 * Each paint works out a transform and opacity from the item's current place and stores them, and
 * hit testing and applyPaintTransform then use the stored transform, so they agree with what is on
 * screen.
 */
#include "talvoapps/src/wearable/wear_edge_item.h"

#include "talvoapps/src/configuration/apps_build_device.h"

#include "toolkit/rendering/hit_test.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/scrolling/lazy_list.h"
#include "toolkit/scrolling/scrollable.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/scrolling/sliver.h"

#include <cmath>

namespace talvoapps {

using namespace toolkit;

namespace {

/// Whether `box` is the viewport of a scroll view (a sliver viewport, a lazy list, or the
/// viewport of a single-child scroll view).
bool isScrollViewport(const RenderObject& box) {
    return dynamic_cast<const RenderSingleChildViewport*>(&box) || dynamic_cast<const RenderSliverViewport*>(&box) ||
           dynamic_cast<const RenderLazyList*>(&box);
}

} // namespace

// ---- RenderWearEdgeItem ---------------------------------------------------------------------

RenderWearEdgeItem::RenderWearEdgeItem(ScrollPositionPtr position, double zone)
    : position_(std::move(position)), zone_(std::isfinite(zone) ? zone : 0) {}

// The listener captures this, so it must not outlive the object.
RenderWearEdgeItem::~RenderWearEdgeItem() { unlisten(); }

// The old listener is removed before position_ changes, since unlisten takes it off whatever
// position_ holds. A detached item only stores the position, and attach starts listening later.
void RenderWearEdgeItem::setPosition(ScrollPositionPtr position) {
    if (position == position_) return;
    unlisten();
    position_ = std::move(position);
    if (attached()) listen();
    markNeedsPaint();
}

void RenderWearEdgeItem::setZone(double zone) {
    // Zero stands in for NaN and infinity. NaN would also never equal the stored zone, so each
    // call would ask for a repaint.
    if (!std::isfinite(zone)) zone = 0;
    if (zone == zone_) return;
    zone_ = zone;
    markNeedsPaint();
}

void RenderWearEdgeItem::attach(PipelineOwner& owner) {
    RenderProxyBox::attach(owner);
    listen();
}

void RenderWearEdgeItem::detach() {
    unlisten();
    RenderProxyBox::detach();
}

void RenderWearEdgeItem::listen() {
    // The flag prevents a second registration, and it is set only with a position present, so
    // unlisten can use position_ without a null check.
    if (!position_ || listening_) return;
    listener_ = position_->addListener([this] { markNeedsPaint(); });
    listening_ = true;
}

void RenderWearEdgeItem::unlisten() {
    if (!listening_) return;
    position_->removeListener(listener_);
    listening_ = false;
}

RenderBox* RenderWearEdgeItem::viewport() const {
    if (!position_ || position_->axis() != Axis::vertical) return nullptr;
    for (RenderObject* at = parent(); at; at = at->parent()) {
        if (isScrollViewport(*at)) return at->asRenderBox();
    }
    return nullptr;
}

// Judges by the present layout, not by the last paint. With a viewport 400 high, an item of 200
// can scale and one of 201 cannot.
RenderBox* RenderWearEdgeItem::scalingViewport() const {
    if (!child() || zone_ <= 0) return nullptr;
    RenderBox* port = viewport();
    if (!port || !port->hasSize() || !hasSize() || size().height > port->size().height / 2) return nullptr;
    for (RenderObject* at = parent(); at && at != port; at = at->parent()) {
        // Asks the outer item afresh because acting_ may be stale before its next paint. An outer
        // item that qualifies suppresses this one even while it stands mid-screen at full size;
        // otherwise nested items would shrink twice near an edge.
        if (auto* outer = dynamic_cast<RenderWearEdgeItem*>(at); outer && outer->scalingViewport()) return nullptr;
    }
    return port;
}

std::optional<RenderWearEdgeItem::Look> RenderWearEdgeItem::look(RenderBox* port) const {
    if (!port) return std::nullopt;
    // In the viewport's own box: its scroll offset (which it applies to its child) counted.
    const Offset top = localToGlobal({0, 0}, port->parent());
    const double centreY = top.dy + size().height / 2;
    const double height = port->size().height;
    const double scale = WearEdgeScale::scaleAt(centreY, height, zone_);
    // Written as a negation so that a NaN scale also means painting plainly. Scales this close to
    // 1 are not worth a layer.
    if (!(scale < 0.999)) return std::nullopt;
    const Offset centre{size().width / 2, size().height / 2};
    // Moves the centre to the origin, scales, and moves it back. For an item 200 wide at scale
    // 0.8, the left edge goes from 0 to 20 and the right edge from 200 to 180. An opacity of 0.5
    // becomes alpha 128.
    Look look{.transform = Matrix4::translationValues(centre.dx, centre.dy, 0),
              .alpha = int(std::lround(WearEdgeScale::opacityAt(centreY, height, zone_) * 255))};
    look.transform.scale(scale, scale);
    look.transform = look.transform.multiplied(Matrix4::translationValues(-centre.dx, -centre.dy, 0));
    return look;
}

void RenderWearEdgeItem::paint(PaintingContext& context, Offset offset) {
    // Cleared before any return, so an item painted plainly leaves no old transform behind for hit
    // tests.
    transform_.reset();
    acting_ = false;
    alpha_ = 255;
    if (!child()) return;
    RenderBox* port = scalingViewport();
    // True for any item that qualifies for scaling, including one far enough from the edges to be
    // painted plainly below.
    acting_ = port != nullptr;
    const std::optional<Look> shown = look(port);
    if (!shown) return context.paintChild(*child(), offset);
    transform_ = shown->transform;
    alpha_ = shown->alpha;
    context.pushOpacity(offset, alpha_, [this](PaintingContext& c, Offset o) {
        c.pushTransform(o, *transform_, [this](PaintingContext& inner, Offset at) { inner.paintChild(*child(), at); });
    });
}

// A scaled item goes straight to its child with the point mapped back through the transform, so
// the margin freed by shrinking does not count. At scale 0.8 and width 200, a tap at x = 10 maps
// to -12.5, outside the child.
bool RenderWearEdgeItem::hitTest(HitTestResult& result, Offset position) {
    if (!transform_) return RenderProxyBox::hitTest(result, position);
    return hitTestChildren(result, position);
}

bool RenderWearEdgeItem::hitTestChildren(HitTestResult& result, Offset position) {
    if (!child()) return false;
    return result.addWithPaintTransform(transform_, position,
                                        [this](HitTestResult& r, Offset p) { return child()->hitTest(r, p); });
}

void RenderWearEdgeItem::applyPaintTransform(RenderObject&, Matrix4& transform) const {
    if (transform_) transform = transform.multiplied(*transform_);
}

// Works out the look for the current scroll offset, whereas applyPaintTransform reports the one
// last painted; the two can differ between a scroll and the next paint.
void RenderWearEdgeItem::applyUpcomingPaintTransform(RenderObject&, Matrix4& transform) const {
    if (const std::optional<Look> next = look(scalingViewport())) transform = transform.multiplied(next->transform);
}

// ---- WearEdgeItem ---------------------------------------------------------------------------

WearEdgeItem::~WearEdgeItem() = default;

namespace {

// Null outside any scrollable; the item then finds no viewport and is painted plainly.
ScrollPositionPtr nearestPosition(BuildContext& context) {
    ScrollableState* scrollable = ScrollableState::maybeOf(context);
    return scrollable ? scrollable->position() : nullptr;
}

} // namespace

std::unique_ptr<RenderObject> WearEdgeItem::createRenderObject(BuildContext& context) const {
    return std::make_unique<RenderWearEdgeItem>(nearestPosition(context), WearEdgeScope::zoneOf(context));
}

// Both setters return early on an unchanged value, so a rebuild alone causes no repaint.
void WearEdgeItem::updateRenderObject(BuildContext& context, RenderObject& renderObject) const {
    auto& item = static_cast<RenderWearEdgeItem&>(renderObject);
    item.setPosition(nearestPosition(context));
    item.setZone(WearEdgeScope::zoneOf(context));
}

// ---- WearEdgeScope --------------------------------------------------------------------------

WearEdgeScope::WearEdgeScope(double zone, WidgetPtr child) : InheritedWidget(nullptr, std::move(child)), zone(zone) {}

WearEdgeScope::~WearEdgeScope() = default;

bool WearEdgeScope::updateShouldNotify(const InheritedWidget& oldWidget) const {
    return static_cast<const WearEdgeScope&>(oldWidget).zone != zone;
}

// Registers the caller as a dependent, so a changed zone reaches the items through
// updateRenderObject.
double WearEdgeScope::zoneOf(BuildContext& context) {
    const auto* scope = context.dependOnInheritedWidgetOfExactType<WearEdgeScope>();
    return scope ? scope->zone : 0;
}

} // namespace talvoapps
