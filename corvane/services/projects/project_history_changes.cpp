#include "corvane/services/projects/project_history_changes.h"

#include "base/ascii.h"
#include "corvane/services/projects/project_history.h"
#include "talvo_core/src/project/process_runner.h"

#include <algorithm>

namespace corvane {

namespace {

using Store = ProjectHistory::Store;

std::vector<std::string> showArguments(const std::string& commit, const std::string& path) {
    std::vector<std::string> arguments;
    arguments.push_back("show");
    arguments.push_back(commit + ":" + path);
    return arguments;
}

std::vector<std::string> diffTreeArguments(const std::string& commit) {
    std::vector<std::string> arguments;
    // A merge (made with git outside the program) is compared with its first parent, as its texts
    // before are read: plain diff-tree lists nothing for a merge.
    for (const char* word :
         {"diff-tree", "--no-commit-id", "-r", "--name-status", "--root", "--diff-merges=first-parent"})
        arguments.push_back(word);
    arguments.push_back(commit);
    return arguments;
}

base::Task<std::string> historyTextAt(Store store, std::string commit, std::string path) {
    if (!store.isInitialized()) co_return std::string();
    talvo_core::ProcessRunResult shown = co_await store.git(showArguments(commit, path));
    co_return shown.exitCode == 0 ? std::move(shown.standardOutput) : std::string();
}

/// Reads `path` at `commit` into `text`; false when git failed.
base::Task<bool> readInto(Store store, std::string commit, std::string path, std::string& text) {
    talvo_core::ProcessRunResult shown = co_await store.git(showArguments(commit, path));
    if (shown.exitCode != 0) co_return false;
    text = std::move(shown.standardOutput);
    co_return true;
}

base::Task<std::vector<FileChange>> changesOf(Store store, std::string commit) {
    std::vector<FileChange> changes;
    if (!store.isInitialized()) co_return changes;
    const bool cached = ChangesCache::isCommitId(commit);
    if (cached) {
        if (auto kept = store.changesCache().find(commit)) co_return *kept;
    }
    talvo_core::ProcessRunResult listed = co_await store.git(diffTreeArguments(commit));
    if (listed.exitCode != 0) co_return changes;
    for (std::string_view line : base::splitAt(listed.standardOutput, '\n')) {
        std::vector<std::string_view> fields = base::splitAt(line, '\t');
        if (fields.size() < 2) continue;
        FileChange change;
        change.path = ProjectHistory::unquotePath(fields.back());
        change.kind = fields.front().starts_with('A')   ? ChangeKind::added
                      : fields.front().starts_with('D') ? ChangeKind::removed
                                                        : ChangeKind::edited;
        changes.push_back(std::move(change));
    }
    bool whole = true;
    for (FileChange& change : changes) {
        if (change.kind != ChangeKind::added) {
            const bool read = co_await readInto(store, commit + "^", change.path, change.before);
            whole = whole && read;
        }
        if (change.kind != ChangeKind::removed) {
            const bool read = co_await readInto(store, commit, change.path, change.after);
            whole = whole && read;
        }
    }
    // A text git failed to give (a locked or damaged store) is not kept: the next read tries again.
    if (cached && whole) store.changesCache().put(commit, std::make_shared<const std::vector<FileChange>>(changes));
    co_return changes;
}

} // namespace

bool ChangesCache::isCommitId(std::string_view name) {
    if (name.size() != 40 && name.size() != 64) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::size_t ChangesCache::costOf(const std::vector<FileChange>& changes) {
    std::size_t cost = sizeof(std::vector<FileChange>);
    for (const FileChange& change : changes)
        cost += sizeof(FileChange) + change.path.size() + change.before.size() + change.after.size();
    return cost;
}

std::shared_ptr<const std::vector<FileChange>> ChangesCache::find(const std::string& commit) {
    auto found = byCommit_.find(commit);
    if (found == byCommit_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->changes;
}

void ChangesCache::put(const std::string& commit, std::shared_ptr<const std::vector<FileChange>> changes) {
    const std::size_t cost = costOf(*changes) + commit.size();
    if (cost > kByteBudget) return;
    if (auto found = byCommit_.find(commit); found != byCommit_.end()) {
        bytes_ -= found->second->cost;
        entries_.erase(found->second);
        byCommit_.erase(found);
    }
    entries_.push_front(Entry{commit, std::move(changes), cost});
    byCommit_[commit] = entries_.begin();
    bytes_ += cost;
    while (bytes_ > kByteBudget || entries_.size() > kMostEntries) {
        bytes_ -= entries_.back().cost;
        byCommit_.erase(entries_.back().commit);
        entries_.pop_back();
    }
}

base::Task<std::vector<FileChange>> ProjectHistoryChanges::changes(const ProjectHistory& history, std::string commit) {
    return changesOf(history.store(), std::move(commit));
}

base::Task<std::string> ProjectHistoryChanges::fileAt(const ProjectHistory& history, std::string commit,
                                                      std::string path) {
    return historyTextAt(history.store(), std::move(commit), std::move(path));
}

} // namespace corvane
