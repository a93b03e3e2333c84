// The lottie element's view and state: loading the document (network, file or asset), the frame
// at the controller's progress, starting once seen, completion with loops and events, commands,
// and reduced motion.

#include "talvoapps/src/charts/pictures/lottie_builders.h"

#include "talvoapps/src/charts/pictures/picture_providers.h"

#include "talvoapps/src/controls/device/reduced_motion.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/language/form_naming.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/tags/builders/element_commands.h"
#include "talvoapps/src/tags/builders/ryx_tap.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/http.h"
#include "base/task.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/painting/lottie.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/scrolling/scrollable.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/widget_of.h"

#include <cmath>
#include <filesystem>

namespace talvoapps {

using namespace toolkit;

namespace {

// Carries one element's parsed attributes from `buildLottie` to the widget and its state, so
// neither parses text again. The defaults match what `buildLottie` yields when an attribute is
// absent; `attributes` is kept whole because `offscreen` and the fired events still need it.
struct LottieArgs {
    std::string src;
    double width = 200;
    double height = 200;
    BoxFit fit = BoxFit::contain;
    bool repeat = false;
    bool autoplay = true;
    std::string id;
    TagAttributes attributes;
    bool tapToPlay = false;
};

// Declared ahead because the widget names its state as a template argument, while the state's base
// class names the widget.
class LottieState;

class ManualLottie final : public StatefulWidgetOf<ManualLottie, LottieArgs, LottieState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~ManualLottie() override;
    std::string debugName() const override { return "ManualLottie"; }
};

ManualLottie::~ManualLottie() = default;

/// The document's text from where the source points, or a sentence why it could not be read.
base::Task<base::Result<std::string>> readLottieDocument(std::string source) {
    // The source is resolved before anything is opened; a refused one ends here as an error and
    // touches neither network nor disk.
    std::optional<PictureSource> where = PictureSource::resolve(source);
    if (!where) co_return base::Error("the source is not allowed here");
    const std::string& path = where->path;
    if (where->network) {
        base::HttpResponse response = co_await base::httpGet(path, NetworkManager::buildRequestHeaders(path, true));
        if (!response.isSuccess()) co_return base::Error("HTTP " + std::to_string(response.status));
        co_return std::move(response.body);
    }
    if (path.starts_with("/")) {
        // The error-code overload does not throw. If the size cannot be read, the read is still
        // attempted, and `load` checks the length of the text it gets.
        std::error_code error;
        std::uintmax_t size = std::filesystem::file_size(path, error);
        if (!error && size > LottieBuilders::kMaxDocumentBytes) co_return base::Error("the file is larger than 16 MiB");
        co_return base::readFile(path);
    }
    const NetworkManager::Services& services = NetworkManager::services().get();
    if (!services.readAsset) co_return base::Error("no asset " + path + " in this app");
    co_return services.readAsset(path);
}

class LottieState final : public TickerProviderStateMixin<ManualLottie> {
public:
    void initState() override {
        // The duration is zero until `loaded` sets it from the composition, since the length is
        // unknown before the document is parsed.
        controller_ = std::make_shared<AnimationController>(Duration{0}, this);
        // Each change of progress only asks for a rebuild; `build` works out the frame from the
        // controller's value.
        controller_->addListener([this] {
            if (mounted()) setState([] {});
        });
        controller_->addStatusListener([this](AnimationStatus status) {
            if (status == AnimationStatus::completed) completed();
        });
        const std::string& id = widget().args.id;
        if (!id.empty())
            commands_.bind(
                id,
                [this](const std::string& verb, const std::optional<std::string>&) {
                    // Only "play" goes through a method here, because it must also end the wait
                    // for visibility and respect reduced motion. Other verbs than these three are
                    // ignored.
                    if (verb == "play") play();
                    else if (verb == "reset") controller_->reset();
                    else if (verb == "stop") controller_->stop();
                },
                this);
        // Started after the first frame: a local document reads at once, and its rebuild must not
        // land inside this state's first build.
        afterFrame([this] { base::spawn(load(widget().args.src, alive_, this), "lottie"); });
    }

    // Follows the element into another scrollable. The old position must lose its listener before
    // `watched_` is replaced, because `unwatch` removes it through that pointer. A new listener is
    // added only while a start is still pending.
    void didChangeDependencies() override {
        TickerProviderStateMixin::didChangeDependencies();
        ScrollableState* scrollable = ScrollableState::maybeOf(context());
        ScrollPositionPtr position = scrollable ? scrollable->position() : nullptr;
        if (position == watched_) return;
        unwatch();
        watched_ = position;
        if (waiting_) watch();
    }

    void dispose() override {
        *alive_ = false;
        // By now the alive flag is false, so a pending load or post-frame action does nothing. The
        // controller is released before the base's dispose because it was created with this state
        // as its ticker provider.
        unwatch();
        if (!widget().args.id.empty()) commands_.release(this);
        controller_.reset();
        TickerProviderStateMixin::dispose();
    }

    WidgetPtr build(BuildContext& context) override {
        const LottieArgs& args = widget().args;
        WidgetPtr picture;
        if (composition_) {
            const MediaQueryData* media = MediaQuery::maybeOf(context);
            double ratio = media && media->devicePixelRatio > 0 ? media->devicePixelRatio : 1;
            std::size_t frame = composition_->frameAt(controller_->value());
            // The frame is rendered in device pixels at its fitted size. A 400 x 200 composition
            // contained in a 200 x 200 box fits as 200 x 100, so at a pixel ratio of 2 it renders
            // at 400 x 200.
            Size fitted = applyBoxFit(args.fit, composition_->size(), {args.width, args.height}).destination;
            int w = int(std::lround(fitted.width * ratio)), h = int(std::lround(fitted.height * ratio));
            // Rendering is skipped when frame and pixel size are unchanged, so rebuilds for other
            // reasons reuse the image. A null image is tried again on each build.
            if (frame != frame_ || w != frameWidth_ || h != frameHeight_ || image_.isNull()) {
                image_ = composition_->render(frame, w, h);
                frame_ = frame;
                frameWidth_ = w;
                frameHeight_ = h;
            }
            if (!image_.isNull())
                picture = RawImage::make(
                    {.image = image_, .width = args.width, .height = args.height, .scale = ratio, .fit = args.fit});
        }
        // The box takes its full size even without a picture, so the layout does not shift when
        // the document arrives or fails to load.
        WidgetPtr box = SizedBox::make({.width = args.width, .height = args.height, .child = picture});
        if (!args.tapToPlay) return box;
        return RyxTap::make({.onTap = [this] { play(); }, .child = box});
    }

private:
    // Static, with its own copy of the source and a share of the alive flag, because the state may
    // be disposed while the read is suspended. `self` must not be touched before the flag is
    // checked after the last suspension.
    static base::Task<void> load(std::string source, std::shared_ptr<bool> alive, LottieState* self) {
        base::Result<std::shared_ptr<LottieComposition>> composition = base::Error("could not be read");
        try {
            base::Result<std::string> text = co_await readLottieDocument(source);
            // This length check also covers network and asset documents, which
            // `readLottieDocument` returns without a limit of its own.
            if (!text) composition = base::Error(text.error().message);
            else if (text->size() > LottieBuilders::kMaxDocumentBytes)
                composition = base::Error("the document is larger than 16 MiB");
            else composition = LottieComposition::parse(std::move(*text));
        } catch (const std::exception& error) {
            composition = base::Error(error.what());
        }
        if (!*alive) co_return;
        if (!composition) {
            self->failed(composition.error().message);
            co_return;
        }
        self->loaded(std::move(*composition));
    }

    // Reports at most once per state. The text is built in full beforehand, so the delayed action
    // does not need the widget.
    void failed(const std::string& message) {
        if (failureReported_) return;
        failureReported_ = true;
        std::string text = "<lottie src=\"" + widget().args.src + "\"> could not be loaded: " + message;
        afterFrame([text] { RyxWarnings::warn("lottie", text); });
    }

    // The duration is set before anything drives the controller. Then reduced motion wins over
    // autoplay, and with neither the first frame stands until a tap or command plays it.
    void loaded(std::shared_ptr<LottieComposition> composition) {
        composition_ = std::move(composition);
        controller_->duration = composition_->duration();
        if (ReducedMotion::now()) {
            showLastFrame();
        } else if (widget().args.autoplay) {
            waiting_ = true;
            watch();
            // Visibility can only be measured once the box has been laid out, hence the check
            // after the frame; later checks come from scrolling.
            afterFrame([this] { maybeStart(); });
        }
        // Needed even when nothing plays: the controller's value has not changed, so no listener
        // would bring the first frame on screen.
        if (mounted()) setState([] {});
    }

    /// Under reduced motion the last frame stands: reaching it counts as one completion.
    void showLastFrame() {
        // Already at the end, so another play neither moves the picture nor fires a second event.
        if (controller_->value() >= 1) return;
        controller_->setValue(1);
        completed();
    }

    // Runs the action after the current or next frame, or at once when there is no scheduler. The
    // weak flag drops it if the state has been disposed meanwhile.
    void afterFrame(std::function<void()> action) {
        std::weak_ptr<bool> alive = alive_;
        auto run = [alive, action = std::move(action)] {
            auto flag = alive.lock();
            if (flag && *flag) action();
        };
        SchedulerBinding* scheduler = SchedulerBinding::instance();
        if (!scheduler) {
            run();
            return;
        }
        scheduler->addPostFrameCallback(run);
        // A post-frame callback does not request a frame itself, so on an idle screen it would
        // otherwise wait indefinitely.
        scheduler->scheduleFrame();
    }

    // The fraction of the box's area inside the screen, from 0 to 1, and 0 when it has no usable
    // layout. A 200 x 200 box with its top at 700 on an 800-high screen, fully visible sideways,
    // shows 100 of 200 rows: 0.5.
    double shown() {
        auto* box = dynamic_cast<RenderBox*>(context().findRenderObject());
        if (!box || !box->attached() || !box->hasSize()) return 0;
        const MediaQueryData* media = MediaQuery::maybeOf(context());
        if (!media) return 0;
        Size size = box->size();
        if (size.width <= 0 || size.height <= 0) return 0;
        Offset origin = box->localToGlobal({0, 0});
        Rect rect = Rect::fromLTWH(origin.dx, origin.dy, size.width, size.height);
        Rect screen = Rect::fromLTWH(0, 0, media->size.width, media->size.height);
        double width = std::min(rect.right, screen.right) - std::max(rect.left, screen.left);
        double height = std::min(rect.bottom, screen.bottom) - std::max(rect.top, screen.top);
        if (width <= 0 || height <= 0) return 0;
        return std::clamp(width * height / (size.width * size.height), 0.0, 1.0);
    }

    // Starts a pending autoplay once a third of the area shows: 0.5 starts it, 0.3 keeps waiting.
    // `offscreen="play"`, in any case and with surrounding spaces, skips the test. Clearing
    // `waiting_` makes later calls return at once.
    void maybeStart() {
        if (!waiting_ || !mounted()) return;
        bool offscreen = base::toLowerAscii(base::trimAscii(widget().args.attributes.get("offscreen"))) == "play";
        if (!offscreen && shown() < 1.0 / 3) return;
        waiting_ = false;
        unwatch();
        controller_->forward();
    }

    // Ignored until the document has loaded. An explicit play replaces the pending autoplay, so
    // scrolling cannot start it again, and it restarts from the beginning even in mid-run.
    void play() {
        if (!composition_) return;
        waiting_ = false;
        unwatch();
        if (ReducedMotion::now()) {
            showLastFrame();
            return;
        }
        controller_->forward(0.0);
    }

    // Reached from the controller's status and from `showLastFrame`. A repeating animation fires
    // "loop" after each pass and never "complete"; a single run fires "complete".
    void completed() {
        if (widget().args.repeat) {
            if (mounted()) TagEvents::fire(context(), "loop", widget().args.attributes);
            // A repeating animation under reduced motion stays on its last frame after one loop.
            if (ReducedMotion::now()) return;
            controller_->forward(0.0);
            return;
        }
        if (mounted()) TagEvents::fire(context(), "complete", widget().args.attributes);
    }

    // Does nothing without a scrollable or when already listening, so at most one listener is
    // registered at a time.
    void watch() {
        if (!watched_ || scrollListener_) return;
        std::weak_ptr<bool> alive = alive_;
        scrollListener_ = watched_->addListener([this, alive] {
            auto flag = alive.lock();
            if (flag && *flag) maybeStart();
        });
    }

    // May be called repeatedly. `watched_` is kept, so a later `watch` can register on the same
    // position.
    void unwatch() {
        if (watched_ && scrollListener_) watched_->removeListener(scrollListener_);
        scrollListener_ = 0;
    }

    std::shared_ptr<AnimationController> controller_;
    std::shared_ptr<LottieComposition> composition_;
    Image image_;
    // With the two sizes below, the key under which `image_` was rendered; all three must change
    // together with it.
    std::size_t frame_ = 0;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    // True from loading with autoplay until the first start, whether by visibility or by `play`.
    bool waiting_ = false;
    bool failureReported_ = false;
    ScrollPositionPtr watched_;
    // Zero means no listener is registered.
    base::ListenerId scrollListener_ = 0;
    ElementCommandSlot commands_;
    // Set false in `dispose`. It is shared on its own because callbacks and the load can outlast
    // the state.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

// Matching is exact, so "Cover" gives contain. The fallback differs from
// `ImageBuilders::parseFit`, which falls back to cover.
BoxFit LottieBuilders::parseFit(const std::string* text) {
    if (!text) return BoxFit::contain;
    if (*text == "cover") return BoxFit::cover;
    if (*text == "fill") return BoxFit::fill;
    if (*text == "fitWidth") return BoxFit::fitWidth;
    if (*text == "fitHeight") return BoxFit::fitHeight;
    if (*text == "none") return BoxFit::none;
    return BoxFit::contain;
}

BuiltBuilder LottieBuilders::buildLottie(const TagDataPtr& record, int, int, const ChildRenderer&) {
    LottieArgs args;
    if (record) args.attributes = record->attributes;
    const TagAttributes& attributes = args.attributes;
    args.src = attributes.get("src");
    // A missing number gives 200 and a negative one gives 0, so "-50" yields an empty width.
    args.width = std::max(0.0, formNumberAttribute(attributes, "width").value_or(200));
    args.height = std::max(0.0, formNumberAttribute(attributes, "height").value_or(200));
    args.fit = parseFit(attributes.find("fit"));
    args.repeat = attributes.get("repeat") == "true";
    args.autoplay = attributes.get("autoplay") != "false";
    args.id = attributes.get("id");
    // Tapping plays when autoplay is off or the element has an id; a plain autoplaying animation
    // gets no tap handler. It reads both fields, so it must follow them.
    args.tapToPlay = !args.autoplay || !args.id.empty();
    // `attributes` refers into `args`, so it must not be used once `args` has moved into the
    // builder.
    return [args = std::move(args)](std::vector<WidgetPtr>) -> WidgetPtr {
        // Without a source the builder warns and still reserves the requested space, and no state
        // or load is created.
        if (args.src.empty()) {
            std::string id = args.id.empty() ? std::string() : " id=\"" + args.id + "\"";
            RyxWarnings::warn("lottie", "<lottie" + id + "> has no src=, so it shows nothing.");
            return SizedBox::make({.width = args.width, .height = args.height});
        }
        return std::make_shared<const ManualLottie>(args);
    };
}

void LottieBuilders::install() { TagRegistry::rebindBuilder("LottieBuilders::buildLottie", &buildLottie); }

} // namespace talvoapps
