#include "talvoapps/src/controls/device/device_info.h"

#include "talvoapps/src/controls/language/ryx_app_run.h"
#include "talvoapps/src/controls/language/ryx_text.h"

#include "base/log.h"

#include "base/hook.h"

#include <cstdint>
#include <utility>

namespace talvoapps {

namespace {

DeviceInfo::Description& deviceDescription() {
    static DeviceInfo::Description description;
    static const std::uint64_t joined = base::ResettableState::join("DeviceInfo", [] { description = {}; });
    (void)joined;
    return description;
}

bool& watchFlag() {
    static bool on = false;
    static const std::uint64_t joined = base::ResettableState::join("WearPlatform watch mode", [] { on = false; });
    // Watch mode stays on for the rest of a run, never into the next app's.
    static const std::uint64_t joinedRun = RyxAppRun::join("WearPlatform watch mode", [] { on = false; });
    (void)joined;
    (void)joinedRun;
    return on;
}

} // namespace

const DeviceInfo::Description& DeviceInfo::description() { return deviceDescription(); }

void DeviceInfo::setDescription(Description description) { deviceDescription() = std::move(description); }

DeviceInfo::TagSet DeviceInfo::fixedTags() {
    TagSet tags = description().platformWords;
    if (WearPlatform::watchMode()) tags.insert({"watch", "wearable"});
    return tags;
}

void DeviceInfo::addFormFactor(TagSet& tags, double shortestSide) {
    if (tags.contains("watch") || tags.contains("tv")) return;
    const bool ios = tags.contains("ios");
    if (!ios && !tags.contains("android")) return;
    // A side that is not a number counts as a phone's.
    const bool tablet = shortestSide >= 600;
    tags.insert(tablet ? "tablet" : "phone");
    tags.insert("mobile");
    if (ios) tags.insert(tablet ? "ipad" : "iphone");
}

DeviceInfo::TagSet DeviceInfo::tagsFor(std::optional<double> shortestSide) {
    TagSet tags = fixedTags();
    if (shortestSide) addFormFactor(tags, *shortestSide);
    return tags;
}

DeviceInfo::TagSet DeviceInfo::tagsStatic() { return tagsFor(description().windowShortestSide); }

std::vector<std::string> DeviceInfo::splitTags(std::optional<std::string_view> text) {
    std::vector<std::string> words;
    if (!text) return words;
    std::string word;
    for (char c : *text) {
        if (RyxText::isBlank(c) || c == ',') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
            continue;
        }
        word += c;
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

bool DeviceInfo::passesGate(const TagSet& tags, const std::vector<std::string>* ignore,
                            const std::vector<std::string>* show) {
    if (show && !show->empty()) {
        bool any = false;
        for (const auto& word : *show) any = any || tags.contains(word);
        if (!any) return false;
    }
    if (ignore)
        for (const auto& word : *ignore)
            if (tags.contains(word)) return false;
    return true;
}

bool WearPlatform::watchMode() { return watchFlag(); }

void WearPlatform::setWatchMode(bool on) { watchFlag() = on; }

void WearPlatform::setWear() {
    watchFlag() = true;
    base::log("WearPlatform", "Wear OS mode enabled");
}

} // namespace talvoapps
