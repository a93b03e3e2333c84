#pragma once

// MediaPlatform: what this computer offers for playing and recording, found once through
// GStreamer: a player with an audio sink gives audio playback, a decoding path to an app sink
// gives video, a capture source with the encoders gives the recorder. Where GStreamer cannot start
// or a piece is missing, the feature counts as missing and the elements show their placeholders.
//
// The sink and capture source are factory names: the desktop's own by default ("autoaudiosink",
// "autoaudiosrc", or the source CORVANE_AUDIO_SOURCE names); tests name "fakesink" and
// "audiotestsrc" so they need no sound card.
//
// `install` answers `PlatformSupport`'s audio and video questions from the probe. Loop thread only.

#include <optional>
#include <string>

namespace talvoapps {

class MediaPlatform {
public:
    struct Probe {
        bool gstreamer = false; ///< GStreamer started
        bool audio = false;
        bool video = false;
        bool recorder = false;
    };

    /// The probe, made on first use and kept for the run.
    static const Probe& probe();
    /// Replaces the probe's answer (tests); none probes again on the next use.
    static void setProbe(std::optional<Probe> probe);

    /// Starts GStreamer when it is not yet started; false when it cannot start.
    static bool ensureStarted();

    static std::string audioSink();
    static void setAudioSink(std::string factory);
    static std::string captureSource();
    static void setCaptureSource(std::string factory);

    static void install();
};

} // namespace talvoapps
