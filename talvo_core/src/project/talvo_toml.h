#pragma once

// TalvoToml: a project's settings file talvo.toml, found by walking up from a folder and read by a
// small line grammar into one flat, ordered map from "section.key" (or a bare key above the first
// section) to its value text. Every reader of a project setting asks a TalvoToml; the program never
// writes the file.

#include "base/error.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace talvo_core {

/// Keys in the order first read, each with its text; a later value for a key replaces the earlier one
/// in place. Keys are found through an index of their places, so reading a file stays linear.
class TomlValues {
public:
    using Entry = std::pair<std::string, std::string>;

    TomlValues() = default;
    TomlValues(std::initializer_list<Entry> entries);

    void set(std::string key, std::string value);
    /// The value of `key`, or none when it is absent.
    std::optional<std::string> get(std::string_view key) const;
    /// The value of `key` trimmed, or none when it is absent or blank.
    std::optional<std::string> trimmed(std::string_view key) const;
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }
    bool operator==(const TomlValues& other) const { return entries_ == other.entries_; }

private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> places_; // each key's place in entries_
};

/// The name and id every app without an [app] section runs under.
inline constexpr std::string_view kDefaultAppName = "Talvo App";
inline constexpr std::string_view kDefaultAppId = "com.talvoapps.app";

class TalvoToml {
public:
    static constexpr std::string_view kFileName = "talvo.toml";

    /// A settings record in memory; `path` is where such a file would stand.
    TalvoToml(std::string path, TomlValues values) : path_(std::move(path)), values_(std::move(values)) {}

    /// The nearest talvo.toml in `folder` or one of its ancestors, or none. Fails when the file
    /// exists but cannot be read or is not UTF-8 text, or when its existence cannot be tested.
    static base::Result<std::optional<TalvoToml>> find(const std::string& folder);
    /// The folder of the file `find` gives, or `folder` itself when there is none (or it fails).
    static std::string rootOf(const std::string& folder);

    const std::string& path() const { return path_; }
    const TomlValues& values() const { return values_; }
    std::optional<std::string> operator[](std::string_view key) const { return values_.get(key); }
    /// The folder that holds the file.
    std::string root() const;
    /// The app's markup folder: app.folder (relative to `root` unless absolute) when that folder
    /// exists, else `root`.
    std::string ryxFolder() const;
    /// Plain-language sentences about misplaced and missing settings, for the app settings pane.
    std::vector<std::string> problems() const;

private:
    std::string path_;
    TomlValues values_;
};

/// Reads talvo.toml text by the file's own line grammar; unreadable lines are skipped silently.
TomlValues parseTalvoToml(std::string_view text);

} // namespace talvo_core
