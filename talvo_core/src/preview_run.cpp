#include "talvo_core/src/preview_run.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/log.h"
#include "base/regex.h"
#include "talvo_core/src/app_folder.h"

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace talvo_core {

namespace fs = std::filesystem;

namespace {

const base::Regex& linkPattern() {
    static const base::Regex pattern =
        base::Regex::compile(R"re(\b(?:action|src|href|url)\s*=\s*("([^"]*)"|'([^']*)'))re").value();
    return pattern;
}

/// The markup files under `folder` (relative paths), leaving out hidden and build folders and files.
void collectMarkup(const fs::path& folder, const std::string& prefix, std::vector<std::string>& found) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return;
    for (const auto& entry : it) {
        std::string name = entry.path().filename().string();
        if (name.starts_with('.') || name == "build") continue;
        fs::file_status status = entry.symlink_status(error);
        if (error || fs::is_symlink(status)) continue;
        std::string relative = prefix.empty() ? name : prefix + "/" + name;
        if (fs::is_directory(status)) collectMarkup(entry.path(), relative, found);
        else if (fs::is_regular_file(status) && relative.ends_with(".ryx")) found.push_back(relative);
    }
}

/// The path inside the folder that a linked value names, or none when it names no file there.
std::optional<std::string> linkedScreen(std::string_view value) {
    value = base::trimAscii(value);
    value = value.substr(0, value.find_first_of("?#"));
    if (value.starts_with("file:")) value.remove_prefix(5);
    if (!value.ends_with(".ryx")) return std::nullopt;
    for (std::string_view sign : {"$", "@{", "://", ":"}) {
        if (value.find(sign) != std::string_view::npos) return std::nullopt;
    }
    while (value.starts_with('/')) value.remove_prefix(1);
    std::string normal = fs::path(value).lexically_normal().generic_string();
    if (normal.starts_with("..")) return std::nullopt;
    return normal;
}

PreviewRun nothing(std::string folder, std::string reason, bool singleFile = false) {
    PreviewRun run;
    run.folder = std::move(folder);
    run.reason = std::move(reason);
    run.singleFile = singleFile;
    return run;
}

/// The server screens of a files run; a scan the file system stops is logged and lists none.
std::vector<std::string> serverScreensOrNone(const std::string& folder) {
    auto screens = serverScreensOf(folder);
    if (screens.ok()) return std::move(screens.value());
    base::log("Preview", screens.error().message);
    return {};
}

} // namespace

std::string PreviewRun::toString() const {
    if (!kind) return "none: " + reason.value_or("");
    return std::string(*kind == PreviewKind::files ? "files" : "url") + ": " + target.value_or("");
}

PreviewRun previewRun(const std::string& folder, const std::optional<std::string>& ownEntry, const TomlValues& config) {
    if (auto address = config.trimmed("env.dev")) {
        PreviewRun run;
        run.kind = PreviewKind::url;
        run.folder = folder;
        run.target = *address;
        return run;
    }
    if (auto screen = AppFolder::firstScreen(folder, ownEntry)) {
        PreviewRun run;
        run.kind = PreviewKind::files;
        run.folder = folder;
        run.target = *screen;
        run.serverScreens = serverScreensOrNone(folder);
        return run;
    }
    std::optional<std::string> templateId;
    if (auto id = config.trimmed("app.template")) templateId = base::toLowerAscii(*id);
    if (auto entry = AppFolder::entryOf(folder, templateId))
        return nothing(folder, *entry +
                                   " is made by a server, so the preview needs that server's address: set the Develop "
                                   "URL in Settings.");
    return nothing(folder, "No .ryx file yet: add one to see the app here.");
}

PreviewRun previewRunOfFile(const std::string& path) {
    std::error_code error;
    fs::path file = fs::absolute(path, error).lexically_normal();
    std::string folder = file.parent_path().string();
    std::string name = file.filename().string();
    if (!fs::is_regular_file(file, error)) return nothing(folder, name + " is not there any more.", true);
    PreviewRun run;
    run.kind = PreviewKind::files;
    run.folder = folder;
    run.target = name;
    run.singleFile = true;
    run.serverScreens = serverScreensOrNone(folder);
    return run;
}

base::Result<std::vector<std::string>> serverScreensOf(const std::string& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return std::vector<std::string>();
    std::vector<std::string> files;
    collectMarkup(folder, "", files);
    std::set<std::string> screens;
    std::set<std::string> present;
    for (const auto& relative : files) {
        auto text = base::readFile(fs::path(folder) / relative);
        if (!text.ok() || !g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) continue;
        for (const auto& match : linkPattern().findAll(*text)) {
            std::string_view value = match.group(2) ? match.text(*text, 2) : match.text(*text, 3);
            auto screen = linkedScreen(value);
            if (!screen || screens.count(*screen) || present.count(*screen)) continue;
            bool exists = fs::exists(fs::path(folder) / *screen, error);
            if (error)
                return base::Error("Whether " + *screen + " exists in " + folder +
                                   " could not be told: " + error.message() + ".");
            (exists ? present : screens).insert(*screen);
        }
    }
    return std::vector<std::string>(screens.begin(), screens.end());
}

std::string serverScreenWords(const std::string& folderName, const std::string& path) {
    return "This screen comes from the app's server (" + folderName + "/" + path +
           "). Set a Develop URL in Settings to preview it.";
}

} // namespace talvo_core
