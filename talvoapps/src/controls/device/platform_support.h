#pragma once

// PlatformSupport: which optional features the running platform lacks, and the author-facing
// texts for them. The program runs as Linux ("linux", shown as "Linux"), where every feature of the
// table is missing: a caller asks `require` and degrades as its consequence text says. Features
// found at run time (audio and video playback through GStreamer) are answered by the feature probe
// the media layer fills in at start; where it answers nothing, the table holds. Tests take another
// platform's identity through `identity` to reach the paths of a phone.
//
// UI thread only.

#include "base/hook.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

enum class RyxFeature { camera, imageCropper, sensors, video, audio, location, tts, review };

struct PlatformIdentity {
    std::string key = "linux";
    std::string displayName = "Linux";
};

class PlatformSupport {
public:
    /// The platform the engine runs as; Linux unless a test sets another.
    static base::Hook<PlatformIdentity()>& identity();
    /// The running platform's key ("linux") and display name ("Linux").
    static std::string platformKey();
    static std::string displayName();

    /// "Speech (speak:)", "Video (<video>)", …
    static std::string_view description(RyxFeature feature);
    /// Whether a platform key lacks a feature ("web", "macos", "linux" and "windows" lack some).
    static bool lacks(std::string_view platformKey, RyxFeature feature);

    /// Whether the running program found a feature; none leaves it to the table.
    using FeatureProbe = std::function<std::optional<bool>(RyxFeature)>;
    static void setFeatureProbe(FeatureProbe probe);

    /// Answers `has` for one feature before the probe and the table (a scope that puts a camera
    /// platform in place); none removes the answer. The answer it replaced.
    static std::optional<bool> overrideFeature(RyxFeature feature, std::optional<bool> present);

    /// The override, else the probe's answer, else true unless the running platform lacks it.
    static bool has(RyxFeature feature);
    /// True when the feature is there; else a "platform" warning "<description> isn't available
    /// on <platform>: <consequence>." and false.
    static bool require(RyxFeature feature, std::string_view consequence);
    /// "Video isn't available on Linux": the description up to " (", for placeholders.
    static std::string unavailable(RyxFeature feature);
};

} // namespace talvoapps
