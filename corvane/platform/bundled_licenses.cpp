#include "corvane/platform/bundled_licenses.h"

#include "base/files.h"
#include "base/hook.h"
#include "base/log.h"

#include <filesystem>
#include <map>
#include <system_error>

namespace corvane {

namespace {

struct BundledNotice {
    std::vector<std::string> packages;
    const char* asset;
    const char* note;
    bool macOnly;
};

const std::vector<BundledNotice>& bundledNotices() {
    static const std::vector<BundledNotice> notices = {
        {{"llama.cpp", "ggml"},
         "assets/licenses/llama.cpp.txt",
         "llama.cpp and ggml (https://github.com/ggml-org/llama.cpp, revision 98d5e8b) run the on-device AI.",
         false},
        {{"Sparkle"}, "", "Sparkle, the update framework of the Mac build.", true},
        {{"JetBrains Mono"},
         "assets/fonts/JetBrainsMono-OFL.txt",
         "JetBrains Mono, the code font, under the SIL Open Font License 1.1.",
         false},
        {{"Qwen models"},
         "assets/licenses/Apache-2.0.txt",
         "The AI models Corvane downloads: Qwen2.5-Coder-1.5B-Instruct and Qwen3-8B by the Qwen team, Alibaba Cloud, "
         "and Corvane's RYX writer and planner, fine-tuned from Qwen3-4B and Qwen3-8B, each under the Apache License "
         "2.0.",
         false},
    };
    return notices;
}

struct Registry {
    std::vector<LicenseRegistry::Source> sources;
    bool bundledAdded = false;
};

Registry& registry() {
    static Registry shared;
    static const std::uint64_t joined = base::ResettableState::join("LicenseRegistry", [] { shared = {}; });
    (void)joined;
    return shared;
}

// The asset texts read so far, by full path.
std::map<std::string, std::string>& assetCache() {
    static std::map<std::string, std::string> cache;
    static const std::uint64_t joined =
        base::ResettableState::join("LicenseRegistry asset texts", [] { cache.clear(); });
    (void)joined;
    return cache;
}

std::string assetText(const std::string& folder, const std::string& asset) {
    // Asset names begin with "assets/": the folder is that "assets" folder itself.
    const std::string path = (std::filesystem::path(folder) / asset.substr(asset.find('/') + 1)).string();
    auto& cache = assetCache();
    if (auto found = cache.find(path); found != cache.end()) return found->second;
    auto text = base::readFile(path);
    if (!text.ok()) {
        base::log("Licenses", text.error().message);
        return "(The licence text is missing from this installation: " + asset + ".)";
    }
    return cache.emplace(path, std::move(text.value())).first->second;
}

} // namespace

void LicenseRegistry::addSource(Source source) { registry().sources.push_back(std::move(source)); }

std::vector<LicenseNotice> LicenseRegistry::notices() {
    std::vector<LicenseNotice> all;
    for (const auto& source : registry().sources) {
        for (auto& notice : source()) all.push_back(std::move(notice));
    }
    return all;
}

std::string bundledAssetFolder() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return (executable.parent_path().parent_path() / "assets").string();
}

void registerBundledLicenses() { registerBundledLicenses(bundledAssetFolder()); }

void registerBundledLicenses(std::string assetFolder) {
    if (std::exchange(registry().bundledAdded, true)) return;
    LicenseRegistry::addSource([folder = std::move(assetFolder)] {
        std::vector<LicenseNotice> notices;
        for (const auto& bundled : bundledNotices()) {
            if (bundled.macOnly) continue;
            notices.push_back(
                {bundled.packages, std::string(bundled.note) + "\n\n" + assetText(folder, bundled.asset)});
        }
        return notices;
    });
}

} // namespace corvane
