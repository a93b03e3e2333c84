#pragma once

// Workspace: the files the editor pane edits, path to text in the order they were added, with an
// active path. The pane takes it from the open app's session at start and keeps it in step with
// every edit; the agent pipeline reads and writes the same object.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

struct RyxFile {
    std::string path;
    std::string text;
};

class Workspace {
public:
    using Files = std::vector<std::pair<std::string, std::string>>;

    Workspace() = default;
    /// The active path is the first path.
    explicit Workspace(const Files& files);

    std::vector<std::string> paths() const;
    /// Every path with its text, in order.
    Files files() const;
    bool has(std::string_view path) const { return file(path) != nullptr; }
    RyxFile* file(std::string_view path);
    const RyxFile* file(std::string_view path) const;
    /// Replaces the text of `path`, adding the file when there is none; the record.
    RyxFile& write(const std::string& path, std::string text);
    /// Removes `path`; false when it was not there. The active path is left to the caller.
    bool remove(std::string_view path);
    bool empty() const { return files_.empty(); }

    const std::optional<std::string>& activePath() const { return active_; }
    void setActive(std::optional<std::string> path) { active_ = std::move(path); }
    /// The active file, or none.
    RyxFile* active();

    /// Lower case, every run of characters other than a-z and 0-9 one "-", "-" trimmed at both
    /// ends; "screen" when nothing is left.
    static std::string slug(std::string_view name);

private:
    std::vector<RyxFile> files_;
    std::optional<std::string> active_;
};

} // namespace corvane
