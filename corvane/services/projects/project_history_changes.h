#pragma once

// ProjectHistoryChanges: what one snapshot of a project history changed, and the text of a file at
// a snapshot. Read-only and not queued: they may run while a snapshot is being recorded.
//
// A commit never changes, so what one changed is kept in the history's `ChangesCache` once read:
// a view that reloads at every save reads git only for the snapshots it has not seen.

#include "base/task.h"

#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

class ProjectHistory;

enum class ChangeKind { added, edited, removed };

struct FileChange {
    std::string path; // relative to the project, with forward slashes
    ChangeKind kind = ChangeKind::edited;
    std::string before;  // the text in the snapshot's parent; empty for an added file
    std::string after;   // the text in the snapshot; empty for a removed file
    bool binary = false; // git counts either side as binary: no texts are read, none is shown as text
    bool operator==(const FileChange&) const = default;
};

/// The changes of commits already read, least recently used dropped first once the texts they hold
/// pass `kByteBudget` or there are more than `kMostEntries`. Keyed by full commit ids only.
class ChangesCache {
public:
    static constexpr std::size_t kByteBudget = 64u << 20;
    static constexpr std::size_t kMostEntries = 4096;

    /// Whether `name` is a full commit id (40 or 64 hexadecimal digits), the only names cached.
    static bool isCommitId(std::string_view name);
    /// The cost of keeping `changes`: their texts and paths, plus a little per file.
    static std::size_t costOf(const std::vector<FileChange>& changes);

    std::shared_ptr<const std::vector<FileChange>> find(const std::string& commit);
    /// Keeps `changes` unless they alone pass the budget.
    void put(const std::string& commit, std::shared_ptr<const std::vector<FileChange>> changes);
    std::size_t size() const { return entries_.size(); }
    std::size_t bytes() const { return bytes_; }

private:
    struct Entry {
        std::string commit;
        std::shared_ptr<const std::vector<FileChange>> changes;
        std::size_t cost = 0;
    };
    std::list<Entry> entries_; // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> byCommit_;
    std::size_t bytes_ = 0;
};

class ProjectHistoryChanges {
public:
    /// The files that `commit` touched, in the store's order, with their texts byte for byte (none for
    /// a binary file); empty when the store does not exist or cannot list them. The first snapshot
    /// lists every file as added. A full commit id read once is answered from the history's cache.
    static base::Task<std::vector<FileChange>> changes(const ProjectHistory& history, std::string commit);
    /// The text of `path` at `commit`, byte for byte; empty when the store does not exist, the snapshot lacks the
    /// file, or on any failure.
    static base::Task<std::string> fileAt(const ProjectHistory& history, std::string commit, std::string path);
};

} // namespace corvane
