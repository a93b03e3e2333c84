#include "corvane/services/projects/project_history_changes.h"

#include "base/ascii.h"
#include "corvane/services/projects/project_history.h"
#include "talvo_core/src/project/process_runner.h"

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
    for (const char* word : {"diff-tree", "--no-commit-id", "-r", "--name-status", "--root"}) arguments.push_back(word);
    arguments.push_back(commit);
    return arguments;
}

base::Task<std::string> historyTextAt(Store store, std::string commit, std::string path) {
    if (!store.isInitialized()) co_return std::string();
    talvo_core::ProcessRunResult shown = co_await store.git(showArguments(commit, path));
    co_return shown.exitCode == 0 ? std::move(shown.standardOutput) : std::string();
}

base::Task<std::vector<FileChange>> changesOf(Store store, std::string commit) {
    std::vector<FileChange> changes;
    if (!store.isInitialized()) co_return changes;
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
    for (FileChange& change : changes) {
        if (change.kind != ChangeKind::added) change.before = co_await historyTextAt(store, commit + "^", change.path);
        if (change.kind != ChangeKind::removed) change.after = co_await historyTextAt(store, commit, change.path);
    }
    co_return changes;
}

} // namespace

base::Task<std::vector<FileChange>> ProjectHistoryChanges::changes(const ProjectHistory& history, std::string commit) {
    return changesOf(history.store(), std::move(commit));
}

base::Task<std::string> ProjectHistoryChanges::fileAt(const ProjectHistory& history, std::string commit,
                                                      std::string path) {
    return historyTextAt(history.store(), std::move(commit), std::move(path));
}

} // namespace corvane
