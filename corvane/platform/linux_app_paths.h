#pragma once

// Where the program keeps its own data on Linux: folders named by the desktop application id
// under the XDG data and cache folders.

#include <string>

namespace corvane {

class LinuxAppPaths {
public:
    /// The desktop application id: it names the data folders, the desktop entry and the icon.
    static constexpr const char* kApplicationId = "dev.corvane.Corvane";

    /// `XDG_DATA_HOME` (else ~/.local/share) joined with the application id; created.
    static std::string getApplicationSupportPath();
    /// `XDG_CACHE_HOME` (else ~/.cache) joined with the application id; created.
    static std::string getApplicationCachePath();
};

} // namespace corvane
