#pragma once

// GstAudioPlayer: the player over a GStreamer `playbin` whose audio goes to the platform's sink
// (`MediaPlatform::audioSink`). Its video is not decoded, unless it is made for pictures: then the
// frames go, as opaque BGRx, to an app sink whose streaming thread copies the newest one into a
// slot and posts one delivery to the loop at a time, so frames that come faster than the loop
// takes them are dropped, never queued, and the loop never waits for the pipeline. Its bus is
// watched on the loop, so every state, position and duration change arrives there; the position
// is reported four times a second while playing (a local source's is read from the pipeline once
// a second once the reads agree with the time that passed, and told from that time between). A
// source is taken when the pipeline has prerolled; an error on the bus fails the waiting load
// with GStreamer's sentence, or, later, stops the player.
//
// Loop thread only.

#include "talvoapps/src/media/audio_player.h"

#include <memory>

namespace talvoapps {

class GstAudioPlayer final : public AudioPlayer {
public:
    enum class Picture { none, decoded };

    explicit GstAudioPlayer(Picture picture = Picture::none);
    ~GstAudioPlayer() override;

    base::Task<void> setUrl(std::string url) override;
    base::Task<void> setFilePath(std::string path) override;
    base::Task<void> setAsset(std::string name) override;
    void setLoop(bool one) override;
    void setSpeed(double speed) override;
    void setVolume(double volume) override;
    base::Task<void> play() override;
    void pause() override;
    void stop() override;
    void seek(double seconds) override;
    void dispose() override;

    double volume() const override;
    double speed() const override;
    double position() const override;
    double bufferedPosition() const override;
    std::optional<double> duration() const override;

    struct Impl;
    /// A message of the pipeline's bus (a `GstMessage`), on the loop.
    void onMessage(void* message);
    /// Hands the frame in the delivery slot to `frame()` and the listeners, on the loop.
    void deliverFrame();

private:
    base::Task<void> load(std::string uri);

    std::unique_ptr<Impl> impl_;
};

} // namespace talvoapps
