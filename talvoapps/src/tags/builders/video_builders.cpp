// The video element.
//
// Sections: attributes; the element's core (queue, set-up, following the player, commands,
// readings and trackers, the poster picture); the view (box, poster, play overlay, control bar,
// scrub strip, clock, notes and placeholder); the builder.
//
// As with the audio element, the state keeps its working parts in a shared core, so that a set-up
// that outlives the element disposes of the player it made.

#include "talvoapps/src/tags/builders/video_builders.h"

#include "talvoapps/src/controls/device/platform_support.h"
#include "talvoapps/src/controls/device/ryx_app_lifecycle.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/media/audio_player.h"
#include "talvoapps/src/media/image_cache.h"
#include "talvoapps/src/media/media_trackers.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/tags/builders/audio_builders.h"
#include "talvoapps/src/tags/builders/builder_palette.h"
#include "talvoapps/src/tags/builders/element_run_hooks.h"
#include "talvoapps/src/tags/builders/media_element_support.h"
#include "talvoapps/src/tags/builders/ryx_tap.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/clock.h"
#include "base/log.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"
#include "toolkit/widgets/widget_of.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace talvoapps {

using namespace toolkit;

namespace {

using BuilderPalette::kBlack;
using BuilderPalette::kWhite;

constexpr std::string_view kCannotPlay = "This video can't be played.";

// ── Attributes ──────────────────────────────────────────────────────────────

struct VideoSettings {
    std::string src;
    bool autoplay = false;
    bool loop = false;
    bool muted = false;
    bool showControls = true;
    std::optional<std::string> poster;
    std::optional<double> height;
    double speed = 1;
    double volume = 1;
    BoxFit fit = BoxFit::contain;
};

std::string videoFitWord(const TagAttributes& attributes) {
    std::string word = attributes.get("fit");
    return word == "cover" || word == "fill" ? word : "contain";
}

VideoSettings parseVideoAttributes(const TagAttributes& attributes) {
    VideoSettings out;
    out.src = attributes.get("src");
    out.autoplay = MediaElements::exactlyTrue(attributes, "autoplay");
    out.loop = MediaElements::exactlyTrue(attributes, "loop");
    out.muted = MediaElements::exactlyTrue(attributes, "muted");
    out.showControls = MediaElements::absentOrTrue(attributes, "controls");
    out.poster = attributes.text("poster");
    if (out.poster && out.poster->empty()) out.poster.reset();
    if (const std::string* height = attributes.find("height")) {
        std::optional<double> value = StyleNumbers::length(*height);
        if (value && *value > 0) out.height = value;
    }
    if (const std::string* speed = attributes.find("speed")) out.speed = StyleNumbers::decimal(*speed).value_or(1);
    if (const std::string* volume = attributes.find("volume"))
        out.volume = std::clamp(StyleNumbers::decimal(*volume).value_or(1), 0.0, 1.0);
    const std::string fit = videoFitWord(attributes);
    out.fit = fit == "cover" ? BoxFit::cover : fit == "fill" ? BoxFit::fill : BoxFit::contain;
    return out;
}

// ── The core ────────────────────────────────────────────────────────────────

class VideoViewState;

enum class VideoReading { playing, position, duration, speed, event };

class VideoCore : public MediaElements::MediaElementCore, public std::enable_shared_from_this<VideoCore> {
public:
    VideoSettings settings;

    AudioPlayerPtr player;
    bool ready = false;
    bool started = false; // the poster was dismissed
    std::optional<std::string> error;
    std::optional<std::string> pendingSeek;
    toolkit::Image posterImage; // a network poster, once loaded
    bool posterRequested = false;

    bool wasPlaying = false;
    bool completeFired = false;
    bool scrubWasPlaying = false;
    std::vector<PlayerSubscription> subscriptions;
    // Whether the video lies in the view. A position report or a new picture for a video out of
    // view rebuilds nothing: the video notes it missed one, and rebuilds, from the player, in the
    // frame that brings it back into view. Its readings, trackers and events follow the player all
    // along.
    bool shown = true;
    bool missedNews = false;
    void setShown(bool inView);

    void fireEvent(const std::string& name, const base::ValueMap* data = nullptr);

    void enqueueInit();
    static base::Task<void> initVideo(std::shared_ptr<VideoCore> self);
    void listen(const AudioPlayerPtr& made);
    /// The readings, trackers and events from the player, then a rebuild (`whenShown`: only while
    /// in view, a position report).
    enum class Redraw { always, whenShown };
    void syncPlayingState(Redraw when = Redraw::always);
    /// A rebuild now, or, out of view, in the frame that brings the video back.
    void redrawWhenShown();

    void registerCommands();
    void registerState();
    void handleCommand(const std::string& verb, const std::optional<std::string>& argument);
    void startPlaying();
    void togglePlay();
    void loadPoster();
    void dispose();

private:
    static base::Task<void> fetchPoster(std::weak_ptr<VideoCore> weak, std::string url);
    void setReading(VideoReading which, base::Value value) {
        MediaElementCore::setReading(static_cast<std::size_t>(which), std::move(value));
    }

    std::shared_ptr<MediaElements::SerialQueue> queue_;
};

void VideoCore::enqueueInit() {
    std::weak_ptr<VideoCore> weak = weak_from_this();
    if (!queue_) {
        queue_ = std::make_shared<MediaElements::SerialQueue>("[Video] Enqueued operation failed: ", [weak] {
            std::shared_ptr<VideoCore> self = weak.lock();
            return !self || self->disposed;
        });
    }
    queue_->enqueue([weak] { return initVideo(weak.lock()); });
}

base::Task<void> VideoCore::initVideo(std::shared_ptr<VideoCore> self) {
    if (!self) co_return;
    if (AudioPlayerPtr old = std::exchange(self->player, nullptr)) {
        self->subscriptions.clear();
        if (!self->disposed) self->redraw([&] { self->ready = false; });
        MediaElements::disposeQuietly(old);
    }
    if (self->disposed) co_return;
    AudioPlayerPtr made;
    bool taken = false;
    std::optional<std::string> failure;
    try {
        made = AudioPlayers::makeVideo();
        co_await MediaElements::setSource(made, self->settings.src);
        if (self->disposed) {
            MediaElements::disposeQuietly(made);
            co_return;
        }
        const VideoSettings& settings = self->settings;
        made->setLoop(settings.loop);
        made->setSpeed(settings.speed);
        made->setVolume(settings.muted ? 0 : settings.volume);
        if (self->disposed || !self->mounted()) {
            MediaElements::disposeQuietly(made);
            co_return;
        }
        self->redraw([&] {
            self->player = made;
            self->ready = true;
            self->error.reset();
        });
        taken = true;
        self->listen(made);
        if (std::optional<std::string> seek = std::exchange(self->pendingSeek, std::nullopt))
            self->handleCommand("seek", seek);
        if (settings.autoplay) {
            co_await made->play();
            if (self->mounted() && !self->disposed) self->redraw([&] { self->started = true; });
        }
    } catch (...) {
        failure = base::exceptionMessage(std::current_exception());
    }
    if (!failure) co_return;
    if (!taken) MediaElements::disposeQuietly(made);
    if (!self->mounted() || self->disposed) co_return;
    base::logLine("[Video] failed to load " + self->settings.src + ": " + *failure);
    self->redraw([&] { self->error = std::string(kCannotPlay); });
}

void VideoCore::listen(const AudioPlayerPtr& made) {
    subscriptions.clear();
    std::weak_ptr<VideoCore> weak = weak_from_this();
    auto sync = [weak](Redraw when) {
        if (std::shared_ptr<VideoCore> self = weak.lock()) self->syncPlayingState(when);
    };
    subscriptions.push_back(made->onState([sync](const AudioPlayerState&) { sync(Redraw::always); }));
    subscriptions.push_back(made->onPosition([sync](double) { sync(Redraw::whenShown); }));
    subscriptions.push_back(made->onDuration([sync](std::optional<double>) { sync(Redraw::always); }));
    subscriptions.push_back(made->onFrame([weak] {
        if (std::shared_ptr<VideoCore> self = weak.lock(); self && self->started) self->redrawWhenShown();
    }));
}

void VideoCore::redrawWhenShown() {
    if (!shown) {
        missedNews = true;
        return;
    }
    redraw();
}

void VideoCore::setShown(bool inView) {
    shown = inView;
    if (!inView || !std::exchange(missedNews, false) || disposed) return;
    redraw();
}

void VideoCore::syncPlayingState(Redraw when) {
    if (disposed) return;
    std::shared_ptr<VideoCore> keep = shared_from_this();
    const bool playing = player && player->playing() && player->state().processing != AudioProcessing::completed;
    setReading(VideoReading::playing, base::Value(playing));
    double position = 0;
    double duration = 0;
    if (player) {
        position = player->position();
        duration = player->duration().value_or(0);
        setReading(VideoReading::position, base::Value(MediaElements::wholeSeconds(position)));
        setReading(VideoReading::duration, base::Value(MediaElements::wholeSeconds(duration)));
        if (chapters) {
            chapters->position(position);
            if (duration > 0) chapters->duration(duration);
        }
        setReading(VideoReading::speed, base::Value(player->speed()));
        if (cues) {
            cues->speed(player->speed());
            cues->playing(playing);
            cues->position(position);
        }
    }
    if (playing && !wasPlaying) {
        completeFired = false;
        wasPlaying = true;
        fireEvent("play");
    } else if (!playing && wasPlaying) {
        wasPlaying = false;
        if (duration > 0 && position >= duration - 0.001 && !completeFired) {
            completeFired = true;
            fireEvent("complete");
        } else {
            fireEvent("pause");
        }
    }
    if (when == Redraw::whenShown) redrawWhenShown();
    else redraw();
}

void VideoCore::startPlaying() {
    if (!player || !ready) return;
    base::spawn(MediaElements::playLogged(player, "[Video] "), "video play");
    redraw([&] { started = true; });
}

void VideoCore::togglePlay() {
    if (!player) return;
    if (player->playing() && player->state().processing != AudioProcessing::completed) {
        player->pause();
        redraw();
        return;
    }
    startPlaying();
}

void VideoCore::handleCommand(const std::string& verb, const std::optional<std::string>& argument) {
    if (disposed) return;
    if (verb == "chapter") {
        if (chapters) base::spawn(chapters->command(argument), "video chapter command");
        return;
    }
    if (verb == "cue") {
        if (cues) base::spawn(cues->command(argument), "video cue command");
        return;
    }
    if (!player || !ready) {
        if (verb == "seek" && argument) pendingSeek = *argument;
        return;
    }
    AudioPlayerPtr on = player;
    if (verb == "play") {
        startPlaying();
    } else if (verb == "pause") {
        on->pause();
    } else if (verb == "toggle") {
        togglePlay();
    } else if (verb == "stop") {
        // "stop" first: the pause it makes is reported after it.
        fireEvent("stop");
        on->pause();
        on->seek(0);
    } else if (verb == "mute") {
        on->setVolume(on->volume() != 0 ? 0 : settings.volume);
    } else if (verb == "seek") {
        if (!argument) return;
        if (std::optional<double> target = MediaElements::seekTarget(*argument, on->position())) on->seek(*target);
        fireEvent("seek");
    } else if (verb == "speed") {
        std::optional<double> value = argument ? StyleNumbers::decimal(*argument) : std::nullopt;
        if (!value) return;
        on->setSpeed(std::clamp(*value, 0.25, 4.0));
        fireEvent("speed");
    } else if (verb == "volume") {
        std::optional<double> value = argument ? StyleNumbers::decimal(*argument) : std::nullopt;
        if (value) on->setVolume(std::clamp(*value, 0.0, 1.0));
    } else {
        return;
    }
    redraw();
}

void VideoCore::registerCommands() {
    std::weak_ptr<VideoCore> weak = weak_from_this();
    commands.bind(
        attributes.get("id"),
        [weak](const std::string& verb, const std::optional<std::string>& argument) {
            if (std::shared_ptr<VideoCore> self = weak.lock()) self->handleCommand(verb, argument);
        },
        this);
}

void VideoCore::registerState() {
    const std::string id = attributes.get("id");
    if (id.empty()) return;
    registerReadings(id, {{"playing", base::Value(false)},
                          {"position", base::Value(std::int64_t{0})},
                          {"duration", base::Value(std::int64_t{0})},
                          {"speed", base::Value(1.0)},
                          {"event", base::Value("")}});
    std::weak_ptr<VideoCore> weak = weak_from_this();
    makeTrackers(id, settings.src,
                 {
                     .fire =
                         [weak](const std::string& event, const base::Value& data) {
                             std::shared_ptr<VideoCore> self = weak.lock();
                             if (!self) return;
                             self->fireEvent(event, data.isMap() && data.asMap() ? data.asMap().get() : nullptr);
                         },
                     .seek =
                         [weak](double seconds) {
                             std::shared_ptr<VideoCore> self = weak.lock();
                             if (self && self->player) self->player->seek(seconds);
                         },
                 });
}

void VideoCore::loadPoster() {
    if (!settings.poster || posterRequested) return;
    RyxMediaSource where = NetworkManager::resolveMediaSrc(*settings.poster);
    if (!where.isNetwork) return;
    posterRequested = true;
    base::spawn(fetchPoster(weak_from_this(), where.path), "video poster");
}

base::Task<void> VideoCore::fetchPoster(std::weak_ptr<VideoCore> weak, std::string url) {
    CachedImageProvider provider(url, ImageCacheSize::original);
    std::optional<toolkit::Image> image;
    try {
        image = co_await provider.load(toolkit::ImageProvider::defaultDecode());
    } catch (...) {
        // A poster that does not load shows nothing.
    }
    std::shared_ptr<VideoCore> self = weak.lock();
    if (!self || self->disposed || !image) co_return;
    self->redraw([&] { self->posterImage = std::move(*image); });
}

void VideoCore::dispose() {
    disposeCommon();
    subscriptions.clear();
    MediaElements::disposeQuietly(std::exchange(player, nullptr));
}

// ── The view ────────────────────────────────────────────────────────────────

struct VideoViewArgs {
    KeyPtr key;
    TagAttributes attributes;
};

class VideoView final : public StatefulWidgetOf<VideoView, VideoViewArgs, VideoViewState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~VideoView() override;
    std::string debugName() const override { return "VideoView"; }
};

VideoView::~VideoView() = default;

WidgetPtr videoUnsupported(const std::string& message) {
    const Color dim = kWhite.withOpacity(0.54);
    return Container::make({
        .color = kBlack,
        .width = kInfinity,
        .height = 220,
        .child = Center::make({.child = Column::make({
                                   .mainAxisSize = MainAxisSize::min,
                                   .children = {IconManager::getIcon("videocam_off", {.color = dim, .size = 48}),
                                                SizedBox::make({.height = 12}),
                                                Text::make({.key = makeKey("video-unsupported"),
                                                            .text = message,
                                                            .style = {.color = dim, .fontSize = 14},
                                                            .textAlign = TextAlign::center})},
                               })}),
    });
}

WidgetPtr videoPosterNote() {
    return Container::make({
        .padding = EdgeInsets::symmetric(6, 12),
        .decoration = BoxDecoration{.color = kBlack.withOpacity(0.6), .borderRadius = BorderRadius::circular(16)},
        .child = Text::make({.key = makeKey("video-poster-note"),
                             .text = std::string(kCannotPlay),
                             .style = {.color = kWhite, .fontSize = 13}}),
    });
}

WidgetPtr videoPlayBadge() {
    return Container::make({
        .key = makeKey("video-play-badge"),
        .decoration = BoxDecoration{.color = kBlack.withOpacity(0.6), .shape = BoxShape::circle},
        .width = 64,
        .height = 64,
        .child = Center::make({.child = IconManager::getIcon("play_arrow", {.color = kWhite, .size = 40})}),
    });
}

WidgetPtr videoRing(Color color, double size, double stroke) {
    return SizedBox::make({.width = size,
                           .height = size,
                           .child = CircularProgressIndicator::make({.color = color, .strokeWidth = stroke})});
}

class VideoViewState final : public State<VideoView> {
public:
    void initState() override {
        core_->view = MediaElements::MediaElementCore::View{
            .mounted = [this] { return mounted(); },
            .rebuild = [this](const std::function<void()>& change) { setState(change); },
            .context = [this]() -> BuildContext& { return context(); },
        };
        core_->attributes = widget().args.attributes;
        core_->settings = parseVideoAttributes(core_->attributes);
        std::weak_ptr<VideoCore> weak = core_;
        core_->lifecycleListener = RyxAppLifecycleNotices::listen([weak](RyxAppLifecycle state) {
            std::shared_ptr<VideoCore> self = weak.lock();
            if (!self || self->disposed || !self->player) return;
            if (state == RyxAppLifecycle::inactive || state == RyxAppLifecycle::paused) self->player->pause();
        });
        core_->registerCommands();
        core_->registerState();
        core_->loadPoster();
        core_->startTimer = base::Timer::once(MediaElements::kStartDelay, [weak] {
            std::shared_ptr<VideoCore> self = weak.lock();
            if (self && !self->disposed && self->mounted()) self->enqueueInit();
        });
    }

    void didUpdateWidget(const Widget& oldWidget) override {
        const TagAttributes before = static_cast<const VideoView&>(oldWidget).args.attributes;
        const TagAttributes& now = widget().args.attributes;
        if (before == now) return;
        VideoCore& core = *core_;
        core.attributes = now;
        const std::string oldId = before.get("id");
        if (oldId != now.get("id")) {
            core.releaseState(oldId);
            core.registerCommands();
            core.registerState();
        }
        if (before.text("cues") != now.text("cues") && core.cues) core.cues->attrChanged(now.text("cues"));
        if (before.get("src") != now.get("src")) {
            core.settings = parseVideoAttributes(now);
            if (core.chapters) core.chapters->srcChanged(core.settings.src);
            core.enqueueInit();
        }
    }

    void dispose() override { core_->dispose(); }

    WidgetPtr build(BuildContext& context) override {
        const double screenWidth = MediaQuery::of(context).size.width;
        // Around every shape of the video, so that whether it is in view carries across them.
        return ShownInView::make({
            .onChanged = [core = core_](bool shown) { core->setShown(shown); },
            .child = LayoutBuilder::make({.builder =
                                              [this, screenWidth](BuildContext&, const BoxConstraints& constraints) {
                                                  const double width = std::isfinite(constraints.maxWidth)
                                                                           ? constraints.maxWidth
                                                                           : screenWidth;
                                                  const double height = core_->settings.height.value_or(width * 9 / 16);
                                                  return SizedBox::make({
                                                      .key = makeKey("video-box"),
                                                      .width = width,
                                                      .height = height,
                                                      .child = ClipRect::make({.child = content(width)}),
                                                  });
                                              }}),
        });
    }

private:
    WidgetPtr content(double width);
    WidgetPtr poster(WidgetPtr overlay);
    WidgetPtr playing();
    WidgetPtr playOverlay();
    WidgetPtr controls(double width);

    std::shared_ptr<VideoCore> core_ = std::make_shared<VideoCore>();
};

void VideoCore::fireEvent(const std::string& name, const base::ValueMap* data) {
    // While mounted the event's own firing sets the reading.
    if (!mounted()) setReading(VideoReading::event, base::Value(name));
    std::shared_ptr<VideoCore> keep = shared_from_this();
    fire(name, data);
}

WidgetPtr VideoViewState::content(double width) {
    const VideoCore& core = *core_;
    const VideoSettings& settings = core.settings;
    if (core.error) return settings.poster ? poster(videoPosterNote()) : videoUnsupported(*core.error);
    if (core.ready && core.player) {
        if (settings.poster && !core.started) return poster(videoPlayBadge());
        WidgetList layers{Container::make({.color = kBlack}), playing(), playOverlay()};
        if (settings.showControls)
            layers.push_back(Positioned::make({.left = 0, .right = 0, .bottom = 0, .child = controls(width)}));
        return Stack::make({.fit = StackFit::expand, .children = std::move(layers)});
    }
    if (settings.poster) return poster(videoRing(kWhite.withOpacity(0.7), 32, 3));
    return Container::make(
        {.color = kBlack, .child = Center::make({.child = videoRing(kWhite.withOpacity(0.54), 36, 4)})});
}

WidgetPtr VideoViewState::poster(WidgetPtr overlay) {
    const VideoCore& core = *core_;
    const VideoSettings& settings = core.settings;
    WidgetList layers{Container::make({.color = kBlack})};
    RyxMediaSource where = NetworkManager::resolveMediaSrc(*settings.poster);
    if (where.isNetwork) {
        if (!core.posterImage.isNull())
            layers.push_back(RawImage::make({.image = core.posterImage, .fit = settings.fit}));
    } else if (where.isFile) {
        layers.push_back(ImageWidget::file(where.path, {.fit = settings.fit}));
    }
    layers.push_back(Center::make({.child = std::move(overlay)}));
    std::weak_ptr<VideoCore> weak = core_;
    return RyxTap::make({
        .onTap =
            [weak] {
                if (std::shared_ptr<VideoCore> self = weak.lock(); self && !self->disposed) self->startPlaying();
            },
        .child = Stack::make({.key = makeKey("video-poster"), .fit = StackFit::expand, .children = std::move(layers)}),
        .behavior = HitTestBehavior::opaque,
    });
}

WidgetPtr VideoViewState::playing() {
    const VideoCore& core = *core_;
    const toolkit::Image& frame = core.player->frame();
    if (frame.isNull()) return SizedBox::shrink();
    return FittedBox::make({
        .fit = core.settings.fit,
        .child = SizedBox::make({
            .width = static_cast<double>(frame.width()),
            .height = static_cast<double>(frame.height()),
            .child = RawImage::make({.key = makeKey("video-frame"), .image = frame}),
        }),
    });
}

WidgetPtr VideoViewState::playOverlay() {
    const VideoCore& core = *core_;
    const bool isPlaying = core.player->playing() && core.player->state().processing != AudioProcessing::completed;
    std::weak_ptr<VideoCore> weak = core_;
    return RyxTap::make({
        .onTap =
            [weak] {
                if (std::shared_ptr<VideoCore> self = weak.lock(); self && !self->disposed) self->togglePlay();
            },
        .child = AnimatedOpacity::make({
            .key = makeKey(isPlaying ? "video-overlay:playing" : "video-overlay:paused"),
            .opacity = isPlaying ? 0.0 : 1.0,
            .animation = {.duration = std::chrono::milliseconds(200)},
            .child = Container::make({
                .color = kBlack.withOpacity(0.26),
                .child = Center::make({.child = IconManager::getIcon("play_arrow", {.color = kWhite, .size = 56})}),
            }),
        }),
        .behavior = HitTestBehavior::opaque,
    });
}

WidgetPtr VideoViewState::controls(double width) {
    const VideoCore& core = *core_;
    const AudioPlayer& player = *core.player;
    const bool isPlaying = player.playing() && player.state().processing != AudioProcessing::completed;
    const double duration = player.duration().value_or(0);
    const double position = player.position();
    const double played = duration > 0 ? std::clamp(position / duration, 0.0, 1.0) : 0;
    const double buffered = duration > 0 ? std::clamp(player.bufferedPosition() / duration, 0.0, 1.0) : 0;
    auto bar = [](double share, Color color) {
        return FractionallySizedBox::make({.alignment = Alignment::centerLeft(),
                                           .widthFactor = share,
                                           .child = Container::make({.color = color, .height = 4})});
    };
    WidgetPtr progress = Padding::make({
        .padding = EdgeInsets::only(0, 5),
        .child = SizedBox::make(
            {.height = 4,
             .child = Stack::make({.fit = StackFit::expand,
                                   .children = {bar(1, kWhite.withOpacity(0.12)),
                                                bar(buffered, kWhite.withOpacity(0.24)), bar(played, kWhite)}})}),
    });
    std::weak_ptr<VideoCore> weak = core_;
    WidgetPtr playPause = RyxTap::make({
        .onTap =
            [weak] {
                if (std::shared_ptr<VideoCore> self = weak.lock(); self && !self->disposed) self->togglePlay();
            },
        .child = IconManager::getIcon(isPlaying ? "pause" : "play_arrow", {.color = kWhite, .size = 24}),
    });
    const bool muted = player.volume() == 0;
    WidgetPtr mute = RyxTap::make({
        .onTap =
            [weak] {
                std::shared_ptr<VideoCore> self = weak.lock();
                if (!self || self->disposed || !self->player) return;
                self->player->setVolume(self->player->volume() == 0 ? self->settings.volume : 0);
                self->redraw();
            },
        .child = IconManager::getIcon(muted ? "volume_off" : "volume_up", {.color = kWhite, .size = 24}),
    });
    const std::string clock = AudioBuilders::formatDuration(position) + " / " + AudioBuilders::formatDuration(duration);
    WidgetPtr bottom = Container::make({
        .padding = EdgeInsets::symmetric(4, 8),
        .color = kBlack.withOpacity(0.54),
        .child = Column::make({
            .mainAxisSize = MainAxisSize::min,
            .crossAxisAlignment = CrossAxisAlignment::stretch,
            .children = {std::move(progress), SizedBox::make({.height = 4}),
                         Row::make({.children = {std::move(playPause), SizedBox::make({.width = 8}),
                                                 Text::make({.key = makeKey("video-clock"),
                                                             .text = clock,
                                                             .style = {.color = kWhite, .fontSize = 12}}),
                                                 Spacer::make(), std::move(mute)}})},
        }),
    });
    // The strip over the band and the progress bar: a tap seeks there, a drag scrubs, pausing a
    // playing video while it lasts.
    const double stripWidth = std::max(1.0, width - 16);
    auto seekAt = [weak, stripWidth](double x) {
        std::shared_ptr<VideoCore> self = weak.lock();
        if (!self || self->disposed || !self->player) return;
        const double length = self->player->duration().value_or(0);
        if (length <= 0) return;
        self->player->seek(std::clamp(x / stripWidth, 0.0, 1.0) * length);
    };
    auto endScrub = [weak] {
        std::shared_ptr<VideoCore> self = weak.lock();
        if (!self || self->disposed || !self->player) return;
        if (std::exchange(self->scrubWasPlaying, false)) self->startPlaying();
    };
    WidgetPtr strip = GestureDetector::make({
        .onTapUp = [seekAt](const TapUpDetails& details) { seekAt(details.localPosition.dx); },
        .onHorizontalDragStart =
            [weak, seekAt](const DragStartDetails& details) {
                std::shared_ptr<VideoCore> self = weak.lock();
                if (!self || self->disposed || !self->player) return;
                self->scrubWasPlaying = self->player->playing();
                if (self->scrubWasPlaying) self->player->pause();
                seekAt(details.localPosition.dx);
            },
        .onHorizontalDragUpdate = [seekAt](const DragUpdateDetails& details) { seekAt(details.localPosition.dx); },
        .onHorizontalDragEnd = [endScrub](const DragEndDetails&) { endScrub(); },
        .onHorizontalDragCancel = endScrub,
        .behavior = HitTestBehavior::opaque,
        .child = SizedBox::make({.key = makeKey("video-scrub"), .width = kInfinity, .height = 33}),
    });
    return Stack::make({
        .children = {Column::make({.mainAxisSize = MainAxisSize::min,
                                   .crossAxisAlignment = CrossAxisAlignment::stretch,
                                   .children = {SizedBox::make({.height = 18}), std::move(bottom)}}),
                     Positioned::make({.left = 8, .top = 0, .right = 8, .height = 33, .child = std::move(strip)})},
    });
}

} // namespace

BuiltBuilder VideoBuilders::buildVideo(const TagDataPtr& record, int, int, const ChildRenderer&) {
    TagAttributes attributes = record->attributes;
    const std::string src = attributes.get("src");
    if (src.empty())
        return [](std::vector<WidgetPtr>) -> WidgetPtr { return videoUnsupported("No video source specified"); };
    if (!PlatformSupport::require(RyxFeature::video, "a placeholder is shown")) {
        std::string message = PlatformSupport::unavailable(RyxFeature::video);
        return [message](std::vector<WidgetPtr>) -> WidgetPtr { return videoUnsupported(message); };
    }
    const std::string key = "video_" + src + "|" + videoFitWord(attributes);
    return [attributes = std::move(attributes), key](std::vector<WidgetPtr>) -> WidgetPtr {
        return VideoView::make({.key = makeKey(key), .attributes = attributes});
    };
}

void VideoBuilders::install() { TagRegistry::rebindBuilder("VideoBuilders::buildVideo", &buildVideo); }

} // namespace talvoapps
