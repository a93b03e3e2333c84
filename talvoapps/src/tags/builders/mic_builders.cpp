// The microphone element.
//
// Sections: attributes; the element's core (commands, readings, recording, timers, levels,
// playback, effects, disposal); the waveform; the view (panel, buttons, playback bar,
// placeholder); the builder.
//
// The element's state keeps its working parts in a shared core, so that a start, stop or effect
// that outlives the element finds the core marked disposed. Every operation checks the disposed
// mark after each wait. A start in progress counts as a recording for the guards, so two "record"
// commands in a row start one take.

#include "talvoapps/src/tags/builders/mic_builders.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/device/media_store.h"
#include "talvoapps/src/controls/device/platform_support.h"
#include "talvoapps/src/controls/device/ryx_app_lifecycle.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/media/audio_effects.h"
#include "talvoapps/src/media/audio_player.h"
#include "talvoapps/src/media/audio_recorder.h"
#include "talvoapps/src/media/foreground_service.h"
#include "talvoapps/src/media/media_platform.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/tags/builders/builder_palette.h"
#include "talvoapps/src/tags/builders/media_element_support.h"
#include "talvoapps/src/tags/builders/native_placeholder.h"
#include "talvoapps/src/tags/builders/ryx_tap.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/clock.h"
#include "base/error.h"
#include "base/log.h"
#include "base/task.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/controls/slider.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/widget_of.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

namespace talvoapps {

using namespace toolkit;

namespace {

using BuilderPalette::kWhite;

constexpr Color kPanelColor{0xFF1E1E1E};
constexpr Color kDefaultAccent{0xFFF44336};
constexpr std::size_t kMaxLevels = 80;
constexpr auto kLevelInterval = std::chrono::milliseconds(100);

// ── Attributes ──────────────────────────────────────────────────────────────

struct MicSettings {
    std::string id;
    bool showControls = true;
    bool showWaveform = true;
    bool showTimer = true;
    bool showPlayback = true;
    bool showSpeed = false;
    bool showVolume = false;
    Color accent = kDefaultAccent;
    std::string format = "wav";
    std::optional<std::int64_t> maxDuration;

    AudioEncoder encoder() const {
        if (format == "wav") return AudioEncoder::wav;
        if (format == "opus") return AudioEncoder::opus;
        if (format == "flac") return AudioEncoder::flac;
        return AudioEncoder::aacLc;
    }
};

bool notFalse(const TagAttributes& attributes, std::string_view name) {
    const std::string* text = attributes.find(name);
    return !text || *text != "false";
}

MicSettings parseMicAttributes(const TagAttributes& attributes) {
    MicSettings out;
    out.id = attributes.get("id");
    out.showControls = notFalse(attributes, "controls");
    out.showWaveform = notFalse(attributes, "waveform");
    out.showTimer = notFalse(attributes, "timer");
    out.showPlayback = notFalse(attributes, "playback");
    out.showSpeed = MediaElements::exactlyTrue(attributes, "speed");
    out.showVolume = MediaElements::exactlyTrue(attributes, "volume");
    if (const std::string* color = attributes.find("color"))
        out.accent = ColorManager::getColorOrNull(*color).value_or(kDefaultAccent);
    if (const std::string* format = attributes.find("format")) out.format = *format;
    if (const std::string* limit = attributes.find("max-duration")) out.maxDuration = StyleNumbers::integer(*limit);
    return out;
}

// ── The core ────────────────────────────────────────────────────────────────

enum class MicReading { recording, paused, path, duration, playing };

class MicCore : public MediaElements::MediaElementCore, public std::enable_shared_from_this<MicCore> {
public:
    MicSettings settings;

    AudioRecorderPtr recorder;
    AudioPlayerPtr player;
    bool starting = false; // a start waits for the recorder
    bool isRecording = false;
    bool isPaused = false;
    std::optional<std::string> recordingPath;
    std::int64_t elapsedSeconds = 0;
    base::Timer tickTimer;
    base::Timer maxTimer;
    std::optional<std::string> processedPath;
    bool isProcessing = false;
    std::string activeEffect;
    bool isPlaying = false;
    double position = 0;         // seconds
    double playbackDuration = 0; // seconds
    double playbackSpeed = 1;
    double playbackVolume = 1;
    PlayerSubscription stateSubscription;
    PlayerSubscription positionSubscription;
    PlayerSubscription durationSubscription;
    std::vector<double> levels;
    LevelSubscription levelSubscription;

    void registerCommands();
    void registerState();
    void updateState();
    void setReading(MicReading which, base::Value value) {
        MediaElementCore::setReading(static_cast<std::size_t>(which), std::move(value));
    }
    void handleCommand(const std::string& verb, const std::optional<std::string>& argument);
    void setSpeed(double rate);
    void setVolume(double volume);
    void pausePlayback();
    void stopPlayback();
    void seekPlayback(double seconds);
    void onLevel(double dbfs);
    void dispose();

    static base::Task<void> startRecording(std::shared_ptr<MicCore> self);
    static base::Task<void> stopRecording(std::shared_ptr<MicCore> self, bool discard);
    static base::Task<void> pauseRecording(std::shared_ptr<MicCore> self);
    static base::Task<void> resumeRecording(std::shared_ptr<MicCore> self);
    static base::Task<void> playRecording(std::shared_ptr<MicCore> self);
    static base::Task<void> playProcessedOrOriginal(std::shared_ptr<MicCore> self);
    static base::Task<void> applyEffect(std::shared_ptr<MicCore> self, std::string text);
    /// Loads the file into the player (stopped first unless `listen`), applies speed and volume,
    /// plays from the start and marks playing; with `listen` the player's streams are followed anew.
    static base::Task<void> playFile(std::shared_ptr<MicCore> self, std::string file, bool listen);

    /// Runs an operation of the element; its result is not waited for.
    void run(base::Task<void> operation, const char* name) { base::spawn(std::move(operation), name); }

private:
    void listenToPlayer(const AudioPlayerPtr& on);
    void onPlayerState(const AudioPlayerState& state);
    void cancelRecordingWork();
    void makePlayer();
};

void MicCore::registerCommands() {
    std::weak_ptr<MicCore> weak = weak_from_this();
    commands.bind(
        settings.id,
        [weak](const std::string& verb, const std::optional<std::string>& argument) {
            if (std::shared_ptr<MicCore> self = weak.lock()) self->handleCommand(verb, argument);
        },
        this);
}

void MicCore::registerState() {
    if (settings.id.empty()) return;
    registerReadings(settings.id, {{"recording", base::Value(false)},
                                   {"paused", base::Value(false)},
                                   {"path", base::Value("")},
                                   {"duration", base::Value(std::int64_t{0})},
                                   {"playing", base::Value(false)}});
}

void MicCore::updateState() {
    setReading(MicReading::recording, base::Value(isRecording));
    setReading(MicReading::paused, base::Value(isPaused));
    setReading(MicReading::path, base::Value(recordingPath.value_or("")));
    setReading(MicReading::duration, base::Value(elapsedSeconds));
    setReading(MicReading::playing, base::Value(isPlaying));
}

void MicCore::handleCommand(const std::string& verb, const std::optional<std::string>& argument) {
    if (disposed) return;
    std::shared_ptr<MicCore> self = shared_from_this();
    if (verb == "record" || verb == "start") {
        run(startRecording(self), "mic start");
    } else if (verb == "stop") {
        if (isRecording) run(stopRecording(self, false), "mic stop");
        else stopPlayback();
    } else if (verb == "pause") {
        if (isRecording) run(pauseRecording(self), "mic pause");
        else pausePlayback();
    } else if (verb == "resume") {
        if (isRecording && isPaused) run(resumeRecording(self), "mic resume");
        else run(playRecording(self), "mic play");
    } else if (verb == "toggle") {
        if (isRecording) run(stopRecording(self, false), "mic stop");
        else run(startRecording(self), "mic start");
    } else if (verb == "play" || verb == "playback") {
        run(playRecording(self), "mic play");
    } else if (verb == "speed" || verb == "volume") {
        std::optional<double> value = argument ? StyleNumbers::decimal(*argument) : std::nullopt;
        if (!value || !std::isfinite(*value)) return;
        if (verb == "speed") setSpeed(*value);
        else setVolume(*value);
    } else if (verb == "effect") {
        if (argument && !argument->empty()) run(applyEffect(self, *argument), "mic effect");
    }
}

base::Task<void> MicCore::startRecording(std::shared_ptr<MicCore> self) {
    if (self->disposed || self->isRecording || self->starting || !self->recorder) co_return;
    self->starting = true;
    AudioRecorderPtr recorder = self->recorder;
    std::optional<std::string> failure;
    try {
        const bool allowed = co_await recorder->hasPermission();
        if (!allowed) {
            base::logLine("[Mic] Permission denied");
        } else if (!self->disposed) {
            RecordConfig config{.encoder = self->settings.encoder()};
            std::optional<std::string> path = Takes::newPath(config.encoder, base::Clock::current().nowMs());
            if (!path) throw base::Exception("no private folder for takes could be made");
            co_await recorder->start(config, *path);
            if (self->disposed) {
                // The element went while the recorder started: the take is nobody's.
                std::optional<std::string> stopped;
                try {
                    stopped = co_await recorder->stop();
                } catch (...) {}
                std::error_code ignored;
                std::filesystem::remove(*path, ignored);
            } else {
                MediaStore::noteProduced(*path);
                self->fire("record");
                ForegroundService::start("mic");
                self->redraw([&] {
                    self->isRecording = true;
                    self->isPaused = false;
                    self->elapsedSeconds = 0;
                    self->levels.clear();
                });
                self->updateState();
                std::weak_ptr<MicCore> weak = self;
                self->tickTimer = base::Timer::periodic(std::chrono::seconds(1), [weak] {
                    std::shared_ptr<MicCore> core = weak.lock();
                    if (!core || core->disposed || !core->isRecording || core->isPaused) return;
                    core->redraw([&] { ++core->elapsedSeconds; });
                    core->setReading(MicReading::duration, base::Value(core->elapsedSeconds));
                });
                self->maxTimer.cancel();
                if (self->settings.maxDuration && *self->settings.maxDuration >= 0)
                    self->maxTimer = base::Timer::once(std::chrono::seconds(*self->settings.maxDuration), [weak] {
                        std::shared_ptr<MicCore> core = weak.lock();
                        if (core && core->isRecording) core->run(stopRecording(core, false), "mic limit");
                    });
                self->levelSubscription = recorder->onLevel([weak](double dbfs) {
                    if (std::shared_ptr<MicCore> core = weak.lock()) core->onLevel(dbfs);
                });
            }
        }
    } catch (...) {
        failure = base::exceptionMessage(std::current_exception());
    }
    self->starting = false;
    if (failure) base::logLine("[Mic] Start recording error: " + *failure);
    // The element went while this start waited: the recorder is disposed of here.
    if (self->disposed && !self->isRecording) recorder->dispose();
}

void MicCore::onLevel(double dbfs) {
    if (disposed || !isRecording || isPaused) return;
    redraw([&] {
        levels.push_back(MicBuilders::levelOf(dbfs));
        if (levels.size() > kMaxLevels) levels.erase(levels.begin());
    });
}

void MicCore::cancelRecordingWork() {
    tickTimer.cancel();
    maxTimer.cancel();
    levelSubscription.reset();
}

base::Task<void> MicCore::stopRecording(std::shared_ptr<MicCore> self, bool discard) {
    if (!self->isRecording) co_return;
    if (self->disposed && !discard) co_return;
    self->cancelRecordingWork();
    std::optional<std::string> path;
    std::optional<std::string> failure;
    AudioRecorderPtr recorder = self->recorder;
    // Marked at once, so a second stop while this one waits does nothing.
    self->isRecording = false;
    try {
        if (recorder) path = co_await recorder->stop();
    } catch (...) {
        failure = base::exceptionMessage(std::current_exception());
    }
    if (failure) base::logLine("[Mic] Stop recording error: " + *failure);
    if (discard) {
        // A take stopped because the element went away is reported nowhere, so it is not kept.
        if (path && !path->empty()) {
            std::error_code ignored;
            std::filesystem::remove(*path, ignored);
        }
    } else if (path && !path->empty()) {
        self->recordingPath = *path;
    }
    ForegroundService::stop("mic");
    if (self->disposed) {
        if (recorder) recorder->dispose();
        co_return;
    }
    self->redraw([&] {
        self->isRecording = false;
        self->isPaused = false;
    });
    self->updateState();
    if (!discard) self->fire("stop");
}

base::Task<void> MicCore::pauseRecording(std::shared_ptr<MicCore> self) {
    if (self->disposed || !self->isRecording || self->isPaused || !self->recorder) co_return;
    std::optional<std::string> failure;
    try {
        co_await self->recorder->pause();
    } catch (...) {
        failure = base::exceptionMessage(std::current_exception());
    }
    if (failure) {
        base::logLine("[Mic] Pause error: " + *failure);
        co_return;
    }
    if (self->disposed) co_return;
    self->fire("pause");
    self->redraw([&] { self->isPaused = true; });
    self->updateState();
}

base::Task<void> MicCore::resumeRecording(std::shared_ptr<MicCore> self) {
    if (self->disposed || !self->isRecording || !self->isPaused || !self->recorder) co_return;
    std::optional<std::string> failure;
    try {
        co_await self->recorder->resume();
    } catch (...) {
        failure = base::exceptionMessage(std::current_exception());
    }
    if (failure) {
        base::logLine("[Mic] Resume error: " + *failure);
        co_return;
    }
    if (self->disposed) co_return;
    self->fire("resume");
    self->redraw([&] { self->isPaused = false; });
    self->updateState();
}

void MicCore::makePlayer() {
    if (!player) player = AudioPlayers::make();
}

void MicCore::listenToPlayer(const AudioPlayerPtr& on) {
    std::weak_ptr<MicCore> weak = weak_from_this();
    stateSubscription = on->onState([weak](const AudioPlayerState& state) {
        if (std::shared_ptr<MicCore> self = weak.lock()) self->onPlayerState(state);
    });
    positionSubscription = on->onPosition([weak](double seconds) {
        std::shared_ptr<MicCore> self = weak.lock();
        if (self && !self->disposed) self->redraw([&] { self->position = seconds; });
    });
    durationSubscription = on->onDuration([weak](std::optional<double> seconds) {
        std::shared_ptr<MicCore> self = weak.lock();
        if (self && !self->disposed && seconds) self->redraw([&] { self->playbackDuration = *seconds; });
    });
}

void MicCore::onPlayerState(const AudioPlayerState& state) {
    if (disposed) return;
    const bool completed = state.processing == AudioProcessing::completed;
    const bool playing = state.playing && !completed;
    if (playing != isPlaying) {
        redraw([&] { isPlaying = playing; });
        setReading(MicReading::playing, base::Value(isPlaying));
    }
    if (!completed) return;
    fire("complete");
    redraw([&] { isPlaying = false; });
    setReading(MicReading::playing, base::Value(false));
    if (AudioPlayerPtr on = player) {
        on->seek(0);
        on->pause();
    }
}

base::Task<void> MicCore::playRecording(std::shared_ptr<MicCore> self) {
    if (self->disposed || self->isRecording || self->starting || !self->recordingPath) co_return;
    if (!PlatformSupport::require(RyxFeature::audio, "recordings save but don't play back")) co_return;
    std::optional<std::string> failure;
    try {
        co_await playFile(self, self->processedPath.value_or(*self->recordingPath), true);
    } catch (...) {
        failure = base::exceptionMessage(std::current_exception());
    }
    if (failure) base::logLine("[Mic] Playback error: " + *failure);
}

base::Task<void> MicCore::playFile(std::shared_ptr<MicCore> self, std::string file, bool listen) {
    self->makePlayer();
    AudioPlayerPtr on = self->player;
    if (!listen) on->stop();
    co_await on->setFilePath(file);
    if (self->disposed) co_return;
    on->setSpeed(self->playbackSpeed);
    on->setVolume(self->playbackVolume);
    if (listen) self->listenToPlayer(on);
    on->seek(0);
    co_await on->play();
    if (self->disposed) co_return;
    self->redraw([&] { self->isPlaying = true; });
    self->setReading(MicReading::playing, base::Value(true));
}

base::Task<void> MicCore::playProcessedOrOriginal(std::shared_ptr<MicCore> self) {
    if (self->disposed) co_return;
    std::optional<std::string> file = self->processedPath ? self->processedPath : self->recordingPath;
    if (!file) co_return;
    if (!PlatformSupport::require(RyxFeature::audio, "recordings save but don't play back")) co_return;
    std::optional<std::string> failure;
    try {
        // The subscriptions of an earlier play stay in force.
        co_await playFile(self, *file, false);
    } catch (...) {
        failure = base::exceptionMessage(std::current_exception());
    }
    if (failure) base::logLine("[Mic] Play processed error: " + *failure);
}

void MicCore::pausePlayback() {
    if (player) player->pause();
    if (disposed) return;
    redraw([&] { isPlaying = false; });
    setReading(MicReading::playing, base::Value(false));
}

void MicCore::stopPlayback() {
    if (player) player->stop();
    if (disposed) return;
    redraw([&] {
        isPlaying = false;
        position = 0;
    });
    setReading(MicReading::playing, base::Value(false));
}

void MicCore::seekPlayback(double seconds) {
    if (player) player->seek(seconds);
}

void MicCore::setSpeed(double rate) {
    playbackSpeed = std::clamp(rate, 0.25, 3.0);
    if (player) player->setSpeed(playbackSpeed);
    if (!disposed) redraw();
}

void MicCore::setVolume(double volume) {
    playbackVolume = std::clamp(volume, 0.0, 1.0);
    if (player) player->setVolume(playbackVolume);
    if (!disposed) redraw();
}

base::Task<void> MicCore::applyEffect(std::shared_ptr<MicCore> self, std::string text) {
    if (self->disposed || !self->recordingPath || self->isProcessing) co_return;
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (true) {
        const std::size_t colon = text.find(':', from);
        parts.push_back(text.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    const std::string name = parts[0];
    std::optional<std::string> first = parts.size() > 1 ? std::optional(parts[1]) : std::nullopt;
    std::optional<std::string> second = parts.size() > 2 ? std::optional(parts[2]) : std::nullopt;
    if (name == "reset" || name == "original") {
        if (std::optional<std::string> old = std::exchange(self->processedPath, std::nullopt))
            co_await AudioEffects::cleanup(*old);
        if (self->disposed) co_return;
        self->redraw([&] {
            self->activeEffect.clear();
            self->isProcessing = false;
        });
        if (self->isPlaying) {
            self->stopPlayback();
            co_await playRecording(self);
        }
        co_return;
    }
    self->redraw([&] { self->isProcessing = true; });
    if (std::optional<std::string> old = std::exchange(self->processedPath, std::nullopt))
        co_await AudioEffects::cleanup(*old);
    std::optional<std::string> result = co_await AudioEffects::apply(*self->recordingPath, name, first, second);
    if (self->disposed) {
        if (result) co_await AudioEffects::cleanup(*result);
        co_return;
    }
    if (!result) {
        self->redraw([&] { self->isProcessing = false; });
        co_return;
    }
    MediaStore::noteProduced(*result);
    self->redraw([&] {
        self->processedPath = *result;
        self->activeEffect = name;
        self->isProcessing = false;
    });
    co_await playProcessedOrOriginal(self);
}

void MicCore::dispose() {
    std::shared_ptr<MicCore> self = shared_from_this();
    disposed = true;
    if (isRecording) {
        // Disposes of the recorder once the take is stopped.
        run(stopRecording(self, true), "mic discard");
    } else if (recorder && !starting) {
        recorder->dispose();
    }
    cancelRecordingWork();
    stateSubscription.cancel();
    positionSubscription.cancel();
    durationSubscription.cancel();
    MediaElements::disposeQuietly(std::exchange(player, nullptr));
    if (std::optional<std::string> processed = std::exchange(processedPath, std::nullopt))
        run(AudioEffects::cleanup(*processed), "mic cleanup");
    disposeCommon();
}

// ── The view ────────────────────────────────────────────────────────────────

class MicViewState;

struct MicViewArgs {
    KeyPtr key;
    TagAttributes attributes;
};

class MicView final : public StatefulWidgetOf<MicView, MicViewArgs, MicViewState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~MicView() override;
    std::string debugName() const override { return "MicView"; }
};

MicView::~MicView() = default;

WidgetPtr micUnsupported(const std::string& message) {
    const Color dim = kWhite.withOpacity(0.54);
    return Container::make({
        .padding = EdgeInsets::symmetric(12, 16),
        .decoration = BoxDecoration{.color = kPanelColor, .borderRadius = BorderRadius::circular(12)},
        .width = kInfinity,
        .height = 80,
        .child = Center::make({.child = Row::make({
                                   .mainAxisSize = MainAxisSize::min,
                                   .children = {IconManager::getIcon("mic_off", {.color = dim, .size = 24}),
                                                SizedBox::make({.width = 12}),
                                                Flexible::make({.child = Text::make({
                                                                    .key = makeKey("mic-unsupported"),
                                                                    .text = message,
                                                                    .style = {.color = dim, .fontSize = 14},
                                                                })})},
                               })}),
    });
}

/// A 44-pixel round button with a faint fill and a 22-pixel icon.
WidgetPtr controlButton(const std::string& icon, Color color, std::function<void()> onTap, const std::string& key) {
    return SizedBox::make({
        .key = makeKey(key),
        .width = 44,
        .height = 44,
        .child = RyxTap::make({
            .onTap = std::move(onTap),
            .child = Container::make({
                .decoration = BoxDecoration{.color = kWhite.withOpacity(0.1), .shape = BoxShape::circle},
                .child = Center::make({.child = IconManager::getIcon(icon, {.color = color, .size = 22})}),
            }),
            .behavior = HitTestBehavior::opaque,
        }),
    });
}

const std::vector<FontFeature>& tabular() {
    static const std::vector<FontFeature> features{{"tnum", 1}};
    return features;
}

class MicViewState final : public State<MicView> {
public:
    void initState() override {
        core_->view = MediaElements::MediaElementCore::View{
            .mounted = [this] { return mounted(); },
            .rebuild = [this](const std::function<void()>& change) { setState(change); },
            .context = [this]() -> BuildContext& { return context(); },
        };
        core_->attributes = widget().args.attributes;
        core_->settings = parseMicAttributes(core_->attributes);
        std::weak_ptr<MicCore> weak = core_;
        core_->lifecycleListener = RyxAppLifecycleNotices::listen([weak](RyxAppLifecycle state) {
            std::shared_ptr<MicCore> self = weak.lock();
            if (!self || self->disposed) return;
            if (state != RyxAppLifecycle::inactive && state != RyxAppLifecycle::paused &&
                state != RyxAppLifecycle::hidden)
                return;
            if (self->isRecording && !self->isPaused) self->run(MicCore::pauseRecording(self), "mic pause");
        });
        core_->registerCommands();
        core_->registerState();
        core_->recorder = AudioRecorders::make();
    }

    void didUpdateWidget(const Widget& oldWidget) override {
        const TagAttributes before = static_cast<const MicView&>(oldWidget).args.attributes;
        const TagAttributes& now = widget().args.attributes;
        if (before.get("id") == now.get("id")) return;
        MicCore& core = *core_;
        core.commands.release(&core);
        core.releaseState(before.get("id"));
        core.attributes = now;
        core.settings = parseMicAttributes(now);
        core.registerCommands();
        core.registerState();
        core.updateState();
    }

    void dispose() override { core_->dispose(); }

    WidgetPtr build(BuildContext&) override {
        const MicCore& core = *core_;
        const MicSettings& settings = core.settings;
        if (!settings.showControls) return SizedBox::shrink();
        const Color muted = kWhite.withOpacity(0.54);
        const bool recording = core.isRecording;
        const bool hasTake = core.recordingPath.has_value();
        WidgetList column;
        if (settings.showWaveform) {
            WidgetPtr level;
            if (recording)
                level = CustomPaint::make({
                    .key = makeKey("mic-waveform"),
                    .painter =
                        std::make_shared<MicBuilders::WaveformPainter>(core.levels, settings.accent, core.isPaused),
                    .size = Size{kInfinity, 80},
                });
            else
                level = Center::make(
                    {.child = IconManager::getIcon(hasTake ? "graphic_eq" : "mic", {.color = muted, .size = 48})});
            column.push_back(SizedBox::make({.width = kInfinity, .height = 80, .child = std::move(level)}));
            column.push_back(SizedBox::make({.height = 12}));
        }
        if (settings.showTimer) {
            column.push_back(Text::make({
                .key = makeKey("mic-time"),
                .text = MicBuilders::formatDuration(core.elapsedSeconds),
                .style = {.color = recording ? settings.accent : kWhite.withOpacity(0.7),
                          .fontSize = 28,
                          .fontWeight = FontWeight::w300,
                          .fontFeatures = tabular()},
            }));
            if (recording && settings.maxDuration)
                column.push_back(Text::make({
                    .key = makeKey("mic-max"),
                    .text = "max " + MicBuilders::formatDuration(*settings.maxDuration),
                    .style = {.color = muted, .fontSize = 12},
                }));
            column.push_back(SizedBox::make({.height = 12}));
        }
        column.push_back(buttonRow());
        column.push_back(SizedBox::make({.height = 8}));
        const std::string status = recording ? (core.isPaused ? "Paused" : "Recording")
                                   : hasTake ? "Recorded"
                                             : "Tap to record";
        column.push_back(Text::make({
            .key = makeKey("mic-status"),
            .text = status,
            .style = {.color = recording ? settings.accent.withOpacity(0.8) : muted, .fontSize = 13},
        }));
        if (settings.showPlayback && hasTake && !recording) {
            column.push_back(SizedBox::make({.height = 12}));
            column.push_back(playbackBar());
        }
        return Container::make({
            .padding = EdgeInsets::all(16),
            .decoration = BoxDecoration{.color = kPanelColor, .borderRadius = BorderRadius::circular(16)},
            .width = kInfinity,
            .child = Column::make({
                .mainAxisSize = MainAxisSize::min,
                .children = std::move(column),
            }),
        });
    }

private:
    WidgetPtr buttonRow();
    WidgetPtr playbackBar();
    WidgetPtr miniSlider(const std::string& icon, const std::string& label, std::function<void(double)> onChange,
                         double max, double min, double value, std::optional<int> divisions, const std::string& key);

    std::shared_ptr<MicCore> core_ = std::make_shared<MicCore>();
};

WidgetPtr MicViewState::buttonRow() {
    const MicCore& core = *core_;
    const Color accent = core.settings.accent;
    std::weak_ptr<MicCore> weak = core_;
    WidgetList row;
    if (core.isRecording) {
        const bool paused = core.isPaused;
        row.push_back(controlButton(
            paused ? "play_arrow" : "pause", kWhite,
            [weak] {
                std::shared_ptr<MicCore> self = weak.lock();
                if (!self || self->disposed) return;
                if (self->isPaused) self->run(MicCore::resumeRecording(self), "mic resume");
                else self->run(MicCore::pauseRecording(self), "mic pause");
            },
            paused ? "mic-resume" : "mic-pause"));
        row.push_back(SizedBox::make({.width = 24}));
    }
    const bool recording = core.isRecording;
    WidgetPtr shape = AnimatedContainer::make({
        .decoration = BoxDecoration{.color = accent, .borderRadius = BorderRadius::circular(recording ? 6 : 26)},
        .width = recording ? 24.0 : 52.0,
        .height = recording ? 24.0 : 52.0,
        .animation = {.duration = std::chrono::milliseconds(200)},
    });
    row.push_back(SizedBox::make({
        .key = makeKey(recording ? "mic-record:Stop" : "mic-record:Record"),
        .width = 64,
        .height = 64,
        .child = RyxTap::make({
            .onTap =
                [weak] {
                    std::shared_ptr<MicCore> self = weak.lock();
                    if (!self || self->disposed) return;
                    if (self->isRecording) self->run(MicCore::stopRecording(self, false), "mic stop");
                    else self->run(MicCore::startRecording(self), "mic start");
                },
            .child = Container::make({
                .decoration =
                    BoxDecoration{.border = Border::all(kWhite.withOpacity(0.38), 3), .shape = BoxShape::circle},
                .child = Center::make({.child = std::move(shape)}),
            }),
            .behavior = HitTestBehavior::opaque,
        }),
    }));
    return Row::make({.mainAxisAlignment = MainAxisAlignment::center, .children = std::move(row)});
}

WidgetPtr MicViewState::miniSlider(const std::string& icon, const std::string& label,
                                   std::function<void(double)> onChange, double max, double min, double value,
                                   std::optional<int> divisions, const std::string& key) {
    const Color muted = kWhite.withOpacity(0.54);
    return Row::make({.children = {
                          IconManager::getIcon(icon, {.color = muted, .size = 18}),
                          Expanded::make({.child = Slider::make({
                                              .key = makeKey(key),
                                              .value = std::clamp(value, min, max),
                                              .min = min,
                                              .max = max,
                                              .divisions = divisions,
                                              .showValueIndicator = false,
                                              .onChanged = std::move(onChange),
                                          })}),
                          SizedBox::make({.width = 40,
                                          .child = Align::make({.alignment = Alignment::centerRight(),
                                                                .child = Text::make({
                                                                    .key = makeKey(key + "-label"),
                                                                    .text = label,
                                                                    .style = {.color = muted, .fontSize = 12},
                                                                })})}),
                      }});
}

WidgetPtr MicViewState::playbackBar() {
    const MicCore& core = *core_;
    const Color accent = core.settings.accent;
    const Color muted = kWhite.withOpacity(0.54);
    std::weak_ptr<MicCore> weak = core_;
    const double durationMs = core.playbackDuration * 1000;
    const double value = durationMs < 1 ? 0 : std::clamp(core.position * 1000 / durationMs, 0.0, 1.0);
    WidgetList rows;
    rows.push_back(
        Row::make(
            {.children = {
                 SizedBox::make({
                     .key = makeKey(core.isPlaying ? "mic-play:Pause" : "mic-play:Play"),
                     .width = 40,
                     .height = 40,
                     .child = RyxTap::make({
                         .onTap =
                             [weak] {
                                 std::shared_ptr<MicCore> self = weak.lock();
                                 if (!self || self->disposed) return;
                                 if (self->isPlaying) self->pausePlayback();
                                 else self->run(MicCore::playRecording(self), "mic play");
                             },
                         .child = Center::make({.child = IconManager::getIcon(core.isPlaying ? "pause" : "play_arrow",
                                                                              {.color = accent, .size = 32})}),
                         .behavior = HitTestBehavior::opaque,
                     }),
                 }),
                 Expanded::make(
                     {.child = Slider::make({
                          .key = makeKey("mic-seek"),
                          .value = value,
                          .min = 0,
                          .max = 1,
                          .showValueIndicator = false,
                          .onChanged =
                              [weak](double to) {
                                  std::shared_ptr<MicCore> self = weak.lock();
                                  if (!self || self->disposed) return;
                                  const double ms = std::round(to * self->playbackDuration * 1000);
                                  self->seekPlayback(ms / 1000);
                              },
                      })}),
                 Text::make({
                     .key = makeKey("mic-playback-time"),
                     .text =
                         MicBuilders::formatMs(core.position) + " / " + MicBuilders::formatMs(core.playbackDuration),
                     .style = {.color = muted, .fontSize = 12, .fontFeatures = tabular()},
                 }),
             }}));
    if (core.isProcessing || !core.activeEffect.empty()) {
        WidgetList effect;
        if (core.isProcessing) {
            effect.push_back(
                SizedBox::make({.width = 14,
                                .height = 14,
                                .child = CircularProgressIndicator::make({.color = muted, .strokeWidth = 2})}));
            effect.push_back(SizedBox::make({.width = 8}));
            effect.push_back(Text::make(
                {.key = makeKey("mic-effect"), .text = "Processing...", .style = {.color = muted, .fontSize = 12}}));
        } else {
            effect.push_back(IconManager::getIcon("auto_fix_high", {.color = accent, .size = 14}));
            effect.push_back(SizedBox::make({.width = 8}));
            effect.push_back(Text::make({.key = makeKey("mic-effect"),
                                         .text = "Effect: " + core.activeEffect,
                                         .style = {.color = muted, .fontSize = 12}}));
            effect.push_back(Spacer::make());
            effect.push_back(RyxTap::make({
                .onTap =
                    [weak] {
                        std::shared_ptr<MicCore> self = weak.lock();
                        if (self && !self->disposed) self->run(MicCore::applyEffect(self, "reset"), "mic reset");
                    },
                .child = Text::make(
                    {.key = makeKey("mic-effect-reset"), .text = "Reset", .style = {.color = accent, .fontSize = 12}}),
            }));
        }
        rows.push_back(Row::make({.children = std::move(effect)}));
    }
    if (core.settings.showSpeed)
        rows.push_back(miniSlider(
            "speed", MicBuilders::speedLabel(core.playbackSpeed),
            [weak](double rate) {
                if (std::shared_ptr<MicCore> self = weak.lock(); self && !self->disposed) self->setSpeed(rate);
            },
            3, 0.25, core.playbackSpeed, 11, "mic-speed"));
    if (core.settings.showVolume) {
        const double volume = core.playbackVolume;
        rows.push_back(miniSlider(
            volume == 0    ? "volume_off"
            : volume < 0.5 ? "volume_down"
                           : "volume_up",
            std::to_string(static_cast<int>(std::lround(volume * 100))) + "%",
            [weak](double to) {
                if (std::shared_ptr<MicCore> self = weak.lock(); self && !self->disposed) self->setVolume(to);
            },
            1, 0, volume, std::nullopt, "mic-volume"));
    }
    return Container::make({
        .padding = EdgeInsets::all(8),
        .decoration = BoxDecoration{.color = kWhite.withOpacity(0.05), .borderRadius = BorderRadius::circular(12)},
        .child = Column::make({.mainAxisSize = MainAxisSize::min, .children = std::move(rows)}),
    });
}

} // namespace

std::string MicBuilders::formatDuration(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02d", static_cast<long long>(seconds / 60),
                  static_cast<int>(seconds % 60));
    return text;
}

std::string MicBuilders::formatMs(double seconds) { return formatDuration(MediaElements::wholeSeconds(seconds)); }

std::string MicBuilders::speedLabel(double rate) {
    const double tenths = std::floor(rate * 10 + 0.5);
    char text[32];
    if (std::fmod(tenths, 10) == 0) std::snprintf(text, sizeof text, "%.0fx", tenths / 10);
    else std::snprintf(text, sizeof text, "%.1fx", tenths / 10);
    return text;
}

double MicBuilders::levelOf(double dbfs) {
    if (!std::isfinite(dbfs)) return dbfs > 0 ? 1 : 0;
    return std::clamp((dbfs + 60) / 60, 0.0, 1.0);
}

std::vector<MicBuilders::WaveBar> MicBuilders::waveformBars(const std::vector<double>& levels, Size size) {
    std::vector<WaveBar> bars;
    if (levels.empty() || !(size.width > 0)) return bars;
    const auto fits = static_cast<std::size_t>(std::floor(size.width / 5));
    const std::size_t count = std::min(levels.size(), fits);
    const std::size_t first = levels.size() - count;
    bars.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        bars.push_back({.x = size.width - static_cast<double>(count - i) * 5,
                        .length = std::max(4.0, size.height * 0.8 * levels[first + i])});
    return bars;
}

bool MicBuilders::waveformChanged(const std::vector<double>& before, bool pausedBefore, const std::vector<double>& now,
                                  bool pausedNow) {
    if (before.size() != now.size() || pausedBefore != pausedNow) return true;
    return !before.empty() && !now.empty() && before.back() != now.back();
}

void MicBuilders::WaveformPainter::paint(Canvas& canvas, Size size) const {
    Paint stroke(paused_ ? color_.withOpacity(color_.opacity() * 0.4) : color_);
    stroke.style = PaintingStyle::stroke;
    stroke.strokeWidth = 3;
    stroke.cap = StrokeCap::round;
    const double middle = size.height / 2;
    for (const WaveBar& bar : waveformBars(levels_, size))
        canvas.drawLine(Offset{bar.x, middle - bar.length / 2}, Offset{bar.x, middle + bar.length / 2}, stroke);
}

bool MicBuilders::WaveformPainter::shouldRepaint(const CustomPainter& oldPainter) const {
    const auto* before = dynamic_cast<const WaveformPainter*>(&oldPainter);
    return !before || waveformChanged(before->levels_, before->paused_, levels_, paused_);
}

BuiltBuilder MicBuilders::buildMic(const TagDataPtr& record, int, int, const ChildRenderer&) {
    TagAttributes attributes = record->attributes;
    const std::string id = attributes.get("id");
    if (id.empty())
        return [](std::vector<WidgetPtr>) -> WidgetPtr { return micUnsupported("mic requires an id attribute"); };
    return [attributes = std::move(attributes), id](std::vector<WidgetPtr>) -> WidgetPtr {
        return MicView::make({.key = makeKey("mic_" + id), .attributes = attributes});
    };
}

void MicBuilders::install() {
    MediaPlatform::install();
    // The preview's placeholder answers for `mic` only where no recorder was found.
    NativePlaceholder::setRecorderProbe([] { return MediaPlatform::probe().recorder; });
    TagRegistry::rebindBuilder("MicBuilders::buildMic", &buildMic);
}

} // namespace talvoapps
