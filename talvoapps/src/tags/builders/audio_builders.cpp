// The audio element.
//
// Sections: attributes; the element's core (queue, set-up, load on first play, commands, player
// subscriptions, readings and trackers); the view (card, control bar, placeholder); the builder.
//
// The element's state keeps its working parts in a shared core, so that a queued set-up or load
// that outlives the element finds the core marked disposed and disposes of the player it made
// instead of taking it. Set-up and loading run one at a time through the core's queue; commands
// act on the player at once.

#include "talvoapps/src/tags/builders/audio_builders.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/device/platform_support.h"
#include "talvoapps/src/controls/device/ryx_app_lifecycle.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/media/audio_player.h"
#include "talvoapps/src/media/foreground_service.h"
#include "talvoapps/src/media/media_platform.h"
#include "talvoapps/src/media/media_trackers.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/tags/builders/builder_palette.h"
#include "talvoapps/src/tags/builders/element_run_hooks.h"
#include "talvoapps/src/tags/builders/media_element_support.h"
#include "talvoapps/src/tags/builders/ryx_tap.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/clock.h"
#include "base/log.h"
#include "base/task.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/controls/slider.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"
#include "toolkit/widgets/widget_of.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace talvoapps {

using namespace toolkit;

namespace {

using BuilderPalette::kWhite;

constexpr Color kCardColor{0xFF1E1E1E};

// ── Attributes ──────────────────────────────────────────────────────────────

struct AudioSettings {
    // The defaults below describe an element with no attributes: visible controls, a preloaded
    // source and normal speed at full volume. A later `src` command writes its new source here, so
    // this is the current source, not necessarily the written one.
    std::string src;
    bool autoplay = false;
    bool loop = false;
    bool muted = false;
    bool showControls = true;
    bool background = false;
    bool preload = true;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    double speed = 1;
    double volume = 1;
    Color accent = kWhite;

    // True when there is nothing to draw. The player is still made, loaded and driven by commands;
    // only the card collapses to an empty box. A title alone is enough to keep the card, even with
    // the controls switched off.
    bool hidden() const { return !showControls && !title && !artist; }
};

// Reads each attribute once into typed values and falls back rather than failing. The flags come
// in two kinds: `autoplay`, `loop`, `muted` and `background` are off unless written true, while
// `controls` and `preload` are on when the attribute is absent.
AudioSettings parseAudioAttributes(const TagAttributes& attributes) {
    AudioSettings out;
    out.src = attributes.get("src");
    out.autoplay = MediaElements::exactlyTrue(attributes, "autoplay");
    out.loop = MediaElements::exactlyTrue(attributes, "loop");
    out.muted = MediaElements::exactlyTrue(attributes, "muted");
    out.showControls = MediaElements::absentOrTrue(attributes, "controls");
    out.background = MediaElements::exactlyTrue(attributes, "background");
    out.preload = MediaElements::absentOrTrue(attributes, "preload");
    out.title = attributes.text("title");
    out.artist = attributes.text("artist");
    if (const std::string* speed = attributes.find("speed")) out.speed = StyleNumbers::decimal(*speed).value_or(1);
    // The fallback applies before the clamp: `volume="1.7"` becomes 1, `volume="-2"` becomes 0,
    // and text that is no number counts as 1.
    if (const std::string* volume = attributes.find("volume"))
        out.volume = std::clamp(StyleNumbers::decimal(*volume).value_or(1), 0.0, 1.0);
    if (const std::string* color = attributes.find("color"))
        out.accent = ColorManager::getColorOrNull(*color).value_or(kWhite);
    return out;
}

// ── The core ────────────────────────────────────────────────────────────────

class AudioViewState;

// The numeric value of each enumerator is handed to the base class as an index, and
// `registerState` lists the readings in this same order. Adding or moving an entry means changing
// both places together.
enum class AudioReading { playing, position, duration, event, speed };

// Must be owned by a `shared_ptr`: the callbacks made here take `weak_from_this()`, and running
// coroutines hold a strong reference. The core can therefore outlive the view's state, which is
// why nearly every entry point tests `disposed` first.
class AudioCore : public MediaElements::MediaElementCore, public std::enable_shared_from_this<AudioCore> {
public:
    using Operation = base::Task<void> (*)(std::shared_ptr<AudioCore>);

    AudioSettings settings;

    // Null before set-up, while `initAudio` is replacing the player, and after `dispose`. It is
    // set only by `take`, so a player still being loaded during set-up is not visible here and
    // must be disposed of by the coroutine that made it.
    AudioPlayerPtr player;
    bool ready = false;
    // Takes precedence over the player in the card: once set, the message is shown even if a
    // player exists. Only `take` clears it.
    std::optional<std::string> error;
    bool deferred = false; // the player exists, its source is loaded on the first play

    // The raw argument of a seek that came before there was a loaded source. A later seek
    // overwrites an earlier one, and `applyPendingSeek` replays what is left once the source is
    // in.
    std::optional<std::string> pendingSeek;
    AudioEventTracker tracker;
    PlayerSubscription stateSubscription;
    PlayerSubscription positionSubscription;
    PlayerSubscription durationSubscription;

    // While true, the slider shows `dragValue` and ignores position reports, so the thumb stays
    // under the finger during playback.
    bool dragging = false;
    double dragValue = 0; // milliseconds
    // Counts position reports. Only the seek row and the time listen to it, so a report rebuilds
    // and repaints those two alone, not the card around them.
    base::ValueNotifier<std::uint64_t> positionReports{0};
    // The position of the last report, read by the seek row and the time it rebuilds instead of
    // asking the player again in that frame; dropped after the frame and at any other news from
    // the player, so a later build asks the player.
    std::optional<double> reportedPosition;

    // Needs a player whenever no reported position is held; the builder in `playerCard` tests for
    // one before calling this.
    double shownPosition() const { return reportedPosition ? *reportedPosition : player->position(); }
    // Whether the card lies in the view. A report for a card out of view rebuilds nothing: the
    // card notes it missed one, and rebuilds its seek row and time, from the player, in the
    // frame that brings it back into view.
    bool shown = true;
    bool missedReport = false;
    void setShown(bool inView);

    // Operations are plain function pointers taking the core, so that a queued entry carries no
    // strong reference of its own.
    void enqueue(Operation operation);
    static base::Task<void> initAudio(std::shared_ptr<AudioCore> self);
    static base::Task<void> loadAndPlay(std::shared_ptr<AudioCore> self);

    void registerCommands();
    void registerState();
    void unregisterState(const std::string& id);
    void listenToPlayerState(const AudioPlayerPtr& made);

    void handleCommand(const std::string& verb, const std::optional<std::string>& argument);
    void fireEvent(const std::string& name, const base::Value* data = nullptr);
    void setReading(AudioReading which, base::Value value) {
        MediaElementCore::setReading(static_cast<std::size_t>(which), std::move(value));
    }
    void startPlaying(const AudioPlayerPtr& on);
    void togglePlay();
    void dispose();

private:
    void holdReportedPosition(double seconds);
    static base::Task<void> runOperation(std::weak_ptr<AudioCore> weak, Operation operation);
    static base::Task<void> setSource(std::shared_ptr<AudioCore> self, AudioPlayerPtr on);
    static base::Task<void> changeSource(std::shared_ptr<AudioCore> self, AudioPlayerPtr on);
    void take(const AudioPlayerPtr& made, bool deferLoad);
    void applyPendingSeek();
    void seekCommand(const std::string& argument);
    void onPlayerState(const AudioPlayerState& state);
    void onPosition(double seconds);
    void onDuration(std::optional<double> seconds);

    std::shared_ptr<MediaElements::SerialQueue> queue_;
};

void AudioCore::enqueue(Operation operation) {
    // The queue is made on first use, because `weak_from_this()` only works once a `shared_ptr`
    // owns the core and so cannot serve in a constructor or member initialiser. The predicate
    // answers true when the core is gone or disposed.
    if (!queue_) {
        std::weak_ptr<AudioCore> weak = weak_from_this();
        queue_ = std::make_shared<MediaElements::SerialQueue>("[Audio] Enqueued operation failed: ", [weak] {
            std::shared_ptr<AudioCore> self = weak.lock();
            return !self || self->disposed;
        });
    }
    std::weak_ptr<AudioCore> weak = weak_from_this();
    // Only a weak reference waits in the queue, so pending work does not keep a removed element
    // alive. The core is locked when the operation's turn comes.
    queue_->enqueue([weak, operation] { return runOperation(weak, operation); });
}

// A static coroutine with parameters by value: they are copied into the coroutine's frame and stay
// valid across suspension, without depending on the closure that started it. From the lock onwards
// the operation owns a strong reference until it ends.
base::Task<void> AudioCore::runOperation(std::weak_ptr<AudioCore> weak, Operation operation) {
    std::shared_ptr<AudioCore> self = weak.lock();
    if (!self) co_return;
    co_await operation(std::move(self));
}

base::Task<void> AudioCore::setSource(std::shared_ptr<AudioCore> self, AudioPlayerPtr on) {
    co_await MediaElements::setSource(std::move(on), self->settings.src);
}

// Builds a player from the current settings, replacing any earlier one; it serves both the first
// start and a changed `src`. A new player stays in the local `made` until `take` installs it, and
// each exit before that point has to dispose of it, since the core's own `dispose` cannot see it.
base::Task<void> AudioCore::initAudio(std::shared_ptr<AudioCore> self) {
    // The member is emptied before anything else, so a command arriving during the load finds no
    // player, and a seek is kept for later. The subscriptions are cancelled before the old player
    // is disposed of, so none of its reports reach the core as if they came from the new one.
    if (AudioPlayerPtr old = std::exchange(self->player, nullptr)) {
        self->stateSubscription.cancel();
        self->positionSubscription.cancel();
        self->durationSubscription.cancel();
        if (!self->disposed) self->redraw([&] { self->ready = false; });
        MediaElements::disposeQuietly(old);
    }
    if (self->disposed) co_return;
    if (!PlatformSupport::require(RyxFeature::audio, "it stays silent")) {
        self->redraw([&] { self->error = PlatformSupport::unavailable(RyxFeature::audio); });
        co_return;
    }
    AudioPlayerPtr made;
    // Records who owns `made`. Once the core has taken the player, a later exception must not
    // dispose of it here, because the core would be left holding a dead player.
    bool taken = false;
    std::optional<std::string> failure;
    try {
        made = AudioPlayers::make();
        // A reference, not a copy: if the settings are assigned anew while the source loads, the
        // loop, speed and volume applied afterwards are the new ones.
        const AudioSettings& settings = self->settings;
        // With `preload="false"` the card gets a player that has no source yet. The coroutine ends
        // here, so the autoplay step further down is not reached; the source is loaded by
        // `loadAndPlay` at the first play.
        if (!settings.preload) {
            if (self->disposed || !self->mounted()) {
                MediaElements::disposeQuietly(made);
                co_return;
            }
            self->take(made, true);
            taken = true;
            co_return;
        }
        co_await setSource(self, made);
        // The element may have been removed during the wait. Its `dispose` had no knowledge of
        // this player, so it is released here instead of being installed in a dead core.
        if (self->disposed) {
            MediaElements::disposeQuietly(made);
            co_return;
        }
        made->setLoop(settings.loop);
        made->setSpeed(settings.speed);
        made->setVolume(settings.muted ? 0 : settings.volume);
        if (self->disposed || !self->mounted()) {
            MediaElements::disposeQuietly(made);
            co_return;
        }
        self->take(made, false);
        taken = true;
        // After `take`, because the replayed seek needs `player` set and `deferred` false, and
        // before autoplay, so that playback begins at the requested position.
        self->applyPendingSeek();
        if (settings.autoplay) {
            std::optional<std::string> blocked;
            // Its own handler keeps a refused autoplay apart from a failed load: the refusal is
            // only logged and the card stays usable. Without it, the outer handler would replace
            // the controls with an error message.
            try {
                co_await made->play();
            } catch (...) {
                blocked = base::exceptionMessage(std::current_exception());
            }
            if (blocked) base::logLine("[Audio] Autoplay blocked: " + *blocked);
        }
    } catch (...) {
        failure = base::exceptionMessage(std::current_exception());
    }
    if (!failure) co_return;
    if (!taken) MediaElements::disposeQuietly(made);
    if (!self->disposed) self->redraw([&] { self->error = "Audio failed to load: " + *failure; });
}

// The first play of a deferred player: loads the source, applies the settings, then plays. It runs
// through the queue, so it cannot overlap with `initAudio`. The local `on` keeps the player alive
// across the waits, even if the core lets go of it meanwhile.
base::Task<void> AudioCore::loadAndPlay(std::shared_ptr<AudioCore> self) {
    AudioPlayerPtr on = self->player;
    if (!on || self->disposed) co_return;
    std::optional<std::string> failure;
    try {
        co_await setSource(self, on);
        const AudioSettings& settings = self->settings;
        on->setLoop(settings.loop);
        on->setSpeed(settings.speed);
        on->setVolume(settings.muted ? 0 : settings.volume);
        // Checked again after the wait, because the core may have been disposed or its player
        // replaced while the source was loading. In that case nothing is redrawn and nothing is
        // played.
        if (!self->disposed && self->player == on) {
            // Has to come before `applyPendingSeek`: while `deferred` is true, `handleCommand`
            // stores a seek instead of carrying it out, and the pending seek would go straight
            // back into `pendingSeek`.
            self->redraw([&] { self->deferred = false; });
            self->applyPendingSeek();
            co_await on->play();
        }
    } catch (...) {
        failure = base::exceptionMessage(std::current_exception());
    }
    if (failure && !self->disposed) self->redraw([&] { self->error = "Audio failed to load: " + *failure; });
}

// Loads `settings.src` into the existing player and plays it, whether or not it was playing
// before. It is spawned directly by the command rather than queued. A failed load is only logged,
// so the card keeps its controls instead of turning into the error message.
base::Task<void> AudioCore::changeSource(std::shared_ptr<AudioCore> self, AudioPlayerPtr on) {
    bool loaded = false;
    try {
        co_await setSource(self, on);
        loaded = true;
    } catch (...) {
        base::logLine("[Audio] Source change failed: " + base::exceptionMessage(std::current_exception()));
    }
    if (!loaded || self->disposed || self->player != on) co_return;
    // The source is loaded now, so a player that was waiting for its first play no longer needs
    // `loadAndPlay`.
    self->redraw([&] { self->deferred = false; });
    co_await MediaElements::playLogged(on, "[Audio] ");
}

// Makes `made` the core's player and ends the loading or error display. The position held from an
// earlier player is dropped first, so the rebuilt card asks the new one. Listening starts last,
// when the handlers can already find `player` set.
void AudioCore::take(const AudioPlayerPtr& made, bool deferLoad) {
    reportedPosition.reset();
    redraw([&] {
        player = made;
        ready = true;
        error.reset();
        deferred = deferLoad;
    });
    listenToPlayerState(made);
}

void AudioCore::applyPendingSeek() {
    // Emptied before the replay, so one stored seek is carried out once. It goes through the
    // ordinary command, so its argument is resolved against the new player's position and the
    // `seek` event fires at this point, not when the command was given.
    std::optional<std::string> seek = std::exchange(pendingSeek, std::nullopt);
    if (seek) handleCommand("seek", seek);
}

// Starts playback without waiting for it, so taps and commands return at once. The task holds its
// own copy of the player pointer.
void AudioCore::startPlaying(const AudioPlayerPtr& on) {
    base::spawn(MediaElements::playLogged(on, "[Audio] "), "audio play");
}

void AudioCore::togglePlay() {
    if (!player) return;
    // Tested before `playing()`: a deferred player has no source yet, so the toggle can only mean
    // a first play.
    if (deferred) {
        enqueue(&AudioCore::loadAndPlay);
        return;
    }
    if (player->playing()) player->pause();
    else startPlaying(player);
}

// Carries out a command on the player at once, except for a first play, which needs the queue. The
// order of the tests matters: chapter and cue commands work without a player, a seek without a
// loaded source is stored, and any other verb without a player is dropped.
void AudioCore::handleCommand(const std::string& verb, const std::optional<std::string>& argument) {
    if (disposed) return;
    // A command may move the position, so a build later in this frame has to ask the player
    // instead of using the last report.
    reportedPosition.reset();
    if (verb == "chapter") {
        if (chapters) base::spawn(chapters->command(argument), "audio chapter command");
        return;
    }
    if (verb == "cue") {
        if (cues) base::spawn(cues->command(argument), "audio cue command");
        return;
    }
    // Must stand before the test for a missing player, which would discard the seek. For example,
    // `seek` with `30` during loading is kept and carried out when `initAudio` has taken its
    // player.
    if (verb == "seek" && argument && (!player || deferred)) {
        pendingSeek = *argument;
        return;
    }
    if (!player) return;
    AudioPlayerPtr on = player;
    if (verb == "play") {
        if (deferred) enqueue(&AudioCore::loadAndPlay);
        else startPlaying(on);
    } else if (verb == "pause") {
        on->pause();
    } else if (verb == "toggle") {
        togglePlay();
    } else if (verb == "stop") {
        // The tracker is told before the pause, because the state report that follows the pause
        // goes through this same tracker.
        tracker.stopRequested();
        on->pause();
        on->seek(0);
        fireEvent("stop");
    } else if (verb == "mute") {
        // Any volume other than zero counts as unmuted. Unmuting returns to the volume in the
        // settings, not to the last one set: with `volume="0.6"` and a command to 0.9, muting
        // gives 0 and the next `mute` gives 0.6.
        on->setVolume(on->volume() != 0 ? 0 : settings.volume);
    } else if (verb == "seek") {
        if (argument) seekCommand(*argument);
    } else if (verb == "speed") {
        // An argument that is missing or no number is ignored without an event. Others are
        // clamped, and the reading publishes the clamped value: `speed` with `8` plays at, and
        // reports, 4.
        std::optional<double> value = argument ? StyleNumbers::decimal(*argument) : std::nullopt;
        if (!value) return;
        double speed = std::clamp(*value, 0.25, 4.0);
        on->setSpeed(speed);
        setReading(AudioReading::speed, base::Value(speed));
        fireEvent("speed");
    } else if (verb == "volume") {
        std::optional<double> value = argument ? StyleNumbers::decimal(*argument) : std::nullopt;
        if (value) on->setVolume(std::clamp(*value, 0.0, 1.0));
    } else if (verb == "src" || verb == "file") {
        if (!argument || argument->empty()) return;
        // The old source is stopped before the new one is stored and loaded. `settings.src` must
        // be set before `changeSource` is spawned, since that coroutine reads the source from the
        // settings rather than from an argument.
        on->stop();
        settings.src = *argument;
        if (chapters) chapters->srcChanged(*argument);
        base::spawn(changeSource(shared_from_this(), on), "audio source change");
    }
}

// Needs a player; both ways in from `handleCommand` have checked for one. The current position is
// passed along with the argument to work out the target, and when no target results the player
// stays where it is.
void AudioCore::seekCommand(const std::string& argument) {
    if (std::optional<double> target = MediaElements::seekTarget(argument, player->position())) player->seek(*target);
    fireEvent("seek");
}

void AudioCore::registerCommands() {
    std::weak_ptr<AudioCore> weak = weak_from_this();
    commands.bind(
        attributes.get("id"),
        [weak](const std::string& verb, const std::optional<std::string>& argument) {
            // Holds the core weakly, so a bound command does not keep a removed element alive and
            // does nothing once it is gone.
            if (std::shared_ptr<AudioCore> self = weak.lock()) self->handleCommand(verb, argument);
        },
        this);
}

void AudioCore::registerState() {
    const std::string id = attributes.get("id");
    // An element without an id publishes no readings, and the trackers are not made here either.
    // This is why `chapters` and `cues` are tested for null wherever they are used.
    if (id.empty()) return;
    // The starting values have the types later reports use: position and duration are whole
    // seconds as 64-bit integers, speed a floating-point number.
    registerReadings(id, {{"playing", base::Value(false)},
                          {"position", base::Value(std::int64_t{0})},
                          {"duration", base::Value(std::int64_t{0})},
                          {"event", base::Value("")},
                          {"speed", base::Value(1.0)}});
    std::weak_ptr<AudioCore> weak = weak_from_this();
    makeTrackers(id, settings.src,
                 {
                     .fire =
                         [weak](const std::string& event, const base::Value& data) {
                             if (std::shared_ptr<AudioCore> self = weak.lock()) self->fireEvent(event, &data);
                         },
                     .seek =
                         [weak](double seconds) {
                             // A tracker's seek goes straight to the player and bypasses
                             // `handleCommand`, so it neither fires the `seek` event nor waits in
                             // `pendingSeek` when there is no player.
                             std::shared_ptr<AudioCore> self = weak.lock();
                             if (self && self->player) self->player->seek(seconds);
                         },
                 });
}

// Takes the id as an argument because the caller has already replaced `attributes` with the new
// ones. It also cancels the player's subscriptions, so a caller that keeps the player must call
// `listenToPlayerState` again.
void AudioCore::unregisterState(const std::string& id) {
    stateSubscription.cancel();
    positionSubscription.cancel();
    durationSubscription.cancel();
    releaseState(id);
}

// The core owns the player and the player holds these callbacks, so a strong capture would form a
// cycle and neither would be freed. Assigning the three members also replaces the subscriptions
// held before.
void AudioCore::listenToPlayerState(const AudioPlayerPtr& made) {
    std::weak_ptr<AudioCore> weak = weak_from_this();
    stateSubscription = made->onState([weak](const AudioPlayerState& state) {
        if (std::shared_ptr<AudioCore> self = weak.lock()) self->onPlayerState(state);
    });
    positionSubscription = made->onPosition([weak](double seconds) {
        if (std::shared_ptr<AudioCore> self = weak.lock()) self->onPosition(seconds);
    });
    durationSubscription = made->onDuration([weak](std::optional<double> seconds) {
        if (std::shared_ptr<AudioCore> self = weak.lock()) self->onDuration(seconds);
    });
}

// Turns a raw player state into readings, events and side effects. The tracker decides which
// events the change amounts to and what counts as playing. The `playing` reading is set before the
// events fire, so a handler that reads it sees the new value.
void AudioCore::onPlayerState(const AudioPlayerState& state) {
    if (disposed) return;
    reportedPosition.reset();
    const bool completed = state.processing == AudioProcessing::completed;
    AudioEventTracker::Outcome outcome = tracker.onState(state.playing, completed);
    setReading(AudioReading::playing, base::Value(outcome.playing));
    if (cues) cues->playing(outcome.playing);
    for (const std::string& event : outcome.events) fireEvent(event);
    const auto has = [&](std::string_view name) {
        return std::find(outcome.events.begin(), outcome.events.end(), name) != outcome.events.end();
    };
    // A report with a `play` event starts the service, and one with only other events stops it. A
    // report without events, such as a mere change of buffering that the tracker passes over,
    // leaves the service as it is.
    if (has("play")) ForegroundService::start("audio");
    else if (!outcome.events.empty()) ForegroundService::stop("audio");
    // At the end the player is paused before it is put back to the start, so that rewinding does
    // not carry on into another round of playback.
    if (has("complete") && player) {
        player->pause();
        player->seek(0);
    }
    redraw();
}

// Readings and trackers are served first, for every report, so scripts, chapters and cues keep
// working while the card is hidden or scrolled away. Only the drawing part below depends on what
// can be seen.
void AudioCore::onPosition(double seconds) {
    if (disposed) return;
    setReading(AudioReading::position, base::Value(MediaElements::wholeSeconds(seconds)));
    if (chapters) chapters->position(seconds);
    if (cues) {
        // The speed is passed before the position, so the cues handle this position with the rate
        // now in force.
        if (player) cues->speed(player->speed());
        cues->position(seconds);
    }
    if (settings.hidden() || !settings.showControls) return;
    if (!shown) {
        missedReport = true;
        return;
    }
    // The position is stored before the counter changes, because the counter's listeners read it
    // back through `shownPosition` when they rebuild.
    holdReportedPosition(seconds);
    positionReports.setValue(positionReports.value() + 1);
}

void AudioCore::setShown(bool inView) {
    shown = inView;
    // The order of the tests matters: when the card leaves the view, the exchange is not evaluated
    // and a missed report stays noted. On return the flag is cleared and the counter moves once,
    // however many reports were missed.
    if (!inView || !std::exchange(missedReport, false) || disposed) return;
    positionReports.setValue(positionReports.value() + 1);
}

// Keeps the position for one frame. Only the first report registers the clearing callback; later
// ones before that frame just overwrite the value. Reports of 12.2 and 12.4 before one frame draw
// 12.4, register one callback, and leave nothing held afterwards.
void AudioCore::holdReportedPosition(double seconds) {
    const bool held = reportedPosition.has_value();
    reportedPosition = seconds;
    SchedulerBinding* binding = SchedulerBinding::instance();
    if (held || !binding) return;
    std::weak_ptr<AudioCore> weak = weak_from_this();
    binding->addPostFrameCallback(std::function<void()>([weak] {
        if (std::shared_ptr<AudioCore> self = weak.lock()) self->reportedPosition.reset();
    }));
}

// An unknown duration is ignored, so the last known one stays published. A known one redraws the
// whole card unless it is hidden, because the slider's range and the buffered bar depend on it.
void AudioCore::onDuration(std::optional<double> seconds) {
    if (disposed || !seconds) return;
    setReading(AudioReading::duration, base::Value(MediaElements::wholeSeconds(*seconds)));
    if (chapters) chapters->duration(*seconds);
    if (!settings.hidden()) redraw();
}

// Subscriptions go first, so that releasing the player cannot report back into a core being taken
// down. The exchange leaves `player` null, which closures still waiting elsewhere test before they
// act.
void AudioCore::dispose() {
    stateSubscription.cancel();
    positionSubscription.cancel();
    durationSubscription.cancel();
    disposeCommon();
    MediaElements::disposeQuietly(std::exchange(player, nullptr));
}

// ── The view ────────────────────────────────────────────────────────────────

struct AudioViewArgs {
    KeyPtr key;
    TagAttributes attributes;
};

class AudioView final : public StatefulWidgetOf<AudioView, AudioViewArgs, AudioViewState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~AudioView() override;
    std::string debugName() const override { return "AudioView"; }
};

AudioView::~AudioView() = default;

// The shared frame of the card in each of its shapes. It fills the available width; without a
// height it is as tall as its content. The spinner and the message both pass 80, so the card keeps
// its size when loading ends in an error.
WidgetPtr audioCard(WidgetPtr child, std::optional<double> height = std::nullopt) {
    return Container::make({
        .padding = EdgeInsets::symmetric(12, 16),
        .decoration = BoxDecoration{.color = kCardColor, .borderRadius = BorderRadius::circular(12)},
        .width = kInfinity,
        .height = height,
        .child = std::move(child),
    });
}

// `Flexible` gives the message only the width left beside the icon, so long text wraps instead of
// overflowing the row.
WidgetPtr audioUnsupported(const std::string& message) {
    const Color dim = kWhite.withOpacity(0.54);
    return audioCard(Center::make({.child = Row::make({
                                       .mainAxisSize = MainAxisSize::min,
                                       .children = {IconManager::getIcon("music_off", {.color = dim, .size = 24}),
                                                    SizedBox::make({.width = 12}),
                                                    Flexible::make({.child = Text::make({
                                                                        .key = makeKey("audio-unsupported"),
                                                                        .text = message,
                                                                        .style = {.color = dim, .fontSize = 14},
                                                                    })})},
                                   })}),
                     80);
}

class AudioViewState final : public State<AudioView> {
public:
    void initState() override {
        // These closures capture the state itself, while the core may live longer. They are only
        // valid until the state is disposed, which is why the core tests `disposed` before it
        // redraws.
        core_->view = MediaElements::MediaElementCore::View{
            .mounted = [this] { return mounted(); },
            .rebuild = [this](const std::function<void()>& change) { setState(change); },
            .context = [this]() -> BuildContext& { return context(); },
        };
        core_->attributes = widget().args.attributes;
        // Attributes and settings must be in place before the registrations below, which read the
        // id from one and the source from the other.
        core_->settings = parseAudioAttributes(core_->attributes);
        std::weak_ptr<AudioCore> weak = core_;
        core_->lifecycleListener = RyxAppLifecycleNotices::listen([weak](RyxAppLifecycle state) {
            std::shared_ptr<AudioCore> self = weak.lock();
            if (!self || self->disposed) return;
            if (state != RyxAppLifecycle::inactive && state != RyxAppLifecycle::paused) return;
            // Leaving the foreground pauses playback unless `background="true"`. Returning does
            // not resume it, since the other lifecycle states are ignored above.
            if (!self->settings.background && self->player) self->player->pause();
        });
        core_->registerCommands();
        core_->registerState();
        // Set-up waits for a short delay, so an element removed before then never makes a player.
        // `didUpdateWidget` cancels this timer when it queues a set-up itself.
        core_->startTimer = base::Timer::once(MediaElements::kStartDelay, [weak] {
            std::shared_ptr<AudioCore> self = weak.lock();
            if (self && !self->disposed && self->mounted()) self->enqueue(&AudioCore::initAudio);
        });
    }

    void didUpdateWidget(const Widget& oldWidget) override {
        const TagAttributes before = static_cast<const AudioView&>(oldWidget).args.attributes;
        const TagAttributes& now = widget().args.attributes;
        if (before == now) return;
        AudioCore& core = *core_;
        // Stored before the id is compared, because `registerCommands` and `registerState` read
        // the new id from here.
        core.attributes = now;
        const std::string oldId = before.get("id");
        if (oldId != now.get("id")) {
            // The old readings are released before the new ones are registered. The new set begins
            // with the starting values and fills as the player reports again.
            core.unregisterState(oldId);
            core.registerCommands();
            core.registerState();
            // The subscriptions went with the old readings; the new ones follow the same player.
            if (core.player) core.listenToPlayerState(core.player);
        }
        if (before.text("cues") != now.text("cues") && core.cues) core.cues->attrChanged(now.text("cues"));
        if (before.get("src") != now.get("src")) {
            // A set-up for the new source is queued below. If the first one had not started yet,
            // leaving its timer running would set the element up twice.
            core.startTimer.cancel();
            core.settings = parseAudioAttributes(now);
            if (core.chapters) core.chapters->srcChanged(core.settings.src);
            core.enqueue(&AudioCore::initAudio);
        }
    }

    void dispose() override { core_->dispose(); }

    WidgetPtr build(BuildContext&) override {
        // Around every shape of the card, so that whether it is in view carries across them.
        return ShownInView::make({
            .onChanged = [core = core_](bool shown) { core->setShown(shown); },
            .child = card(),
        });
    }

private:
    // Chooses the card's shape in a fixed order: an error first, then a player that is ready, then
    // the loading spinner. A hidden element yields an empty box in each of these cases.
    WidgetPtr card() {
        const AudioCore& core = *core_;
        const AudioSettings& settings = core.settings;
        const bool hidden = settings.hidden();
        if (core.error) return hidden ? SizedBox::shrink() : audioUnsupported(*core.error);
        // The card repaints on its own at each position report: the page around it stays painted.
        if (core.ready && core.player)
            return hidden ? SizedBox::shrink() : RepaintBoundary::make({.child = playerCard()});
        if (hidden) return SizedBox::shrink();
        return audioCard(
            Center::make(
                {.child = SizedBox::make({
                     .width = 24,
                     .height = 24,
                     .child = CircularProgressIndicator::make({.color = kWhite.withOpacity(0.54), .strokeWidth = 2}),
                 })}),
            80);
    }

    WidgetPtr playerCard();
    WidgetPtr seekRow(double position, double buffered, double duration);
    WidgetPtr playButton(bool playing, AudioProcessing processing);
    WidgetPtr muteButton();

    std::shared_ptr<AudioCore> core_ = std::make_shared<AudioCore>();
};

void AudioCore::fireEvent(const std::string& name, const base::Value* data) {
    setReading(AudioReading::event, base::Value(name));
    // The handlers run by this call may remove the element and with it the last other reference to
    // the core; this one keeps the core alive until the call returns. The reading is set first, so
    // a handler can read the name of the event that called it.
    std::shared_ptr<AudioCore> keep = shared_from_this();
    fire(name, data && data->isMap() && data->asMap() ? data->asMap().get() : nullptr);
}

// Needs a player, which `card` has checked. The title, artist and buttons are built once per
// redraw; the seek row and the time are wrapped so that they also rebuild at each position report.
WidgetPtr AudioViewState::playerCard() {
    const AudioCore& core = *core_;
    const AudioSettings& settings = core.settings;
    WidgetList column;
    if (settings.title || settings.artist) {
        if (settings.title)
            column.push_back(Text::make({
                .key = makeKey("audio-title"),
                .text = *settings.title,
                .style = {.color = kWhite, .fontSize = 16, .fontWeight = FontWeight::w600},
                .softWrap = false,
                .overflow = TextOverflow::ellipsis,
                .maxLines = 1,
            }));
        if (settings.artist)
            column.push_back(Text::make({
                .key = makeKey("audio-artist"),
                .text = *settings.artist,
                .style = {.color = kWhite.withOpacity(0.54), .fontSize = 13},
                .softWrap = false,
                .overflow = TextOverflow::ellipsis,
                .maxLines = 1,
            }));
        column.push_back(SizedBox::make({.height = 8}));
    }
    if (settings.showControls) {
        const AudioPlayer& player = *core.player;
        // What moves with the position, rebuilt at each report.
        const auto following = [this](std::function<WidgetPtr(const AudioPlayer&, double position)> part) {
            return ValueListenableBuilder<std::uint64_t>::make({
                .valueListenable = &core_->positionReports,
                .builder =
                    [this, part = std::move(part)](BuildContext&, const std::uint64_t&, const WidgetPtr&) {
                        // Runs again later than the surrounding build, when the player may already
                        // be gone, so it is looked up afresh instead of using the reference taken
                        // above.
                        return core_->player ? part(*core_->player, core_->shownPosition()) : SizedBox::shrink();
                    },
            });
        };
        // The slider paints its track and thumb on a layer of its own, and the buffered bar has
        // one (`seekRow`), so a report repaints only those. A layer of the same size around the
        // row would be painted straight into the card at each report, and then again whole, into
        // a new surface, for the slider's layer it had held.
        column.push_back(following([this](const AudioPlayer& player, double position) {
            return seekRow(position, player.bufferedPosition(), player.duration().value_or(0));
        }));
        WidgetPtr time = RepaintBoundary::make(
            {.child = following([](const AudioPlayer& player, double position) {
                 // An unknown duration counts as zero and is shown as dashes: at 75 seconds the
                 // text is "01:15 / 03:20" for a track of 200 seconds and "01:15 / --:--" for one
                 // of unknown length.
                 const double duration = player.duration().value_or(0);
                 return Text::make({
                     .key = makeKey("audio-time"),
                     .text = AudioBuilders::formatDuration(position) + " / " +
                             (duration > 0 ? AudioBuilders::formatDuration(duration) : std::string("--:--")),
                     .style = {.color = kWhite.withOpacity(0.7), .fontSize = 12},
                 });
             })});
        column.push_back(Row::make({
            .children = {playButton(player.playing(), player.state().processing), SizedBox::make({.width = 4}),
                         std::move(time), Spacer::make(), muteButton()},
        }));
    }
    return audioCard(Column::make({
        .mainAxisSize = MainAxisSize::min,
        .crossAxisAlignment = CrossAxisAlignment::start,
        .children = std::move(column),
    }));
}

WidgetPtr AudioViewState::seekRow(double position, double buffered, double duration) {
    AudioCore& core = *core_;
    const Color accent = core.settings.accent;
    // The slider works in whole milliseconds. The maximum is at least 1, so the range is never
    // empty while the duration is unknown. With a duration of 12.3456 seconds it is 12345, and a
    // position of 12.5 seconds is clamped to that instead of lying outside the range.
    const double maxMs = std::max(1.0, std::floor(duration * 1000));
    const double value = core.dragging ? core.dragValue : std::clamp(std::floor(position * 1000), 0.0, maxMs);
    WidgetList layers;
    if (duration > 0) {
        // The division is protected by the test above. With 30 of 120 seconds buffered the bar
        // covers 0.25 of its width; a buffer reported past the end is held at the full width.
        const double share = std::clamp(buffered / duration, 0.0, 1.0);
        // On a layer of its own: a stream's bar grows at each report, and only it repaints.
        layers.push_back(Positioned::make({
            .left = 12,
            .right = 12,
            .child =
                RepaintBoundary::make({.child = FractionallySizedBox::make({
                                           .alignment = Alignment::centerLeft(),
                                           .widthFactor = share,
                                           .child = Container::make({
                                               .decoration = BoxDecoration{.color = kWhite.withOpacity(0.38),
                                                                           .borderRadius = BorderRadius::circular(1.5)},
                                               .height = 3,
                                           }),
                                       })}),
        }));
    }
    std::weak_ptr<AudioCore> weak = core_;
    WidgetPtr slider = Slider::make({
        .key = makeKey("audio-seek"),
        .value = value,
        .min = 0,
        .max = maxMs,
        .showValueIndicator = false,
        .onChanged =
            [this, weak](double ms) {
                // `this` is used only after the core is found alive and not disposed. The state's
                // `dispose` disposes of the core, so a core that passes this test means the state
                // is still there too.
                if (auto self = weak.lock(); self && !self->disposed) setState([&] { self->dragValue = ms; });
            },
        .onChangeStart =
            [this, weak](double ms) {
                if (auto self = weak.lock(); self && !self->disposed)
                    setState([&] {
                        // Both fields change in one update, so the first frame of the drag already
                        // shows the thumb where it was grabbed.
                        self->dragging = true;
                        self->dragValue = ms;
                    });
            },
        .onChangeEnd =
            [this, weak](double ms) {
                auto self = weak.lock();
                if (!self || self->disposed) return;
                // The player is moved only on release, not at each step of the drag. Milliseconds
                // become seconds here: 4250.7 is floored to 4250 and seeks to 4.25. The drag ends
                // afterwards, when the row goes back to following the player.
                if (self->player) self->player->seek(std::floor(ms) / 1000);
                setState([&] { self->dragging = false; });
            },
    });
    SliderThemeData theme;
    theme.trackHeight = 3;
    theme.thumbRadius = 6;
    theme.overlayRadius = 12;
    theme.activeTrackColor = accent;
    theme.thumbColor = accent;
    theme.inactiveTrackColor = kWhite.withOpacity(0.24);
    theme.stateLayerColor = accent.withOpacity(0.1);
    theme.disabledColor = kWhite.withOpacity(0.24);
    theme.focusRingColor = accent;
    theme.valueIndicatorColor = accent;
    theme.preferredWidth = 240;
    layers.push_back(SliderTheme::make({.data = theme, .child = std::move(slider)}));
    // The row is as wide as it may be and as tall as the slider, as the slider would make it, but
    // given tightly: the slider's layout at a report stays inside it, not the card and the page.
    return SizedBox::make({
        .width = kInfinity,
        .height = 2 * theme.overlayRadius,
        .child = Stack::make({.alignment = Alignment::center(), .children = std::move(layers)}),
    });
}

// Completion outranks playing, so a player that still counts as playing at its end offers
// "Replay". The label is part of the key, so the key tells which of the three the button currently
// shows.
WidgetPtr AudioViewState::playButton(bool playing, AudioProcessing processing) {
    AudioCore& core = *core_;
    const Color accent = core.settings.accent;
    const bool completed = processing == AudioProcessing::completed;
    const std::string label = completed ? "Replay" : playing ? "Pause" : "Play";
    WidgetPtr icon;
    // A deferred player shows the play icon whatever its processing state: it has no source until
    // it is tapped, so a spinner would announce a load nobody has asked for.
    if ((processing == AudioProcessing::loading || processing == AudioProcessing::buffering) && !core.deferred) {
        icon = SizedBox::make(
            {.width = 24, .height = 24, .child = CircularProgressIndicator::make({.color = accent, .strokeWidth = 2})});
    } else {
        icon = IconManager::getIcon(completed ? "replay"
                                    : playing ? "pause"
                                              : "play_arrow",
                                    {.color = accent, .size = 28});
    }
    std::weak_ptr<AudioCore> weak = core_;
    return SizedBox::make({
        .key = makeKey("audio-play:" + label),
        .width = 48,
        .height = 48,
        .child = RyxTap::make({
            .onTap =
                [weak] {
                    std::shared_ptr<AudioCore> self = weak.lock();
                    if (!self || self->disposed || !self->player) return;
                    // The decision uses the player's state at the moment of the tap, not the
                    // values the button was built with. A finished track has to go back to the
                    // start before it plays; everything else is left to `togglePlay`.
                    if (self->deferred) {
                        self->enqueue(&AudioCore::loadAndPlay);
                    } else if (self->player->state().processing == AudioProcessing::completed) {
                        self->player->seek(0);
                        self->startPlaying(self->player);
                    } else {
                        self->togglePlay();
                    }
                },
            .child = Center::make({.child = std::move(icon)}),
            .behavior = HitTestBehavior::opaque,
        }),
    });
}

WidgetPtr AudioViewState::muteButton() {
    AudioCore& core = *core_;
    // Muted means a volume of exactly zero, however it came about: the attribute, a command or
    // this button.
    const bool muted = core.player->volume() == 0;
    std::weak_ptr<AudioCore> weak = core_;
    return SizedBox::make({
        .key = makeKey(std::string("audio-mute:") + (muted ? "Unmute" : "Mute")),
        .width = 48,
        .height = 48,
        .child = RyxTap::make({
            .onTap =
                [this, weak] {
                    std::shared_ptr<AudioCore> self = weak.lock();
                    if (!self || self->disposed || !self->player) return;
                    AudioPlayer& player = *self->player;
                    player.setVolume(player.volume() == 0 ? self->settings.volume : 0);
                    // The core listens to the player's state, position and duration but not to its
                    // volume, so the icon and the key change only because of this rebuild.
                    if (mounted()) setState();
                },
            .child = Center::make({.child = IconManager::getIcon(muted ? "volume_off" : "volume_up",
                                                                 {.color = kWhite.withOpacity(0.7), .size = 22})}),
            .behavior = HitTestBehavior::opaque,
        }),
    });
}

} // namespace

// Hours appear only when needed and without a leading zero, while minutes and seconds have two
// digits: 65 gives "01:05", 3599 gives "59:59" and 3725 gives "1:02:05". The buffer has room for
// the longest 64-bit hour count.
std::string AudioBuilders::formatDuration(double seconds) {
    const std::int64_t whole = MediaElements::wholeSeconds(seconds);
    char text[48];
    const std::int64_t hours = whole / 3600;
    const auto minutes = static_cast<int>(whole % 3600 / 60);
    const auto rest = static_cast<int>(whole % 60);
    if (hours > 0) std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(hours), minutes, rest);
    else std::snprintf(text, sizeof text, "%02d:%02d", minutes, rest);
    return text;
}

BuiltBuilder AudioBuilders::buildAudio(const TagDataPtr& record, int, int, const ChildRenderer&) {
    // Copied out of the record, because the returned closure builds the widget later and owns what
    // it needs.
    TagAttributes attributes = record->attributes;
    const std::string src = attributes.get("src");
    // Without a source no view, core or player is made; the message card is returned directly,
    // even for an element whose controls are switched off.
    if (src.empty())
        return [](std::vector<WidgetPtr>) -> WidgetPtr { return audioUnsupported("No audio source specified"); };
    return [attributes = std::move(attributes), src](std::vector<WidgetPtr>) -> WidgetPtr {
        // The key depends only on the source, so repeated builds give a widget with the same key
        // and equal attributes, for which `didUpdateWidget` returns early.
        return AudioView::make({.key = makeKey("audio_" + src), .attributes = attributes});
    };
}

void AudioBuilders::install() {
    MediaPlatform::install();
    // The builder is bound by this written name, not by the function's own, so renaming the
    // function leaves the string to be kept in step by hand.
    TagRegistry::rebindBuilder("AudioBuilders::buildAudio", &buildAudio);
}

} // namespace talvoapps
