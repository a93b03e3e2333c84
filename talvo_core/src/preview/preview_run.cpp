#include "talvo_core/src/preview/preview_run.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/log.h"
#include "base/regex.h"
#include "talvo_core/src/project/app_folder.h"
#include "talvo_core/src/project/folder_walk.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <system_error>

namespace talvo_core {

namespace fs = std::filesystem;

namespace {

const base::Regex& linkPattern() {
    static const base::Regex pattern =
        base::Regex::compile(R"re(\b(?:action|src|href|url)\s*=\s*("([^"]*)"|'([^']*)'))re").value();
    return pattern;
}

/// The markup files under an open folder (relative paths), leaving out hidden and build folders and
/// files, each with its text (none when it cannot be read).
struct MarkupFile {
    std::string path;
    std::optional<std::string> text;
};
void collectMarkup(int parentFd, const std::string& name, const std::string& prefix, std::vector<MarkupFile>& found) {
    OpenFolder folder(parentFd, name.c_str());
    if (!folder.isOpen()) return;
    for (const auto& entry : folder.entries()) {
        if (entry.name.starts_with('.') || entry.name == "build") continue;
        std::string relative = prefix.empty() ? entry.name : prefix + "/" + entry.name;
        if (entry.isFolder) collectMarkup(folder.fd(), entry.name, relative, found);
        else if (relative.ends_with(".ryx"))
            found.push_back({relative, readFileAt(folder.fd(), entry.name.c_str(), SIZE_MAX)});
    }
}

/// Whether anything is at `path` inside the open folder; none when the file system cannot tell.
std::optional<bool> existsAt(int folderFd, const std::string& path) {
    struct stat info {};
    if (::fstatat(folderFd, path.c_str(), &info, 0) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return std::nullopt;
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
    OpenFolder root(AT_FDCWD, folder.c_str());
    if (!root.isOpen()) return std::vector<std::string>();
    std::vector<MarkupFile> files;
    collectMarkup(AT_FDCWD, folder, "", files);
    // The markup files found exist; any other linked path is asked for.
    std::set<std::string> present;
    for (const auto& file : files) present.insert(file.path);
    std::set<std::string> screens;
    for (const auto& file : files) {
        if (!file.text || !g_utf8_validate(file.text->data(), static_cast<gssize>(file.text->size()), nullptr))
            continue;
        const std::string& text = *file.text;
        for (const auto& match : linkPattern().findAll(text)) {
            std::string_view value = match.group(2) ? match.text(text, 2) : match.text(text, 3);
            auto screen = linkedScreen(value);
            if (!screen || present.count(*screen) || screens.count(*screen)) continue;
            auto exists = existsAt(root.fd(), *screen);
            if (!exists)
                return base::Error("Whether " + *screen + " exists in " + folder +
                                   " could not be told: " + std::generic_category().message(errno) + ".");
            (*exists ? present : screens).insert(*screen);
        }
    }
    return std::vector<std::string>(screens.begin(), screens.end());
}

std::string serverScreenWords(const std::string& folderName, const std::string& path) {
    return "This screen comes from the app's server (" + folderName + "/" + path +
           "). Set a Develop URL in Settings to preview it.";
}

} // namespace talvo_core
