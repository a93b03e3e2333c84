// The zoom element's view and state: layout at the viewport's size, the content transform,
// clamping, animated changes, the scale gesture, double taps, commands and readings.

#include "talvoapps/src/charts/inputs/zoom_builders.h"

#include "talvoapps/src/controls/element/gesture_specs.h"
#include "talvoapps/src/controls/element/talvo_widget_vars.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/controls/transitions/view_rotation.h"
#include "talvoapps/src/tags/builders/element_commands.h"
#include "talvoapps/src/tags/builders/element_run_hooks.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/widget_of.h"

#include <cmath>

namespace talvoapps {

using namespace toolkit;

namespace {

// Shows an element's children through a viewport that can be scaled, panned and turned, and lets
// gestures, double taps and commands by id change that view. The view is one shared triple of
// scale, pan and rotation held by the state. Each of these changes ends in apply, which clamps the
// triple, publishes it as readings and asks for a rebuild; goTo runs an animation in front of
// apply when a duration is set. Layout has to record the viewport size first, because zooming and
// rotating around a point do nothing until it is known.
constexpr double kZoomed = 1.001;
// Serves two tests: how far a finger may stray during one tap, and how far apart the two taps of a
// double tap may land.
constexpr double kTapSlop = 20;
// Measured from the lifting of the first tap to the lifting of the second, not between the two
// presses.
constexpr auto kDoubleTapGap = std::chrono::milliseconds(300);
// These must stay the same names that readings() returns, since dispose withdraws exactly this
// list.
const std::vector<std::string> kZoomReadings = {"zoom", "x", "y", "rotation"};

/// Accepts the gesture at once while the view is zoomed or turned, so one finger pans.
class ZoomScaleRecognizer final : public EagerScaleGestureRecognizer {
public:
    ~ZoomScaleRecognizer() override;
    // Set from the current view on a rebuild. While false, the base class decides when the gesture
    // is won, so a surrounding scroll view can still take a one-finger drag.
    bool acceptAtOnce = false;

protected:
    // The base class has to take the pointer before resolve is called, so that there is a tracked
    // pointer to claim. The claim then happens on the press itself, before any movement.
    void addAllowedPointer(const PointerEvent& down) override {
        EagerScaleGestureRecognizer::addAllowedPointer(down);
        if (acceptAtOnce) resolve(GestureDisposition::accepted);
    }
};

ZoomScaleRecognizer::~ZoomScaleRecognizer() = default;

struct ZoomArgs {
    TagAttributes attributes;
    WidgetPtr child;
};

class ZoomSurfaceState;

class ZoomSurface final : public StatefulWidgetOf<ZoomSurface, ZoomArgs, ZoomSurfaceState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~ZoomSurface() override;
    std::string debugName() const override { return "ZoomSurface"; }
};

ZoomSurface::~ZoomSurface() = default;

double twoDecimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    double read = std::strtod(text, nullptr);
    return read == 0 ? 0 : read;
}

// Holds the view. A content point p appears on screen at pan plus the rotation of p times scale;
// toContent, zoomAround, rotateAround and scaleUpdate all solve that one equation for different
// unknowns, so they must change together with the transform in surface.
class ZoomSurfaceState final : public TickerProviderStateMixin<ZoomSurface> {
public:
    void initState() override {
        // Kept for the whole life of the state, so dispose releases the same names that were
        // registered here.
        id_ = widget().args.attributes.get("id");
        if (id_.empty()) return;
        registerState();
        // The handler holds a bare pointer to this state, which is why dispose must release the
        // slot with the same owner.
        commands_.bind(
            id_,
            [this](const std::string& verb, const std::optional<std::string>& argument) {
                onCommand(verb, argument.value_or(""));
            },
            this);
        for (const std::string& name : kZoomReadings) TalvoWidgetVars::engineStates().insert(id_ + "." + name);
        // The post-frame callback can run after this state is gone. It looks at the flag before
        // touching any member, and a lapsed or false flag ends it.
        std::weak_ptr<bool> alive = alive_;
        if (SchedulerBinding* scheduler = SchedulerBinding::instance())
            scheduler->addPostFrameCallback([this, alive] {
                auto flag = alive.lock();
                if (!flag || !*flag || !mounted()) return;
                registerState();
                publish();
            });
    }

    void dispose() override {
        *alive_ = false;
        // Without an id nothing was bound or published, so there is nothing to withdraw.
        if (!id_.empty()) {
            commands_.release(this);
            ElementRunHooks::unpublishReadings(id_, kZoomReadings, this);
            for (const std::string& name : kZoomReadings) TalvoWidgetVars::engineStates().erase(id_ + "." + name);
        }
        // The controller was created with this state as its ticker provider, so it is let go
        // before the provider itself is disposed.
        animation_.reset();
        TickerProviderStateMixin::dispose();
    }

    WidgetPtr build(BuildContext& context) override {
        // Without a media query the fallback size is zero; it matters only on an axis where the
        // constraints give neither a finite maximum nor a positive minimum.
        Size screen = MediaQuery::maybeOf(context) ? MediaQuery::maybeOf(context)->size : Size{0, 0};
        return LayoutBuilder::make({.builder = [this, screen](BuildContext&, const BoxConstraints& constraints) {
            return surface(constraints, screen);
        }});
    }

    // The view, for tests and readings.
    double scale() const { return scale_; }
    Offset pan() const { return pan_; }
    double rotation() const { return rotation_; }

private:
    // ---- Attributes

    std::optional<double> number(std::string_view name) const {
        // An absent attribute and an unreadable one both give no value, so the defaults in the
        // accessors below cover both cases.
        const std::string* text = widget().args.attributes.find(name);
        if (!text) return std::nullopt;
        return StyleNumbers::decimal(base::trimAscii(*text));
    }
    // Never below 1, so the scaled content is never smaller than the viewport; the pan limits in
    // clamped rely on that.
    double minScale() const { return std::clamp(number("min").value_or(1), 1.0, 8.0); }
    // The lower bound is minScale(), which keeps the clamp range valid: min 3 with max 2 gives 3
    // for both.
    double maxScale() const { return std::clamp(number("max").value_or(8), minScale(), 8.0); }
    // Zero, also the default, switches double taps off; pointerUp tests for it.
    double doubleTapScale() const { return std::clamp(number("double-tap").value_or(0), 0.0, 8.0); }
    bool rotateOn() const { return widget().args.attributes.get("rotate") == "true"; }
    double snapDegrees() const { return std::clamp(number("snap-angle").value_or(5), 0.0, 45.0); }
    std::int64_t animateMs() const {
        const std::string* text = widget().args.attributes.find("zoom-animate");
        std::optional<std::int64_t> ms = text ? RyxText::integer(*text) : std::nullopt;
        return std::clamp<std::int64_t>(ms.value_or(0), 0, 10000);
    }
    double clampScale(double s) const {
        // std::clamp would let a NaN through, and it would then spread into pan and the transform,
        // so a non-finite request keeps the current scale.
        if (!std::isfinite(s)) s = scale_;
        return std::clamp(s, minScale(), maxScale());
    }

    // ---- Layout

    WidgetPtr surface(const BoxConstraints& constraints, Size screen) {
        // Picks the finite maximum, else a positive minimum, else the screen's side. In a vertical
        // scroll view, where the maximum height is infinite and the minimum 0, the screen height
        // is used.
        auto side = [](double most, double least, double fallback) {
            if (std::isfinite(most)) return most;
            if (least > 0) return least;
            return fallback;
        };
        Size size{side(constraints.maxWidth, constraints.minWidth, screen.width),
                  side(constraints.maxHeight, constraints.minHeight, screen.height)};
        // A new size moves the pan limits. At scale 2 and pan -400 in a width of 400, shrinking to
        // 300 allows only -300 to 0, so pan becomes -300. The field is set directly because this
        // runs during layout, where setState has no place.
        if (!viewport_ || *viewport_ != size) {
            viewport_ = size;
            pan_ = clamped(pan_, scale_, rotation_);
        }
        // The content is scaled first, then turned, then moved, the reverse of the order of these
        // calls. Another order would break the match with toContent.
        Matrix4 transform = Matrix4::identity();
        transform.translate(pan_.dx, pan_.dy);
        transform.rotateZ(rotation_);
        transform.scale(scale_, scale_);
        // No alignment is given, so the transform works from the top left corner, the origin that
        // all the pan arithmetic assumes.
        WidgetPtr content = Transform::make(
            {.transform = transform,
             .alignment = std::nullopt,
             .child = SizedBox::make({.width = size.width, .height = size.height, .child = widget().args.child})});
        content = ClipRect::make({.child = OverflowBox::make({.alignment = Alignment::topLeft(),
                                                              .minWidth = size.width,
                                                              .maxWidth = size.width,
                                                              .minHeight = size.height,
                                                              .maxHeight = size.height,
                                                              .child = content})});
        // The small margin in kZoomed keeps a scale such as 1.0005, left over from a pinch, from
        // counting as zoomed. The same test guards panning and double taps.
        bool atOnce = scale_ > kZoomed || rotation_ != 0;
        // atOnce is captured by value, so a changed view reaches the recognizer only through the
        // rebuild that apply requests.
        auto configure = [this, atOnce](ZoomScaleRecognizer& recognizer) {
            recognizer.acceptAtOnce = atOnce;
            recognizer.onStart = [this](const ScaleStartDetails& details) { scaleStart(details); };
            recognizer.onUpdate = [this](const ScaleUpdateDetails& details) { scaleUpdate(details); };
        };
        WidgetPtr gestures =
            RawGestureDetector::make({.gestures = {GestureRecognizerFactory::of<ZoomScaleRecognizer>(configure)},
                                      .behavior = HitTestBehavior::translucent,
                                      .child = content});
        // The listener sees raw pointer events whichever recognizer wins the gesture, so taps are
        // still counted when the scale recognizer has claimed the pointer at once.
        ListenerArgs pointer;
        pointer.behavior = HitTestBehavior::translucent;
        pointer.onPointerDown = [this](const PointerEvent& event) { pointerDown(event); };
        pointer.onPointerMove = [this](const PointerEvent& event) { pointerMove(event); };
        pointer.onPointerUp = [this](const PointerEvent& event) { pointerUp(event, false); };
        pointer.onPointerCancel = [this](const PointerEvent& event) { pointerUp(event, true); };
        pointer.child = gestures;
        return SizedBox::make(
            {.width = size.width, .height = size.height, .child = Listener::make(std::move(pointer))});
    }

    // ---- The view

    Offset toContent(Offset point) const {
        // Undoes the transform in reverse: pan, then rotation, then scale. With pan (-100, -50),
        // scale 2 and no rotation, viewport point (100, 50) becomes (200, 100) and then content
        // point (100, 50).
        Offset turned = rotateOffset(point - pan_, -rotation_);
        return {turned.dx / scale_, turned.dy / scale_};
    }

    // Gives the nearest allowed pan for a given scale and angle, which may be a target not yet
    // shown. Before the first layout there are no limits and the offset passes unchanged.
    Offset clamped(Offset offset, double s, double angle) const {
        if (!viewport_) return offset;
        double width = viewport_->width, height = viewport_->height;
        // Unrotated, pan runs from width * (1 - s) to 0: for width 300 and scale 2, -350 becomes
        // -300 and 20 becomes 0. At scale 1 the range shrinks to 0, so the content cannot move.
        if (angle == 0)
            return {std::clamp(offset.dx, std::min(width * (1 - s), 0.0), 0.0),
                    std::clamp(offset.dy, std::min(height * (1 - s), 0.0), 0.0)};
        Offset centre{width / 2, height / 2};
        // Rotated, the content point under the viewport's centre is found and held inside the
        // content. In a 300 by 300 viewport at scale 1 and 180 degrees, pan (500, 300) puts (350,
        // 150) at the centre; it is held to (300, 150), which gives pan (450, 300).
        Offset turned = rotateOffset(centre - offset, -angle);
        Offset p{turned.dx / s, turned.dy / s};
        Offset kept{std::clamp(p.dx, 0.0, width), std::clamp(p.dy, 0.0, height)};
        // Returning the original offset avoids rounding drift from turning it there and back on
        // every update.
        if (kept == p) return offset;
        return centre - rotateOffset(Offset{kept.dx * s, kept.dy * s}, angle);
    }

    void apply(Offset offset, double s, double angle) {
        // Scale and rotation are settled before pan, because the pan limits depend on both.
        scale_ = clampScale(s);
        rotation_ = normaliseAngle(angle);
        pan_ = clamped(offset, scale_, rotation_);
        publish();
        if (mounted()) setState([] {});
    }

    void goTo(Offset offset, double s, double angle) {
        // A running animation would overwrite the new view on its next tick. Stopping it leaves
        // the view where it is, and the new change starts from there.
        if (animation_) animation_->stop();
        std::int64_t ms = animateMs();
        if (ms == 0) {
            apply(offset, s, angle);
            return;
        }
        fromScale_ = scale_;
        fromPan_ = pan_;
        fromRotation_ = rotation_;
        // The targets are clamped before the run. Otherwise tick would aim past the limit, and
        // apply would hold the view still there for the rest of the animation.
        toScale_ = clampScale(s);
        toRotation_ = normaliseAngle(angle);
        toPan_ = clamped(offset, toScale_, toRotation_);
        // The controller is made at the first animated change and then reused, so the listener is
        // added once and each frame applies the view once.
        if (!animation_) {
            animation_ = std::make_shared<AnimationController>(Duration{0}, this);
            animation_->addListener([this] { tick(); });
        }
        animation_->duration = std::chrono::milliseconds(ms);
        animation_->forward(0.0);
    }

    void tick() {
        double t = Curves::easeInOutCubic.transform(animation_->value());
        Offset offset{fromPan_.dx + (toPan_.dx - fromPan_.dx) * t, fromPan_.dy + (toPan_.dy - fromPan_.dy) * t};
        double s = fromScale_ + (toScale_ - fromScale_) * t;
        // At the end the target angle is taken as it is, not interpolated. After a reset the
        // rotation is then exactly 0, which the comparisons with 0 in clamped, surface and
        // doubleTap need.
        double angle = t >= 1 ? toRotation_ : lerpAngle(fromRotation_, toRotation_, t);
        apply(offset, s, angle);
    }

    void zoomAround(std::optional<Offset> point, double target) {
        if (!viewport_) return;
        Offset at = point.value_or(Offset{viewport_->width / 2, viewport_->height / 2});
        // The scale is clamped before pan is worked out, as a pan computed for an unreachable
        // scale would shift the point.
        double s = clampScale(target);
        Offset content = toContent(at);
        // Keeps the content under the point in place. From scale 1 and pan 0 to scale 2 around
        // (100, 50), pan becomes (100, 50) - (200, 100) = (-100, -50), unless the limits move it.
        goTo(at - rotateOffset(Offset{content.dx * s, content.dy * s}, rotation_), s, rotation_);
    }

    void rotateAround(std::optional<Offset> point, double degrees) {
        if (!viewport_) return;
        Offset pivot = point.value_or(Offset{viewport_->width / 2, viewport_->height / 2});
        // The angle is the final one, not a step: asking for 90 twice leaves the view at 90. The
        // "rotate" attribute is not consulted, as it governs only the twist gesture.
        double angle = normaliseAngle(degrees * M_PI / 180);
        Offset content = toContent(pivot);
        goTo(pivot - rotateOffset(Offset{content.dx * scale_, content.dy * scale_}, angle), scale_, angle);
    }

    // ---- Gestures

    void scaleStart(const ScaleStartDetails& details) {
        // Stops the animation so that its ticks do not pull against the fingers.
        if (animation_) animation_->stop();
        startScale_ = scale_;
        startRotation_ = rotation_;
        // Stored in content coordinates, so it names the same spot of content however the view
        // changes during the gesture.
        startFocal_ = toContent(details.localFocalPoint);
    }

    void scaleUpdate(const ScaleUpdateDetails& details) {
        if (!mounted()) return;
        // One finger pans by steps, and only a zoomed or turned view; otherwise the update is
        // ignored.
        if (details.pointerCount < 2) {
            if (scale_ <= kZoomed && rotation_ == 0) return;
            apply(pan_ + details.focalPointDelta, scale_, rotation_);
            return;
        }
        // Worked out from the values at the start of the gesture, not the last update, so clamping
        // and snapping do not build up: start 2 with a spread of 1.5 gives 3, or 2.5 when max is
        // 2.5.
        double s = clampScale(startScale_ * details.scale);
        double angle = rotateOn() ? snapAngle(startRotation_ + details.rotation, snapDegrees()) : rotation_;
        // Puts the starting spot under the present focal point, so moving two fingers together
        // also pans.
        apply(details.localFocalPoint - rotateOffset(Offset{startFocal_.dx * s, startFocal_.dy * s}, angle), s, angle);
    }

    Offset local(const PointerEvent& event) const { return event.localPosition; }

    void pointerDown(const PointerEvent& event) {
        ++pointerCount_;
        if (pointerCount_ > 1) {
            // A second finger ends the tap candidate, so lifting either finger cannot count as a
            // tap.
            downAt_.reset();
            return;
        }
        downAt_ = local(event);
        moved_ = false;
    }

    void pointerMove(const PointerEvent& event) {
        // Once set, this stays until the next single press, so a finger that strays and comes back
        // is still no tap.
        if (downAt_ && (local(event) - *downAt_).distance() > kTapSlop) moved_ = true;
    }

    void pointerUp(const PointerEvent& event, bool cancelled) {
        // Held at zero in case an up or cancel arrives without a counted press.
        pointerCount_ = std::max(0, pointerCount_ - 1);
        std::optional<Offset> at = std::exchange(downAt_, std::nullopt);
        if (cancelled || !at || moved_ || doubleTapScale() == 0) return;
        // Lifts at 1000 and 1250 ms form a double tap; at 1000 and 1400 ms the second becomes the
        // first tap of a possible new pair.
        if (lastTapTime_ && event.timeStamp - *lastTapTime_ <= kDoubleTapGap && lastTapAt_ &&
            (*at - *lastTapAt_).distance() <= kTapSlop) {
            // Clearing the time keeps a third quick tap from pairing with the second.
            lastTapTime_.reset();
            doubleTap(*at);
            return;
        }
        lastTapTime_ = event.timeStamp;
        lastTapAt_ = at;
    }

    void doubleTap(Offset at) {
        if (scale_ > kZoomed || rotation_ != 0) {
            goTo({0, 0}, 1, 0);
            return;
        }
        zoomAround(at, doubleTapScale());
    }

    // ---- Commands and readings

    void onCommand(const std::string& verb, const std::string& argument) {
        if (verb == "reset" || verb == "reset-view") {
            // goTo clamps the scale, so with a min above 1 a reset ends at min.
            goTo({0, 0}, 1, 0);
            return;
        }
        if (verb != "zoom" && verb != "rotate") return;
        std::optional<ZoomBuilders::ScaleAt> parsed = ZoomBuilders::parseScaleAt(argument);
        if (!parsed) return;
        if (verb == "zoom") zoomAround(parsed->at, parsed->value);
        else rotateAround(parsed->at, parsed->value);
    }

    std::vector<std::pair<std::string, base::Value>> readings() const {
        return {{"zoom", base::Value(twoDecimals(scale_))},
                {"x", base::Value(twoDecimals(pan_.dx))},
                {"y", base::Value(twoDecimals(pan_.dy))},
                {"rotation", base::Value(angleDegrees(rotation_))}};
    }

    void registerState() {
        for (const auto& [name, value] : readings()) ElementRunHooks::publishReading(id_, name, value, this);
    }

    void publish() {
        if (id_.empty()) return;
        // Updates only readings that are registered, and creates none; registerState does that.
        for (const auto& [name, value] : readings())
            if (RyxVariablePtr reading = MediaStateRegistry::get(id_ + "." + name)) reading->setValue(value);
    }

    std::string id_;
    ElementCommandSlot commands_;
    double scale_ = 1;
    Offset pan_{0, 0};
    double rotation_ = 0;
    // Empty until the first layout.
    std::optional<Size> viewport_;
    std::shared_ptr<AnimationController> animation_;
    double fromScale_ = 1, toScale_ = 1;
    Offset fromPan_{0, 0}, toPan_{0, 0};
    double fromRotation_ = 0, toRotation_ = 0;
    std::optional<std::chrono::microseconds> lastTapTime_;
    std::optional<Offset> lastTapAt_;
    std::optional<Offset> downAt_;
    bool moved_ = false;
    int pointerCount_ = 0;
    double startScale_ = 1, startRotation_ = 0;
    Offset startFocal_{0, 0};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

// "2@10,20" gives 2 at (10, 20). "2@10" and "2@1,2,3" give 2 without a point, and "x@10,20" gives
// nothing, since only the number is required.
std::optional<ZoomBuilders::ScaleAt> ZoomBuilders::parseScaleAt(std::string_view argument) {
    std::size_t at = argument.find('@');
    std::optional<double> value = StyleNumbers::decimal(base::trimAscii(argument.substr(0, at)));
    if (!value) return std::nullopt;
    ScaleAt parsed{*value, std::nullopt};
    if (at == std::string_view::npos) return parsed;
    std::string_view point = argument.substr(at + 1);
    std::size_t comma = point.find(',');
    if (comma == std::string_view::npos || point.find(',', comma + 1) != std::string_view::npos) return parsed;
    std::optional<double> x = StyleNumbers::decimal(base::trimAscii(point.substr(0, comma)));
    std::optional<double> y = StyleNumbers::decimal(base::trimAscii(point.substr(comma + 1)));
    if (x && y) parsed.at = Offset{*x, *y};
    return parsed;
}

BuiltBuilder ZoomBuilders::buildZoom(const TagDataPtr& record, int, int, const ChildRenderer&) {
    TagAttributes attributes = record ? record->attributes : TagAttributes();
    return [attributes = std::move(attributes)](std::vector<WidgetPtr> children) -> WidgetPtr {
        // A single child is used as it is; any other count is put in a column stretched to the
        // viewport's width.
        WidgetPtr child = children.size() == 1 ? children.front()
                                               : Column::make({.mainAxisSize = MainAxisSize::min,
                                                               .crossAxisAlignment = CrossAxisAlignment::stretch,
                                                               .children = std::move(children)});
        return std::make_shared<const ZoomSurface>(ZoomArgs{attributes, std::move(child)});
    };
}

void ZoomBuilders::install() { TagRegistry::rebindBuilder("ZoomBuilders::buildZoom", &buildZoom); }

} // namespace talvoapps
