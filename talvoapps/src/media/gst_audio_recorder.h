#pragma once

// GstAudioRecorder: the recorder over a GStreamer pipeline: the capture source
// (`MediaPlatform::captureSource`), conversion to one channel at the asked rate, WebRTC's gain
// control and noise suppression where the plugin is installed, a `level` element reporting every
// 100 ms, the format's encoder (WAV, Opus in Ogg, FLAC, AAC-LC in MP4) and a file sink. Pausing
// pauses the pipeline, so the take has no gap; stopping sends the end of the stream and waits, on
// the loop, for the muxer to finish the file (at most 5 s). Its bus is watched on the loop; the
// loop never waits for the pipeline.
//
// `decodeToWav` turns any take into the bytes of a 16-bit PCM WAV file with a pipeline of its own;
// it blocks, so it runs only on a worker thread (the effects').
//
// Loop thread only, except `decodeToWav`.

#include "talvoapps/src/media/audio_recorder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvoapps {

class GstAudioRecorder final : public AudioRecorder, public std::enable_shared_from_this<GstAudioRecorder> {
public:
    GstAudioRecorder();
    ~GstAudioRecorder() override;

    base::Task<bool> hasPermission() override;
    base::Task<void> start(RecordConfig config, std::string path) override;
    base::Task<void> pause() override;
    base::Task<void> resume() override;
    base::Task<std::optional<std::string>> stop() override;
    void dispose() override;

    /// The launch line for a configuration; the file goes to the sink named "sink".
    static std::string pipelineFor(const RecordConfig& config);

    struct Impl;
    /// A message of the pipeline's bus (a `GstMessage`), on the loop.
    void onMessage(void* message);

    /// The take decoded to WAV bytes (16-bit, its own rate and channels); none when it cannot be.
    static std::optional<std::vector<std::uint8_t>> decodeToWav(const std::string& path);

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace talvoapps
