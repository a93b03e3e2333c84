/*
 * Turns a pointer down into a short animation in the overlay. A scope's listener passes each down
 * to pointerDown, which claims the pointer, converts the position to overlay coordinates, settles
 * the colour and inserts an overlay entry. That entry runs one animation controller, whose value
 * drives EffectPainter, and its completion has the entry removed. The claims live in two
 * process-wide containers that all scopes share, so the first scope to see a down decides what is
 * drawn for it.
 */
#include "talvoapps/src/tap_effect/tap_effect.h"

#include "talvoapps/src/controls/language/material_colors.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/style_numbers.h"

#include "base/ascii.h"
#include "base/clock.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/overlay/overlay.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>

namespace talvoapps {

namespace {

// Holds the entry weakly, so an entry already gone by the time the callback runs is skipped. The
// explicit scheduleFrame makes sure a frame follows even when nothing else asks for one; otherwise
// the finished effect could linger. Without a scheduler there is no frame to wait for and the
// removal happens at once.
void removeAfterFrame(std::weak_ptr<toolkit::OverlayEntry> entry) {
    auto remove = [entry] {
        if (auto live = entry.lock()) live->remove();
    };
    toolkit::SchedulerBinding* binding = toolkit::SchedulerBinding::instance();
    if (!binding) {
        remove();
        return;
    }
    binding->addPostFrameCallback(std::move(remove));
    binding->scheduleFrame();
}

constexpr base::Duration kClaim = std::chrono::milliseconds(16);

// Keyed by pointer id, in step with handledPointers: pointerDown adds an id to both and the
// timer's callback erases it from both.
std::map<int, base::Timer>& claimTimers() {
    static std::map<int, base::Timer> timers;
    return timers;
}

// ---- The animation in the overlay --------------------------------------------------------

struct TapEffectAnimationArgs {
    toolkit::Offset position; // overlay coordinates
    TapEffectConfig config;
    toolkit::Color color;
    std::function<void()> done;
};

class TapEffectAnimationState;

class TapEffectAnimation final
    : public toolkit::StatefulWidgetOf<TapEffectAnimation, TapEffectAnimationArgs, TapEffectAnimationState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::string debugName() const override { return "TapEffectAnimation"; }
};

class TapEffectAnimationState final : public toolkit::TickerProviderStateMixin<TapEffectAnimation> {
public:
    void initState() override {
        const auto& a = widget().args;
        // The state itself is the ticker provider, so the controller is made here and not in the
        // constructor's argument list. It runs once from start to end over durationMs.
        controller_ =
            std::make_shared<toolkit::AnimationController>(std::chrono::milliseconds(a.config.durationMs), this);
        // Copied out of the widget so that the status listener holds its own callback and needs no
        // access to the state or its arguments.
        std::function<void()> done = a.done;
        controller_->addStatusListener([done](toolkit::AnimationStatus status) {
            if (status == toolkit::AnimationStatus::completed && done) done();
        });
        controller_->forward();
    }
    void dispose() override {
        // The controller uses this state as its ticker provider, so it goes first, while the mixin
        // is still intact.
        controller_->dispose();
        TickerProviderStateMixin::dispose();
    }
    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        const auto& a = widget().args;
        const double size = a.config.size;
        const TapEffectType type = a.config.kind();
        const toolkit::Color color = a.color;
        toolkit::AnimationController* controller = controller_.get();
        return toolkit::Stack::make(
            {.children = {toolkit::Positioned::make({
                 .left = a.position.dx - size,
                 .top = a.position.dy - size,
                 .width = 2 * size,
                 .height = 2 * size,
                 .child = toolkit::IgnorePointer::make(
                     {.child = toolkit::AnimatedBuilder::make({
                          .animation = controller,
                          .builder =
                              [controller, type, color, size](toolkit::BuildContext&, const toolkit::WidgetPtr&) {
                                  return toolkit::CustomPaint::make({.painter = std::make_shared<const EffectPainter>(
                                                                         type, controller->value(), color, size),
                                                                     .size = {2 * size, 2 * size}});
                              },
                      })}),
             })}});
    }

private:
    std::shared_ptr<toolkit::AnimationController> controller_;
};

// ---- The listener --------------------------------------------------------------------------

struct ListenerArgs {
    TapEffectConfig config;
    toolkit::WidgetPtr child;
};

class TapEffectListenerView final : public toolkit::StatelessWidgetOf<TapEffectListenerView, ListenerArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    std::string debugName() const override { return "TapEffectListener"; }
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override {
        const TapEffectConfig config = args.config;
        toolkit::BuildContext* where = &context;
        return toolkit::Listener::make({
            .onPointerDown =
                [where, config](const toolkit::PointerEvent& event) {
                    TapEffectListener::pointerDown(*where, config, event.pointer, event.position);
                },
            .behavior = toolkit::HitTestBehavior::translucent,
            .child = args.child,
        });
    }
};

} // namespace

// ---- Configuration --------------------------------------------------------------------------

TapEffectConfig TapEffectConfig::parse(std::string_view text) {
    // Splits at each colon, so "ring:60:teal" gives "ring", "60" and "teal". There is at least one
    // piece even for empty text, which makes parts.front() valid. After a trailing colon, start
    // equals the text's length, which substr accepts, and the last piece is empty.
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    const std::string type = RyxText::lowerAscii(RyxText::trim(parts.front()));
    // An unknown type drops the remaining pieces too: "star:60" gives type none with size 40, not
    // 60.
    if (type != "ring" && type != "dot" && type != "burst") return {};
    TapEffectConfig config;
    config.type = type;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string_view part = RyxText::trim(parts[i]);
        // A piece that reads as a number is a size, whatever its place; in "ring:60:80" the 80
        // wins.
        if (std::optional<double> size = StyleNumbers::decimal(part)) {
            config.size = *size;
            continue;
        }
        const std::string word = RyxText::lowerAscii(part);
        // Only words that namedColor knows are stored, and pointerDown relies on this when it
        // dereferences the lookup. An unknown word also clears a colour set by an earlier piece.
        config.color = namedColor(word) ? std::optional<std::string>(word) : std::nullopt;
    }
    return config;
}

// Compares exact lower-case spellings, which parse produces; any other string counts as none.
TapEffectType TapEffectConfig::kind() const {
    if (type == "ring") return TapEffectType::ring;
    if (type == "dot") return TapEffectType::dot;
    if (type == "burst") return TapEffectType::burst;
    return TapEffectType::none;
}

std::optional<toolkit::Color> TapEffectConfig::namedColor(std::string_view word) {
    // The palette's hues without yellow and brown, and no transparency.
    if (word == "yellow" || word == "brown" || word == "transparent") return std::nullopt;
    std::optional<std::uint32_t> argb = materialColor(word);
    return argb ? std::optional<toolkit::Color>(toolkit::Color(*argb)) : std::nullopt;
}

// ---- Painting -------------------------------------------------------------------------------

EffectPainter::EffectPainter(TapEffectType type, double progress, toolkit::Color color, double size)
    : type_(type), progress_(progress), color_(color), size_(size) {}

// The canvas size is ignored, since size_ alone fixes the geometry: the centre is (size_, size_)
// in a square of side 2 × size_. Radii and distances follow the eased value e, quick at first and
// then slowing, while the opacity falls linearly with t.
void EffectPainter::paint(toolkit::Canvas& canvas, toolkit::Size) const {
    if (type_ == TapEffectType::none || size_ <= 0) return;
    const double t = progress_;
    const double e = toolkit::Curves::easeOut.transform(t);
    // The clamp keeps the opacity factor within 0..1 even if progress were to leave that range.
    const double fade = std::clamp(1 - t, 0.0, 1.0);
    const toolkit::Offset c{size_, size_};
    switch (type_) {
    case TapEffectType::ring: {
        toolkit::Paint stroke(color_.withOpacity(fade * 0.7));
        stroke.style = toolkit::PaintingStyle::stroke;
        // The line thins from 3.5 to 0.5 as the radius grows from 0 to size_, so a ring of size 40
        // ends with radius 40.
        stroke.strokeWidth = (1 - e) * 3 + 0.5;
        canvas.drawCircle(c, e * size_, stroke);
        break;
    }
    case TapEffectType::dot:
        // Grows to half of size_, a radius of 20 for size 40, and starts fainter than the other
        // effects at opacity 0.4.
        canvas.drawCircle(c, e * size_ * 0.5, toolkit::Paint(color_.withOpacity(fade * 0.4)));
        break;
    case TapEffectType::burst: {
        const toolkit::Paint fill(color_.withOpacity(fade * 0.7));
        // The dots travel out to 0.8 of size_, 32 for size 40, leaving room inside the square.
        // They sit 45 degrees apart, and each shrinks from radius 3 to 0 on the way.
        const double distance = e * size_ * 0.8;
        for (int k = 0; k < 8; ++k) {
            const double angle = k * 2 * std::numbers::pi / 8;
            canvas.drawCircle({c.dx + distance * std::cos(angle), c.dy + distance * std::sin(angle)}, (1 - e) * 3,
                              fill);
        }
        break;
    }
    case TapEffectType::none: break;
    }
}

// Progress alone is compared because an effect's type, colour and size are captured once in
// pointerDown and stay the same while it runs.
bool EffectPainter::shouldRepaint(const toolkit::CustomPainter& oldPainter) const {
    const auto* old = dynamic_cast<const EffectPainter*>(&oldPainter);
    return !old || old->progress_ != progress_;
}

// ---- Scope and theme ------------------------------------------------------------------------

TapEffectScope::~TapEffectScope() = default;

// The theme and the listener get the same configuration, so what descendants read matches what is
// drawn for their pointer downs.
toolkit::WidgetPtr TapEffectScope::build(toolkit::BuildContext&) const {
    return std::make_shared<const TapEffectTheme>(
        args.config, TapEffectListenerView::make({.config = args.config, .child = args.child}));
}

TapEffectTheme::TapEffectTheme(TapEffectConfig config, toolkit::WidgetPtr child)
    : InheritedWidget(nullptr, std::move(child)), config(std::move(config)) {}

TapEffectTheme::~TapEffectTheme() = default;

// The duration is not compared, so a change in it alone does not notify dependents; parse leaves
// it at its default anyway.
bool TapEffectTheme::updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const {
    const TapEffectConfig& old = static_cast<const TapEffectTheme&>(oldWidget).config;
    return old.type != config.type || old.color != config.color || old.size != config.size;
}

std::set<int>& TapEffectListener::handledPointers() {
    static std::set<int> pointers;
    return pointers;
}

// Runs for each scope that receives the down. Claiming comes before the checks for type and
// overlay, so a scope that draws nothing still silences the scopes called after it. Within the 16
// ms, a further down with the same id is ignored as well.
void TapEffectListener::pointerDown(toolkit::BuildContext& context, const TapEffectConfig& config, int pointer,
                                    toolkit::Offset globalPosition) {
    std::set<int>& claimed = handledPointers();
    if (claimed.contains(pointer)) return;
    claimed.insert(pointer);
    claimTimers()[pointer] = base::Timer::once(kClaim, [pointer] {
        handledPointers().erase(pointer);
        claimTimers().erase(pointer);
    });
    if (config.kind() == TapEffectType::none) return;
    toolkit::OverlayState* overlay = toolkit::Overlay::of(context);
    if (!overlay) return;
    // The overlay need not start at the global origin, and the animation is placed in the
    // overlay's own coordinates.
    const toolkit::Offset position = overlay->globalToLocal(globalPosition);
    // A colour in the configuration must be a word namedColor knows, because the result is
    // dereferenced unchecked. Without one, the theme is looked up from the overlay's context, so a
    // theme set between the overlay and the tapped element does not count.
    const toolkit::Color color = config.color ? *TapEffectConfig::namedColor(*config.color)
                                              : toolkit::Theme::of(overlay->context()).primaryColor;
    // The builder needs a handle on the entry before the entry exists, so it captures this shared
    // slot, which is filled just before the insert. The slot holds a weak pointer because the
    // entry owns the builder: a strong one would form a cycle and keep the entry alive forever.
    auto entry = std::make_shared<std::weak_ptr<toolkit::OverlayEntry>>();
    auto made = std::make_shared<toolkit::OverlayEntry>([position, config, color, entry](toolkit::BuildContext&) {
        return TapEffectAnimation::make({.position = position, .config = config, .color = color, .done = [entry] {
                                             // Removed after the frame: the animation's own status call is inside it.
                                             removeAfterFrame(*entry);
                                         }});
    });
    *entry = made;
    overlay->insert(made);
}

} // namespace talvoapps
