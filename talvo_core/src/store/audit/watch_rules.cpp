#include "talvo_core/src/store/audit/watch_rules.h"

#include "base/files.h"
#include "base/regex.h"
#include "base/utf16.h"
#include "talvo_core/src/language/checker_tables.h"
#include "talvo_core/src/project/constant_pattern.h"
#include "talvo_core/src/project/folder_walk.h"
#include "talvo_core/src/project/talvo_toml.h"
#include "talvo_core/src/store/audit/audit_text.h"
#include "talvo_core/src/store/proto/format_error.h"

#include <filesystem>
#include <system_error>

namespace talvo_core {

namespace {

bool leftOutOfWatchRules(std::string_view part) {
    return part == "node_modules" || part == "vendor" || part.starts_with('.');
}

bool isFolderPath(const std::string& folder) {
    std::error_code error;
    return std::filesystem::is_directory(folder, error);
}

} // namespace

std::optional<bool> wearFromToml(const TalvoToml* toml) {
    if (!toml) return std::nullopt;
    std::optional<std::string> value = (*toml)["android.wear"];
    if (!value) return std::nullopt;
    std::string word = lowerText(base::trimUnicodeSpace(*value));
    if (word.empty()) return std::nullopt;
    if (word == "true") return true;
    if (word == "false") return false;
    throw FormatError("[android] wear = \"" + word + "\": true or false.");
}

bool appTargetsWear(const std::optional<std::string>& folder, const std::vector<std::string_view>& extensions) {
    if (!folder) return false;
    std::string held;
    return appTargetsWear(*folder, extensions, [&](const std::string& relative) -> std::optional<std::string_view> {
        base::Result<std::string> text = base::readFile(*folder + "/" + relative);
        if (!text) return std::nullopt;
        held = std::move(text).value();
        return std::string_view(held);
    });
}

bool appTargetsWear(const std::string& folder, const std::vector<std::string_view>& extensions,
                    const MarkupText& text) {
    if (!isFolderPath(folder)) return false;
    static const base::Regex asksPlatform = constantPattern(R"re(<config\b[^>]*\bplatform\s*=)re", true);
    for (const std::string& file : configFilesOf(folder, extensions, leftOutOfWatchRules)) {
        const std::optional<std::string_view> markup = text(file);
        if (!markup) continue;
        if (asksPlatform.contains(*markup)) return configAsksWear(*markup);
    }
    return false;
}

bool isWatchApp(const TalvoToml* toml) {
    try {
        if (std::optional<bool> wear = wearFromToml(toml)) return *wear;
    } catch (const FormatError&) {
        // A value the plan refuses leaves the choice to the markup.
    }
    if (!toml) return false;
    std::string root = toml->root();
    if (appTargetsWear(root)) return true;
    std::string markup = toml->ryxFolder();
    if (markup != root) return appTargetsWear(markup, {".ryx", ".blade.php"});
    return false;
}

std::vector<StoreTarget> storeTargetsFor(const TalvoToml& toml) {
    if (isWatchApp(&toml)) return {StoreTarget::wear};
    return {StoreTarget::ios, StoreTarget::android};
}

bool usesWebSignIn(const std::string& folder) {
    if (!isFolderPath(folder)) return false;
    static const base::Regex signIn = constantPattern(R"re(auth:login\b)re", false);
    for (const std::string& file : configFilesOf(folder, {".ryx"}, leftOutOfWatchRules)) {
        base::Result<std::string> text = base::readFile(folder + "/" + file);
        if (text && signIn.contains(*text)) return true;
    }
    return false;
}

std::string_view playTrack(StoreTarget target) { return target == StoreTarget::wear ? "wear:qa" : "internal"; }

} // namespace talvo_core
