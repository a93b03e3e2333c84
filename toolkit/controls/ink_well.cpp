/*
 * Supplies the pressable surface for controls: shape and state-layer helpers, a render object that
 * paints overlay, ripple and focus ring, and the InkWell that links them to pointers, keys and
 * focus. Pointer events reach RenderInkRegion, which calls InkWellState directly; the state then
 * rebuilds and build() turns its flags into an InkPaintSpec. From the outside in, the widgets are
 * Focus, InkRegion, an optional TapTarget, Ink and the content. Ripple ticks normally bypass the
 * rebuild: RenderInk listens to the controller and repaints, unless the builder paints the
 * feedback itself.
 */
#include "toolkit/controls/ink_well.h"

#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/gestures/long_press.h"
#include "toolkit/gestures/tap.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/paint.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/widget_of.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

// Radii this large make a stadium once they are scaled down to fit the box.
constexpr double kStadiumRadius = 1e4;

/// The room a control takes to be easy to tap: at least `minimum`, with the control centred in
/// it. The control is laid out with the constraints the room was given, so a control asked to
/// fill a width fills it; only the room grows to the minimum.
class RenderTapTarget final : public RenderShiftedBox {
public:
    explicit RenderTapTarget(Size minimum) : minimum_(minimum) {}
    void setMinimum(Size minimum) {
        if (minimum == minimum_) return;
        minimum_ = minimum;
        markNeedsLayout();
    }
    std::string debugName() const override { return "RenderTapTarget"; }

protected:
    void performLayout() override {
        const BoxConstraints& c = boxConstraints();
        if (!child()) {
            setSize(c.constrain(minimum_));
            return;
        }
        // This box takes its size from the child's, so it has to be laid out again whenever the
        // child's size changes.
        child()->layout(c, ParentUsesSize::yes);
        setSize(sizeAround(c, child()->size()));
        // With loose constraints, a 40 by 40 child and a 48 by 48 minimum give a room of 48 by 48
        // and put the child at (4, 4).
        setChildOffset(alignedOffset(Alignment::center(), size(), child()->size()));
    }
    Size computeDryLayout(const BoxConstraints& c) override {
        // Shares sizeAround() with performLayout(), so the size foretold here is the one the real
        // layout arrives at.
        return child() ? sizeAround(c, child()->getDryLayout(c)) : c.constrain(minimum_);
    }
    double computeMinIntrinsicWidth(double height) override {
        // The minimum counts in the intrinsic sizes too; without it, a parent that sizes itself by
        // them could leave too little room for the tap area.
        return std::max(minimum_.width, child() ? child()->getMinIntrinsicWidth(height) : 0);
    }
    double computeMaxIntrinsicWidth(double height) override {
        return std::max(minimum_.width, child() ? child()->getMaxIntrinsicWidth(height) : 0);
    }
    double computeMinIntrinsicHeight(double width) override {
        return std::max(minimum_.height, child() ? child()->getMinIntrinsicHeight(width) : 0);
    }
    double computeMaxIntrinsicHeight(double width) override {
        return std::max(minimum_.height, child() ? child()->getMaxIntrinsicHeight(width) : 0);
    }

private:
    Size sizeAround(const BoxConstraints& c, Size child) const {
        // The constraints have the last word: where the parent allows a height of at most 40, a
        // minimum of 48 still gives 40.
        return c.constrain({std::max(child.width, minimum_.width), std::max(child.height, minimum_.height)});
    }
    Size minimum_;
};

struct TapTargetArgs {
    KeyPtr key;
    Size minimum;
    WidgetPtr child;
};

class TapTarget final : public SingleChildWidget<TapTarget, TapTargetArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
        return std::make_unique<RenderTapTarget>(args.minimum);
    }
    void updateRenderObject(BuildContext&, RenderObject& renderObject) const override {
        static_cast<RenderTapTarget&>(renderObject).setMinimum(args.minimum);
    }
    std::string debugName() const override { return "TapTarget"; }
};

} // namespace

RRect RoundedShape::toRRect(const Rect& rect) const { return radiusFor(rect.size()).toRRect(rect); }

// Turns the shape into corner radii for a known size. In a 100 by 40 box a stadium gets a radius
// of 20, and a circle gets radii of 50 by 20, which draws an ellipse.
BorderRadius RoundedShape::radiusFor(Size size) const {
    switch (kind) {
    case Kind::rectangle: return radius;
    case Kind::stadium: return BorderRadius::circular(std::min(size.width, size.height) / 2);
    case Kind::circle: return BorderRadius::all(Radius{size.width / 2, size.height / 2});
    }
    // Reached only when `kind` holds a value outside the enumerators.
    return radius;
}

// One layer shows at a time and layers do not add up. The first match wins, so a well that is both
// hovered and pressed gets the pressed opacity alone. Disabled comes first and shows no layer,
// whatever else is set.
Color stateLayerColor(Color onColor, WidgetStates states) {
    if (states.has(WidgetState::disabled)) return Color(0);
    if (states.has(WidgetState::pressed)) return onColor.withOpacity(StateLayerOpacity::pressed);
    if (states.has(WidgetState::focused)) return onColor.withOpacity(StateLayerOpacity::focus);
    if (states.has(WidgetState::hovered)) return onColor.withOpacity(StateLayerOpacity::hover);
    return Color(0);
}

WidgetStateProperty<Color> stateLayerOf(Color onColor) {
    return WidgetStateProperty<Color>::resolveWith([onColor](WidgetStates s) { return stateLayerColor(onColor, s); });
}

BoxDecoration surfaceDecoration(const RoundedShape& shape, Color fill, const BorderSide& side, double elevation,
                                Color shadow) {
    BoxDecoration d;
    // Parts that would not be visible are left unset, so the decoration has nothing to draw for
    // them.
    if (!fill.isTransparent()) d.color = fill;
    if (side.visible()) d.border = Border::fromBorderSide(side);
    switch (shape.kind) {
    case RoundedShape::Kind::rectangle:
        if (!shape.radius.isZero()) d.borderRadius = shape.radius;
        break;
    // The box's size is not known here, so the radius that radiusFor() would give cannot be
    // computed.
    case RoundedShape::Kind::stadium: d.borderRadius = BorderRadius::circular(kStadiumRadius); break;
    case RoundedShape::Kind::circle: d.shape = BoxShape::circle; break;
    }
    // At elevation 6 the close shadow sits 2.5 down with a blur of 6; the wide one sits 4 down
    // with a blur of 12 and a spread of 1.5.
    if (elevation > 0 && !shadow.isTransparent()) {
        // A close, darker shadow and a wider, softer one, both growing with the elevation.
        d.boxShadow = {
            BoxShadow{.color = shadow.withOpacity(0.30), .offset = {0, 0.5 + elevation / 3}, .blurRadius = elevation},
            BoxShadow{.color = shadow.withOpacity(0.15),
                      .offset = {0, elevation / 1.5},
                      .blurRadius = elevation * 2,
                      .spreadRadius = elevation / 4},
        };
    }
    return d;
}

// Kept above the sum of the wider shadow's offset, blur and spread in surfaceDecoration(). At
// elevation 6 that sum is 17.5 and this returns 22. If the shadow factors there grow, this has to
// grow with them.
double shadowReach(double elevation) { return elevation > 0 ? elevation * 3.5 + 1 : 0; }

bool isActivationKey(const KeyEvent& event) {
    // Releases are refused, so letting go of the key does not activate the control a second time.
    if (!event.isDown()) return false;
    const LogicalKeyboardKey& key = event.logicalKey;
    return key == LogicalKeyboardKey::space || key == LogicalKeyboardKey::enter ||
           key == LogicalKeyboardKey::numpadEnter;
}

// ---- RenderInk ----

namespace {

// The ripple grows over the first 60 % of its run and fades out over the rest.
constexpr double kRippleGrowth = 0.6;
// With the growth share above, the circle grows for 180 ms and fades for the remaining 120 ms.
constexpr Duration kRippleDuration = std::chrono::milliseconds(300);

} // namespace

RenderInk::RenderInk(InkPaintSpec spec, AnimationPtr<double> ripple, bool repaintBoundary)
    : spec_(spec), ripple_(std::move(ripple)), repaintBoundary_(repaintBoundary) {}

RenderInk::~RenderInk() { unlisten(); }

void RenderInk::setSpec(const InkPaintSpec& spec) {
    // An equal spec stops here, so a rebuild that changes nothing visible causes no repaint.
    if (spec == spec_) return;
    spec_ = spec;
    markNeedsPaint();
}

void RenderInk::setRipple(AnimationPtr<double> ripple) {
    if (ripple == ripple_) return;
    // Has to come before the swap, because unlisten() removes the listener from whatever ripple_
    // holds at that moment.
    unlisten();
    ripple_ = std::move(ripple);
    // While the box is detached the new ripple is only stored; attach() starts the listening.
    if (attached()) listen();
    markNeedsPaint();
}

void RenderInk::listen() {
    // An id of 0 means not listening. The test lets setRipple() and attach() both call this
    // without adding a second listener.
    if (ripple_ && !rippleListener_) rippleListener_ = ripple_->addListener([this] { markNeedsPaint(); });
}

void RenderInk::unlisten() {
    if (ripple_ && rippleListener_) ripple_->removeListener(rippleListener_);
    rippleListener_ = 0;
}

void RenderInk::attach(PipelineOwner& owner) {
    RenderProxyBox::attach(owner);
    listen();
}

void RenderInk::detach() {
    // The ripple is shared and can outlive this box's time in the tree, so its ticks must stop
    // reaching the box here.
    unlisten();
    RenderProxyBox::detach();
}

Rect RenderInk::paintBounds() const {
    // The outset and the ring overlap rather than add up, so the larger one counts: an outset of
    // 22 with a gap of 2 and a ring of 3 gives 22. The ring's room is included even while it is
    // hidden, so gaining focus does not change the bounds.
    const double reach = std::max(spec_.outset, spec_.focusRingGap + spec_.focusRingWidth);
    return RenderProxyBox::paintBounds().inflate(std::ceil(reach));
}

void RenderInk::paint(PaintingContext& context, Offset offset) {
    // The child is painted first, so the overlay and ripple lie on top of it and tint the content
    // too.
    RenderProxyBox::paint(context, offset);
    Canvas& canvas = context.canvas();
    const Rect box = Rect::fromLTWH(offset.dx, offset.dy, size().width, size().height);
    const RRect outline = spec_.shape.toRRect(box);

    const double progress = ripple_ ? ripple_->value() : 0;
    // A ripple at exactly 0 or 1 has not started or is over, so an idle well skips the clip
    // altogether.
    const bool rippling = !spec_.rippleColor.isTransparent() && progress > 0 && progress < 1;
    if (!spec_.overlay.isTransparent() || rippling) {
        // The clip keeps the ripple inside the outline. It is undone before the focus ring, which
        // lies outside that outline and would be cut away.
        canvas.save();
        canvas.clipRRect(outline);
        if (!spec_.overlay.isTransparent()) canvas.drawRRect(outline, Paint(spec_.overlay));
        if (rippling) {
            const Offset origin = spec_.rippleOrigin ? offset + *spec_.rippleOrigin : box.center();
            // Far enough to reach the farthest corner from the origin.
            const double reach = std::hypot(std::max(origin.dx - box.left, box.right - origin.dx),
                                            std::max(origin.dy - box.top, box.bottom - origin.dy));
            const double grown = std::min(1.0, progress / kRippleGrowth);
            const double fade = progress <= kRippleGrowth ? 1 : 1 - (progress - kRippleGrowth) / (1 - kRippleGrowth);
            // Starts at 0.3 of the reach and slows as it grows. At progress 0.3, `grown` is 0.5
            // and the radius is 0.825 of the reach; at 0.8 the circle is full size and `fade` is
            // 0.5.
            const double radius = reach * (0.3 + 0.7 * (1 - (1 - grown) * (1 - grown)));
            canvas.drawCircle(origin, radius, Paint(spec_.rippleColor.withOpacity(spec_.rippleColor.opacity() * fade)));
        }
        canvas.restore();
    }
    if (showsFocusRing()) {
        Paint ring(spec_.focusRing);
        ring.style = PaintingStyle::stroke;
        ring.strokeWidth = spec_.focusRingWidth;
        // A stroke is centred on its path, hence the half width. A gap of 2 and a width of 3
        // inflate the outline by 3.5, so the ring covers 2 to 5 outside the shape, which
        // paintBounds() allows for.
        canvas.drawRRect(outline.inflate(spec_.focusRingGap + spec_.focusRingWidth / 2), ring);
    }
}

void RenderInk::debugDescribe(std::vector<std::string>& properties) const {
    if (!spec_.overlay.isTransparent()) properties.push_back("overlay");
    if (showsFocusRing()) properties.push_back("focusRing");
}

std::unique_ptr<RenderObject> Ink::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderInk>(args.spec, args.ripple, args.repaintBoundary);
}

void Ink::updateRenderObject(BuildContext&, RenderObject& renderObject) const {
    auto& ink = detail::as<RenderInk>(renderObject);
    ink.setSpec(args.spec);
    ink.setRipple(args.ripple);
}

// ---- InkWell ----

namespace {

// Finds the RenderInk at or below `node` along single children.
RenderInk* findInk(RenderObject* node) {
    // Walks down through the boxes that wrap the ink, such as the region and the tap target. A
    // node with no child or several ends the search with null, and the ripple then starts from the
    // centre.
    while (node) {
        if (auto* ink = dynamic_cast<RenderInk*>(node)) return ink;
        RenderObject* next = nullptr;
        int count = 0;
        node->visitChildren([&](RenderObject& child) {
            next = &child;
            ++count;
        });
        if (count != 1) return nullptr;
        node = next;
    }
    return nullptr;
}

class InkWellState;

// The pointer area of a well: hover (enter and exit) always, and the press (down, up and cancel)
// while the well is enabled, in one box that tells the well's state directly.
class RenderInkRegion final : public RenderMouseRegion {
public:
    using RenderMouseRegion::RenderMouseRegion;
    void handleEnter(const PointerEvent& event) override;
    void handleExit(const PointerEvent& event) override;
    void handleEvent(const PointerEvent& event, const HitTestEntry& entry) override;
    std::string debugName() const override { return "RenderInkRegion"; }

    // Not owned. updateRenderObject() sets it again on each update, and the handlers do nothing
    // while it is null.
    InkWellState* state = nullptr;
    bool takesPresses = false;
};

struct InkRegionArgs {
    KeyPtr key;
    InkWellState* state = nullptr;
    bool takesPresses = false;
    MouseCursor cursor = MouseCursor::defer;
    HitTestBehavior behavior = HitTestBehavior::translucent;
    WidgetPtr child;
};

class InkRegion final : public SingleChildWidget<InkRegion, InkRegionArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override {
        auto region = std::make_unique<RenderInkRegion>(args.behavior);
        // Goes through the update path, so a new region and an updated one get their fields from
        // the same code.
        updateRenderObject(context, *region);
        return region;
    }
    void updateRenderObject(BuildContext&, RenderObject& renderObject) const override {
        auto& region = static_cast<RenderInkRegion&>(renderObject);
        region.setBehavior(args.behavior);
        region.setCursor(args.cursor);
        region.state = args.state;
        region.takesPresses = args.takesPresses;
    }
};

// Keys of the content of a well that is enabled without taps and of a disabled one: the content
// is made afresh when the well changes between these and tappable.
const KeyPtr& contentKeyFor(bool enabled, bool tappable) {
    // Static, so successive builds hand out the same keys and the content is kept while the well's
    // condition stays the same.
    static const KeyPtr untappable = makeKey("untappable");
    static const KeyPtr disabled = makeKey("disabled");
    static const KeyPtr none;
    if (tappable) return none;
    return enabled ? untappable : disabled;
}

// The ripple's controller (and the ticker provider behind it) and the highlight-mode listener
// are made when first needed, a press and the first focus: most wells on a page never get
// either.
class InkWellState final : public State<InkWell> {
public:
    void didChangeDependencies() override {
        State<InkWell>::didChangeDependencies();
        // The provider exists only after a first ripple; until then there is no ticker to mute.
        if (tickers_) tickers_->updateMuted();
    }

    void didUpdateWidget(const Widget& oldWidget) override {
        const auto& old = static_cast<const InkWell&>(oldWidget);
        // A recognizer goes with the callback it serves (its gesture under way is cancelled).
        if (!widget().tappable()) dropRecognizer(tap_);
        // A long press also needs the well to be tappable, as handleDown() feeds its recognizer
        // only in that case.
        if (!widget().tappable() || !widget().args.onLongPress) dropRecognizer(longPress_);
        // The flags are written without setState, because a build follows this call anyway.
        if (old.enabled() && !widget().enabled()) {
            // A control switched off mid-press forgets the press; its hover shows again once enabled.
            pressed_ = false;
            if (ripple_) {
                // Stopping alone would leave the value part-way, and RenderInk would go on
                // painting a frozen circle; at 0 it paints none.
                ripple_->stop();
                ripple_->reset();
            }
        }
    }

    void dispose() override {
        dropRecognizer(tap_);
        dropRecognizer(longPress_);
        // The manager is held as a raw pointer and may be gone first, so its lifetime token is
        // tested before the pointer is used.
        if (highlightListener_ && !managerAlive_.expired()) manager_->removeHighlightModeListener(highlightListener_);
        if (ripple_) ripple_->dispose();
    }

    WidgetPtr build(BuildContext& context) override;

    // From the well's RenderInkRegion.
    void handleDown(const PointerEvent& event);
    void setPressed(bool pressed) {
        if (pressed != pressed_) setState([&] { pressed_ = pressed; });
    }
    void setHovered(bool hovered) {
        if (hovered == hovered_) return;
        // Hover is recorded even while the well is disabled, though onHover is not called then.
        // states() leaves it out until the well is enabled again.
        setState([&] { hovered_ = hovered; });
        if (widget().enabled() && widget().args.onHover) widget().args.onHover(hovered);
    }

private:
    // The snapshot given to the builder and used by build(). Focus counts as visible only under
    // the keyboard highlight mode, so focus gained in the other mode draws no ring. `ripple` is 0
    // whenever the controller is not running.
    InkStates inkStates() const {
        const WidgetStates s = states();
        return {.states = s,
                .focusVisible = s.has(WidgetState::focused) && keyboardHighlight_,
                .ripple = ripple_ && ripple_->isAnimating() ? ripple_->value() : 0};
    }

    WidgetStates states() const {
        const InkWell& w = widget();
        const bool enabled = w.enabled();
        WidgetStates s = w.args.states;
        // Keeps the states the caller passed in and adds disabled, but leaves out the live hover,
        // focus and press.
        if (!enabled) return s.with(WidgetState::disabled);
        return s.with(WidgetState::hovered, hovered_)
            .with(WidgetState::focused, focused_)
            .with(WidgetState::pressed, pressed_);
    }

    // The ripple starts at `globalOrigin` (a press), else at the centre (a key).
    void startRipple(std::optional<Offset> globalOrigin) {
        // Cleared first, so a ripple from a key does not start at the point of an earlier press.
        rippleOrigin_.reset();
        if (RenderInk* ink = globalOrigin ? findInk(context().findRenderObject()) : nullptr)
            rippleOrigin_ = ink->globalToLocal(*globalOrigin);
        // With feedback off, ripple() is not called here, so no controller or ticker provider is
        // made.
        if (widget().args.enableFeedback) ripple().forward(0.0);
    }

    // Makes the controller on first use. When the builder paints the feedback, each tick rebuilds
    // the state; otherwise a single rebuild hands the controller to the Ink, which then repaints
    // by itself.
    AnimationController& ripple() {
        if (ripple_) return *ripple_;
        tickers_ = std::make_unique<StateTickerProvider>(*this);
        // didChangeDependencies() ran before this provider existed, so the muted state has to be
        // fetched now.
        tickers_->updateMuted();
        ripple_ = std::make_shared<AnimationController>(kRippleDuration, tickers_.get());
        ripple_->addListener([this] {
            if (widget().args.builderPaintsFeedback && mounted()) setState();
        });
        // The Ink takes the new controller at the next build.
        if (!widget().args.builderPaintsFeedback) setState();
        return *ripple_;
    }

    // The mode is followed from the first focus on: only a focused well shows it.
    void followHighlightMode() {
        if (highlightListener_) return;
        FocusManager& manager = FocusManager::instance();
        manager_ = &manager;
        managerAlive_ = manager.lifetime();
        // The current mode is read at once, because the listener reports only later changes.
        keyboardHighlight_ = manager.highlightMode() == FocusHighlightMode::traditional;
        highlightListener_ = manager.addHighlightModeListener([this](FocusHighlightMode mode) {
            const bool keyboard = mode == FocusHighlightMode::traditional;
            if (keyboard != keyboardHighlight_) setState([&] { keyboardHighlight_ = keyboard; });
        });
    }

    template <typename R>
    static void dropRecognizer(std::unique_ptr<R>& recognizer) {
        // Accepts an empty pointer, so callers need not check whether the recognizer was ever
        // made.
        if (recognizer) recognizer->dispose();
        recognizer.reset();
    }

    void activate() {
        startRipple(std::nullopt);
        if (widget().args.onTap) widget().args.onTap();
    }

    // The caller's onKeyEvent goes first, and any answer but ignored is final. After that, only an
    // activation key on a well with onTap is handled; a well with just onLongPress lets Enter pass
    // on.
    KeyEventResult onKey(FocusNode& node, const KeyEvent& event) {
        const InkWell& w = widget();
        if (!w.enabled()) return KeyEventResult::ignored;
        if (w.args.onKeyEvent) {
            const KeyEventResult own = w.args.onKeyEvent(node, event);
            if (own != KeyEventResult::ignored) return own;
        }
        if (!isActivationKey(event) || !w.args.onTap) return KeyEventResult::ignored;
        activate();
        return KeyEventResult::handled;
    }

    std::unique_ptr<TapGestureRecognizer> tap_;
    std::unique_ptr<LongPressGestureRecognizer> longPress_;
    // Declared before ripple_, so this state releases the controller before the provider whose
    // pointer the controller was given.
    std::unique_ptr<StateTickerProvider> tickers_;
    std::shared_ptr<AnimationController> ripple_;
    FocusManager* manager_ = nullptr;
    std::weak_ptr<void> managerAlive_;
    base::ListenerId highlightListener_ = 0;
    std::optional<Offset> rippleOrigin_;
    bool hovered_ = false;
    bool focused_ = false;
    bool pressed_ = false;
    bool keyboardHighlight_ = false;
};

WidgetPtr InkWellState::build(BuildContext& context) {
    const InkWell& w = widget();
    const InkWellArgs& a = w.args;
    const bool enabled = w.enabled();
    const InkStates is = inkStates();
    const WidgetStates s = is.states;

    InkPaintSpec spec{.shape = a.shape, .focusRingGap = a.focusRingGap, .outset = a.paintOutset};
    // When the builder paints the feedback, the spec carries just the shape and the measures, and
    // the builder draws from the InkStates it receives.
    if (!a.builderPaintsFeedback) {
        spec.overlay = a.overlayColor.resolveOr(s, Color(0));
        if (a.enableFeedback && a.overlayColor) {
            // Resolved as pressed and not hovered whatever the real state is, so the ripple keeps
            // its colour when the pointer leaves or the press ends.
            spec.rippleColor = a.overlayColor.resolve(s.with(WidgetState::pressed).with(WidgetState::hovered, false));
            spec.rippleOrigin = rippleOrigin_;
        }
        if (enabled && is.focusVisible) spec.focusRing = a.focusColor.value_or(Theme::of(context).colorScheme.primary);
    }

    WidgetPtr content = a.builder ? a.builder(context, is) : a.child;
    const bool sized = a.minimumTapSize.width > 0 || a.minimumTapSize.height > 0;
    // The content key goes on the outermost widget below the region: the TapTarget when there is
    // one, else the Ink. A change of key then remakes all that lies inside.
    WidgetPtr body = Ink::make({.key = sized ? nullptr : contentKeyFor(enabled, w.tappable()),
                                .spec = spec,
                                .ripple = a.builderPaintsFeedback ? nullptr : ripple_,
                                .repaintBoundary = a.repaintBoundary,
                                .child = std::move(content)});
    if (sized) {
        body = TapTarget::make(
            {.key = contentKeyFor(enabled, w.tappable()), .minimum = a.minimumTapSize, .child = std::move(body)});
    }
    // The press shows from the pointer's down, before (and whether or not) a tap is decided.
    body = InkRegion::make({
        .state = this,
        .takesPresses = enabled,
        .cursor = a.mouseCursor.value_or(w.tappable() ? MouseCursor::click : MouseCursor::defer),
        // An enabled well takes every pointer on it; a disabled one is hit where its content is.
        .behavior = enabled ? HitTestBehavior::opaque : HitTestBehavior::translucent,
        .child = std::move(body),
    });
    // A disabled well gives up focus, traversal and autofocus together, whatever the caller asked
    // for.
    const bool focusable = enabled && a.canRequestFocus;
    return Focus::make({
        .focusNode = a.focusNode,
        .autofocus = a.autofocus && focusable,
        .onFocusChange =
            [this](bool focused) {
                // The mode is read before the focus flag triggers a rebuild, so the first focused
                // build already knows whether to show the ring.
                if (focused) followHighlightMode();
                if (focused != focused_) setState([&] { focused_ = focused; });
                if (widget().args.onFocusChange) widget().args.onFocusChange(focused);
            },
        .onKeyEvent = [this](FocusNode& node, const KeyEvent& event) { return onKey(node, event); },
        .canRequestFocus = focusable,
        .skipTraversal = !focusable,
        .debugLabel = a.debugLabel,
        .child = std::move(body),
    });
}

// A down reaches the tap and long-press recognizers first (made at the first down that needs
// them), then shows the press.
void InkWellState::handleDown(const PointerEvent& event) {
    const InkWell& w = widget();
    // An enabled well that is not tappable skips the recognizers but still shows the press and the
    // ripple.
    if (w.tappable()) {
        if (!tap_) {
            tap_ = std::make_unique<TapGestureRecognizer>();
            // The callback looks up widget() when it fires, so a rebuilt well with another onTap
            // keeps its recognizer and calls the new one.
            tap_->onTap = [this] {
                // Cleared before the callback runs, so the press is gone even if the callback
                // removes the well.
                setPressed(false);
                if (widget().args.onTap) widget().args.onTap();
            };
            tap_->onTapCancel = [this] { setPressed(false); };
        }
        tap_->addPointer(event);
        if (w.args.onLongPress) {
            if (!longPress_) {
                longPress_ = std::make_unique<LongPressGestureRecognizer>();
                longPress_->onLongPress = [this] {
                    setPressed(false);
                    if (widget().args.onLongPress) widget().args.onLongPress();
                };
            }
            longPress_->addPointer(event);
        }
    }
    setPressed(true);
    // The pointer's position is global; startRipple() converts it to the ink's own coordinates.
    startRipple(event.position);
}

void RenderInkRegion::handleEnter(const PointerEvent&) {
    if (state) state->setHovered(true);
}

void RenderInkRegion::handleExit(const PointerEvent&) {
    if (state) state->setHovered(false);
}

void RenderInkRegion::handleEvent(const PointerEvent& event, const HitTestEntry&) {
    // Only presses are refused for a disabled well; enter and exit arrive through their own
    // handlers and keep the hover current.
    if (!state || !takesPresses) return;
    switch (event.kind) {
    case PointerEventKind::down: state->handleDown(event); break;
    case PointerEventKind::up:
    // Clears the press even where no recognizer exists to do it. When one clears it as well,
    // setPressed() sees no change and causes no second rebuild.
    case PointerEventKind::cancel: state->setPressed(false); break;
    default: break;
    }
}

} // namespace

InkWell::~InkWell() = default;

std::unique_ptr<State<>> InkWell::createState() const { return std::make_unique<InkWellState>(); }

} // namespace toolkit
