// The water element: its look from the attributes, the program it draws through, its state (the
// clock, the rings, the ticker), the content's own layer, and the render object that snapshots
// the content and draws the water over the area.

#include "talvoapps/src/charts/glass/water_builders.h"

#include "talvoapps/src/charts/glass/program_once.h"
#include "talvoapps/src/charts/glass/water_program.h"
#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/device/reduced_motion.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/hypermedia_state_scope.h"
#include "talvoapps/src/controls/element/talvo_widget_vars.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"

#include <algorithm>
#include <cmath>

namespace talvoapps {

using namespace toolkit;

// ----- the look -----

namespace {

// The local static is made on the first call, so `program()`, `load()` and `forget()` all act on
// one notifier and one record of whether a load was tried.
ProgramOnce& waterProgram() {
    static ProgramOnce once;
    return once;
}

// A missing or blank attribute gives `fallback`. Otherwise a plain decimal is tried first, and
// only text that is not one goes to `host` as an expression, whose result counts only when it is a
// finite number. What was read is limited to `low`..`high`: an intensity of "1.7" becomes 1.
double waterNumber(const TagAttributes& attributes, std::string_view name, double fallback, double low, double high,
                   TalvoWidgetState* host) {
    const std::string* text = attributes.find(name);
    if (!text) return fallback;
    const std::string trimmed(base::trimAscii(*text));
    if (trimmed.empty()) return fallback;
    std::optional<double> value = StyleNumbers::decimal(trimmed);
    if (!value && host)
        if (RyxResult<base::Value> result = host->vars().evaluateMathExpression(trimmed);
            result && result.value().isNumber() && std::isfinite(result.value().asDouble()))
            value = result.value().asDouble();
    return std::clamp(value.value_or(fallback), low, high);
}

// An absent attribute stays `nullopt`, so callers can tell it from an empty one. Variables are
// resolved only when the text holds a `$` and there is a host.
std::optional<std::string> waterText(const TagAttributes& attributes, std::string_view name, TalvoWidgetState* host) {
    std::optional<std::string> text = attributes.text(name);
    if (text && host && text->find('$') != std::string::npos) text = host->vars().resolveVars(*text);
    return text;
}

} // namespace

// `intensity` is a public field that can be set without `read`, so it is limited again here. The
// default 0.4 gives 9.6 px; `readWater` applies the same upper limit of 24.
double WaterLook::displacement() const { return std::clamp(intensity, 0.0, 1.0) * 24; }

// The number fallbacks repeat the defaults of the struct's fields, so the two must change
// together. `host` may be null; expressions are then not worked out.
WaterLook WaterLook::read(const TagAttributes& attributes, TalvoWidgetState* host) {
    WaterLook look;
    look.intensity = waterNumber(attributes, "intensity", 0.4, 0, 1, host);
    look.scale = waterNumber(attributes, "scale", 120, 8, 2000, host);
    look.speed = waterNumber(attributes, "speed", 1, 0, 10, host);
    look.chop = waterNumber(attributes, "chop", 0.3, 0, 1, host);
    // Absent and empty differ here: without the attribute caustics stay 0, while an empty value
    // means "true" and gives 0.6. Text that is not a number also gives 0.6, and "2" is limited to
    // 1.
    if (std::optional<std::string> caustics = waterText(attributes, "caustics", host)) {
        const std::string text(base::trimAscii(*caustics));
        if (text == "false") look.caustics = 0;
        else if (text.empty() || text == "true") look.caustics = 0.6;
        else look.caustics = std::clamp(StyleNumbers::decimal(text).value_or(0.6), 0.0, 1.0);
    }
    // A `bg-` prefix is dropped before the colour is looked up. An unknown name gives the
    // transparent colour, which is no tint.
    if (std::optional<std::string> tint = waterText(attributes, "tint", host)) {
        std::string_view text = base::trimAscii(*tint);
        if (text.starts_with("bg-")) text.remove_prefix(3);
        if (!text.empty()) look.tint = ColorManager::getColorOrNull(text).value_or(Color(0));
    }
    // Walks the whitespace-separated tokens; the last one that names a radius wins. In "p-2
    // rounded" the tokens end at 3 and 12, the empty stretch at 4 is skipped, and `at` = 13 ends
    // the loop.
    const std::string style = attributes.get("style");
    std::size_t at = 0;
    while (at < style.size()) {
        const std::size_t end = std::min(style.find_first_of(" \t\n\r\f\v", at), style.size());
        if (end > at)
            if (std::optional<double> radius =
                    StyleContainer::borderRadiusForToken(std::string_view(style).substr(at, end - at)))
                look.radius = *radius;
        at = end + 1;
    }
    return look;
}

// ----- the program -----

base::ValueNotifier<std::shared_ptr<const ShaderProgram>>& WaterShader::program() { return waterProgram().program; }

// `kAsset` is the path under which `WaterProgram::install` adds the program, so it is tried before
// the second path. Later calls return at once, whether or not the first one found a program.
void WaterShader::load() {
    waterProgram().load({WaterProgram::kAsset, "shaders/water.frag"},
                        "[water] water.frag not found: the content shows as it is");
}

// Setting the program back to null also reaches elements that are listening, which then build
// their plain content.
void WaterShader::forget() { waterProgram().forget(); }

// ----- the content's layer and the surface -----

namespace {

/// The content in a layer of its own, counting its paints.
class RenderWaterContent final : public RenderProxyBox {
public:
    // With a layer of its own, the content can repaint apart from the water, and the water can
    // repaint each frame without running the content's paint.
    bool isRepaintBoundary() const override { return true; }
    void paint(PaintingContext& context, Offset offset) override {
        // `RenderWater::paint` compares this count with the one it kept at its last snapshot to
        // see that the content has changed.
        ++paints;
        RenderProxyBox::paint(context, offset);
    }
    std::string debugName() const override { return "RenderWaterContent"; }
    int paints = 0;
};

class WaterContent final : public SingleChildRenderObjectWidget {
public:
    explicit WaterContent(WidgetPtr child) : SingleChildRenderObjectWidget(nullptr, std::move(child)) {}
    std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
        return std::make_unique<RenderWaterContent>();
    }
    // The render object takes no settings from the widget, so a rebuild has nothing to hand over.
    void updateRenderObject(BuildContext&, RenderObject&) const override {}
};

// Carries the inputs from the state's build to the render object. A rebuild updates the existing
// `RenderWater`, which keeps its snapshot and its target.
class WaterSurface final : public SingleChildRenderObjectWidget {
public:
    WaterSurface(RenderWater::Inputs inputs, WidgetPtr child)
        : SingleChildRenderObjectWidget(nullptr, std::move(child)), inputs(std::move(inputs)) {}
    std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
        return std::make_unique<RenderWater>(inputs);
    }
    void updateRenderObject(BuildContext&, RenderObject& object) const override {
        static_cast<RenderWater&>(object).update(inputs);
    }
    const RenderWater::Inputs inputs;
};

} // namespace

RenderWater::RenderWater(Inputs inputs) : inputs_(std::move(inputs)) {}

RenderWater::~RenderWater() = default;

void RenderWater::update(Inputs inputs) {
    // This has to be compared before the move below; afterwards both sides would be the same
    // pointer.
    const bool newFrame = inputs.frame != inputs_.frame;
    inputs_ = std::move(inputs);
    if (newFrame) follow();
    // The callbacks cannot be compared with the old ones, so any update asks for a paint.
    markNeedsPaint();
}

// Drops the old subscription before making a new one, so at most one is held, and makes none while
// detached. A new frame number then leads to a repaint without a rebuild. The cast is there only
// to listen; the value is not changed.
void RenderWater::follow() {
    frameListener_.reset();
    if (attached() && inputs_.frame)
        frameListener_ =
            base::ListenerHandle(const_cast<base::ValueNotifier<int>&>(*inputs_.frame), [this] { markNeedsPaint(); });
}

void RenderWater::attach(PipelineOwner& owner) {
    RenderProxyBox::attach(owner);
    // Comes after the base call, because `follow` subscribes only once `attached()` is true.
    follow();
}

void RenderWater::detach() {
    frameListener_.reset();
    RenderProxyBox::detach();
}

// A negative time means no snapshot was taken yet. The interval depends on the present time, not
// on the snapshot's: one taken at 2950 ms is not due at 3050 ms but at 3950 ms.
bool RenderWater::refreshDue(int elapsedMs) const {
    const int interval = elapsedMs < 3000 ? 100 : 1000;
    return snapshotAtMs_ < 0 || elapsedMs - snapshotAtMs_ >= interval;
}

void RenderWater::paint(PaintingContext& context, Offset offset) {
    const Size area = size();
    // Written as negated comparisons so that a NaN size is turned away along with zero and
    // negative ones.
    if (!child() || !(area.width > 0) || !(area.height > 0)) return;
    const int elapsedMs = inputs_.elapsedMs ? inputs_.elapsedMs() : 0;
    // The content is laid out, hit tested and painted into its own layer, but not shown itself.
    if (auto* content = dynamic_cast<RenderWaterContent*>(child())) {
        if (snapshot_.isNull() || content->paints != snapshotPaints_ || refreshDue(elapsedMs)) {
            Image taken = PaintingContext::paintToImage(*content, inputs_.pixelRatio);
            // When no image comes back, the older snapshot and its marks stay as they are, so a
            // later paint tries again.
            if (!taken.isNull()) {
                snapshot_ = std::move(taken);
                ++snapshots_;
                // Read after the snapshot was taken, so a paint that taking it may cause is not
                // mistaken for a change of the content.
                snapshotPaints_ = content->paints;
                snapshotAtMs_ = elapsedMs;
            }
        }
    }
    if (snapshot_.isNull() || !inputs_.program) return;
    // The look, the clock and the rings are asked for at paint time, so they can change from frame
    // to frame without a rebuild.
    const WaterLook look = inputs_.look ? inputs_.look() : WaterLook{};
    const std::vector<WaterRipple> ripples = inputs_.ripples ? inputs_.ripples() : std::vector<WaterRipple>{};
    auto channel = [](int value) { return static_cast<float>(value) / 255.0F; };
    // The order is a contract with `readWater`, which reads by index: size at 0 and 1, time at 2,
    // tint at 8 to 11, ring count at 12.
    uniforms_ = {static_cast<float>(area.width),
                 static_cast<float>(area.height),
                 static_cast<float>(inputs_.time ? inputs_.time() : 0),
                 static_cast<float>(look.displacement()),
                 static_cast<float>(look.scale),
                 static_cast<float>(look.chop),
                 static_cast<float>(look.caustics),
                 static_cast<float>(look.radius),
                 channel(look.tint.red()),
                 channel(look.tint.green()),
                 channel(look.tint.blue()),
                 static_cast<float>(look.tint.opacity()),
                 static_cast<float>(std::min<std::size_t>(ripples.size(), RyxWaterState::kMaxRipples))};
    // Four slots are filled whatever the number of rings, giving 13 + 4 × 4 = 29 floats. The
    // fourth float of a slot marks it as used; `readWater` skips slots where it is not above 0.
    for (std::size_t i = 0; i < RyxWaterState::kMaxRipples; ++i) {
        if (i < ripples.size()) {
            uniforms_.insert(uniforms_.end(),
                             {static_cast<float>(ripples[i].at.dx), static_cast<float>(ripples[i].at.dy),
                              static_cast<float>(ripples[i].age), 1.0F});
        } else {
            uniforms_.insert(uniforms_.end(), {0.0F, 0.0F, 0.0F, 0.0F});
        }
    }
    // Rounded up so that a fractional size is fully covered: 100.5 px at ratio 1.5 is 150.75, so
    // 151 pixels.
    const int width = static_cast<int>(std::ceil(area.width * inputs_.pixelRatio));
    const int height = static_cast<int>(std::ceil(area.height * inputs_.pixelRatio));
    if (target_.isNull() || target_.width() != width || target_.height() != height) {
        target_ = Image::createUncleared(width, height);
        // The new image holds no water yet. A change of pixel ratio alone leaves the uniforms
        // equal, so without this reset the comparison below could pass and show undefined pixels.
        drawn_.reset();
    }
    if (target_.isNull()) return;
    // The same program over the same snapshot with the same uniforms paints the same water.
    const Drawn drawn{inputs_.program.get(), snapshots_, uniforms_};
    // The uniforms include the time, so a repaint while the clock stands still reuses `target_`.
    // The snapshot is compared by its number, not by its pixels.
    if (drawn_ != drawn) {
        ShaderFrame frame;
        frame.floats = uniforms_;
        frame.samplers = {{.image = &snapshot_}};
        inputs_.program->paint(frame, target_);
        drawn_ = drawn;
    }
    // The target is in device pixels and is scaled back onto the logical area.
    context.canvas().drawImageRect(target_, Rect::fromLTWH(0, 0, width, height),
                                   Rect::fromLTWH(offset.dx, offset.dy, area.width, area.height));
}

// ----- the element -----

RyxWater::~RyxWater() = default;

RyxWaterState::~RyxWaterState() = default;

// The program's listener is set before the load, so a program found by this load or set later
// reaches the element. When another element has loaded it already, `build` finds it in the
// notifier.
void RyxWaterState::initState() {
    ticker_ = createTicker(
        [this](Duration elapsed) { tick(std::chrono::duration_cast<std::chrono::microseconds>(elapsed)); });
    ticker_->start();
    programListener_ = base::ListenerHandle(WaterShader::program(), [this] {
        if (mounted()) setState();
    });
    WaterShader::load();
}

// Both callbacks capture `this`, so the listener and the ticker have to go before the state does.
void RyxWaterState::dispose() {
    programListener_.reset();
    if (ticker_) ticker_->stop(true);
    ticker_.reset();
}

// The enclosing scope is looked up only while mounted; otherwise the look is read without a host.
WaterLook RyxWaterState::look() {
    return WaterLook::read(widget().args.attributes, mounted() ? TalvoStateScope::enclosing(context()) : nullptr);
}

// Compares the element's bounds, in the root's coordinates, with the root's area. Both overlaps
// must be above 0, so merely touching an edge counts as off screen. Bounds from 700 to 900 down an
// 800 px screen overlap by 100.
bool RyxWaterState::onScreen() {
    auto* box = dynamic_cast<RenderBox*>(context().findRenderObject());
    if (!box || !box->attached() || !box->hasSize()) return false;
    const Size own = box->size();
    const Rect bounds = box->getTransformTo(nullptr).transformRect(Rect::fromLTWH(0, 0, own.width, own.height));
    // The screen is the root view's area: the phone's screen, or the window a preview sits in.
    const RenderObject* root = box;
    while (root->parent()) root = root->parent();
    const Rect screen = root->paintBounds();
    const double across = std::min(bounds.right, screen.right) - std::max(bounds.left, screen.left);
    const double down = std::min(bounds.bottom, screen.bottom) - std::max(bounds.top, screen.top);
    return across > 0 && down > 0;
}

// Advances the water by the time since the previous tick, taking 1/60 s for the first one.
void RyxWaterState::tick(std::chrono::microseconds elapsed) {
    elapsedMs_ = static_cast<int>(elapsed.count() / 1000);
    const double dt =
        lastElapsed_.count() == 0 ? 1.0 / 60 : static_cast<double>((elapsed - lastElapsed_).count()) / 1e6;
    // Stored before the early return, so time spent off screen is not made up: after 5 s away the
    // next step is one tick long, not 5 s.
    lastElapsed_ = elapsed;
    if (ReducedMotion::now() || !mounted() || !onScreen()) return;
    for (WaterRipple& ripple : ripples_) ripple.age += dt;
    std::erase_if(ripples_, [](const WaterRipple& ripple) { return ripple.age > WaterProgram::kRingLife; });
    // Adds up scaled steps instead of multiplying the total time, so a change of `speed` alters
    // the pace without making the waves jump. At speed 2 a step of 1/60 s adds 1/30 s.
    time_.setValue(time_.value() + dt * look().speed);
    // Changed last, once ages and time are set, because this is the value `RenderWater` listens to
    // for repainting.
    frame_.setValue(frame_.value() + 1);
}

// Rings are on unless `ripples` is "false". Under reduced motion `tick` ages no ring, so one added
// then would stay, and the tap is ignored.
void RyxWaterState::tap(Offset at) {
    std::optional<std::string> ripples = widget().args.attributes.text("ripples");
    if ((ripples && base::trimAscii(*ripples) == "false") || ReducedMotion::now()) return;
    // New rings go to the back, so the front one is the oldest and makes room when four are alive.
    if (ripples_.size() >= kMaxRipples) ripples_.erase(ripples_.begin());
    ripples_.push_back({at, 0});
}

WidgetPtr RyxWaterState::build(BuildContext& context) {
    const WidgetPtr& content = widget().args.child;
    std::shared_ptr<const ShaderProgram> program = WaterShader::program().value();
    // Until there is a program the content is returned without a wrapper; the listener set in
    // `initState` rebuilds when one arrives.
    if (!program) return content;
    const MediaQueryData* media = MediaQuery::maybeOf(context);
    // The callbacks and `&frame_` point into this state, so they are valid only as long as it
    // lives.
    RenderWater::Inputs inputs{.program = program,
                               .frame = &frame_,
                               .elapsedMs = [this] { return elapsedMs_; },
                               .time = [this] { return time_.value(); },
                               .look = [this] { return look(); },
                               .ripples = [this] { return ripples_; },
                               .pixelRatio = media ? media->devicePixelRatio : 1.0};
    // The listener only observes the pointer going down; being translucent, it does not keep the
    // hit from targets behind it.
    return Listener::make({.onPointerDown = [this](const PointerEvent& event) { tap(event.localPosition); },
                           .behavior = HitTestBehavior::translucent,
                           .child = std::make_shared<const WaterSurface>(
                               std::move(inputs), std::make_shared<const WaterContent>(content))});
}

// ----- the builder -----

BuiltBuilder WaterBuilders::buildWater(const TagDataPtr& record, int, int, const ChildRenderer&) {
    // A null record is treated as one without attributes. The returned builder keeps its own copy,
    // so it does not depend on the record afterwards.
    TagAttributes attributes = record ? record->attributes : TagAttributes();
    return [attributes = std::move(attributes)](std::vector<WidgetPtr> children) -> WidgetPtr {
        WidgetPtr child;
        // The element takes exactly one child: none becomes an empty box, so the child is not
        // null, and several are stacked in a column.
        if (children.empty()) child = SizedBox::make({.width = 0.0, .height = 0.0});
        else if (children.size() == 1) child = children.front();
        else
            child = Column::make({.mainAxisSize = MainAxisSize::min,
                                  .crossAxisAlignment = CrossAxisAlignment::start,
                                  .children = std::move(children)});
        // The attributes are copied, not moved, so the builder can be called again.
        return RyxWater::make({.attributes = attributes, .child = std::move(child)});
    };
}

void WaterBuilders::install() {
    // The program has to be added before a water element first loads it, since a failed load is
    // not tried again unless `forget` is called.
    WaterProgram::install();
    TagRegistry::rebindBuilder("WaterBuilders::buildWater", &buildWater);
}

} // namespace talvoapps
