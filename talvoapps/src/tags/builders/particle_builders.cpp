// The particles element's widget: a stateful box around a ParticlesEffect. The state registers the
// element's commands and readings under its id, follows every pointer of the window through a
// global route (touch effects), binds the `$` variables the formulas read, ticks the effect only
// while it has something to simulate and repaints it only while it is on screen.

#include "talvoapps/src/tags/builders/particle_builders.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/talvo_widget_vars.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/particles/element/particles_effect.h"
#include "talvoapps/src/particles/paint/particle_painter.h"
#include "talvoapps/src/particles/system/emitter_config.h"
#include "talvoapps/src/styles/effect_tokens.h"
#include "talvoapps/src/tags/builders/element_commands.h"
#include "talvoapps/src/tags/builders/element_run_hooks.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "base/clock.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/gestures/gesture_binding.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/visibility.h"
#include "toolkit/widgets/widget_of.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace talvoapps {

using namespace toolkit;

namespace {

// Used on an axis the parent leaves unlimited. The width goes straight to 300, while the height
// first tries the element's own "height" attribute and takes 200 only when that cannot be read or
// is negative.
constexpr double kUnboundedWidth = 300;
constexpr double kUnboundedHeight = 200;
// Each name joins the id as "id.name" in the engine states, added in initState and erased in
// dispose. publish() spells out the same four, so a new reading has to be added in both places.
const std::vector<std::string> kReadingNames = {"alive", "density", "over_budget", "pending"};

struct ParticlesArgs {
    TagAttributes attributes;
    EmitterElement element;
};

class ParticlesState;

class ParticlesWidget final : public StatefulWidgetOf<ParticlesWidget, ParticlesArgs, ParticlesState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~ParticlesWidget() override;
    std::string debugName() const override { return "ParticlesWidget"; }
};

ParticlesWidget::~ParticlesWidget() = default;

/// Paints the system as it is now; a new painter each frame repaints.
class EffectPainter final : public CustomPainter {
public:
    EffectPainter(ParticleSystem& system, std::uint64_t frame) : painter_(system), frame_(frame) {}
    void paint(Canvas& canvas, Size size) const override { painter_.paint(canvas, size); }
    bool shouldRepaint(const CustomPainter& old) const override {
        const auto* previous = dynamic_cast<const EffectPainter*>(&old);
        // Successive painters are built over one system that changes in place, so the frame number
        // is what tells one picture from the next. With equal numbers the decision falls to
        // ParticlePainter.
        return !previous || previous->frame_ != frame_ || painter_.shouldRepaint(previous->painter_);
    }

private:
    ParticlePainter painter_;
    std::uint64_t frame_;
};

void warnParticles(std::string text) { RyxWarnings::warn("particles", text); }

std::optional<std::uint32_t> resolveColor(std::string_view word) {
    std::optional<Color> color = ColorManager::getColorOrNull(word);
    if (!color) return std::nullopt;
    return color->value;
}

double numberOf(const base::Value& value) {
    if (value.isNumber()) return value.asDouble();
    if (value.isString()) return readParticleDecimal(value.asString()).value_or(0);
    return 0;
}

class ParticlesState final : public TickerProviderStateMixin<ParticlesWidget> {
public:
    void initState() override {
        // The ticker is only created here. It starts from wake(), which didChangeDependencies
        // calls once reduced motion is known and the variables are bound.
        ticker_ = createTicker([this](Duration elapsed) { tick(elapsed); });
        if (GestureBinding* gestures = GestureBinding::maybeInstance())
            gestures->pointerRouter().addGlobalRoute(this, [this](const PointerEvent& event) { onPointer(event); });
        effect_ = std::make_unique<ParticlesEffect>(widget().args.element, resolveColor, warnParticles);
        if (ParticleSystem* system = effect_->system()) {
            // The callback captures this, which it does not keep alive; the weak flag lets it do
            // nothing if it runs after dispose.
            std::weak_ptr<bool> alive = alive_;
            ParticlePainter::assignSprites(
                *system,
                [this, alive] {
                    if (auto flag = alive.lock(); flag && *flag) repaint();
                },
                warnParticles);
        }
        if (effect_->system()) {
            // The raster time of each frame drawn while the effect moves feeds its governor.
            scheduler_ = SchedulerBinding::instance();
            if (scheduler_)
                timings_ = scheduler_->addTimingsCallback([this](const FrameTiming& timing) {
                    ParticleSystem* system = effect_->system();
                    if (!system || !ticker_ || !ticker_->isActive()) return;
                    system->rasterSample(std::chrono::duration<double, std::milli>(timing.rasterDuration()).count());
                });
        }
        id_ = effect_->attribute("id");
        if (!id_.empty()) {
            commands_.bind(
                id_,
                [this](const std::string& verb, const std::optional<std::string>& argument) {
                    onCommand(verb, argument);
                },
                this);
            publish();
            for (const std::string& name : kReadingNames) TalvoWidgetVars::engineStates().insert(id_ + "." + name);
        }
    }

    // Runs again whenever something inherited changes, so the flag and the variables are taken
    // afresh each time. The flag has to be set before wake(), which refuses to start the ticker
    // under reduced motion.
    void didChangeDependencies() override {
        TickerProviderStateMixin::didChangeDependencies();
        reducedMotion_ = EffectTokens::reducedMotion(context());
        bindVars();
        if (reducedMotion_) ticker_->stop();
        else wake();
    }

    // The effect compiled in initState stays; a new widget only wakes the ticker, and its
    // attributes reach the events fired from then on.
    void didUpdateWidget(const Widget&) override { wake(); }

    // The alive flag drops first: pending callbacks then do nothing, and unbindVars() uses the
    // same flag to decide that the listener for newly created variables must go too.
    void dispose() override {
        *alive_ = false;
        // The callback is removed only if the binding it was registered with is still the current
        // one; a pointer to a replaced binding is not dereferenced.
        if (scheduler_ && scheduler_ == SchedulerBinding::instance()) scheduler_->removeTimingsCallback(timings_);
        scheduler_ = nullptr;
        if (GestureBinding* gestures = GestureBinding::maybeInstance())
            gestures->pointerRouter().removeGlobalRoute(this);
        if (!id_.empty()) {
            commands_.release(this);
            for (const std::string& name : kReadingNames) TalvoWidgetVars::engineStates().erase(id_ + "." + name);
        }
        unbindVars();
        stillTimer_.cancel();
        ticker_.reset();
        TickerProviderStateMixin::dispose();
    }

    WidgetPtr build(BuildContext&) override {
        if (effect_->error() || !effect_->system()) return SizedBox::make({.width = 0, .height = 0});
        return LayoutBuilder::make(
            {.builder = [this](BuildContext&, const BoxConstraints& constraints) { return layout(constraints); }});
    }

private:
    WidgetPtr layout(const BoxConstraints& constraints) {
        ParticleSystem& system = *effect_->system();
        double width = std::isfinite(constraints.maxWidth) ? constraints.maxWidth : kUnboundedWidth;
        double height = constraints.maxHeight;
        if (!std::isfinite(height))
            height = readParticleDecimal(effect_->attribute("height")).value_or(kUnboundedHeight);
        if (!std::isfinite(height) || height < 0) height = kUnboundedHeight;
        // box_ starts at 0 by 0 and only a changed size reaches the system, so a rebuild at the
        // same size, as on each repaint, leaves the simulation's box alone.
        if (width != box_.width || height != box_.height) {
            box_ = Size{width, height};
            system.setBox(width, height);
        }
        // The still frame needs a laid-out box, which is why it is made here and not in initState;
        // stillDone_ keeps later layouts from making it again.
        if (reducedMotion_ && !stillDone_) {
            stillDone_ = true;
            if (box_.width > 0 && box_.height > 0) {
                effect_->stillFrame();
                publish();
            }
        }
        // With an id the painting carries a key naming its state ("particles-fx:alive", ":idle",
        // ":still"), so that what drives the window from outside can wait on it: the effect itself
        // is never still.
        KeyPtr key;
        if (!id_.empty())
            key = makeKey("particles-" + id_ + ":" +
                          (reducedMotion_                  ? "still"
                           : effect_->readings().alive > 0 ? "alive"
                                                           : "idle"));
        // The boundary keeps the frame-by-frame repainting from spreading to the surroundings.
        // Pointers pass through to whatever lies beneath, since touch effects come by the global
        // route and need no hit test here.
        return RepaintBoundary::make(
            {.child = IgnorePointer::make({.child = CustomPaint::make({
                                               .key = std::move(key),
                                               .painter = std::make_shared<EffectPainter>(system, frame_),
                                               .size = box_,
                                           })})});
    }

    void repaint() {
        if (!mounted()) return;
        setState([this] { ++frame_; });
    }

    void wake() {
        if (!effect_->system() || reducedMotion_ || !mounted() || ticker_->isActive()) return;
        lastElapsed_ = Duration::zero();
        ticker_->start();
    }

    void tick(Duration elapsed) {
        // With an empty box the ticker goes on running without simulating, because the idle check
        // below is skipped; the effect begins as soon as layout gives it an area.
        if (!effect_->system() || box_.width <= 0 || box_.height <= 0) return;
        // Without an earlier frame a step of 1/60 s stands in. Ticks at 0, 16 and 33 ms give 1/60,
        // 1/60 and 0.017 s: the first leaves lastElapsed_ at zero, so the second still counts as
        // having no predecessor.
        double dt =
            lastElapsed_ == Duration::zero() ? 1.0 / 60 : std::chrono::duration<double>(elapsed - lastElapsed_).count();
        lastElapsed_ = elapsed;
        double shown = shownShare();
        double nowMs = std::chrono::duration<double, std::milli>(base::Clock::current().now()).count();
        // Off screen the effect is still ticked and told a share of 0, and the readings follow if
        // it reports a change, but no rebuild is made for a picture nobody sees.
        if (effect_->tick(dt, shown, nowMs, [this](const std::string& name) {
                ElementRunHooks::fireEvent(context(), name, widget().args.attributes);
            })) {
            publish();
            if (shown > 0) repaint();
        }
        // The effect is told whether a press is being held before it decides that it is idle.
        // After the stop, a press, a command or an update starts the ticker through wake().
        if (effect_->idle(!pointers_.empty())) ticker_->stop();
    }

    // Share of the effect visible on the screen, from 0 to 1. A 200x100 box at x = 300, y = 0 on a
    // 400x800 screen shows 100x100 of its 20000, so 0.5. The divisor is the smaller of box and
    // screen: a 400x1600 box covering that whole screen gives 1, not 0.5. Without a laid-out box
    // or media data the answer is 0.
    double shownShare() {
        auto* render = dynamic_cast<RenderBox*>(context().findRenderObject());
        if (!render || !render->hasSize()) return 0;
        Size size = render->size();
        const MediaQueryData* media = MediaQuery::maybeOf(context());
        if (!media) return 0;
        // The screen the media query describes is the nearest one's box, which need not stand at
        // the window's origin (a previewed phone inside the IDE): the effect is placed within it.
        const RenderObject* screen = nullptr;
        context().visitAncestorElements([&](Element& ancestor) {
            if (!dynamic_cast<const MediaQuery*>(&ancestor.widget())) return true;
            screen = ancestor.renderObject();
            return false;
        });
        Offset origin = render->localToGlobal(Offset{0, 0}, screen);
        double left = std::max(0.0, origin.dx), top = std::max(0.0, origin.dy);
        double right = std::min(media->size.width, origin.dx + size.width);
        double bottom = std::min(media->size.height, origin.dy + size.height);
        if (right <= left || bottom <= top) return 0;
        double smaller = std::min(size.width * size.height, media->size.width * media->size.height);
        if (smaller <= 0) return 0;
        return std::clamp((right - left) * (bottom - top) / smaller, 0.0, 1.0);
    }

    // The global route delivers events from the whole window, so the hit is decided here by the
    // box's rectangle alone, edges included.
    void onPointer(const PointerEvent& event) {
        if (!mounted()) return;
        auto* render = dynamic_cast<RenderBox*>(context().findRenderObject());
        if (!render || !render->hasSize()) return;
        Offset local = render->globalToLocal(event.position);
        Size size = render->size();
        bool inside = local.dx >= 0 && local.dy >= 0 && local.dx <= size.width && local.dy <= size.height;
        // Only a press that began inside is tracked. Its moves and its release are passed on even
        // when they leave the box, with coordinates that may then be negative or beyond the size.
        bool tracked = pointers_.contains(event.pointer);
        switch (event.kind) {
        case PointerEventKind::down:
            if (!inside) return;
            pointers_.insert(event.pointer);
            effect_->touch(local.dx, local.dy, true);
            wake();
            return;
        case PointerEventKind::move:
            if (tracked) effect_->touch(local.dx, local.dy, true);
            return;
        case PointerEventKind::up:
        case PointerEventKind::cancel:
            if (!tracked) return;
            pointers_.erase(event.pointer);
            effect_->touch(local.dx, local.dy, false);
            return;
        case PointerEventKind::hover:
            if (inside) effect_->touch(local.dx, local.dy, false);
            return;
        default: return;
        }
    }

    void onCommand(const std::string& verb, const std::optional<std::string>& argument) {
        switch (effect_->command(verb, argument, reducedMotion_)) {
        case ParticlesEffect::After::nothing: break;
        case ParticlesEffect::After::wake: wake(); break;
        case ParticlesEffect::After::repaint: repaint(); break;
        case ParticlesEffect::After::stillBurst: stillBurst(); break;
        }
        if (verb == "burst") publish();
    }

    void stillBurst() {
        if (!effect_->system() || box_.width <= 0 || box_.height <= 0) return;
        double remaining = effect_->stillBurst();
        publish();
        repaint();
        if (remaining <= 0) return;
        stillTimer_.cancel();
        std::weak_ptr<bool> alive = alive_;
        ParticleSystem* system = effect_->system();
        // Rounded up to whole milliseconds, so 1.2345 s waits 1235 ms and the finish is not asked
        // for too early.
        stillTimer_ = base::Timer::once(std::chrono::milliseconds(static_cast<long long>(std::ceil(remaining * 1000))),
                                        [this, alive, system, remaining] {
                                            auto flag = alive.lock();
                                            if (!flag || !*flag || !mounted() || effect_->system() != system) return;
                                            effect_->finishStill(remaining);
                                            publish();
                                            repaint();
                                        });
    }

    void publish() {
        if (id_.empty()) return;
        ParticlesEffect::Readings readings = effect_->readings();
        ElementRunHooks::publishReading(id_, "alive", base::Value(readings.alive), this);
        ElementRunHooks::publishReading(id_, "density", base::Value(readings.density), this);
        ElementRunHooks::publishReading(id_, "over_budget", base::Value(readings.overBudget), this);
        ElementRunHooks::publishReading(id_, "pending", base::Value(readings.pending), this);
    }

    void bindVars() {
        if (effect_->varSlots().empty()) return;
        // Dependencies can change many times; dropping the old listeners first keeps each variable
        // bound once.
        unbindVars();
        std::vector<std::string> missing;
        for (const auto& [name, slot] : effect_->varSlots()) {
            RyxVariablePtr variable = resolveVarFromContext(context(), name);
            if (!variable) {
                missing.push_back(name);
                continue;
            }
            std::size_t at = slot;
            // The listener is stored in the variable it reads, so a strong pointer here would make
            // the variable keep itself alive; bindings_ holds the owning one.
            std::weak_ptr<RyxVariable> weak = variable;
            auto store = [this, at, weak] {
                if (auto held = weak.lock()) effect_->setVar(at, numberOf(held->value()));
            };
            bindings_.push_back({variable, variable->addListener(store)});
            store();
        }
        // A name not found yet waits for the notifier of created variables. One wait covers all
        // missing names, so a second call while it is pending adds no listener or warning.
        if (missing.empty() || waitingVars_) return;
        waitingVars_ = true;
        std::weak_ptr<bool> alive = alive_;
        created_ = TalvoWidgetVars::variablesCreated();
        createdListener_ = created_->addListener([this, alive] {
            if (auto flag = alive.lock(); flag && *flag) rebind();
        });
        // The warning waits until the frame is over and looks each name up again, so a variable
        // created later in the same frame is not reported.
        if (SchedulerBinding* scheduler = SchedulerBinding::instance())
            scheduler->addPostFrameCallback([this, alive] {
                auto flag = alive.lock();
                if (!flag || !*flag || !waitingVars_ || !mounted()) return;
                for (const auto& [name, slot] : effect_->varSlots())
                    if (!resolveVarFromContext(context(), name))
                        warnParticles("<particles>: $" + name + " is not a variable here (0 until it is)");
            });
    }

    // The flag is cleared before binding again, otherwise bindVars() would return early and a name
    // still missing would have no listener.
    void rebind() {
        waitingVars_ = false;
        dropCreatedListener();
        if (mounted()) bindVars();
    }

    void dropCreatedListener() {
        if (created_) created_->removeListener(createdListener_);
        created_.reset();
    }

    void unbindVars() {
        for (auto& [variable, listener] : bindings_) variable->removeListener(listener);
        bindings_.clear();
        // Slots are zeroed to the full count, so a variable that is missing reads as 0 instead of
        // keeping its last value.
        if (ParticleSystem* system = effect_->system()) system->ctx().vars.assign(effect_->varSlots().size(), 0.0);
        // bindVars() comes through here too, and its wait for missing names has to survive that;
        // only after dispose has cleared the flag is the listener dropped.
        if (!alive_ || !*alive_) dropCreatedListener();
    }

    std::unique_ptr<ParticlesEffect> effect_;
    std::unique_ptr<Ticker> ticker_;
    Duration lastElapsed_ = Duration::zero();
    std::uint64_t frame_ = 0;
    Size box_{0, 0};
    bool reducedMotion_ = false;
    SchedulerBinding* scheduler_ = nullptr;
    int timings_ = 0;
    bool stillDone_ = false;
    base::Timer stillTimer_;
    std::string id_;
    ElementCommandSlot commands_;
    std::set<int> pointers_;
    std::vector<std::pair<RyxVariablePtr, base::ListenerId>> bindings_;
    bool waitingVars_ = false;
    std::shared_ptr<base::ValueNotifier<std::int64_t>> created_;
    base::ListenerId createdListener_{};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Names are lowered here so that lookups such as "id" and "height" match however the document
// spells them. Nested particles elements are followed to any depth.
EmitterElement emitterOf(const TagData& record) {
    EmitterElement element;
    for (const auto& [name, value] : record.attributes) element.attributes.emplace(base::toLowerAscii(name), value);
    for (const TagDataPtr& child : record.children)
        if (child && child->tag == "particles") element.children.push_back(emitterOf(*child));
    return element;
}

} // namespace

EmitterElement ParticleBuilders::emitterElement(const TagData& record) { return emitterOf(record); }

BuiltBuilder ParticleBuilders::buildParticles(const TagDataPtr& record, int, int, const ChildRenderer&) {
    // The record is read once, when the builder is made; the rendered children handed to the
    // builder are ignored because nested particles are settings, not widgets.
    ParticlesArgs args{record->attributes, emitterOf(*record)};
    return [args = std::move(args)](std::vector<WidgetPtr>) -> WidgetPtr {
        return std::make_shared<const ParticlesWidget>(args);
    };
}

void ParticleBuilders::install() { TagRegistry::rebindBuilder("ParticleBuilders::buildParticles", &buildParticles); }

} // namespace talvoapps
