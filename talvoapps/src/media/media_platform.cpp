#include "talvoapps/src/media/media_platform.h"

#include "talvoapps/src/controls/device/platform_support.h"
#include "talvoapps/src/media/gst_support.h"

#include "base/hook.h"
#include "base/log.h"

#include <gst/gst.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace talvoapps {

namespace {

/// The capture source named by CORVANE_AUDIO_SOURCE (a factory name such as "audiotestsrc", for
/// a machine without a microphone), else the desktop's own. The name goes into a pipeline's launch
/// line, so anything but a plain factory name is ignored.
std::string defaultCaptureSource() {
    const char* named = std::getenv("CORVANE_AUDIO_SOURCE");
    if (!named || !*named) return "autoaudiosrc";
    const std::string_view name(named);
    const bool plain = name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
                       });
    if (plain) return std::string(name);
    base::logLine("[Media] CORVANE_AUDIO_SOURCE is not a GStreamer element name; the desktop's source is used");
    return "autoaudiosrc";
}

struct Settings {
    std::optional<MediaPlatform::Probe> probe;
    std::string audioSink = "autoaudiosink";
    std::string captureSource = defaultCaptureSource();
};

Settings& settings() {
    static Settings value;
    // GStreamer stays started; probing again after a reset only looks up factories.
    static const std::uint64_t joined = base::ResettableState::join("MediaPlatform", [] { settings() = Settings{}; });
    (void)joined;
    return value;
}

bool hasFactories(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (!GstSupport::hasFactory(name)) return false;
    return true;
}

MediaPlatform::Probe runProbe() {
    MediaPlatform::Probe out;
    out.gstreamer = MediaPlatform::ensureStarted();
    if (!out.gstreamer) return out;
    out.audio = hasFactories({"playbin", "audioconvert", "audioresample", "volume"}) &&
                hasFactories({MediaPlatform::audioSink().c_str()});
    out.video = out.audio && hasFactories({"appsink", "videoconvert"});
    out.recorder =
        hasFactories({MediaPlatform::captureSource().c_str(), "audioconvert", "audioresample", "level", "wavenc"});
    return out;
}

} // namespace

bool MediaPlatform::ensureStarted() {
    // The effects' worker may decode a take while the loop starts a player: started once, safely.
    static const bool started = [] {
        GError* error = nullptr;
        const bool done = gst_init_check(nullptr, nullptr, &error) != FALSE;
        if (error) {
            base::logLine("[Media] GStreamer did not start: " + std::string(error->message));
            g_error_free(error);
        }
        return done;
    }();
    return started;
}

const MediaPlatform::Probe& MediaPlatform::probe() {
    Settings& s = settings();
    if (!s.probe) s.probe = runProbe();
    return *s.probe;
}

void MediaPlatform::setProbe(std::optional<Probe> probe) { settings().probe = probe; }

std::string MediaPlatform::audioSink() { return settings().audioSink; }
void MediaPlatform::setAudioSink(std::string factory) { settings().audioSink = std::move(factory); }
std::string MediaPlatform::captureSource() { return settings().captureSource; }
void MediaPlatform::setCaptureSource(std::string factory) { settings().captureSource = std::move(factory); }

void MediaPlatform::install() {
    PlatformSupport::setFeatureProbe([](RyxFeature feature) -> std::optional<bool> {
        if (feature == RyxFeature::audio) return probe().audio;
        if (feature == RyxFeature::video) return probe().video;
        return std::nullopt;
    });
}

} // namespace talvoapps
