#pragma once

// ProjectHistory: the undo history of one project in a private git store whose work tree is the
// project folder. Every snapshot is a commit on `main`; `refs/corvane/pos` names the snapshot the
// project's files show. Undo, redo and restore move the position along `main` and rewrite the files;
// the next snapshot after an undo cuts `main` back to the position and keeps the cut tip under
// `refs/corvane/discarded/<ms>`. Before the files are rewritten, recorded files edited outside the
// program since the position are kept as a commit off `main` under `refs/corvane/kept/<ms>`.
//
// `record`, `timeline`, `undo`, `redo`, `restore` and `idle` form a strict queue: each starts when
// the one before it has ended, whatever its outcome; they start when called, whether or not their
// task is awaited. Every git command is bounded by 30 s, after which it is killed. Main thread only.

#include "base/clock.h"
#include "base/task.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {
class ProcessRunner;
struct ProcessRunResult;
} // namespace talvo_core

namespace corvane {

class ChangesCache;

/// One snapshot as the timeline shows it.
struct HistoryEntry {
    std::string hash;                           // the commit id
    std::string message;                        // the first line of the commit message
    std::chrono::system_clock::time_point time; // shown in local time; whole seconds when read back
    bool isCurrent = false;                     // this snapshot is the position
    bool operator==(const HistoryEntry&) const = default;
};

/// The timeline with what the History section's Undo and Redo need.
struct HistoryOverview {
    std::vector<HistoryEntry> entries; // as `timeline` gives them
    bool canUndo = false;
    bool canRedo = false;
};

class ProjectHistory {
public:
    struct State;

    static constexpr base::Duration kCommandTimeLimit = std::chrono::seconds(30);
    static constexpr int kTimelineLimit = 200;
    static constexpr const char* kMainRef = "refs/heads/main";
    static constexpr const char* kPositionRef = "refs/corvane/pos";
    static constexpr const char* kDiscardedPrefix = "refs/corvane/discarded/";
    static constexpr const char* kKeptPrefix = "refs/corvane/kept/";
    static constexpr const char* kUserName = "Talvo Apps";
    static constexpr const char* kUserEmail = "history@corvane.local";
    static constexpr const char* kIgnoreComment = "# Talvo Apps project history (do not commit)";

    /// `dir` is the project folder; `gitDirOverride` the store of a linked outside folder (none: the
    /// `history` folder inside the project's `.corvane`). `executable` is the git program to run.
    ProjectHistory(std::string dir, std::optional<std::string> gitDirOverride,
                   std::shared_ptr<talvo_core::ProcessRunner> runner, std::string executable = "git");
    ~ProjectHistory();
    ProjectHistory(const ProjectHistory&) = delete;
    ProjectHistory& operator=(const ProjectHistory&) = delete;

    const std::string& dir() const;
    std::string gitDir() const;
    bool isInitialized() const;
    /// Why the store cannot work: set when creating the store or a commit fails, cleared by the next
    /// success.
    const std::optional<std::string>& lastError() const;

    /// Commits `paths` (relative to the project) with `reason`; none when nothing changed or the
    /// commit failed. Creates the store on first use.
    base::Task<std::optional<HistoryEntry>> record(std::string reason, std::vector<std::string> paths);
    /// The snapshots of `main`, newest first, at most 200; empty before the store exists.
    base::Task<std::vector<HistoryEntry>> timeline();
    /// The timeline, `canUndo` and `canRedo` at once: one git run where asking each takes six.
    base::Task<HistoryOverview> overview();
    /// Each answers whether the project's files moved.
    base::Task<bool> undo();
    base::Task<bool> redo();
    base::Task<bool> restore(std::string commit);
    /// Ends when every operation queued before it has ended.
    base::Task<void> idle();

    /// Not queued.
    base::Task<bool> canUndo();
    base::Task<bool> canRedo();

    /// Runs one git command on the store (not queued), with the store's options, environment and time
    /// limit; a command given up at the limit answers 124, no output and "git timed out".
    base::Task<talvo_core::ProcessRunResult> git(std::vector<std::string> arguments,
                                                 std::map<std::string, std::string> environment = {});

    /// A handle on the store for readers that run beside the queue; it stays usable across their
    /// waits, also after the history itself is gone.
    class Store {
    public:
        bool isInitialized() const;
        /// Runs one git command as `ProjectHistory::git` does, with its output byte for byte (files'
        /// texts) and `input` on its standard input.
        base::Task<talvo_core::ProcessRunResult> gitBytes(std::vector<std::string> arguments,
                                                          std::optional<std::string> input = std::nullopt) const;
        /// What the store's commits changed, as read so far.
        ChangesCache& changesCache() const;

    private:
        friend class ProjectHistory;
        std::shared_ptr<State> state_;
    };
    Store store() const;
    /// How many git commands this history has started, for measuring.
    std::size_t gitRuns() const;

    /// A path as git prints it in a listing: C-quoted when it holds a quote, a backslash or a
    /// control character.
    static std::string unquotePath(std::string_view line);

private:
    std::shared_ptr<State> state_;
};

} // namespace corvane
