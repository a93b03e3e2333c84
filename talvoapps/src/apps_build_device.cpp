#include "talvoapps/src/apps_build_device.h"

#include "talvoapps/src/controls/ryx_text.h"
#include "talvoapps/src/tag_config.h"

namespace talvoapps {

namespace {

DeviceInfo::TagSet& deviceTags()
{
    static DeviceInfo::TagSet tags {"phone"};
    return tags;
}

bool& watchFlag()
{
    static bool on = false;
    return on;
}

} // namespace

std::vector<std::string> DeviceInfo::splitTags(std::optional<std::string_view> text)
{
    std::vector<std::string> words;
    if (!text)
        return words;
    std::string word;
    for (char c : *text) {
        if (RyxText::isBlank(c) || c == ',') {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
            continue;
        }
        word += c;
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

bool DeviceInfo::passesGate(const TagSet& tags, const std::vector<std::string>* ignore,
                            const std::vector<std::string>* show)
{
    if (show && !show->empty()) {
        bool any = false;
        for (const auto& word : *show)
            any = any || tags.contains(word);
        if (!any)
            return false;
    }
    if (ignore)
        for (const auto& word : *ignore)
            if (tags.contains(word))
                return false;
    return true;
}

const DeviceInfo::TagSet& DeviceInfo::tagsStatic() { return deviceTags(); }

void DeviceInfo::setTagsStatic(TagSet tags) { deviceTags() = std::move(tags); }

bool WearPlatform::watchMode() { return watchFlag(); }

void WearPlatform::setWatchMode(bool on) { watchFlag() = on; }

bool WearEdgeScale::enabled()
{
    const auto& config = TagConfig::instance();
    auto value = config.getCustomVariable("edge_scale");
    if (!value)
        value = config.getCustomVariable("edge-scale");
    return !value || RyxText::lowerAscii(RyxText::trim(*value)) != "false";
}

} // namespace talvoapps
