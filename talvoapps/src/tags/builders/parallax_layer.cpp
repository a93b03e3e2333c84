/*
 * Draws a child displaced along its scroll area in proportion to the distance scrolled. The widget
 * finds the nearest scrollable and hands it to the render object, which listens to the scroll
 * position while attached and asks for a repaint at each change. Each paint works out the drift
 * anew and records the transform used, and hit testing and coordinate conversion read that record,
 * so they follow the last paint.
 */
#include "talvoapps/src/tags/builders/parallax_layer.h"

#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/style_layout.h"

#include "base/ascii.h"
#include "base/log.h"
#include "toolkit/rendering/hit_test.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/scrolling/scrollable.h"

#include <algorithm>
#include <cmath>

namespace talvoapps {

using namespace toolkit;

// ---- RenderParallax -------------------------------------------------------------------------

RenderParallax::RenderParallax(double rate, bool cover, ScrollableState* scrollable)
    : rate_(rate), cover_(cover), scrollable_(scrollable), position_(scrollable ? scrollable->position() : nullptr) {}

// The listener captures this object, so it must be gone before the object is.
RenderParallax::~RenderParallax() { unlisten(); }

void RenderParallax::setRate(double rate) {
    if (rate == rate_) return;
    rate_ = rate;
    markNeedsPaint();
}

void RenderParallax::setCover(bool cover) {
    if (cover == cover_) return;
    cover_ = cover;
    markNeedsPaint();
}

void RenderParallax::setLeadingInset(double inset) {
    if (!std::isfinite(inset) || inset < 0) inset = 0;
    if (inset == leadingInset_) return;
    leadingInset_ = inset;
    markNeedsPaint();
}

// Positions are compared, not scrollables, because one scrollable can come to hold a new position.
// The old listener has to be removed while position_ still names the old position; when detached,
// attach does the listening later.
void RenderParallax::setScrollable(ScrollableState* scrollable) {
    ScrollPositionPtr position = scrollable ? scrollable->position() : nullptr;
    scrollable_ = scrollable;
    if (position == position_) return;
    unlisten();
    position_ = std::move(position);
    if (attached()) listen();
    revealOffset_.reset();
    markNeedsPaint();
}

void RenderParallax::attach(PipelineOwner& owner) {
    RenderProxyBox::attach(owner);
    listen();
}

void RenderParallax::detach() {
    unlisten();
    RenderProxyBox::detach();
}

void RenderParallax::listen() {
    // The flag keeps a second call from adding a second listener, whose predecessor's id would be
    // lost.
    if (!position_ || listening_) return;
    listener_ = position_->addListener([this] { markNeedsPaint(); });
    listening_ = true;
}

void RenderParallax::unlisten() {
    if (!listening_) return;
    // listening_ is set just where position_ is non-null, so no null check is needed here.
    position_->removeListener(listener_);
    listening_ = false;
}

void RenderParallax::performLayout() {
    RenderProxyBox::performLayout();
    revealOffset_.reset();
}

double RenderParallax::currentDrift() {
    if (!position_ || rate_ == 0 || !scrollable_) return 0;
    const double viewport = position_->viewportDimension();
    // Written as a negation so that a NaN viewport also gives no drift.
    if (!position_->hasContentDimensions() || !(viewport > 0)) return 0;
    // Taken afresh at each paint: a layout above can move the layer within its page without laying
    // the layer itself out again (its constraints unchanged), and an offset kept from before that
    // move would enlarge and shift a layer that stands at the top of its page.
    revealOffset_ = Scrollable::offsetToReveal(*scrollable_, *this, 0);
    if (!revealOffset_) return 0;
    // The scroll offset at which the layer's leading edge enters at the far end of the viewport,
    // or 0 if it shows from the start. With reveal offset 1000 and viewport 800 it is 200; at
    // scroll 600 and rate 0.5 the drift is then 200.
    const double start = std::max(0.0, *revealOffset_ - viewport);
    const double drift = std::max(0.0, position_->pixels() - start) * rate_;
    return std::isfinite(drift) ? drift : 0;
}

void RenderParallax::paint(PaintingContext& context, Offset offset) {
    // Cleared first, so the early returns below leave no stale transform for hit testing.
    paintTransform_.reset();
    revealOffset_.reset();
    if (!child()) return;
    if (!position_ || rate_ == 0) return context.paintChild(*child(), offset);
    // Must run before the lead is computed, since it fills revealOffset_.
    const double drift = currentDrift();
    const bool vertical = position_->axis() == Axis::vertical;
    const Offset shift = vertical ? Offset{0, drift} : Offset{drift, 0};
    const double along = vertical ? size().height : size().width;
    const double across = vertical ? size().width : size().height;
    // The most the layer drifts while the leading edge of its box shows below the bars' inset.
    const double lead =
        rate_ * std::max(0.0, std::min(revealOffset_.value_or(0), position_->viewportDimension()) - leadingInset_);
    // Enlarges the child by the lead and starts it that much earlier. With reveal offset 300,
    // viewport 800, inset 100 and rate 0.5 the lead is 100; a box 400 long is scaled by 1.25 to
    // 500 and spans -100 to 400 at no drift, 0 to 500 at drift 100, so the box stays covered
    // throughout. The centring splits the extra width evenly between both sides.
    if (cover_ && lead > 0 && along > 0) {
        const double s = (along + lead) / along;
        const double centring = -(s - 1) * across / 2;
        const Offset moved = shift + (vertical ? Offset{centring, -lead} : Offset{-lead, centring});
        Matrix4 transform = Matrix4::translationValues(moved.dx, moved.dy, 0);
        transform.scale(s, s);
        // Kept relative to this box, without the paint offset, as hit positions are too.
        paintTransform_ = transform;
        context.pushTransform(offset, transform, [this](PaintingContext& c, Offset o) { c.paintChild(*child(), o); });
        return;
    }
    paintTransform_ = Matrix4::translationValues(shift.dx, shift.dy, 0);
    context.paintChild(*child(), offset + shift);
}

bool RenderParallax::hitTest(HitTestResult& result, Offset position) {
    // Drawn away from its box, the child is hit where it shows.
    if (!paintTransform_) return RenderProxyBox::hitTest(result, position);
    // Skips the base class's test, so that touches on a part drawn outside the box can still reach
    // the child.
    return hitTestChildren(result, position);
}

bool RenderParallax::hitTestChildren(HitTestResult& result, Offset position) {
    if (!child()) return false;
    return result.addWithPaintTransform(paintTransform_, position,
                                        [this](HitTestResult& r, Offset p) { return child()->hitTest(r, p); });
}

void RenderParallax::applyPaintTransform(RenderObject& child, Matrix4& transform) const {
    // Lets positions computed through this object match where the child was last drawn.
    if (paintTransform_) transform = transform.multiplied(*paintTransform_);
}

// ---- ParallaxLayer --------------------------------------------------------------------------

ParallaxLayer::~ParallaxLayer() = default;

namespace {

/// The inset the screen's bars keep at the start of its vertical page scroll; 0 in any other
/// scroll area (a sideways row, an inner list of the page).
double pageLeadingInset(BuildContext& context, ScrollableState* scrollable) {
    if (!scrollable || !scrollable->position() || scrollable->position()->axis() != Axis::vertical) return 0;
    const BodyInsets* insets = BodyInsets::maybeOf(context);
    if (!insets) return 0;
    // The page's own scroll has no scroll area around it inside the screen.
    const ScrollableState* outer = ScrollableState::maybeOf(scrollable->context());
    // An outer scroll area that sees the same BodyInsets lies within the same screen, so this one
    // is nested and gets 0. An outer one beyond the screen finds a different BodyInsets or none,
    // and the inset still counts. The lookup is for comparison and registers no dependency.
    if (outer && outer->context().getInheritedWidgetOfExactType<BodyInsets>() == insets) return 0;
    return insets->top;
}

} // namespace

std::unique_ptr<RenderObject> ParallaxLayer::createRenderObject(BuildContext& context) const {
    ScrollableState* scrollable = ScrollableState::maybeOf(context);
    auto made = std::make_unique<RenderParallax>(args.rate, args.cover, scrollable);
    // The constructor does not listen to the position; that starts at attach.
    made->setLeadingInset(pageLeadingInset(context, scrollable));
    return made;
}

void ParallaxLayer::updateRenderObject(BuildContext& context, RenderObject& renderObject) const {
    auto& parallax = static_cast<RenderParallax&>(renderObject);
    ScrollableState* scrollable = ScrollableState::maybeOf(context);
    // Each setter returns early on an unchanged value, so a rebuild with equal arguments causes no
    // repaint.
    parallax.setRate(args.rate);
    parallax.setCover(args.cover);
    parallax.setScrollable(scrollable);
    parallax.setLeadingInset(pageLeadingInset(context, scrollable));
}

// Numbers are percentages with or without the sign: "25" and "25%" both give 0.25, while "0.5"
// gives 0.005.
std::optional<double> ParallaxLayer::parseRate(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const std::string value = base::toLowerAscii(RyxText::trim(*text));
    if (value.empty()) return std::nullopt;
    std::optional<double> percent;
    if (value == "subtle") percent = 12;
    else if (value == "slow") percent = 25;
    else if (value == "half") percent = 50;
    else if (value == "fixed") percent = 100;
    else {
        std::string_view number = value;
        if (number.ends_with('%')) number.remove_suffix(1);
        // The second trim accepts a space before the sign, as in "25 %".
        percent = StyleNumbers::decimal(RyxText::trim(number));
    }
    if (!percent) {
        base::logLine("[ParallaxLayer] Unparseable parallax value \"" + std::string(*text) + "\" — ignoring");
        return std::nullopt;
    }
    // Out-of-range numbers are limited, not rejected: "150" gives 1 and "-10" gives 0.
    return std::clamp(*percent, 0.0, 100.0) / 100.0;
}

} // namespace talvoapps
