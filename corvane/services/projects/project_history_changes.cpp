#include "corvane/services/projects/project_history_changes.h"

#include "base/ascii.h"
#include "corvane/services/projects/project_history.h"
#include "talvo_core/src/project/process_runner.h"

#include <algorithm>
#include <charconv>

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
    // A merge (made with git outside the program) is compared with its first parent: plain
    // diff-tree lists nothing for a merge. The raw lines give each side's blob, the counts that
    // follow them mark binary files with "-".
    for (const char* word : {"diff-tree", "--no-commit-id", "-r", "--raw", "--numstat", "--root", "--no-renames",
                             "--diff-merges=first-parent"})
        arguments.push_back(word);
    arguments.push_back(commit);
    return arguments;
}

std::vector<std::string> catFileArguments() {
    std::vector<std::string> arguments;
    arguments.push_back("cat-file");
    arguments.push_back("--batch");
    return arguments;
}

base::Task<std::string> historyTextAt(Store store, std::string commit, std::string path) {
    if (!store.isInitialized()) co_return std::string();
    talvo_core::ProcessRunResult shown = co_await store.gitBytes(showArguments(commit, path));
    co_return shown.exitCode == 0 ? std::move(shown.standardOutput) : std::string();
}

constexpr std::string_view kNoBlob = "0000000000000000000000000000000000000000";
constexpr std::string_view kSubmoduleMode = "160000";

/// One file of a listing, with the blobs its texts are read from (empty: nothing to read).
struct Listed {
    FileChange change;
    std::string beforeBlob;
    std::string afterBlob;
};

/// The files of `diff-tree --raw --numstat`: a raw line (":mode mode blob blob status\tpath") for
/// each file, then a count line ("added\tremoved\tpath", "-" for a binary file) for each, in the
/// same order.
std::vector<Listed> parseListing(std::string_view output) {
    std::vector<Listed> files;
    std::size_t counted = 0;
    for (std::string_view line : base::splitAt(output, '\n')) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        const std::string_view path = line.substr(tab + 1);
        if (line.starts_with(':')) {
            std::vector<std::string_view> fields = base::splitAt(line.substr(1, tab - 1), ' ');
            if (fields.size() < 5) continue;
            Listed file;
            file.change.path = ProjectHistory::unquotePath(path);
            file.change.kind = fields[4].starts_with('A')   ? ChangeKind::added
                               : fields[4].starts_with('D') ? ChangeKind::removed
                                                            : ChangeKind::edited;
            // A submodule's entry names a commit, not a text.
            if (fields[2] != kNoBlob && fields[0] != kSubmoduleMode) file.beforeBlob = std::string(fields[2]);
            if (fields[3] != kNoBlob && fields[1] != kSubmoduleMode) file.afterBlob = std::string(fields[3]);
            files.push_back(std::move(file));
            continue;
        }
        if (counted < files.size() && line.starts_with("-\t")) {
            Listed& file = files[counted];
            file.change.binary = true;
            file.beforeBlob.clear();
            file.afterBlob.clear();
        }
        ++counted;
    }
    return files;
}

/// Reads the `--batch` answer for `blobs` into `texts` in order; false unless every one was there.
bool readBatch(std::string_view output, const std::vector<std::string*>& texts) {
    std::size_t at = 0;
    for (std::string* text : texts) {
        const std::size_t end = output.find('\n', at);
        if (end == std::string_view::npos) return false;
        std::vector<std::string_view> header = base::splitAt(output.substr(at, end - at), ' ');
        if (header.size() != 3) return false;
        std::size_t size = 0;
        auto [last, error] = std::from_chars(header[2].data(), header[2].data() + header[2].size(), size);
        if (error != std::errc() || end + 1 + size > output.size()) return false;
        text->assign(output.substr(end + 1, size));
        at = end + 1 + size + 1;
    }
    return true;
}

base::Task<std::vector<FileChange>> changesOf(Store store, std::string commit) {
    std::vector<FileChange> changes;
    if (!store.isInitialized()) co_return changes;
    const bool cached = ChangesCache::isCommitId(commit);
    if (cached) {
        if (auto kept = store.changesCache().find(commit)) co_return *kept;
    }
    talvo_core::ProcessRunResult listed = co_await store.gitBytes(diffTreeArguments(commit));
    if (listed.exitCode != 0) co_return changes;
    std::vector<Listed> files = parseListing(listed.standardOutput);
    // Every text in one run: the blobs' ids go in, their bytes come out in the same order.
    std::string wanted;
    std::vector<std::string*> texts;
    for (Listed& file : files) {
        if (!file.beforeBlob.empty()) {
            wanted += file.beforeBlob + "\n";
            texts.push_back(&file.change.before);
        }
        if (!file.afterBlob.empty()) {
            wanted += file.afterBlob + "\n";
            texts.push_back(&file.change.after);
        }
    }
    bool whole = true;
    if (!texts.empty()) {
        talvo_core::ProcessRunResult read = co_await store.gitBytes(catFileArguments(), std::move(wanted));
        whole = read.exitCode == 0 && readBatch(read.standardOutput, texts);
        if (!whole) {
            for (std::string* text : texts) text->clear();
        }
    }
    changes.reserve(files.size());
    for (Listed& file : files) changes.push_back(std::move(file.change));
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
