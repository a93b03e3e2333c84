#pragma once

// Workspace: the open app's markup files held in memory, path to text in the order they were added,
// with one active path. The editor pane builds it from the open session and keeps it in step with
// every edit; the agent pipeline reads and writes the same object.

#include "corvane/services/editor/shared_text.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

struct RyxFile {
    std::string path; // its key in the workspace
    SharedText text;  // its current markup, shared with the editor's snapshot of it; `Workspace::write` replaces it
};

class Workspace {
public:
    using Files = std::vector<std::pair<std::string, std::string>>;

    Workspace() = default;
    /// One file per entry, in order; the active path is the first path, or none.
    explicit Workspace(const Files& files);

    std::vector<std::string> paths() const;
    /// Every path with its text, in order.
    Files files() const;
    bool has(std::string_view path) const { return file(path) != nullptr; }
    RyxFile* file(std::string_view path);
    const RyxFile* file(std::string_view path) const;
    /// Replaces the text of `path` in place (same record, same place in the order), or appends a new
    /// file; the active path is not touched. A shared text is held as it is, not copied.
    RyxFile& write(const std::string& path, SharedText text);
    /// Removes `path`; false when it was not there. When it was the active path, the first remaining
    /// path becomes active, or none.
    bool remove(std::string_view path);
    bool empty() const { return files_.empty(); }

    const std::optional<std::string>& activePath() const { return active_; }
    void setActive(std::optional<std::string> path) { active_ = std::move(path); }
    /// The file at the active path; none when there is no active path or it names no file.
    RyxFile* active();
    const RyxFile* active() const;

    /// Lower case, every run of characters other than a-z and 0-9 one "-", "-" trimmed at both
    /// ends; "screen" when nothing is left ("Über" gives "ber").
    static std::string slug(std::string_view name);
    /// The slug of `name` with ".ryx", or with "-2.ryx", "-3.ryx" … when that path is taken.
    std::string uniquePath(std::string_view name) const;

private:
    std::vector<RyxFile> files_;
    std::optional<std::string> active_;
};

} // namespace corvane
