#pragma once

// AppLibrary: the developer's apps on disk. Each library app is a folder of `Talvo Apps` in the
// Documents folder carrying its record app.json; beside them the library lists the outside folders
// and single markup files the developer linked (linked.json in the application-support folder).
// Text writes go through a temporary sibling and a rename, one at a time per file, in call order.
// Main-thread object.

#include "base/task.h"
#include "corvane/services/projects/folder_files.h"
#include "corvane/services/projects/ryx_app.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace base {
class Worker;
}
namespace talvo_core {
class LinkedApps;
}

namespace corvane {

class AppLibrary {
public:
    /// Files of an app: relative path ("/" between segments) to text, in insertion order.
    using Files = std::vector<std::pair<std::string, std::string>>;

    AppLibrary(std::string root, std::string supportDir);
    ~AppLibrary();
    AppLibrary(const AppLibrary&) = delete;
    AppLibrary& operator=(const AppLibrary&) = delete;

    /// The library of `Talvo Apps` in the Documents folder, taking over the former `Corvane` folder
    /// and the apps of an earlier sandboxed build.
    static std::unique_ptr<AppLibrary> inDocuments();
    static std::unique_ptr<AppLibrary> inDocuments(const std::string& documents, const std::string& supportDir);
    /// Moves each app folder of `from` (names not beginning with ".") into `to` unless one of that
    /// name is there; the number moved. A move that fails is skipped.
    static int adoptFrom(const std::string& from, const std::string& to);
    /// The desktop's Documents folder: XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents.
    static std::string documentsFolder();

    const std::string& root() const { return root_; }
    const std::string& supportDir() const { return supportDir_; }
    /// Library folders whose app.json cannot be read, sorted; replaced by every `list`.
    const std::vector<std::string>& broken() const { return broken_; }

    /// Library apps and the linked apps whose target exists, most recently opened first.
    base::Task<std::vector<RyxApp>> list();
    /// The entry file's text, else the first markup file's; none without markup.
    base::Task<std::optional<std::string>> readEntry(RyxApp app);
    /// The markup files, the entry first, then by path.
    base::Task<Files> readFiles(RyxApp app);
    /// The text files (a linked app's text files of its scan; a library app's markup files).
    base::Task<Files> readTextFiles(RyxApp app);
    base::Task<std::vector<FolderEntry>> listFolder(RyxApp app);
    base::Task<RyxApp> touch(RyxApp app);
    base::Task<void> saveManifest(RyxApp app);

    /// A new library app named `name` (trimmed; "Untitled" when empty) with `files` written.
    base::Task<RyxApp> create(Files files, std::string name, bool sample = false);
    /// `name` without the characters folders cannot hold, blanks made single, leading dots removed.
    static std::string folderName(const std::string& name);
    /// A folder of the library for `name` that does not exist yet ("Notes", "Notes 2", …).
    std::string freshDir(const std::string& name) const;
    /// `name` trimmed ("Untitled" when empty), else with " 2", " 3"… so that no listed app has it in
    /// any case.
    base::Task<std::string> uniqueName(std::string name);
    /// A new library app of an installed package: `files` are written into a hidden ".installing-"
    /// folder with the record, which is then renamed into place; on failure that folder is removed.
    /// A file-system failure is a std::system_error.
    base::Task<RyxApp> installPackage(std::string entry, const std::map<std::string, std::string>& files,
                                      std::string name);
    /// A copy named "<name> copy" with the markup files, device, targets and addresses.
    base::Task<RyxApp> duplicate(RyxApp app);
    /// Deletes a library app's folder; a linked app is only unlinked.
    base::Task<void> remove(RyxApp app);
    base::Task<void> unlink(RyxApp app);
    /// Links a folder, or a file (its folder with `only`), and gives the app.
    base::Task<RyxApp> link(std::string path);
    /// The library app whose folder is `path`, or holds the file `path`; none for a path outside
    /// the library (which is linked) or a library folder without a readable record.
    std::optional<RyxApp> libraryAppAt(const std::string& path) const;

    /// A linked app's history store folder; none for a library app.
    std::optional<std::string> historyGitDir(const RyxApp& app) const;
    /// A linked app's state file `name` (with an empty name, its state folder); none for a library app.
    std::optional<std::string> stateFile(const RyxApp& app, const std::string& name) const;

    /// Writes `text` at `relative` in the app (a path cleaned so it stays inside the app folder,
    /// "untitled.ryx" when nothing is left) through a temporary sibling and a rename, after the
    /// writes to that file called before it. Fails with this write's own failure.
    base::Task<void> writeFile(const RyxApp& app, const std::string& relative, std::string text);
    /// Writes bytes in place, without the queue.
    base::Task<void> writeBytes(RyxApp app, std::string relative, std::string bytes);
    /// Copies the file at `source` to `relative` in the app (cleaned as for `writeFile`), streamed on
    /// a worker thread so that a file of any size never sits in memory; never replaces a file that
    /// is there (that is a failure). A failed copy leaves nothing behind.
    base::Task<void> copyInto(RyxApp app, std::string relative, std::string source);
    /// Deletes the file if it exists; a path that cleans to nothing is refused.
    base::Task<void> deleteFile(RyxApp app, std::string relative);

    /// `relative` with backslashes as "/", empty, "." and ".." segments dropped; may be empty.
    static std::string cleanRelative(const std::string& relative);
    /// The key of a linked app: SHA-1 hex of its folder, "|" and its single file's name.
    static std::string linkedKey(const RyxApp& app);

private:
    struct WriteQueue;

    talvo_core::LinkedApps& linked();
    std::optional<RyxApp> readManifest(const std::string& folder) const;
    std::vector<RyxApp> reresolveLinked();
    void moveKeyed(const RyxApp& from, const RyxApp& to) const;

    std::string root_;
    std::string supportDir_;
    std::vector<std::string> broken_;
    std::set<std::string> reresolved_;
    std::unique_ptr<talvo_core::LinkedApps> linked_;
    std::shared_ptr<WriteQueue> writes_;
    std::unique_ptr<base::Worker> copier_;
};

} // namespace corvane
