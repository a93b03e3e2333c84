#include "talvo_core/src/project/android_push_problems.h"

#include "talvo_core/src/project/talvo_toml.h"

#include <array>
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

bool isPng(const fs::path& path) {
    static constexpr std::array<char, 8> kSignature = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
    std::ifstream file(path, std::ios::binary);
    std::array<char, 8> head{};
    return file.read(head.data(), head.size()) && head == kSignature;
}

} // namespace

std::vector<std::string> androidPushProblems(const TalvoToml& toml) {
    std::vector<std::string> problems;
    std::vector<std::string> present, missing;
    for (const char* name : {"app_id", "api_key", "project_id", "messaging_sender_id"})
        (toml.values().trimmed(std::string("android.firebase.") + name) ? present : missing).push_back(name);
    if (!present.empty() && !missing.empty())
        problems.push_back("talvo.toml [android.firebase] has " + joinedNames(present) + " but not " +
                           joinedNames(missing) +
                           ": an Android build needs all four, so it leaves Firebase out and the app gets no push. "
                           "They are in Firebase console → Project settings → Your apps.");

    if (auto icon = toml.values().trimmed("android.notification_icon")) {
        std::string stored = *toml["android.notification_icon"];
        fs::path path = fs::path(*icon).is_absolute() ? fs::path(*icon) : fs::path(toml.root()) / *icon;
        std::error_code error;
        if (!fs::is_regular_file(path, error))
            problems.push_back("talvo.toml [android] notification_icon = \"" + stored +
                               "\" is not there: notifications show the Talvo Apps icon.");
        else if (!isPng(path))
            problems.push_back("talvo.toml [android] notification_icon = \"" + stored +
                               "\" is not a PNG: it is left out, and notifications show the Talvo Apps icon. Make it "
                               "a PNG, white on transparent.");
    }
    return problems;
}

} // namespace talvo_core
