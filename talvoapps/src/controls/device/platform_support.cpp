#include "talvoapps/src/controls/device/platform_support.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/hook.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <map>

namespace talvoapps {

namespace {

struct Missing {
    std::string_view key;
    std::initializer_list<RyxFeature> features;
};

using F = RyxFeature;

const std::array<Missing, 4>& missingTable() {
    static const std::array<Missing, 4> table{{
        {"web", {F::camera, F::review}},
        {"macos", {F::camera, F::imageCropper, F::sensors}},
        {"linux", {F::camera, F::imageCropper, F::sensors, F::video, F::audio, F::location, F::tts, F::review}},
        {"windows", {F::camera, F::imageCropper, F::sensors, F::video, F::audio, F::review}},
    }};
    return table;
}

base::Hook<std::optional<bool>(RyxFeature)>& featureProbe() {
    static base::Hook<std::optional<bool>(RyxFeature)> hook("PlatformSupport feature probe",
                                                            [](RyxFeature) { return std::optional<bool>(); });
    return hook;
}

std::map<RyxFeature, bool>& overrides() {
    static std::map<RyxFeature, bool> answers;
    static const std::uint64_t joined =
        base::ResettableState::join("PlatformSupport overrides", [] { overrides().clear(); });
    (void)joined;
    return answers;
}

} // namespace

std::optional<bool> PlatformSupport::overrideFeature(RyxFeature feature, std::optional<bool> present) {
    std::optional<bool> previous;
    if (auto found = overrides().find(feature); found != overrides().end()) previous = found->second;
    if (present) overrides()[feature] = *present;
    else overrides().erase(feature);
    return previous;
}

base::Hook<PlatformIdentity()>& PlatformSupport::identity() {
    static base::Hook<PlatformIdentity()> hook("PlatformSupport::identity", [] { return PlatformIdentity{}; });
    return hook;
}

void PlatformSupport::setFeatureProbe(FeatureProbe probe) { featureProbe().set(std::move(probe)); }

std::string PlatformSupport::platformKey() { return identity()().key; }

std::string PlatformSupport::displayName() { return identity()().displayName; }

std::string_view PlatformSupport::description(RyxFeature feature) {
    switch (feature) {
    case F::camera: return "The camera (<camera>, <scanner>)";
    case F::imageCropper: return "Cropping a picked image";
    case F::sensors: return "Motion sensors ($sensor, shake, tilt)";
    case F::video: return "Video (<video>)";
    case F::audio: return "Audio playback (<audio>, sounds)";
    case F::location: return "Location ($location)";
    case F::tts: return "Speech (speak:)";
    case F::review: return "The in-app review prompt (review:)";
    }
    return {};
}

bool PlatformSupport::lacks(std::string_view key, RyxFeature feature) {
    for (const Missing& row : missingTable())
        if (row.key == key) return std::find(row.features.begin(), row.features.end(), feature) != row.features.end();
    return false;
}

bool PlatformSupport::has(RyxFeature feature) {
    if (auto found = overrides().find(feature); found != overrides().end()) return found->second;
    if (std::optional<bool> found = featureProbe().get()(feature)) return *found;
    return !lacks(platformKey(), feature);
}

bool PlatformSupport::require(RyxFeature feature, std::string_view consequence) {
    if (has(feature)) return true;
    RyxWarnings::warn(RyxWarningKind::platform, std::string(description(feature)) + " isn't available on " +
                                                    displayName() + ": " + std::string(consequence) + ".");
    return false;
}

std::string PlatformSupport::unavailable(RyxFeature feature) {
    const std::string_view text = description(feature);
    return std::string(text.substr(0, text.find(" ("))) + " isn't available on " + displayName();
}

} // namespace talvoapps
