#pragma once

// The licence notices of what the program ships (the model engine, the code font, the models it
// downloads), for the licence page. `LicenseRegistry` holds the sources the page asks each time it
// shows; it stands in for the toolkit's registry until the toolkit has one. Main-thread only.

#include <functional>
#include <string>
#include <vector>

namespace corvane {

struct LicenseNotice {
    std::vector<std::string> packages;
    std::string text;

    bool operator==(const LicenseNotice&) const = default;
};

class LicenseRegistry {
public:
    using Source = std::function<std::vector<LicenseNotice>()>;

    static void addSource(Source source);
    /// Every source's notices, in the order the sources were added.
    static std::vector<LicenseNotice> notices();
};

/// The folder of the texts shipped beside the program: `assets` next to its `bin` folder.
std::string bundledAssetFolder();

/// Adds the program's notices to the registry (once per process, or again after a reset): each is
/// its note, an empty line and the licence text read from `assetFolder` (read once, then cached).
void registerBundledLicenses();
void registerBundledLicenses(std::string assetFolder);

} // namespace corvane
