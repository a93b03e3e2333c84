#pragma once

// ProjectHistoryChanges: what one snapshot of a project history changed, and the text of a file at
// a snapshot. Read-only and not queued: they may run while a snapshot is being recorded.

#include "base/task.h"

#include <string>
#include <vector>

namespace corvane {

class ProjectHistory;

enum class ChangeKind { added, edited, removed };

struct FileChange {
    std::string path; // relative to the project, with forward slashes
    ChangeKind kind = ChangeKind::edited;
    std::string before; // the text in the snapshot's parent; empty for an added file
    std::string after;  // the text in the snapshot; empty for a removed file
    bool operator==(const FileChange&) const = default;
};

class ProjectHistoryChanges {
public:
    /// The files that `commit` touched, in the store's order, with their texts; empty when the store
    /// does not exist or cannot list them. The first snapshot lists every file as added.
    static base::Task<std::vector<FileChange>> changes(const ProjectHistory& history, std::string commit);
    /// The text of `path` at `commit`; empty when the store does not exist, the snapshot lacks the
    /// file, or on any failure.
    static base::Task<std::string> fileAt(const ProjectHistory& history, std::string commit, std::string path);
};

} // namespace corvane
