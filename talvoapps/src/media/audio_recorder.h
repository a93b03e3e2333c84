#pragma once

// AudioRecorder: what the microphone element needs of a recorder: a permission check, a start on a
// configuration into a file, pause, resume, a stop that answers the file's path, the input level
// in dBFS every 100 ms while recording, and dispose. The real recorder is GStreamer's
// (`GstAudioRecorder`, capturing from `MediaPlatform::captureSource`); tests hand in fakes through
// `AudioRecorders::setFactory`.
//
// `Takes::newPath` gives a take's file: an exclusively created "mic_<ms>.<ext>" in the run's
// private 0700 temporary folder, never a name another file holds.
//
// Loop thread only; every listener runs on the loop thread.

#include "base/task.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

enum class AudioEncoder { wav, opus, flac, aacLc };

struct RecordConfig {
    AudioEncoder encoder = AudioEncoder::wav;
    int bitRate = 128000;
    int sampleRate = 44100;
    int channels = 1;
    bool autoGain = true;
    bool echoCancel = true;
    bool noiseSuppress = true;

    bool operator==(const RecordConfig&) const = default;
};

/// "wav", "opus", "flac", or "m4a" for AAC-LC.
std::string_view extensionOf(AudioEncoder encoder);

/// A level listener; dropping it (or `reset`) stops the calls.
using LevelSubscription = std::shared_ptr<std::function<void(double dbfs)>>;

class AudioRecorder {
public:
    virtual ~AudioRecorder();

    virtual base::Task<bool> hasPermission() = 0;
    /// Completes once capture runs; fails with the recorder's sentence.
    virtual base::Task<void> start(RecordConfig config, std::string path) = 0;
    virtual base::Task<void> pause() = 0;
    virtual base::Task<void> resume() = 0;
    /// Ends the take; its file's path, or none when nothing was recorded.
    virtual base::Task<std::optional<std::string>> stop() = 0;
    virtual void dispose() = 0;

    /// The input level while recording, every 100 ms.
    [[nodiscard]] LevelSubscription onLevel(std::function<void(double dbfs)> listener);

protected:
    void emitLevel(double dbfs);

private:
    std::vector<std::weak_ptr<std::function<void(double)>>> levelListeners_;
};

using AudioRecorderPtr = std::shared_ptr<AudioRecorder>;

class AudioRecorders {
public:
    using Factory = std::function<AudioRecorderPtr()>;
    /// A new recorder: the factory's when one is set, else GStreamer's.
    static AudioRecorderPtr make();
    /// Replaces the maker (tests); none restores GStreamer's.
    static void setFactory(Factory factory);
};

class Takes {
public:
    /// A fresh, exclusively created file for a take; none when the private folder cannot be had.
    static std::optional<std::string> newPath(AudioEncoder encoder, std::int64_t nowMs);
};

} // namespace talvoapps
