#include "corvane/platform/desktop_pictures.h"

#include "base/ascii.h"
#include "base/files.h"
#include "talvo_core/src/project/process_runner.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace corvane {

namespace {

namespace fs = std::filesystem;

std::string lowerExtension(const std::string& path) { return base::toLowerAscii(fs::path(path).extension().string()); }

} // namespace

std::vector<std::pair<std::string, std::string>> DesktopPictures::list(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> pictures;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        std::string extension = lowerExtension(it->path().string());
        if (extension != ".heic" && extension != ".jpg" && extension != ".jpeg" && extension != ".png") continue;
        pictures.emplace_back(it->path().stem().string(), it->path().string());
    }
    std::sort(pictures.begin(), pictures.end(),
              [](const auto& a, const auto& b) { return base::toLowerAscii(a.first) < base::toLowerAscii(b.first); });
    return pictures;
}

bool DesktopPictures::needsConversion(const std::string& path) { return lowerExtension(path) == ".heic"; }

base::Task<bool> DesktopPictures::toJpeg(talvo_core::ProcessRunner& runner, std::string source, std::string target) {
    try {
        if (!base::ensureDirectory(fs::path(target).parent_path()).ok()) co_return false;
        std::vector<std::string> arguments = {"-s", "format", "jpeg", "-s",    "formatOptions", "88",
                                              "-Z", "2560",   source, "--out", target};
        talvo_core::ProcessOptions options;
        options.timeLimit = std::chrono::seconds(60);
        auto result = co_await runner.run("sips", std::move(arguments), options);
        std::error_code error;
        co_return result.exitCode == 0 && fs::exists(target, error);
    } catch (const std::exception&) {
        co_return false;
    }
}

} // namespace corvane
