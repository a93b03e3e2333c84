#include "corvane/platform/linux_app_paths.h"

#include "base/files.h"
#include "base/log.h"
#include "corvane/platform/desktop.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace corvane {

namespace {

std::string folderOfKind(const char* variable, const char* fallback) {
    std::filesystem::path base;
    if (const char* value = std::getenv(variable); value && *value) {
        base = value;
    } else if (std::string home = Desktop::current().home(); !home.empty()) {
        base = std::filesystem::path(home) / fallback;
    } else {
        // No home folder at all: a private folder under the temporary folder, never the working one.
        base = std::filesystem::temp_directory_path() / ("corvane-" + std::to_string(getuid()));
    }
    std::filesystem::path folder = base / LinuxAppPaths::kApplicationId;
    if (auto made = base::ensureDirectory(folder.string()); !made.ok()) base::log("Paths", made.error().message);
    return folder.string();
}

} // namespace

std::string LinuxAppPaths::getApplicationSupportPath() { return folderOfKind("XDG_DATA_HOME", ".local/share"); }

std::string LinuxAppPaths::getApplicationCachePath() { return folderOfKind("XDG_CACHE_HOME", ".cache"); }

} // namespace corvane
