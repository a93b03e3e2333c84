// The flip card: two faces that turn over with a perspective rotation, by tap, swipe, keyboard
// or command. The flat mode turns half a turn about an axis in the screen's plane; the 3d mode
// keeps an orientation in space (a unit quaternion) and blends between orientations by slerp.

#include "talvoapps/src/tags/builders/compound_builders.h"

#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/tags/builders/compound_shared.h"
#include "talvoapps/src/tags/builders/element_run_hooks.h"

#include "base/clock.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/animation/transitions.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"

#include <cmath>
#include <numbers>

namespace talvoapps {

using namespace toolkit;

namespace {

constexpr double kDefaultDepth = 800;
constexpr int kDefaultSpeed = 600;
constexpr double kFlipPi = std::numbers::pi;

struct Quaternion {
    double w = 1, x = 0, y = 0, z = 0;

    static Quaternion axisAngle(double ax, double ay, double az, double angle) {
        double s = std::sin(angle / 2);
        return {std::cos(angle / 2), ax * s, ay * s, az * s};
    }
    Quaternion operator*(const Quaternion& o) const {
        return {w * o.w - x * o.x - y * o.y - z * o.z, w * o.x + x * o.w + y * o.z - z * o.y,
                w * o.y - x * o.z + y * o.w + z * o.x, w * o.z + x * o.y - y * o.x + z * o.w};
    }
    double dot(const Quaternion& o) const { return w * o.w + x * o.x + y * o.y + z * o.z; }
    Quaternion normalized() const {
        double n = std::sqrt(dot(*this));
        return n > 0 ? Quaternion{w / n, x / n, y / n, z / n} : Quaternion{};
    }
    /// The rotation as a 4×4 matrix.
    Matrix4 matrix() const {
        Matrix4 m = Matrix4::identity();
        m.setEntry(0, 0, 1 - 2 * (y * y + z * z));
        m.setEntry(0, 1, 2 * (x * y - z * w));
        m.setEntry(0, 2, 2 * (x * z + y * w));
        m.setEntry(1, 0, 2 * (x * y + z * w));
        m.setEntry(1, 1, 1 - 2 * (x * x + z * z));
        m.setEntry(1, 2, 2 * (y * z - x * w));
        m.setEntry(2, 0, 2 * (x * z - y * w));
        m.setEntry(2, 1, 2 * (y * z + x * w));
        m.setEntry(2, 2, 1 - 2 * (x * x + y * y));
        return m;
    }
};

/// The shorter way from a to b at t.
Quaternion slerp(Quaternion a, Quaternion b, double t) {
    double d = a.dot(b);
    if (d < 0) {
        b = {-b.w, -b.x, -b.y, -b.z};
        d = -d;
    }
    if (d > 0.9995)
        return Quaternion{a.w + t * (b.w - a.w), a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)}
            .normalized();
    double theta = std::acos(std::clamp(d, -1.0, 1.0));
    double sa = std::sin((1 - t) * theta), sb = std::sin(t * theta), s = std::sin(theta);
    return Quaternion{(sa * a.w + sb * b.w) / s, (sa * a.x + sb * b.x) / s, (sa * a.y + sb * b.y) / s,
                      (sa * a.z + sb * b.z) / s}
        .normalized();
}

Alignment anchorOf(std::string_view text) {
    if (text == "left") return Alignment::centerLeft();
    if (text == "right") return Alignment::centerRight();
    if (text == "top") return Alignment::topCenter();
    if (text == "bottom") return Alignment::bottomCenter();
    if (text == "top-left") return Alignment::topLeft();
    if (text == "top-right") return Alignment::topRight();
    if (text == "bottom-left") return Alignment::bottomLeft();
    if (text == "bottom-right") return Alignment::bottomRight();
    return Alignment::center();
}

struct Hinge {
    Alignment pivot;
    double ax = 0, ay = 0;
    bool vertical = true; ///< "y": turns about a vertical line
    double position = 0;  ///< −1 … 1 along the card
};

std::optional<Hinge> hingeOf(std::string_view text) {
    std::size_t dash = text.find('-', text.starts_with("-") ? 1 : 0);
    if (dash == std::string_view::npos) return std::nullopt;
    std::string letters(text.substr(0, dash));
    std::transform(letters.begin(), letters.end(), letters.begin(), [](unsigned char c) { return std::tolower(c); });
    std::optional<double> value = CompoundShared::number(TagAttributes{{"v", std::string(text.substr(dash + 1))}}, "v");
    if (!value) return std::nullopt;
    double p = *value / 50 - 1;
    if (letters == "y") return Hinge{.pivot = {p, 0}, .ax = 0, .ay = 1, .vertical = true, .position = p};
    if (letters == "x") return Hinge{.pivot = {0, p}, .ax = 1, .ay = 0, .vertical = false, .position = p};
    return std::nullopt;
}

struct FlipArgs {
    WidgetPtr front;
    WidgetPtr back;
    std::string direction = "left";
    std::optional<std::string> frontDirection;
    std::optional<std::string> backDirection;
    int speed = kDefaultSpeed;
    double depth = kDefaultDepth;
    std::string on = "tap";
    std::string mode = "flat";
    int delay = 0;
    std::string anchor = "center";
    std::optional<std::string> frontAnchor;
    std::optional<std::string> backAnchor;
    std::optional<std::string> axis;
    std::optional<double> translateX;
    std::optional<double> translateY;
    std::optional<std::string> id;
    TagAttributes attributes;
};

class FlipCardState;
class FlipCardWidget final : public StatefulWidgetOf<FlipCardWidget, FlipArgs, FlipCardState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~FlipCardWidget() override;
    std::string debugName() const override { return "FlipCardWidget"; }
};
FlipCardWidget::~FlipCardWidget() = default;

/// The perspective: a point at depth z is drawn at its place divided by 1 + z / depth.
Matrix4 perspective(double depth) {
    Matrix4 m = Matrix4::identity();
    m.setEntry(3, 2, 1 / depth);
    return m;
}

class FlipCardState final : public SingleTickerProviderStateMixin<FlipCardWidget> {
public:
    void initState() override {
        const FlipArgs& args = widget().args;
        controller_ = std::make_shared<AnimationController>(std::chrono::milliseconds(args.speed), this);
        std::weak_ptr<bool> alive = alive_;
        controller_->addListener([this, alive] {
            if (auto flag = alive.lock(); flag && *flag && mounted()) setState();
        });
        controller_->addStatusListener([this, alive](AnimationStatus status) {
            if (auto flag = alive.lock(); flag && *flag && status == AnimationStatus::completed) completed();
        });
        if (args.id && !args.id->empty()) {
            commandId_ = *args.id;
            MediaCommandRegistry::registerHandler(
                *commandId_,
                [this, alive](const std::string& verb, const std::optional<std::string>& argument) {
                    if (auto flag = alive.lock(); flag && *flag && mounted()) command(verb, argument);
                },
                this);
            if (args.on == "swipe")
                for (const char* key : {"swipe_angle", "swipe_speed", "swipe_dx", "swipe_dy"})
                    MediaStateRegistry::registerReading(*commandId_, key, base::Value(std::int64_t{0}));
        }
    }

    void dispose() override {
        *alive_ = false;
        if (commandId_) MediaCommandRegistry::unregisterHandler(*commandId_, this);
        delayTimer_ = {};
        controller_->dispose();
    }

    WidgetPtr build(BuildContext& context) override;

    void flip(std::optional<std::string> direction = std::nullopt) {
        if (controller_->isAnimating()) return;
        const FlipArgs& args = widget().args;
        pending_ = direction;
        resetting_ = false;
        if (args.mode == "3d") {
            start_ = current_;
            std::array<double, 2> axis = CompoundBuilders::flipAxisOf(direction.value_or(args.direction));
            double length = std::hypot(axis[0], axis[1]);
            if (length > 0.001)
                target_ =
                    (current_ * Quaternion::axisAngle(axis[0] / length, axis[1] / length, 0, kFlipPi)).normalized();
        }
        run();
    }

private:
    void run() {
        if (widget().args.speed <= 0) {
            // No duration: the turn completes at once, and its event still fires.
            completed();
            return;
        }
        controller_->forward();
    }

    void flipReset() {
        if (controller_->isAnimating()) return;
        start_ = current_;
        target_ = Quaternion{};
        flipCount_ = 0;
        showingFront_ = true;
        resetting_ = true;
        ElementRunHooks::fireEvent(context(), "reset", widget().args.attributes);
        run();
    }

    void completed() {
        const FlipArgs& args = widget().args;
        if (args.mode == "3d") {
            if (resetting_) {
                current_ = start_ = Quaternion{};
                resetting_ = false;
            } else {
                current_ = target_.normalized();
                start_ = current_;
                ++flipCount_;
                showingFront_ = flipCount_ % 2 == 0;
            }
        } else {
            showingFront_ = !showingFront_;
        }
        pending_.reset();
        controller_->reset();
        if (mounted()) {
            setState();
            ElementRunHooks::fireEvent(context(), "flip", widget().args.attributes);
        }
    }

    void command(const std::string& verb, const std::optional<std::string>& argument) {
        const FlipArgs& args = widget().args;
        if (verb == "flip" || verb == "toggle") {
            if (args.delay > 0) {
                std::weak_ptr<bool> alive = alive_;
                delayTimer_ = base::Timer::once(std::chrono::milliseconds(args.delay), [this, alive, argument] {
                    if (auto flag = alive.lock(); flag && *flag && mounted()) flip(argument);
                });
            } else {
                flip(argument);
            }
        } else if (verb == "reset") {
            if (args.mode == "3d") {
                if (flipCount_ > 0) flipReset();
            } else if (!showingFront_) {
                flip(argument);
            }
        }
    }

    void swipeEnd(const DragEndDetails& details) {
        if (controller_->isAnimating()) return;
        double vx = details.velocity.pixelsPerSecond.dx, vy = details.velocity.pixelsPerSecond.dy;
        if (std::abs(vx) < 100 && std::abs(vy) < 100) return;
        int angle = CompoundBuilders::swipeAngleOf(vx, vy);
        if (commandId_) {
            auto set = [&](const char* key, std::int64_t value) {
                if (RyxVariablePtr reading = MediaStateRegistry::get(*commandId_ + "." + key))
                    reading->setValue(base::Value(value));
            };
            set("swipe_angle", angle);
            set("swipe_speed", std::llround(std::hypot(vx, vy)));
            set("swipe_dx", std::llround(vx));
            set("swipe_dy", std::llround(vy));
        }
        flip(std::to_string(angle));
    }

    WidgetPtr flatFrame(double t, Size size);
    WidgetPtr frame3d(double t);

    std::shared_ptr<AnimationController> controller_;
    bool showingFront_ = true;
    bool resetting_ = false;
    std::optional<std::string> pending_;
    Quaternion current_, target_, start_;
    int flipCount_ = 0;
    std::optional<std::string> commandId_;
    base::Timer delayTimer_;
    FocusNode focus_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

WidgetPtr FlipCardState::flatFrame(double t, Size) {
    const FlipArgs& args = widget().args;
    if (t == 0) return showingFront_ ? args.front : args.back;
    bool firstHalf = t <= 0.5;
    bool frontDrawn = firstHalf ? showingFront_ : !showingFront_;
    WidgetPtr face = frontDrawn ? args.front : args.back;
    double a = firstHalf ? t * kFlipPi : (t - 1) * kFlipPi;
    Matrix4 m = perspective(args.depth);
    Alignment pivot = anchorOf(args.anchor);
    double shiftX = 0, shiftY = 0;
    if (!args.axis) {
        const std::optional<std::string>& own = frontDrawn ? args.frontDirection : args.backDirection;
        std::string direction = own ? *own : pending_.value_or(args.direction);
        std::array<double, 2> axis = CompoundBuilders::flipAxisOf(direction);
        double length = std::hypot(axis[0], axis[1]);
        if (length > 0.001) m.multiply(Quaternion::axisAngle(axis[0] / length, axis[1] / length, 0, a).matrix());
        auto anchorFor = [&](bool front) {
            const std::optional<std::string>& anchor = front ? args.frontAnchor : args.backAnchor;
            return anchorOf(anchor.value_or(args.anchor));
        };
        Alignment from = anchorFor(showingFront_), to = anchorFor(!showingFront_);
        pivot = {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
    } else if (std::optional<Hinge> hinge = hingeOf(*args.axis)) {
        std::string direction = pending_.value_or(args.direction);
        double sign = direction == "counter" || direction == "ccw" ? 1 : -1;
        m.multiply(Quaternion::axisAngle(hinge->ax * sign, hinge->ay * sign, 0, a).matrix());
        pivot = hinge->pivot;
        double shift = -hinge->position / 2 * (1 - std::cos(a));
        (hinge->vertical ? shiftX : shiftY) = shift;
    }
    if (args.translateX) shiftX += *args.translateX / 100 * (1 - std::cos(a));
    if (args.translateY) shiftY += *args.translateY / 100 * (1 - std::cos(a));
    WidgetPtr turned = Transform::make({.transform = m, .alignment = pivot, .child = face});
    if (shiftX != 0 || shiftY != 0)
        turned = FractionalTranslation::make({.translation = {shiftX, shiftY}, .child = turned});
    return turned;
}

WidgetPtr FlipCardState::frame3d(double t) {
    const FlipArgs& args = widget().args;
    Quaternion q = slerp(start_, target_, t);
    Matrix4 rotation = q.matrix();
    // The turned normal (0, 0, 1): its z component says which face looks at the viewer.
    bool front = rotation.entry(2, 2) >= 0;
    WidgetPtr face = front ? args.front : args.back;
    if (!front)
        face = Transform::make(
            {.transform = Matrix4::diagonal3Values(-1, 1), .alignment = Alignment::center(), .child = face});
    Matrix4 m = perspective(args.depth);
    m.multiply(rotation);
    return Transform::make({.transform = m, .alignment = anchorOf(args.anchor), .child = face});
}

WidgetPtr FlipCardState::build(BuildContext&) {
    const FlipArgs& args = widget().args;
    double t = Curves::easeInOut.transform(controller_->value());
    WidgetPtr card = args.mode == "3d" ? frame3d(t) : flatFrame(t, {});
    std::weak_ptr<bool> alive = alive_;
    auto live = [alive] {
        auto flag = alive.lock();
        return flag && *flag;
    };
    if (args.on == "tap") {
        bool offered = args.mode != "3d" || !controller_->isAnimating();
        card = GestureDetector::make({
            .onTap = offered ? std::function<void()>([this, live] {
                if (live()) flip();
            })
                             : std::function<void()>(),
            .behavior = HitTestBehavior::opaque,
            .child = card,
        });
    } else if (args.on == "swipe") {
        card = GestureDetector::make({
            .onPanDown = [](const DragDownDetails&) {},
            .onPanEnd =
                [this, live](const DragEndDetails& details) {
                    if (live()) swipeEnd(details);
                },
            .behavior = HitTestBehavior::opaque,
            .child = card,
        });
    } else {
        return card;
    }
    return Focus::make({
        .focusNode = &focus_,
        .onKeyEvent =
            [this, live](FocusNode&, const KeyEvent& event) {
                if (!live() || !event.isDown()) return KeyEventResult::ignored;
                const LogicalKeyboardKey& key = event.logicalKey;
                if (key == LogicalKeyboardKey::enter || key == LogicalKeyboardKey::numpadEnter ||
                    key == LogicalKeyboardKey::space || key == LogicalKeyboardKey::select) {
                    flip();
                    return KeyEventResult::handled;
                }
                return KeyEventResult::ignored;
            },
        .skipTraversal = false,
        .child = card,
    });
}

} // namespace

std::array<double, 2> CompoundBuilders::flipAxisOf(std::string_view direction) {
    if (direction == "left") return {0, 1};
    if (direction == "right") return {0, -1};
    if (direction == "up") return {-1, 0};
    if (direction == "down") return {1, 0};
    std::optional<double> degrees = CompoundShared::number(TagAttributes{{"v", std::string(direction)}}, "v");
    if (!degrees) return {0, 1};
    double theta = *degrees * kFlipPi / 180;
    return {-std::cos(theta), -std::sin(theta)};
}

int CompoundBuilders::swipeAngleOf(double vx, double vy) {
    double degrees = std::atan2(vy, vx) * 180 / kFlipPi;
    return static_cast<int>(std::lround(std::fmod(std::fmod(degrees + 90, 360) + 360, 360)));
}

BuiltBuilder CompoundBuilders::buildFlipCard(const TagDataPtr& record, int, int, const ChildRenderer&) {
    const TagAttributes& a = record->attributes;
    FlipArgs args;
    auto exact = [&](const TagAttributes& attributes, std::string_view name) -> std::optional<std::string> {
        for (const auto& [key, value] : attributes)
            if (key == name) return value;
        return std::nullopt;
    };
    auto whole = [&](std::string_view name, int fallback) {
        std::optional<std::string> text = exact(a, name);
        if (!text) return fallback;
        std::optional<long long> value = CompoundShared::integer(TagAttributes{{"v", *text}}, "v");
        return value ? static_cast<int>(*value) : fallback;
    };
    auto real = [&](std::string_view name) -> std::optional<double> {
        std::optional<std::string> text = exact(a, name);
        return text ? CompoundShared::number(TagAttributes{{"v", *text}}, "v") : std::nullopt;
    };
    args.direction = exact(a, "flip-direction").value_or("left");
    // A negative duration or wait counts as none.
    args.speed = std::max(0, whole("flip-speed", kDefaultSpeed));
    args.delay = std::max(0, whole("flip-delay", 0));
    // A depth of 0 or less would divide by zero in the perspective: it counts as the default.
    args.depth = real("flip-depth").value_or(kDefaultDepth);
    if (!(args.depth > 0)) args.depth = kDefaultDepth;
    args.on = exact(a, "flip-on").value_or("tap");
    args.mode = exact(a, "flip-mode") == std::optional<std::string>("3d") ? "3d" : "flat";
    args.anchor = exact(a, "flip-anchor").value_or("center");
    args.axis = exact(a, "flip-axis");
    args.translateX = real("flip-translate-x");
    args.translateY = real("flip-translate-y");
    args.id = exact(a, "id");
    args.attributes = a;
    const std::vector<TagDataPtr>& faces = record->children;
    if (!faces.empty()) {
        args.frontDirection = exact(faces[0]->attributes, "flip-direction");
        args.frontAnchor = exact(faces[0]->attributes, "flip-anchor");
    }
    if (faces.size() > 1) {
        args.backDirection = exact(faces[1]->attributes, "flip-direction");
        args.backAnchor = exact(faces[1]->attributes, "flip-anchor");
    }
    return [args](std::vector<WidgetPtr> children) mutable -> WidgetPtr {
        if (children.empty()) return SizedBox::make({.width = 0, .height = 0});
        if (children.size() < 2) return children.front();
        args.front = children[0];
        args.back = children[1];
        return FlipCardWidget::make(std::move(args));
    };
}

} // namespace talvoapps
