/*
 * Ties one composition to one controller: a load reads the file and starts the run, each
 * controller notification calls setState, and the rebuild picks the frame for the controller's
 * value and draws it at the box's size in device pixels. A null composition_ tells build() to show
 * the fallback. When the path changes, stop() has to run before load(), because the two listener
 * ids belong to the controller about to be replaced.
 */
#include "toolkit/animation/lottie_view.h"

#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/painting/lottie.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"

#include <cmath>

namespace toolkit {

namespace {

class LottieViewState final : public TickerProviderStateMixin<LottieView> {
public:
    void initState() override { load(); }
    void didUpdateWidget(const Widget& old) override {
        const auto& before = static_cast<const LottieView&>(old).args;
        if (before.path != widget().args.path) {
            stop();
            load();
        } else if (before.repeat != widget().args.repeat && controller_) {
            // Restarts rather than resumes: with repeat turned off, play() runs forward from 0.
            // The controller is null here after a failed load, hence the test above.
            play();
        }
    }
    void dispose() override {
        // Drops the only strong reference, so a failure report still queued finds its weak copy
        // expired and returns before it touches this state.
        alive_.reset();
        stop();
    }
    WidgetPtr build(BuildContext& context) override;

private:
    void load() {
        // The cached image is keyed by frame number and pixel size, not by path, so it has to go
        // before another document is drawn.
        frame_ = {};
        auto loaded = LottieComposition::loadFile(widget().args.path);
        if (!loaded.ok()) {
            // After a path change the former document would otherwise stay on screen.
            composition_.reset();
            tellFailure(loaded.error().message);
            return;
        }
        composition_ = std::move(loaded.value());
        controller_ = std::make_shared<AnimationController>(composition_->duration(), this);
        valueListener_ = controller_->addListener([this] { setState(); });
        statusListener_ = controller_->addStatusListener([this](AnimationStatus status) {
            // The widget is read when the status arrives, so an update that replaces onEnded or
            // repeat takes effect during the run.
            if (status == AnimationStatus::completed && !widget().args.repeat && widget().args.onEnded) {
                widget().args.onEnded();
            }
        });
        play();
    }
    void play() {
        if (widget().args.repeat) controller_->repeat();
        else controller_->forward(0.0);
    }
    void stop() {
        if (!controller_) return;
        controller_->removeListener(valueListener_);
        controller_->removeStatusListener(statusListener_);
        controller_->dispose();
        controller_.reset();
    }
    // Told after the frame, so the owner may rebuild from it.
    void tellFailure(std::string reason) {
        SchedulerBinding* scheduler = SchedulerBinding::instance();
        std::weak_ptr<bool> shown = alive_;
        auto tell = [this, shown, reason = std::move(reason)] {
            if (shown.expired() || !widget().args.onFailed) return;
            widget().args.onFailed(reason);
        };
        // Queuing asks for no frame, so the report waits for whichever comes next. Without a
        // binding the owner is told at once, from inside load().
        if (scheduler) scheduler->addPostFrameCallback(std::function<void()>(std::move(tell)));
        else tell();
    }
    /// The box the view takes within `constraints`: the given sides, the missing one from the
    /// document's aspect ratio.
    Size boxFor(const BoxConstraints& constraints) const {
        const auto& a = widget().args;
        const Size own = composition_->size();
        const double aspect = own.width / own.height;
        // NaN marks a side that was not given. With both sides given no branch below runs, and the
        // document's aspect ratio is not applied.
        double width = a.width.value_or(NAN), height = a.height.value_or(NAN);
        if (std::isnan(width) && std::isnan(height)) {
            // A 200 by 100 document has aspect 2. Within at most 300 by 100 it first gets 300 by
            // 150, which is too high, and so ends as 200 by 100.
            width = constraints.hasBoundedWidth() ? constraints.maxWidth : own.width;
            height = width / aspect;
            if (constraints.hasBoundedHeight() && height > constraints.maxHeight) {
                height = constraints.maxHeight;
                width = height * aspect;
            }
        } else if (std::isnan(height)) {
            height = width / aspect;
        } else if (std::isnan(width)) {
            width = height * aspect;
        }
        return constraints.constrain({width, height});
    }
    const Image& frameImage(Size box, double ratio) {
        const std::size_t frame = composition_->frameAt(controller_ ? controller_->value() : 0.0);
        const int width = int(std::lround(box.width * ratio)), height = int(std::lround(box.height * ratio));
        // Rebuilds that land on the same document frame at the same pixel size reuse the image. A
        // width of 100.4 at ratio 1.5 is 150.6, rendered as 151 pixels.
        if (frame_.image.isNull() || frame_.frame != frame || frame_.width != width || frame_.height != height) {
            frame_ = {composition_->render(frame, width, height), frame, width, height};
        }
        return frame_.image;
    }

    struct Frame {
        Image image;
        std::size_t frame = 0;
        int width = 0;
        int height = 0;
    };
    std::shared_ptr<LottieComposition> composition_;
    std::shared_ptr<AnimationController> controller_;
    base::ListenerId valueListener_ = 0;
    base::ListenerId statusListener_ = 0;
    Frame frame_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

WidgetPtr LottieViewState::build(BuildContext& context) {
    if (!composition_) {
        if (widget().args.fallback) return widget().args.fallback;
        return SizedBox::make({.width = widget().args.width, .height = widget().args.height});
    }
    const MediaQueryData* media = MediaQuery::maybeOf(context);
    const double ratio = media ? media->devicePixelRatio : 1.0;
    return LayoutBuilder::make({.builder = [this, ratio](BuildContext&, const BoxConstraints& constraints) {
        const Size box = boxFor(constraints);
        return RawImage::make(
            {.image = frameImage(box, ratio), .width = box.width, .height = box.height, .scale = ratio});
    }});
}

} // namespace

LottieView::~LottieView() = default;

std::unique_ptr<State<>> LottieView::createState() const { return std::make_unique<LottieViewState>(); }

} // namespace toolkit
