#include "talvo_core/src/project/app_orientation.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/regex.h"
#include "talvo_core/src/project/constant_pattern.h"
#include "talvo_core/src/project/folder_walk.h"

#include <filesystem>
#include <system_error>

namespace talvo_core {

namespace {

std::string jsonNameList(std::initializer_list<std::string_view> names) {
    std::string list = "[";
    for (std::string_view name : names) {
        if (list.size() > 1) list += ",";
        list += "\"" + std::string(name) + "\"";
    }
    return list + "]";
}

} // namespace

std::string_view appOrientationName(AppOrientation orientation) {
    return orientation == AppOrientation::landscape ? "landscape" : "portrait";
}

std::optional<AppOrientation> appOrientationOf(const std::optional<std::string>& folder) {
    std::error_code error;
    if (!folder || !std::filesystem::is_directory(*folder, error)) return std::nullopt;
    static const base::Regex asksOrientation = constantPattern(R"re(<config\b[^>]*\borientation\s*=)re", true);
    // Unlike the watch rules, a file under "vendor" counts here.
    auto leavesOut = [](std::string_view part) { return part == "node_modules" || part.starts_with('.'); };
    for (const std::string& file : configFilesOf(*folder, {".ryx"}, leavesOut)) {
        base::Result<std::string> text = base::readFile(*folder + "/" + file);
        if (!text) continue;
        if (asksOrientation.contains(*text)) return orientationIn(*text);
    }
    return std::nullopt;
}

std::optional<AppOrientation> orientationIn(std::string_view text) {
    static const base::Regex config = constantPattern(R"re(<config\b[^>]*>)re", true);
    static const base::Regex attribute = constantPattern(R"re(\borientation\s*=\s*["']\s*([A-Za-z]+)\s*["'])re", false);
    for (const base::RegexMatch& tag : config.findAll(text)) {
        std::string_view opening = text.substr(tag.start(), tag.end() - tag.start());
        std::optional<base::RegexMatch> found = attribute.search(opening);
        if (!found) continue;
        std::string word = base::toLowerAscii(found->text(opening, 1));
        if (word == "portrait") return AppOrientation::portrait;
        if (word == "landscape") return AppOrientation::landscape;
        return std::nullopt;
    }
    return std::nullopt;
}

std::pair<std::string, int> androidScreenOrientation(AppOrientation orientation) {
    return orientation == AppOrientation::landscape ? std::pair<std::string, int>{"sensorLandscape", 6}
                                                    : std::pair<std::string, int>{"portrait", 1};
}

std::vector<std::vector<std::string>> iosOrientationEdits(AppOrientation orientation, const std::string& infoPlist) {
    bool landscape = orientation == AppOrientation::landscape;
    std::string phone =
        landscape ? jsonNameList({"UIInterfaceOrientationLandscapeRight", "UIInterfaceOrientationLandscapeLeft"})
                  : jsonNameList({"UIInterfaceOrientationPortrait"});
    std::string pad =
        landscape ? jsonNameList({"UIInterfaceOrientationLandscapeRight", "UIInterfaceOrientationLandscapeLeft"})
                  : jsonNameList({"UIInterfaceOrientationPortrait", "UIInterfaceOrientationPortraitUpsideDown"});
    return {{"-replace", "UISupportedInterfaceOrientations", "-json", phone, infoPlist},
            {"-replace", "UISupportedInterfaceOrientations~ipad", "-json", pad, infoPlist}};
}

} // namespace talvo_core
