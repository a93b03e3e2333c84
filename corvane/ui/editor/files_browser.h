#pragma once

// The Files tool of the code window's sidebar: the open app's files, a click opening one. For an
// app in the library a flat list of the workspace's files; for a linked outside folder a tree of
// the folder as scanned, with the files that cannot be edited greyed and the reason in a tooltip,
// and folders that collapse. A dot marks the files that the version under review changed.
//
// How the pane uses it: it keeps the listing (`FolderEntry`s of `FolderFiles`, none until the first
// arrives and always none for a library app) and the set of collapsed folders; each listing of a
// linked folder goes in through `takeFolderListing` (the first large one collapses the folders
// away from the open file; later ones leave the set alone). It builds `FilesBrowser` with those, the
// workspace's paths, the open file and its callbacks: `onOpen` (`_openFile`), `onNewFile`
// (`_newFile`) and `onToggleFolder` (flip the folder in the set, in a state update).

#include "corvane/services/projects/folder_files.h"
#include "toolkit/widgets/widget_of.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// Folders open while a listing has at most this many files.
inline constexpr std::size_t kOpenListingLimit = 200;

/// "3 files", or with a listing "site · 12 files" (the app's only file or the folder's last part).
std::string filesHeaderText(std::size_t workspaceFiles, const std::optional<std::vector<FolderEntry>>& listing,
                            const std::optional<std::string>& onlyFile, std::string_view appFolder);

/// Why a listed file cannot be edited: "Too big to edit here (3.0 MB)" above 2 MiB, else
/// "Not a text file".
std::string greyedReason(std::uint64_t size);

/// The folders to collapse when a listing first arrives: none for 200 files or fewer, else every
/// folder that is not on the path of the open file.
std::set<std::string> foldersClosedAtFirst(const std::vector<FolderEntry>& listing,
                                           const std::optional<std::string>& openFile);

/// Stores a new listing in `folder`; when it is the first one (`folder` was none), first adds
/// `foldersClosedAtFirst` to `closed`.
void takeFolderListing(std::optional<std::vector<FolderEntry>>& folder, std::set<std::string>& closed,
                       std::vector<FolderEntry> listing, const std::optional<std::string>& openFile);

/// One row of the folder tree.
struct FolderTreeRow {
    enum class Kind { folder, file, greyed };
    Kind kind = Kind::file;
    std::string path;    ///< the folder's or the file's path
    std::string name;    ///< its last part
    int depth = 0;       ///< parts above it: a folder at the top and a top-level file are 0
    bool closed = false; ///< a collapsed folder
    std::string reason;  ///< a greyed file's tooltip

    bool operator==(const FolderTreeRow&) const = default;
};

/// The rows of the tree in one pass over the listing: each folder once before its first entry, the
/// rows under a collapsed folder hidden; a file is openable when it is text and the workspace has it.
std::vector<FolderTreeRow> folderTreeRows(const std::vector<FolderEntry>& listing, const std::set<std::string>& closed,
                                          const std::set<std::string>& workspacePaths);

struct FilesBrowserArgs {
    toolkit::KeyPtr key;
    std::vector<std::string> workspacePaths; ///< in the workspace's order
    std::optional<std::vector<FolderEntry>> listing;
    bool linkedFolder = false; ///< the app is a linked outside folder
    std::optional<std::string> onlyFile;
    std::string appFolder;
    std::optional<std::string> openFile;
    std::set<std::string> closedFolders;
    std::set<std::string> changedPaths; ///< files the version under review changed
    std::function<void(const std::string& path)> onOpen;
    std::function<void()> onNewFile;
    std::function<void(const std::string& folder)> onToggleFolder;
};

class FilesBrowser final : public toolkit::StatelessWidgetOf<FilesBrowser, FilesBrowserArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~FilesBrowser() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
};

} // namespace corvane
