#include "corvane/services/store/store_settings.h"

#include "base/ascii.h"
#include "corvane/platform/desktop.h"

#include <filesystem>

namespace corvane {

namespace fs = std::filesystem;

talvo_core::TalvoToml storeTomlOf(const RyxApp& app) {
    std::error_code error;
    if (app.linked || fs::exists(fs::path(app.dir) / talvo_core::TalvoToml::kFileName, error)) {
        auto found = talvo_core::TalvoToml::find(app.dir);
        if (found.ok() && found.value()) return std::move(*found.value());
    }
    talvo_core::TomlValues values;
    values.set("app.name", app.name);
    values.set("app.id", app.bundleId);
    const std::string release(base::trimAscii(app.urls.release));
    if (release.starts_with("https://")) values.set("env.prod", release);
    if (!app.icon.empty()) {
        values.set("ios.icon", app.icon);
        values.set("android.icon", app.icon);
    }
    if (!app.splashImage.empty()) values.set("ios.splash_image", app.splashImage);
    if (app.nonExemptEncryption) values.set("ios.non_exempt_encryption", "true");
    return talvo_core::TalvoToml((fs::path(app.dir) / talvo_core::TalvoToml::kFileName).string(), std::move(values));
}

talvo_core::Players corvanePlayers(std::function<void(const std::string&)> log, talvo_core::DownloadProgress progress) {
    std::string home = Desktop::current().home();
    if (home.empty()) home = ".";
    return talvo_core::Players(std::move(home), talvo_core::Players::defaultBase(), std::move(log),
                               std::move(progress));
}

} // namespace corvane
