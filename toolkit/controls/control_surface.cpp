/*
 * Wraps a child in a surface that reacts to pointer, keyboard and focus. The state object turns
 * gestures, hover, focus changes and keys into three flags and a ripple animation; build reads
 * these into a new SurfacePainter that draws over the child. While the widget's acts() is false,
 * no gestures are attached, no feedback is painted and keys are ignored. The code also draws the
 * line glyphs and implements the watch that tells the surface whether to show its focus ring.
 */
#include "toolkit/controls/control_surface.h"

#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/path.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace toolkit {
namespace {

constexpr Duration kRippleDuration = std::chrono::milliseconds(300);
// The painter insets the ring by half of this, so a change here keeps the ring inside the surface.
constexpr double kFocusRingWidth = 2;

/// The state layer, the ripple and the focus ring, drawn over the surface's child.
class SurfacePainter final : public CustomPainter {
public:
    // The three colours start out transparent, and paint skips a transparent part. build therefore
    // sets only what should show.
    Color layer{0};
    Color ripple{0};
    Offset rippleCenter;
    double rippleProgress = 0; ///< 0..1 of the spread
    Color ring{0};
    BorderRadius radius;

    void paint(Canvas& canvas, Size size) const override {
        const Rect bounds = Rect::fromLTWH(0, 0, size.width, size.height);
        const RRect shape = radius.toRRect(bounds);
        if (!layer.isTransparent()) canvas.drawRRect(shape, Paint(layer));
        if (!ripple.isTransparent()) {
            // The ripple grows from the press point until it covers the farthest corner.
            const double reach = std::max(
                {(rippleCenter - bounds.topLeft()).distance(), (rippleCenter - bounds.topRight()).distance(),
                 (rippleCenter - bounds.bottomLeft()).distance(), (rippleCenter - bounds.bottomRight()).distance()});
            canvas.save();
            canvas.clipRRect(shape);
            // On a 100 by 40 surface pressed at (20, 20), the farthest corners are about 82.5
            // away. The radius starts near 16.5, is about 49.5 at progress 0.5 and ends at 82.5.
            // The clip around it keeps the circle inside the rounded corners.
            canvas.drawCircle(rippleCenter, reach * (0.2 + 0.8 * rippleProgress), Paint(ripple));
            canvas.restore();
        }
        if (!ring.isTransparent()) {
            Paint stroke(ring);
            stroke.style = PaintingStyle::stroke;
            stroke.strokeWidth = kFocusRingWidth;
            // With a width of 2 the outline moves in by 1, so the ring covers the outermost 2
            // pixels within the bounds.
            canvas.drawRRect(shape.deflate(kFocusRingWidth / 2), stroke);
        }
    }

    // The cast relies on the old painter being a SurfacePainter, which holds because build
    // supplies no other kind. A new field that affects the picture must be compared here, or its
    // changes may not be repainted.
    bool shouldRepaint(const CustomPainter& oldPainter) const override {
        const auto& o = static_cast<const SurfacePainter&>(oldPainter);
        return o.layer != layer || o.ripple != ripple || o.rippleCenter != rippleCenter ||
               o.rippleProgress != rippleProgress || o.ring != ring || !(o.radius == radius);
    }
};

// Owns the feedback of one surface. Handlers change the flags through setState, and build derives
// the picture from them. Callbacks of the widget are looked up when an event arrives, so the
// current widget's handler runs.
class ControlSurfaceState final : public TickerProviderStateMixin<ControlSurface> {
public:
    void initState() override {
        ripple_ = std::make_shared<AnimationController>(kRippleDuration, this);
        // Every tick rebuilds the surface, because build copies the animation's value into the
        // painter.
        ripple_->addListener([this] {
            if (mounted()) setState();
        });
        // A change of highlight mode alters the picture only while the surface has the focus, so
        // others skip the rebuild. The watch lives until this object is destroyed, which is why
        // the listener checks mounted().
        highlight_.start([this] {
            if (mounted() && focused_) setState();
        });
    }

    void didUpdateWidget(const Widget& oldWidget) override {
        State::didUpdateWidget(oldWidget);
        // Once the surface stops acting, its gesture detector is gone and no tap-up or cancel
        // would clear pressed_. Without this reset the surface could look pressed or hovered when
        // it acts again.
        if (!widget().acts()) {
            pressed_ = false;
            hovered_ = false;
        }
    }

    void dispose() override { ripple_->dispose(); }

    WidgetPtr build(BuildContext& context) override {
        const auto& a = widget().args;
        const bool acts = widget().acts();
        const ThemeData& theme = Theme::of(context);
        const Color on = a.overlayColor.value_or(theme.colorScheme.onSurface);

        auto painter = std::make_shared<SurfacePainter>();
        painter->radius = a.borderRadius;
        if (acts) {
            // Pressed beats focus, and focus counts only while rings show. The stronger of that
            // and hover is used, not their sum: a hovered surface focused by mouse has layer 0 and
            // so shows the hover opacity.
            const double layer = pressed_   ? StateLayerOpacity::pressed
                                 : focused_ ? StateLayerOpacity::focus * (showsRing() ? 1 : 0)
                                            : 0;
            const double hover = hovered_ ? StateLayerOpacity::hover : 0;
            const double opacity = std::max(layer, hover);
            if (opacity > 0) painter->layer = on.withOpacity(opacity);
            // The spread is eased while the fade is linear. At t = 0.5 the ripple has half the
            // pressed opacity but has already spread past half its range. A press held longer than
            // the ripple keeps the steady pressed layer.
            if (ripple_->isAnimating()) {
                const double t = ripple_->value();
                painter->rippleProgress = Curves::easeOut.transform(t);
                painter->rippleCenter = rippleCenter_;
                painter->ripple = on.withOpacity(StateLayerOpacity::pressed * (1 - t));
            }
            if (focused_ && showsRing()) painter->ring = theme.colorScheme.primary;
        }

        WidgetPtr content = CustomPaint::make({.foregroundPainter = painter, .child = a.child});
        if (acts) {
            // Handlers are attached only for callbacks that exist. A surface with just onLongPress
            // therefore never sets pressed_ and starts no ripple from a pointer.
            GestureDetectorArgs gestures{.behavior = HitTestBehavior::opaque, .child = content};
            if (a.onTap) {
                gestures.onTapDown = [this](const TapDownDetails& d) {
                    setState([&] { pressed_ = true; });
                    startRipple(d.localPosition);
                };
                gestures.onTapCancel = [this] { setState([&] { pressed_ = false; }); };
                gestures.onTapUp = [this](const TapUpDetails&) { setState([&] { pressed_ = false; }); };
                gestures.onTap = [this] {
                    // Calls a copy of the callback, so the function being run survives even if it
                    // causes this widget to be replaced. The long press does the same.
                    if (auto tap = widget().args.onTap) tap();
                };
            }
            if (a.onLongPress) {
                gestures.onLongPress = [this] {
                    // Clears the pressed layer before the callback runs, so it does not linger
                    // behind whatever the long press opens.
                    setState([&] { pressed_ = false; });
                    if (auto press = widget().args.onLongPress) press();
                };
            }
            content = GestureDetector::make(std::move(gestures));
        }
        // The region is there even when the surface does not act, which keeps the tree's shape the
        // same; setHovered filters such events. Being non-opaque, it lets regions behind it notice
        // the pointer too.
        content = MouseRegion::make({
            .onEnter = [this](const PointerEvent&) { setHovered(true); },
            .onExit = [this](const PointerEvent&) { setHovered(false); },
            .cursor = acts ? a.cursor : MouseCursor::defer,
            .opaque = false,
            .child = content,
        });
        // Autofocus and traversal follow this as well, so a surface that cannot be focused neither
        // grabs the focus at first nor becomes a stop for Tab. The repaint boundary keeps ripple
        // frames from repainting the surroundings.
        const bool focusable = acts && a.focusable;
        return RepaintBoundary::make(
            {.child = Focus::make({
                 .focusNode = a.focusNode,
                 .autofocus = a.autofocus && focusable,
                 .onFocusChange = [this](bool has) { setFocused(has); },
                 .onKeyEvent = [this](FocusNode& node, const KeyEvent& event) { return onKey(node, event); },
                 .canRequestFocus = focusable,
                 .skipTraversal = !focusable,
                 .debugLabel = a.debugLabel,
                 .child = content,
             })});
    }

private:
    bool showsRing() const { return highlight_.showsRing(); }

    void setHovered(bool hovered) {
        // An enter event on a surface that does not act is treated as no hover, so it normally
        // matches hovered_ and ends at the next line without calling onHoverChanged.
        if (!widget().acts()) hovered = false;
        if (hovered == hovered_) return;
        setState([&] { hovered_ = hovered; });
        if (auto changed = widget().args.onHoverChanged) changed(hovered);
    }

    void setFocused(bool focused) {
        // A focus change can arrive while the surface is being removed, when setState is not
        // allowed. Repeated values are dropped, so onFocusChanged hears of real changes only.
        if (!mounted() || focused == focused_) return;
        setState([&] { focused_ = focused; });
        if (auto changed = widget().args.onFocusChanged) changed(focused);
    }

    void startRipple(Offset at) {
        rippleCenter_ = at;
        // Starts from 0 each time, so a second press during a ripple replaces it with one at the
        // new point.
        ripple_->forward(0);
    }

    // The widget's own handler goes first, and any result but ignored ends the matter. Activation
    // needs the primary focus: a space typed into a focused child also passes here and must not
    // press the surface.
    KeyEventResult onKey(FocusNode& node, const KeyEvent& event) {
        const auto& a = widget().args;
        if (!widget().acts()) return KeyEventResult::ignored;
        if (a.onKeyEvent) {
            const KeyEventResult result = a.onKeyEvent(node, event);
            if (result != KeyEventResult::ignored) return result;
        }
        const bool activates = event.logicalKey == LogicalKeyboardKey::enter ||
                               event.logicalKey == LogicalKeyboardKey::numpadEnter ||
                               event.logicalKey == LogicalKeyboardKey::space;
        if (!activates || !a.onTap || !node.hasPrimaryFocus()) return KeyEventResult::ignored;
        // Acts on the press but claims the release too. A key has no position, so the ripple
        // starts in the middle: (50, 20) on a 100 by 40 surface. pressed_ stays untouched, so only
        // the ripple shows.
        if (event.isDown()) {
            RenderObject* box = context().findRenderObject();
            const auto* sized = dynamic_cast<RenderBox*>(box);
            startRipple(sized && sized->hasSize() ? Offset{sized->size().width / 2, sized->size().height / 2}
                                                  : Offset{0, 0});
            a.onTap();
        }
        return KeyEventResult::handled;
    }

    std::shared_ptr<AnimationController> ripple_;
    Offset rippleCenter_;
    bool hovered_ = false;
    bool pressed_ = false;
    bool focused_ = false;
    // Declared last and so destroyed first: the listener is removed while the fields it reads
    // still exist.
    FocusHighlightWatch highlight_;
};

class GlyphPainter final : public CustomPainter {
public:
    GlyphPainter(GlyphKind kind, Color color) : kind_(kind), color_(color) {}

    void paint(Canvas& canvas, Size size) const override {
        const double s = std::min(size.width, size.height) / 24; // drawn on a 24-unit grid
        const double ox = (size.width - 24 * s) / 2, oy = (size.height - 24 * s) / 2;
        auto at = [&](double x, double y) { return Offset{ox + x * s, oy + y * s}; };
        Paint line(color_);
        line.style = PaintingStyle::stroke;
        line.strokeWidth = 2 * s;
        line.cap = StrokeCap::round;
        line.join = StrokeJoin::round;
        Path path;
        auto polyline = [&](std::initializer_list<Offset> points) {
            bool first = true;
            for (Offset p : points) {
                if (first) path.moveTo(p.dx, p.dy);
                else path.lineTo(p.dx, p.dy);
                first = false;
            }
        };
        switch (kind_) {
        case GlyphKind::chevronDown: polyline({at(7, 10), at(12, 15), at(17, 10)}); break;
        // The shaft and the head are two runs that meet at (12, 5); round caps and joins hide the
        // seam.
        case GlyphKind::arrowUp:
            polyline({at(12, 19), at(12, 5)});
            polyline({at(6, 11), at(12, 5), at(18, 11)});
            break;
        case GlyphKind::check: polyline({at(5, 12.5), at(10, 17.5), at(19, 7.5)}); break;
        case GlyphKind::dash: polyline({at(6, 12), at(18, 12)}); break;
        case GlyphKind::dragHandle:
            polyline({at(5, 9), at(19, 9)});
            polyline({at(5, 15), at(19, 15)});
            break;
        }
        canvas.drawPath(path, line);
    }

    // Size is not compared, since it reaches paint as an argument and is no part of the painter.
    bool shouldRepaint(const CustomPainter& oldPainter) const override {
        const auto& o = static_cast<const GlyphPainter&>(oldPainter);
        return o.kind_ != kind_ || o.color_ != color_;
    }

private:
    GlyphKind kind_;
    Color color_;
};

} // namespace

// Removal needs the id that start stored, and is skipped when start never ran or the manager is
// gone.
FocusHighlightWatch::~FocusHighlightWatch() {
    if (!manager_.expired()) FocusManager::instance().removeHighlightModeListener(id_);
}

// Takes the manager's lifetime token together with the listener id; the other two methods depend
// on the token. Start a watch only once, since it can remember a single id.
void FocusHighlightWatch::start(std::function<void()> onChange) {
    FocusManager& manager = FocusManager::instance();
    manager_ = manager.lifetime();
    id_ = manager.addHighlightModeListener([onChange = std::move(onChange)](FocusHighlightMode) { onChange(); });
}

bool FocusHighlightWatch::showsRing() const {
    return !manager_.expired() && FocusManager::instance().highlightMode() == FocusHighlightMode::traditional;
}

std::unique_ptr<State<>> ControlSurface::createState() const { return std::make_unique<ControlSurfaceState>(); }

// Each build makes a new painter; shouldRepaint compares kind and colour, so an unchanged glyph
// need not be drawn again.
WidgetPtr ControlGlyph::build(BuildContext&) const {
    // Sized outside the painter too, so that intrinsic measures (table columns) see its size.
    return SizedBox::make({.width = args.size,
                           .height = args.size,
                           .child = CustomPaint::make({.painter = std::make_shared<GlyphPainter>(args.kind, args.color),
                                                       .size = Size{args.size, args.size}})});
}

} // namespace toolkit
