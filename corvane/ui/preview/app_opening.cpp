/*
 * Plays an app's opening, then fades it out and reports its end. initState() chooses what ends the
 * showing: the animation's completion, a timer for a splash alone, or a timer of zero length when
 * there is neither. These paths and a tap all meet in finish(), which starts the fade controller
 * out_ once; the completion of that fade calls onEnded. Callbacks that can arrive late hold a weak
 * reference to alive_, which dispose() expires first.
 */
#include "corvane/ui/preview/app_opening.h"

#include "base/clock.h"
#include "base/log.h"
#include "corvane/ui/kit/app_picture.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/painting/lottie.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"

#include <cmath>
#include <filesystem>
#include <memory>

namespace corvane {

namespace {

using toolkit::WidgetPtr;

// Drives two controllers with itself as ticker provider: play_ for the animation's timeline and
// out_ for the fade. Each tick of either calls setState(), and build() reads the current values.
class AppOpeningState final : public toolkit::TickerProviderStateMixin<AppOpening> {
public:
    void initState() override {
        std::weak_ptr<bool> alive = alive_;
        out_ = std::make_shared<toolkit::AnimationController>(AppOpening::kFadeTime, this);
        outListener_ = out_->addListener([this] { setState(); });
        // done_ is set before onEnded is called, so a further completed status, even one raised
        // from inside that call, cannot report the end twice.
        outStatus_ = out_->addStatusListener([this, alive](toolkit::AnimationStatus status) {
            if (status != toolkit::AnimationStatus::completed || alive.expired() || done_) return;
            done_ = true;
            if (widget().args.onEnded) widget().args.onEnded();
        });
        // The animation decides the length when its file exists. A splash is then still drawn
        // beneath it, but its timer is not started.
        if (auto animation = animationFile()) {
            load(*animation);
            return;
        }
        // No animation: the splash alone for 1600 ms, or nothing to show and the fade at once.
        if (AppOpening::exists(widget().args.splash)) {
            timer_ = base::Timer::once(AppOpening::kSplashTime, [this, alive] {
                if (!alive.expired()) finish();
            });
        } else {
            // Even with nothing to show, the fade goes through a timer, so initState() returns
            // before finish() runs.
            timer_ = base::Timer::once(base::Duration::zero(), [this, alive] {
                if (!alive.expired()) finish();
            });
        }
    }

    void dispose() override {
        // Expiring the callbacks comes first, so nothing that fires during the teardown below can
        // start the fade or report an end.
        alive_.reset();
        timer_.cancel();
        // play_ stays null when there was no animation or it failed to load.
        if (play_) {
            play_->removeListener(playListener_);
            play_->removeStatusListener(playStatus_);
            play_->dispose();
        }
        out_->removeListener(outListener_);
        out_->removeStatusListener(outStatus_);
        out_->dispose();
    }

    WidgetPtr build(toolkit::BuildContext&) override {
        // Layers are listed from the bottom up: black, then the splash, then the animation. With
        // neither file the black alone fades.
        toolkit::WidgetList layers = {toolkit::ColoredBox::make({.color = toolkit::Color(0xFF000000)})};
        if (AppOpening::exists(widget().args.splash)) {
            layers.push_back(toolkit::LayoutBuilder::make(
                {.builder = [path = *widget().args.splash](toolkit::BuildContext&, const toolkit::BoxConstraints& c) {
                    return AppPicture::make({.key = toolkit::makeKey("opening-splash"),
                                             .path = path,
                                             .width = c.maxWidth,
                                             .height = c.maxHeight,
                                             .placeholder = toolkit::SizedBox::make({})});
                }}));
        }
        // The file is looked up again at each build, so the animation layer disappears if the file
        // does, even though the composition is already loaded.
        if (composition_ && animationFile()) layers.push_back(toolkit::Center::make({.child = frame()}));
        // A tap anywhere on the opening ends it early by the same path as the timers. Opacity runs
        // against the fade: at out_ 0.25 the layers are drawn at 0.75.
        return toolkit::GestureDetector::make(
            {.key = toolkit::makeKey("app-opening"),
             .onTap = [this] { finish(); },
             .behavior = toolkit::HitTestBehavior::opaque,
             .child = toolkit::Opacity::make(
                 {.opacity = 1.0 - out_->value(),
                  .child = toolkit::Stack::make({.fit = toolkit::StackFit::expand, .children = std::move(layers)})})});
    }

private:
    std::optional<std::string> animationFile() const {
        return AppOpening::exists(widget().args.animation) ? widget().args.animation : std::nullopt;
    }

    // Reads the whole composition before returning. On an error it leaves play_ unset and hands
    // over to failed(), so the opening still ends.
    void load(const std::string& path) {
        auto loaded = toolkit::LottieComposition::loadFile(path);
        if (!loaded.ok()) {
            failed(loaded.error().message);
            return;
        }
        // Stored before the controller is made, because the controller's length is read from it.
        composition_ = std::move(*loaded);
        // The timeline takes the animation's length and plays once, forward, from now.
        play_ = std::make_shared<toolkit::AnimationController>(composition_->duration(), this);
        playListener_ = play_->addListener([this] { setState(); });
        std::weak_ptr<bool> alive = alive_;
        playStatus_ = play_->addStatusListener([this, alive](toolkit::AnimationStatus status) {
            if (status == toolkit::AnimationStatus::completed && !alive.expired()) finish();
        });
        play_->forward(0.0);
    }

    /// Nothing is drawn for the animation, and the fade starts after the frame now being made.
    void failed(const std::string& reason) {
        base::log("AppOpening", "The opening animation cannot be played: " + reason);
        composition_.reset();
        std::weak_ptr<bool> alive = alive_;
        auto later = [this, alive] {
            if (!alive.expired()) finish();
        };
        // load() is called from initState(), so the fade is put off until the frame has been made.
        // scheduleFrame() asks for a frame in case nothing else does, since the callback waits for
        // one. Without a scheduler a timer of zero length takes its place.
        if (toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance()) {
            scheduler->addPostFrameCallback(std::function<void()>(later));
            scheduler->scheduleFrame();
        } else {
            timer_ = base::Timer::once(base::Duration::zero(), later);
        }
    }

    /// The animation's current frame at its own size.
    WidgetPtr frame() {
        const toolkit::Size own = composition_->size();
        return toolkit::LayoutBuilder::make(
            {.builder = [this, own](toolkit::BuildContext& context, const toolkit::BoxConstraints&) -> WidgetPtr {
                // The builder runs after frame() has returned, so it checks the composition again.
                if (!composition_) return toolkit::SizedBox::make({});
                const double ratio = toolkit::MediaQuery::of(context).devicePixelRatio;
                const std::size_t index = composition_->frameAt(play_ ? play_->value() : 0.0);
                // Renders at device pixels and shows at logical size: an animation 101 wide at
                // ratio 1.5 gives 151.5, rounded to 152 pixels, and the scale of 1.5 brings it
                // back to its own size.
                const int width = static_cast<int>(std::lround(own.width * ratio));
                const int height = static_cast<int>(std::lround(own.height * ratio));
                // Rendering is skipped while the animation frame and pixel size stay the same,
                // since several ticks can fall on one frame. An empty result is not kept as valid,
                // so the next build tries again.
                if (frame_.isNull() || frameIndex_ != index || frame_.width() != width || frame_.height() != height) {
                    frame_ = composition_->render(index, width, height);
                    frameIndex_ = index;
                }
                if (frame_.isNull()) return toolkit::SizedBox::make({});
                return toolkit::RawImage::make({.key = toolkit::makeKey("opening-animation"),
                                                .image = frame_,
                                                .width = own.width,
                                                .height = own.height,
                                                .scale = ratio});
            }});
    }

    /// Starts the fade, once, while the opening is shown.
    void finish() {
        // finishing_ keeps a second tap from restarting the fade at zero. The animation is not
        // stopped by a tap: it plays on under the fade, and its own completion then returns here
        // without effect.
        if (finishing_ || !mounted()) return;
        finishing_ = true;
        timer_.cancel();
        out_->forward(0.0);
    }

    std::shared_ptr<toolkit::AnimationController> play_;
    std::shared_ptr<toolkit::AnimationController> out_;
    base::ListenerId playListener_ = 0, playStatus_ = 0, outListener_ = 0, outStatus_ = 0;
    std::shared_ptr<toolkit::LottieComposition> composition_;
    // The last rendered image, valid for frameIndex_ and for its own width and height.
    toolkit::Image frame_;
    std::size_t frameIndex_ = 0;
    base::Timer timer_;
    // finishing_ marks the start of the fade and done_ its end, so between the two the opening is
    // still on screen.
    bool finishing_ = false;
    bool done_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

AppOpening::~AppOpening() = default;

std::unique_ptr<toolkit::State<>> AppOpening::createState() const { return std::make_unique<AppOpeningState>(); }

// No file name counts as no file. The error_code overload makes a failed lookup return false
// instead of throwing, which matters because build() calls this.
bool AppOpening::exists(const std::optional<std::string>& file) {
    if (!file) return false;
    std::error_code error;
    return std::filesystem::exists(*file, error);
}

} // namespace corvane
