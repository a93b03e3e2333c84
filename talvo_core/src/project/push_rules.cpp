#include "talvo_core/src/project/push_rules.h"

#include "base/json.h"
#include "base/utf16.h"
#include "talvo_core/src/project/talvo_toml.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace talvo_core {

namespace fs = std::filesystem;

namespace {

std::string joinedNames(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

std::optional<std::vector<std::pair<std::string, std::string>>> firebaseFromToml(const TalvoToml& toml) {
    std::vector<std::pair<std::string, std::string>> settings;
    for (const auto& [tomlKey, configKey] : kFirebaseKeys) {
        std::optional<std::string> value = toml.values().trimmed("android.firebase." + std::string(tomlKey));
        if (!value) return std::nullopt;
        settings.emplace_back(configKey, std::move(*value));
    }
    return settings;
}

std::optional<std::string> notificationIconOf(const TalvoToml& toml) {
    std::optional<std::string> icon = toml.values().trimmed("android.notification_icon");
    if (!icon) return std::nullopt;
    fs::path path = fs::path(*icon).is_absolute() ? fs::path(*icon) : fs::path(toml.root()) / *icon;
    return path.lexically_normal().string();
}

bool isPng(const std::string& path) {
    static constexpr std::array<char, 8> kSignature = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
    std::ifstream file(path, std::ios::binary);
    std::array<char, 8> head{};
    return file.read(head.data(), head.size()) && head == kSignature;
}

bool firebaseInPlayerConfig(std::string_view bytes) {
    base::Result<base::Value> config = base::parseJson(bytes);
    if (!config || !config->isMap()) return false;
    base::Value firebase = config->get("firebase");
    if (!firebase.isMap()) return false;
    for (const auto& [tomlKey, configKey] : kFirebaseKeys) {
        base::Value value = firebase.get(configKey);
        if (!value.isString() || base::trimUnicodeSpace(value.asString()).empty()) return false;
    }
    return true;
}

std::vector<std::string> androidPushProblems(const TalvoToml& toml) {
    std::vector<std::string> problems;
    std::vector<std::string> present, missing;
    for (const auto& [tomlKey, configKey] : kFirebaseKeys)
        (toml.values().trimmed("android.firebase." + std::string(tomlKey)) ? present : missing).emplace_back(tomlKey);
    if (!present.empty() && !missing.empty())
        problems.push_back("talvo.toml [android.firebase] has " + joinedNames(present) + " but not " +
                           joinedNames(missing) +
                           ": an Android build needs all four, so it leaves Firebase out and the app gets no push. "
                           "They are in Firebase console → Project settings → Your apps.");

    if (std::optional<std::string> icon = notificationIconOf(toml)) {
        std::string stored = *toml["android.notification_icon"];
        std::error_code error;
        if (!fs::is_regular_file(*icon, error))
            problems.push_back("talvo.toml [android] notification_icon = \"" + stored +
                               "\" is not there: notifications show the Talvo Apps icon.");
        else if (!isPng(*icon))
            problems.push_back("talvo.toml [android] notification_icon = \"" + stored +
                               "\" is not a PNG: it is left out, and notifications show the Talvo Apps icon. Make it "
                               "a PNG, white on transparent.");
    }
    return problems;
}

} // namespace talvo_core
