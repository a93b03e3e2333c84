#pragma once

// What the live preview can run for an app folder: its markup files from the first screen, the
// address of its development server, or nothing with a sentence that says why and what to do. A
// run of files also names the server screens: screens the markup links to that are not files in the
// folder, because the app's server makes them.

#include "base/error.h"
#include "talvo_core/src/project/talvo_toml.h"

#include <optional>
#include <string>
#include <vector>

namespace talvo_core {

enum class PreviewKind { files, url };

struct PreviewRun {
    std::optional<PreviewKind> kind; // none when nothing can run
    std::string folder;
    std::optional<std::string> target; // the first screen (relative) or the development address
    std::optional<std::string> reason; // when nothing can run
    bool singleFile = false;
    std::vector<std::string> serverScreens; // relative paths, sorted

    /// "files: home.ryx", "url: http://…" or "none: " and the reason.
    std::string toString() const;
};

/// The run of a whole app, from its folder, its own entry file and its talvo.toml settings.
PreviewRun previewRun(const std::string& folder, const std::optional<std::string>& ownEntry, const TomlValues& config);
/// The run of one markup file alone.
PreviewRun previewRunOfFile(const std::string& path);
/// The screens the markup under `folder` links to that are not files there, sorted. Fails only when
/// the file system cannot tell whether a linked screen exists.
base::Result<std::vector<std::string>> serverScreensOf(const std::string& folder);
/// The sentence a placeholder screen shows in place of a server screen.
std::string serverScreenWords(const std::string& folderName, const std::string& path);

} // namespace talvo_core
