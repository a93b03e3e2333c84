#pragma once

// AudioPlayer: what the audio and video elements and the microphone's playback need of a player:
// a source by address, file path or app asset; loop, speed and volume; play, pause, stop, seek and
// dispose; and three streams (the player state, the position, the duration), plus the current
// values. The real player is GStreamer's (`GstAudioPlayer`); tests hand in fakes through
// `AudioPlayers::setFactory`.
//
// Setting a source completes once the player has taken it (prerolled) or fails with the player's
// sentence; nothing on the loop thread ever waits for the pipeline. Every listener runs on the loop
// thread. Players are held by shared pointers; a subscription ends when cancelled or dropped.
//
// AudioEventTracker: the stop-aware turn of a player's (playing, completed) into the element's
// "play", "pause" and "complete" events.
//
// Loop thread only.

#include "base/task.h"
#include "toolkit/painting/image.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvoapps {

enum class AudioProcessing { idle, loading, buffering, ready, completed };

struct AudioPlayerState {
    bool playing = false;
    AudioProcessing processing = AudioProcessing::idle;

    bool operator==(const AudioPlayerState&) const = default;
};

class AudioPlayer;

/// One listener on a player's stream; cancelled when reset or destroyed.
class PlayerSubscription {
public:
    PlayerSubscription() = default;
    PlayerSubscription(std::weak_ptr<AudioPlayer> player, int id) : player_(std::move(player)), id_(id) {}
    PlayerSubscription(PlayerSubscription&& other) noexcept;
    PlayerSubscription& operator=(PlayerSubscription&& other) noexcept;
    PlayerSubscription(const PlayerSubscription&) = delete;
    PlayerSubscription& operator=(const PlayerSubscription&) = delete;
    ~PlayerSubscription() { cancel(); }

    void cancel();

private:
    std::weak_ptr<AudioPlayer> player_;
    int id_ = 0;
};

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
public:
    virtual ~AudioPlayer();

    virtual base::Task<void> setUrl(std::string url) = 0;
    virtual base::Task<void> setFilePath(std::string path) = 0;
    virtual base::Task<void> setAsset(std::string name) = 0;
    /// Repeat the one item (true) or play it once.
    virtual void setLoop(bool one) = 0;
    virtual void setSpeed(double speed) = 0;
    /// 0..1.
    virtual void setVolume(double volume) = 0;
    /// Completes once playing has started; fails when it cannot start.
    virtual base::Task<void> play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    /// Seconds from the start.
    virtual void seek(double seconds) = 0;
    virtual void dispose() = 0;

    virtual bool playing() const { return state_.playing; }
    virtual double volume() const = 0;
    virtual double speed() const = 0;
    /// Seconds.
    virtual double position() const = 0;
    virtual double bufferedPosition() const = 0;
    /// Seconds; none while unknown.
    virtual std::optional<double> duration() const = 0;
    const AudioPlayerState& state() const { return state_; }
    /// The newest decoded video frame (premultiplied ARGB32, opaque); null for sound only or
    /// before the first frame.
    const toolkit::Image& frame() const { return frame_; }

    [[nodiscard]] PlayerSubscription onState(std::function<void(const AudioPlayerState&)> listener);
    [[nodiscard]] PlayerSubscription onPosition(std::function<void(double seconds)> listener);
    [[nodiscard]] PlayerSubscription onDuration(std::function<void(std::optional<double> seconds)> listener);
    /// A new video frame is in `frame()`.
    [[nodiscard]] PlayerSubscription onFrame(std::function<void()> listener);
    void cancelListener(int id);

protected:
    /// Stores the state and tells its listeners (each change, and repeats as given).
    void emitState(AudioPlayerState state);
    void emitPosition(double seconds);
    void emitDuration(std::optional<double> seconds);
    void emitFrame(toolkit::Image frame);

private:
    template <typename F>
    struct Listeners {
        std::map<int, std::function<F>> byId;
    };
    template <typename F, typename... A>
    void emit(Listeners<F>& listeners, const A&... args);

    AudioPlayerState state_;
    int nextId_ = 1;
    Listeners<void(const AudioPlayerState&)> state_listeners_;
    Listeners<void(double)> position_listeners_;
    Listeners<void(std::optional<double>)> duration_listeners_;
    Listeners<void()> frame_listeners_;
    toolkit::Image frame_;
};

using AudioPlayerPtr = std::shared_ptr<AudioPlayer>;

class AudioPlayers {
public:
    using Factory = std::function<AudioPlayerPtr()>;
    /// A new player: the factory's when one is set, else GStreamer's.
    static AudioPlayerPtr make();
    /// A new player that also decodes the picture (`frame`, `onFrame`).
    static AudioPlayerPtr makeVideo();
    /// Replaces the makers (tests); none restores GStreamer's.
    static void setFactory(Factory factory);
    static void setVideoFactory(Factory factory);
};

/// Remembers whether the player was last seen playing and whether a stop was asked for.
class AudioEventTracker {
public:
    struct Outcome {
        std::vector<std::string> events; ///< none, or exactly one
        bool playing = false;            ///< playing and not completed
    };

    Outcome onState(bool playing, bool completed);
    /// The pause a stop causes is then not reported as "pause".
    void stopRequested() { stopRequested_ = true; }

private:
    bool wasPlaying_ = false;
    bool stopRequested_ = false;
};

} // namespace talvoapps
