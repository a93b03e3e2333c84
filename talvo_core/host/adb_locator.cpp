#include "talvo_core/host/adb_locator.h"

#include "base/hook.h"
#include "talvo_core/host/install_command.h"
#include "talvo_core/src/project/process_runner.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace talvo_core {

namespace fs = std::filesystem;

namespace {

std::optional<std::string>& remembered() {
    static std::optional<std::string> path;
    static const std::uint64_t joined = base::ResettableState::join("AdbLocator", [] { path.reset(); });
    (void)joined;
    return path;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string homeFolder() {
    if (std::string home = environment("HOME"); !home.empty()) return home;
    return environment("USERPROFILE");
}

} // namespace

std::vector<std::string> AdbLocator::candidates() {
    std::vector<std::string> folders = {environment("ANDROID_HOME"), environment("ANDROID_SDK_ROOT")};
    if (std::string home = homeFolder(); !home.empty()) {
        folders.push_back((fs::path(home) / "Library" / "Android" / "sdk").string());
        folders.push_back((fs::path(home) / "Android" / "Sdk").string());
    }
    if (std::string local = environment("LOCALAPPDATA"); !local.empty())
        folders.push_back((fs::path(local) / "Android" / "Sdk").string());
    folders.push_back("/usr/local/share/android-sdk");
    folders.push_back("/opt/homebrew/share/android-sdk");
    std::vector<std::string> paths;
    for (const auto& folder : folders) {
        if (!folder.empty()) paths.push_back((fs::path(folder) / "platform-tools" / "adb").string());
    }
    return paths;
}

std::optional<std::string> AdbLocator::find() {
    auto& path = remembered();
    if (path) return path;
    for (const auto& candidate : candidates()) {
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) return path = candidate;
    }
    if (auto onPath = findOnPath("adb")) return path = onPath;
    return std::nullopt;
}

std::string AdbLocator::installCommand() { return talvo_core::installCommand("adb", "android-tools"); }

std::string AdbLocator::installHint() {
    std::string command = installCommand();
    std::string hint = "Install adb: `" + command + "`.";
    if (command.starts_with("sudo "))
        hint += " The package also brings the udev rules that let you use a phone over USB.";
    return hint + " Android Studio's SDK platform-tools work too (Settings → Languages & Frameworks → Android SDK → "
                  "SDK Tools → \"Android SDK Platform-Tools\").";
}

void AdbLocator::forget() { remembered().reset(); }

} // namespace talvo_core
