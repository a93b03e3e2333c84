#pragma once

// AppSession: the open app. It holds the texts of the app's files as the editor sees them and as
// they were last read from or written to disk, writes edits 300 ms after the last change, records
// them in the project history in batches 2 s after the last change, and watches the app's folder
// for files that another program changed. Undo, redo and restore go through the project history and
// read the files again afterwards. A change notifier; main thread only.
//
// An edit that was not written yet is never lost to an outside change: the outside text becomes the
// session's text and the edit is kept beside it, handed out with the path for the editor's choice.

#include "base/clock.h"
#include "base/notifier.h"
#include "base/task.h"
#include "corvane/services/projects/app_library.h"
#include "corvane/services/projects/folder_watch.h"
#include "corvane/services/projects/git_ignore.h"
#include "corvane/services/projects/ryx_app.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class ProjectHistory;

/// One file that another program changed, as `takeOutsideChanges` hands it out.
struct OutsideChange {
    std::string path;
    /// The file is gone from disk (and from the session's texts).
    bool deleted = false;
    /// The user's edit that was not yet written when the outside change came in; the session's text
    /// is now the disk's, and this one waits for the editor's choice.
    std::optional<std::string> unwritten;
    bool operator==(const OutsideChange&) const = default;
};

class AppSession final : public base::ChangeNotifier, public std::enable_shared_from_this<AppSession> {
public:
    using Files = AppLibrary::Files;

    static constexpr base::Duration kSaveDelay = std::chrono::milliseconds(300);
    static constexpr base::Duration kHistoryDelay = std::chrono::seconds(2);
    static constexpr base::Duration kOutsideDelay = std::chrono::milliseconds(150);
    /// The pause between the two reads that tell a file still being written.
    static constexpr base::Duration kSettleDelay = std::chrono::milliseconds(60);
    static constexpr std::uint64_t kLargestOutsideFile = 2 * 1024 * 1024;

    AppSession(RyxApp app, Files files, std::shared_ptr<ProjectHistory> history, AppLibrary& library,
               FolderWatch::Factory watch = &FolderWatch::start);
    ~AppSession() override;

    const RyxApp& app() const { return app_; }
    const Files& files() const { return files_; }
    /// The current text of `path`, or none.
    std::optional<std::string> text(const std::string& path) const;
    /// The text of the app's entry screen: the app's `entry` when it is a markup file, else the one
    /// that makes an app, else "home.ryx", else the first markup file by path; none without markup.
    std::optional<std::string> entryRyx() const;
    /// The sentence describing the last failed write; none after a write succeeds.
    const std::optional<std::string>& saveError() const { return saveError_; }
    ProjectHistory& history() const { return *history_; }

    /// Sets the text of one file. Without a message it is written after 300 ms of quiet; with one it
    /// is written at once and the message names the next history entry.
    base::Task<void> save(std::string path, std::string text, std::optional<std::string> message = std::nullopt);
    /// Writes every pending save now, except those whose file changed outside (kept pending).
    base::Task<void> flushSaves();
    /// `flushSaves`, then records the pending history entry now.
    base::Task<void> flushHistory();
    /// `flushHistory`, then waits until the project history is idle.
    base::Task<void> close();
    /// Takes `app` and `files` as the new state (a cached session opened again).
    void reload(RyxApp app, Files files);
    /// Saves the record; on failure the old record stays and the failure reaches the caller.
    base::Task<void> updateApp(RyxApp app);
    base::Task<bool> undo();
    base::Task<bool> redo();
    /// False when the history does not know `commit`.
    base::Task<bool> restore(std::string commit);

    /// Starts watching the app's folder and its sub-folders; nothing when watched already or when the
    /// folder is gone.
    void watchOutside();
    bool isWatching() const { return watch_ != nullptr; }
    /// The files taken in from outside since the last call, in the order they were taken.
    std::vector<OutsideChange> takeOutsideChanges();
    /// Stops the timers and the watch and ends the notifier.
    void dispose();

    /// A change reported by the folder watch, as an absolute path.
    void noteOutside(const std::string& absolutePath);

private:
    enum class Step { undo, redo, restore };

    void scheduleHistory(const std::string& path, const std::optional<std::string>& message);
    base::Task<void> write(std::string path, std::string text);
    bool changedOutside(const std::string& path) const;
    bool skipped(const std::string& relative) const;
    base::Task<void> takeOutside();
    base::Task<bool> navigate(Step step, std::string commit);
    void loadIgnoreRules();
    /// Runs `task` on the loop, keeping the session alive until it ends.
    void spawnKept(base::Task<void> task, const char* name);

    RyxApp app_;
    AppLibrary* library_;
    std::shared_ptr<ProjectHistory> history_;
    FolderWatch::Factory watchFactory_;
    Files files_;
    std::map<std::string, std::string> disk_;
    Files pendingSaves_;
    std::vector<std::string> pendingHistoryPaths_;
    std::optional<std::string> pendingHistoryMessage_;
    base::Timer saveTimer_;
    base::Timer historyTimer_;
    base::Timer outsideTimer_;
    bool navigating_ = false;
    bool disposed_ = false;
    std::optional<std::string> saveError_;
    std::unique_ptr<FolderWatch> watch_;
    std::optional<GitIgnore> ignore_;
    std::vector<std::string> outsideWaiting_;
    std::vector<OutsideChange> outsideTaken_;
};

} // namespace corvane
