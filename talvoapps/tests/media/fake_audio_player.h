/*
 * Stands in for a real player without producing sound. Most control calls note themselves in
 * `calls`, update the fields the getters return and then emit through the base class; pause, stop
 * and seek first look at the base's state() to decide what to emit. The three source setters share
 * one private coroutine, so `failLoad` and `holdLoads` must be set before a load begins.
 */
#pragma once

// FakeAudioPlayer: a player the tests drive by hand. It records every call, takes a source at
// once (or fails with `failLoad`, or waits for `finishLoad` when `holdLoads` is set), and its
// `emit…` helpers stand for the platform's state, position and duration events.

#include "talvoapps/src/media/audio_player.h"

#include <string>
#include <vector>

namespace talvoapps::testing {

class FakeAudioPlayer final : public AudioPlayer {
public:
    // In call order, with arguments in short form, such as "load url …" or "seek 1.5". The test
    // helpers further down add nothing here.
    std::vector<std::string> calls;
    // The message of the exception to throw. It is tested before `holdLoads`, so a failing load
    // doesn't wait.
    std::optional<std::string> failLoad;
    bool holdLoads = false;
    double volume_ = 1;
    double speed_ = 1;
    double position_ = 0;
    std::optional<double> duration_;
    bool loop = false;
    bool disposed = false;
    // Room for one waiting load: another held load replaces it, and finishLoad then completes the
    // later one.
    std::optional<base::Completer<void>> held;

    base::Task<void> setUrl(std::string url) override { co_await load("url " + url); }
    base::Task<void> setFilePath(std::string path) override { co_await load("file " + path); }
    base::Task<void> setAsset(std::string name) override { co_await load("asset " + name); }
    void setLoop(bool one) override {
        loop = one;
        calls.push_back(one ? "loop one" : "loop off");
    }
    void setSpeed(double speed) override {
        speed_ = speed;
        calls.push_back("speed " + shortText(speed));
    }
    void setVolume(double volume) override {
        volume_ = volume;
        calls.push_back("volume " + shortText(volume));
    }
    // The task ends at once and doesn't wait for playback to finish; tests bring that about with
    // reachEnd.
    base::Task<void> play() override {
        calls.push_back("play");
        emitState({.playing = true, .processing = AudioProcessing::ready});
        co_return;
    }
    void pause() override {
        calls.push_back("pause");
        // The processing state is kept, so pausing while buffering doesn't claim readiness.
        if (state().playing) emitState({.playing = false, .processing = state().processing});
    }
    void stop() override {
        calls.push_back("stop");
        // A player that isn't playing only records the call and doesn't go idle.
        if (state().playing) emitState({.playing = false, .processing = AudioProcessing::idle});
    }
    void seek(double seconds) override {
        position_ = seconds;
        calls.push_back("seek " + shortText(seconds));
        // Seeking away from the end makes a completed player ready again, with the playing flag
        // kept. position_ is already updated, and this state event goes out before the position
        // event.
        if (state().processing == AudioProcessing::completed)
            emitState({.playing = state().playing, .processing = AudioProcessing::ready});
        emitPosition(seconds);
    }
    void dispose() override {
        disposed = true;
        calls.push_back("dispose");
    }
    double volume() const override { return volume_; }
    double speed() const override { return speed_; }
    double position() const override { return position_; }
    // The whole duration counts as buffered, or 0 while it is unknown.
    double bufferedPosition() const override { return duration_.value_or(0); }
    std::optional<double> duration() const override { return duration_; }

    void finishLoad() {
        // The slot is emptied before completing, so a load that starts in response can store its
        // own completer without losing it. With nothing held, the call does nothing.
        if (held) std::exchange(held, std::nullopt)->complete();
    }
    void reachEnd() {
        // Moves the position without a position event; the state that follows reports completion
        // with playing still true.
        if (duration_) position_ = *duration_;
        emitState({.playing = true, .processing = AudioProcessing::completed});
    }
    void movePosition(double seconds) {
        position_ = seconds;
        emitPosition(seconds);
    }
    void reportDuration(std::optional<double> seconds) {
        // An absent duration is emitted to listeners, but the last known value stays in duration_.
        if (seconds) duration_ = seconds;
        emitDuration(seconds);
    }
    void showFrame(int width, int height) { emitFrame(toolkit::Image::create(width, height)); }
    void setProcessing(AudioProcessing processing) {
        emitState({.playing = state().playing, .processing = processing});
    }

    // Drops trailing zeros and then the dot: 1.500000 becomes "1.5" and 10.000000 becomes "10".
    // Stopping at the dot protects the zeros of the whole part.
    static std::string shortText(double value) {
        std::string text = std::to_string(value);
        while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) {
            bool dot = text.back() == '.';
            text.pop_back();
            if (dot) break;
        }
        return text;
    }

private:
    base::Task<void> load(std::string what) {
        // Recorded before anything can fail, so failed loads show up in `calls` too.
        calls.push_back("load " + what);
        if (failLoad) throw base::Exception(*failLoad);
        if (holdLoads) {
            base::Completer<void> done;
            // Stored before waiting, so that finishLoad can find it while this coroutine is
            // suspended.
            held = done;
            co_await done.task();
        }
        // A finished load reports ready but no duration; tests send that through reportDuration.
        emitState({.playing = false, .processing = AudioProcessing::ready});
    }
};

} // namespace talvoapps::testing
