#include "talvoapps/src/controls/transitions/shader_transition.h"

#include "talvoapps/src/controls/transitions/flow_field.h"

#include "base/clock.h"
#include "base/log.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/rendering/proxy_box.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace talvoapps {

namespace {

/// The loaded programs by shader name, shared by every element; never emptied.
std::map<std::string, ShaderProgramPtr, std::less<>>& shaderCache() {
    static std::map<std::string, ShaderProgramPtr, std::less<>> cache;
    return cache;
}

/// The raw RGBA bytes of an image (premultiplied, as painted), row after row.
FlowImage flowImageOf(const toolkit::Image& image) {
    FlowImage out{image.width(), image.height(), {}};
    if (image.isNull()) return out;
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    const std::uint8_t* rows = image.data();
    std::uint8_t* to = out.rgba.data();
    for (int y = 0; y < out.height; ++y) {
        const std::uint8_t* row = rows + static_cast<std::ptrdiff_t>(y) * image.stride();
        for (int x = 0; x < out.width; ++x, to += 4) {
            std::uint32_t p;
            std::memcpy(&p, row + x * 4, 4);
            to[0] = static_cast<std::uint8_t>(p >> 16);
            to[1] = static_cast<std::uint8_t>(p >> 8);
            to[2] = static_cast<std::uint8_t>(p);
            to[3] = static_cast<std::uint8_t>(p >> 24);
        }
    }
    return out;
}

/// Paints one frame of a program over its whole area. `_OneTexturePainter` and
/// `_FlowMorphPainter` of the contract in one: the morph painter is the one with an after image.
class ShaderPainter final : public toolkit::CustomPainter {
public:
    ShaderPainter(ShaderProgramPtr program, toolkit::Image before, toolkit::Image after,
                  std::shared_ptr<const FlowFieldResult> flow, double progress)
        : program_(std::move(program)), before_(std::move(before)), after_(std::move(after)), flow_(std::move(flow)),
          progress_(progress) {}

    void paint(toolkit::Canvas& canvas, toolkit::Size size) const override {
        const int width = static_cast<int>(std::ceil(size.width));
        const int height = static_cast<int>(std::ceil(size.height));
        if (width <= 0 || height <= 0 || !program_) return;
        if (painted_.isNull() || painted_.width() != width || painted_.height() != height) {
            painted_ = toolkit::Image::create(width, height);
            if (painted_.isNull()) return;
            const ShaderFrame frame =
                ShaderFrame::swap(progress_, size.width, size.height, &before_, &after_,
                                  flow_ ? &flow_->forwardFlow : nullptr, flow_ ? &flow_->backwardFlow : nullptr);
            program_->paint(frame, painted_);
        }
        canvas.drawImageRect(painted_, toolkit::Rect::fromLTWH(0, 0, width, height),
                             toolkit::Rect::fromLTWH(0, 0, size.width, size.height));
    }

    bool shouldRepaint(const toolkit::CustomPainter& oldPainter) const override {
        const auto* old = dynamic_cast<const ShaderPainter*>(&oldPainter);
        return !old || std::isnan(progress_) || std::isnan(old->progress_) || old->progress_ != progress_;
    }

private:
    ShaderProgramPtr program_;
    toolkit::Image before_;
    toolkit::Image after_;
    std::shared_ptr<const FlowFieldResult> flow_;
    double progress_;
    mutable toolkit::Image painted_; // the frame once worked out, for repaints at the same progress
};

enum class ShaderPhase { idle, waitingForAfter, computingFlow, animating };

class ShaderTransitionState final : public toolkit::TickerProviderStateMixin<ShaderTransition> {
public:
    void initState() override {
        isMorph_ = widget().args.shaderName == "morph";
        controller_ = std::make_shared<toolkit::AnimationController>(widget().args.duration, this);
        statusListener_ = controller_->addStatusListener([this](toolkit::AnimationStatus status) {
            if (status == toolkit::AnimationStatus::completed) onCompleted();
        });
        initShader();
        afterFrame([this] { captureIdleSnapshot(); });
    }

    void didUpdateWidget(const toolkit::Widget& oldWidget) override {
        const ShaderTransitionArgs& old = static_cast<const ShaderTransition&>(oldWidget).args;
        const ShaderTransitionArgs& now = widget().args;
        if (now.shaderName != old.shaderName) {
            isMorph_ = now.shaderName == "morph";
            initShader();
        }
        if (now.duration != old.duration) {
            controller_->duration = now.duration;
            // A running animation goes on at the new pace from where it stands.
            if (controller_->isAnimating()) controller_->forward();
        }
        if (now.transitionKey == old.transitionKey) return;
        if (shader_) {
            startTransition();
            return;
        }
        // Without a program the new content shows at once; the next change starts from it, not
        // from the look before this one.
        idleImage_ = {};
        if (phase_ == ShaderPhase::idle)
            afterFrame([this] {
                if (phase_ == ShaderPhase::idle) captureIdleSnapshot();
            });
    }

    void dispose() override {
        *alive_ = false;
        loading_.cancel();
        controller_->removeStatusListener(statusListener_);
        controller_->dispose();
        clearImages();
        idleImage_ = {};
        TickerProviderStateMixin::dispose();
    }

    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        toolkit::WidgetPtr boundary =
            toolkit::RepaintBoundary::make({.key = boundaryKey_, .child = widget().args.child});
        const bool covered = !beforeImage_.isNull();
        if ((phase_ == ShaderPhase::waitingForAfter || phase_ == ShaderPhase::computingFlow) && covered) {
            // The old look stays in front while the new content is laid out at the old width.
            return toolkit::SizedBox::make({
                .width = beforeSize_.width,
                .height = beforeSize_.height,
                .child = toolkit::Stack::make({
                    .clipBehavior = toolkit::Clip::none,
                    .children = {toolkit::Positioned::make(
                                     {.left = 0, .top = 0, .width = beforeSize_.width, .child = boundary}),
                                 toolkit::Positioned::fill(
                                     toolkit::RawImage::make({.image = beforeImage_, .fit = toolkit::BoxFit::fill}))},
                }),
            });
        }
        if (phase_ != ShaderPhase::animating || !covered || !shader_) return boundary;
        return toolkit::AnimatedBuilder::make({
            .animation = controller_.get(),
            .builder = [this](toolkit::BuildContext&, const toolkit::WidgetPtr& content) { return animating(content); },
            .child = boundary,
        });
    }

private:
    /// One frame of the run: the painted area over the content, or for a morph between two known
    /// sizes the painted box alone, the content kept offstage so its state lives on.
    toolkit::WidgetPtr animating(const toolkit::WidgetPtr& content) {
        const double p = controller_->value();
        const bool morphs = isMorph_ && !afterImage_.isNull() && flow_;
        auto painter = std::make_shared<ShaderPainter>(shader_, beforeImage_, morphs ? afterImage_ : toolkit::Image(),
                                                       morphs ? flow_ : nullptr, p);
        if (isMorph_ && afterSize_) {
            const double s = p * p * (3 - 2 * p);
            const double width = beforeSize_.width + (afterSize_->width - beforeSize_.width) * s;
            const double height = beforeSize_.height + (afterSize_->height - beforeSize_.height) * s;
            return toolkit::Stack::make({
                .clipBehavior = toolkit::Clip::none,
                .children = {toolkit::SizedBox::make(
                                 {.width = width,
                                  .height = height,
                                  .child = toolkit::CustomPaint::make({.painter = std::move(painter)})}),
                             toolkit::Offstage::make({.child = content})},
            });
        }
        return toolkit::Stack::make({
            .children = {content,
                         toolkit::Positioned::fill(toolkit::CustomPaint::make({.painter = std::move(painter)}))},
        });
    }

    void afterFrame(std::function<void()> fn) {
        toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
        if (!scheduler) return;
        std::weak_ptr<bool> alive = alive_;
        scheduler->addPostFrameCallback(std::function<void()>([alive, fn = std::move(fn)] {
            if (auto live = alive.lock(); live && *live) fn();
        }));
        scheduler->scheduleFrame();
    }

    void initShader() {
        // The program is made ready on a later turn of the loop, as an asset load completes.
        const std::string name = widget().args.shaderName;
        std::weak_ptr<bool> alive = alive_;
        loading_ = base::Timer::once(base::Duration{0}, [this, alive, name] {
            base::Result<ShaderProgramPtr> program = ShaderTransition::loadShader(name);
            if (!program) {
                base::logLine("[ShaderTransition] " + name + ".frag not found: " + program.error().message);
                return;
            }
            if (auto live = alive.lock(); live && *live) shader_ = program.value();
        });
    }

    toolkit::RenderRepaintBoundary* laidOutBoundary() const {
        toolkit::Element* element = boundaryKey_->currentElement();
        auto* box = element ? dynamic_cast<toolkit::RenderRepaintBoundary*>(element->findRenderObject()) : nullptr;
        if (!box || !box->attached() || !box->hasSize()) return nullptr;
        return box;
    }

    void captureIdleSnapshot() {
        toolkit::RenderRepaintBoundary* boundary = laidOutBoundary();
        if (!boundary) return;
        idleImage_ = boundary->toImage(1);
        idleSize_ = boundary->size();
    }

    void startTransition() {
        if (phase_ == ShaderPhase::animating && isMorph_ && afterSize_) return; // the content is offstage
        if (idleImage_.isNull()) {
            toolkit::RenderRepaintBoundary* boundary = laidOutBoundary();
            if (!boundary) return;
            // The boundary still holds the old content: its picture is the old look.
            beforeSize_ = boundary->size();
            beforeImage_ = boundary->toImage(1);
            if (beforeImage_.isNull()) return;
        } else {
            beforeImage_ = std::move(idleImage_);
            beforeSize_ = idleSize_;
            idleImage_ = {};
        }
        afterImage_ = {};
        afterSize_.reset();
        flow_.reset();
        if (isMorph_) {
            phase_ = ShaderPhase::waitingForAfter;
            afterFrame([this] { captureAfterAndAnimate(); });
            return;
        }
        phase_ = ShaderPhase::animating;
        controller_->forward(0.0);
    }

    void captureAfterAndAnimate() {
        toolkit::RenderRepaintBoundary* boundary = laidOutBoundary();
        if (!boundary || !mounted()) return;
        afterSize_ = boundary->size();
        afterImage_ = boundary->toImage(1);
        setState([this] { phase_ = ShaderPhase::computingFlow; });
        base::Result<FlowFieldResult> flow =
            FlowFieldComputer::compute(flowImageOf(beforeImage_), flowImageOf(afterImage_));
        if (flow) {
            flow_ = std::make_shared<const FlowFieldResult>(std::move(flow).value());
        } else {
            base::logLine("Flow field computation failed: " + flow.error().message);
            flow_ = std::make_shared<const FlowFieldResult>(
                FlowFieldComputer::createZeroFlow(beforeImage_.width(), beforeImage_.height()));
        }
        setState([this] { phase_ = ShaderPhase::animating; });
        controller_->forward(0.0);
    }

    void onCompleted() {
        clearImages();
        if (!mounted()) return;
        setState([this] { phase_ = ShaderPhase::idle; });
        afterFrame([this] {
            if (phase_ == ShaderPhase::idle) captureIdleSnapshot();
        });
    }

    void clearImages() {
        beforeImage_ = {};
        afterImage_ = {};
        afterSize_.reset();
        flow_.reset();
    }

    std::shared_ptr<toolkit::GlobalKey<>> boundaryKey_ = toolkit::makeGlobalKey<>("ShaderTransition boundary");
    std::shared_ptr<toolkit::AnimationController> controller_;
    base::ListenerId statusListener_ = 0;
    ShaderProgramPtr shader_;
    base::Timer loading_;
    toolkit::Image idleImage_;
    toolkit::Size idleSize_;
    toolkit::Image beforeImage_;
    toolkit::Size beforeSize_;
    toolkit::Image afterImage_;
    std::optional<toolkit::Size> afterSize_;
    std::shared_ptr<const FlowFieldResult> flow_;
    ShaderPhase phase_ = ShaderPhase::idle;
    bool isMorph_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

ShaderTransition::~ShaderTransition() = default;

std::unique_ptr<toolkit::State<>> ShaderTransition::createState() const {
    return std::make_unique<ShaderTransitionState>();
}

bool ShaderTransition::isShaderName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::vector<std::string> ShaderTransition::shaderAssetPaths(std::string_view name) {
    if (!isShaderName(name)) return {};
    const std::string file = std::string(name) + ".frag";
    return {"packages/talvoapps/shaders/" + file, "shaders/" + file};
}

base::Result<ShaderProgramPtr> ShaderTransition::loadShader(std::string_view name) {
    if (auto cached = shaderCache().find(name); cached != shaderCache().end()) return cached->second;
    std::optional<base::Error> last;
    for (const std::string& path : shaderAssetPaths(name)) {
        base::Result<ShaderProgramPtr> program = ShaderAssets::load(path);
        if (program) {
            shaderCache()[std::string(name)] = program.value();
            return program;
        }
        last = program.error();
    }
    if (last) return *last;
    return base::Error("a shader name takes only letters, digits, \"_\" and \"-\"");
}

} // namespace talvoapps
