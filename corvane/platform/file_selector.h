#pragma once

// FileSelector: the desktop's choosers for a file to open, a place to save and a folder.
//
// Each call shows one dialog over the program's window and completes with the chosen path, or
// none when the person cancels. The built-in selector uses the desktop's native chooser (a portal
// where there is one), so the dialog looks like every other program's. Main-thread only.

#include "base/task.h"
#include "corvane/platform/platform_service.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// One entry of a chooser's file type list: "Markup files" with {"*.ryx", "*.html"}.
struct FileFilter {
    std::string name;
    std::vector<std::string> patterns; ///< shell-style patterns matched against file names
};

class FileSelector : public PlatformService<FileSelector> {
public:
    struct OpenOptions {
        std::string title = "Open";
        std::vector<FileFilter> filters; ///< the first is selected; none shows every file
        std::string initialFolder;       ///< empty: the chooser's own choice
    };
    struct SaveOptions {
        std::string title = "Save";
        std::string suggestedName;
        std::vector<FileFilter> filters;
        std::string initialFolder;
    };
    struct FolderOptions {
        std::string title = "Choose a folder";
        std::string initialFolder;
        std::string accept = "_Choose"; ///< the confirm button's text
    };

    virtual ~FileSelector();

    /// The path of an existing file, or none.
    virtual base::Task<std::optional<std::string>> openFile(OpenOptions options) = 0;
    /// The paths of one or more existing files, empty when cancelled. The default asks `openFile`.
    virtual base::Task<std::vector<std::string>> openFiles(OpenOptions options);
    /// A path to write to (the chooser asks before replacing a file), or none.
    virtual base::Task<std::optional<std::string>> saveFile(SaveOptions options) = 0;
    /// The path of a folder, or none.
    virtual base::Task<std::optional<std::string>> chooseFolder(FolderOptions options) = 0;

    /// The GTK native chooser.
    static FileSelector& builtIn();
};

} // namespace corvane
