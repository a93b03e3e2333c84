#pragma once

// What the engine asks of the device it runs on: the device's words (DeviceInfo: its platform
// words and the form factor of its screen), read alike by the "device:show" / "device:ignore"
// gates of the document build, by the platform prefixes of style texts and by the `$device.*`
// variables; and whether the engine renders as a watch (WearPlatform).
//
// The device is what the host describes (`DeviceInfo::setDescription`): on this desktop platform
// the words "linux" and "desktop", and the logical size of the window once the host knows it.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

class DeviceInfo {
public:
    using TagSet = std::set<std::string, std::less<>>;

    /// What the host says of the device the engine runs on.
    struct Description {
        /// The running platform's words.
        TagSet platformWords{"linux", "desktop"};
        /// The shortest side of the window in logical pixels; none while no window is known.
        std::optional<double> windowShortestSide;
    };

    static const Description& description();
    static void setDescription(Description description);

    /// The platform's words, with "watch" and "wearable" in watch mode.
    static TagSet fixedTags();
    /// Adds the form-factor words for a screen's shortest side (logical pixels): nothing for a
    /// watch or a TV, nor unless the words hold "ios" or "android"; otherwise "tablet" from 600
    /// up, else "phone", then "mobile", and for "ios" also "ipad" or "iphone".
    static void addFormFactor(TagSet& tags, double shortestSide);
    /// The device's words for a screen of that shortest side: the fixed tags with its form factor.
    /// The platform prefixes of styles read these for the element's screen.
    static TagSet tagsFor(std::optional<double> shortestSide);
    /// The device's words for its window (`tagsFor` the described window).
    static TagSet tagsStatic();

    /// The words of a text split at runs of blanks and commas, empty words dropped.
    static std::vector<std::string> splitTags(std::optional<std::string_view> text);
    /// False when the show list is non-empty and none of its words is in the set, or when a word of
    /// the ignore list is; else true.
    static bool passesGate(const TagSet& tags, const std::vector<std::string>* ignore,
                           const std::vector<std::string>* show);
};

class WearPlatform {
public:
    /// Whether the engine renders as a watch. Requests then name the platform "wear" in their
    /// "X-Device-Platform" header. Off again when another app's run starts (`RyxAppRun`).
    static bool watchMode();
    static void setWatchMode(bool on);
    /// Turns watch mode on for the rest of this app's run, with its log line.
    static void setWear();
};

} // namespace talvoapps
