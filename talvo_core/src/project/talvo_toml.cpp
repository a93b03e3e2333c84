#include "talvo_core/src/project/talvo_toml.h"

#include "base/ascii.h"
#include "base/files.h"
#include "talvo_core/src/project/push_rules.h"

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace talvo_core {

namespace fs = std::filesystem;

namespace {

constexpr bool isKeyChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

/// Whether `text` holds a line terminator: a carriage return, a line feed, U+2028 or U+2029.
bool holdsLineTerminator(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos ||
           text.find("\xE2\x80\xA8") != std::string_view::npos || text.find("\xE2\x80\xA9") != std::string_view::npos;
}

/// The line without its first comment: white space directly before a "#" and everything after it,
/// as long as no line terminator follows (so on a CR LF line no comment is removed).
std::string_view withoutComment(std::string_view line) {
    for (std::size_t hash = line.find('#', 1); hash != std::string_view::npos; hash = line.find('#', hash + 1)) {
        if (!base::isAsciiSpace(line[hash - 1])) continue;
        // Every later "#" has the same text after it or a part of it: a terminator stops them all.
        if (holdsLineTerminator(line.substr(hash + 1))) return line;
        std::size_t start = hash - 1;
        while (start > 0 && base::isAsciiSpace(line[start - 1])) --start;
        return line.substr(0, start);
    }
    return line;
}

/// The name of a whole-line section header "[name]", or none.
std::optional<std::string_view> sectionOf(std::string_view line) {
    if (line.size() < 3 || line.front() != '[' || line.back() != ']') return std::nullopt;
    std::string_view name = line.substr(1, line.size() - 2);
    bool plain = std::all_of(name.begin(), name.end(), [](char c) { return isKeyChar(c) || c == '.'; });
    return plain ? std::optional(name) : std::nullopt;
}

/// The value right after "=" and its white space: a bracketed run kept whole, a double- or
/// single-quoted run without its quotes, else a bare run up to the first white space.
std::optional<std::string_view> valueAt(std::string_view rest) {
    if (rest.empty()) return std::nullopt;
    if (rest.front() == '[') {
        std::size_t close = rest.rfind(']');
        if (close != std::string_view::npos && close > 0) return rest.substr(0, close + 1);
    }
    for (char quote : {'"', '\''}) {
        if (rest.front() != quote) continue;
        std::size_t close = rest.find(quote, 1);
        if (close != std::string_view::npos) return rest.substr(1, close - 1);
    }
    std::size_t end = 0;
    while (end < rest.size() && !base::isAsciiSpace(rest[end])) ++end;
    if (end == 0) return std::nullopt;
    return rest.substr(0, end);
}

/// Whether a path names an existing folder; a refused test counts as no.
bool isFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

} // namespace

TomlValues::TomlValues(std::initializer_list<Entry> entries) {
    for (const auto& [key, value] : entries) set(key, value);
}

void TomlValues::set(std::string key, std::string value) {
    auto [place, added] = places_.try_emplace(key, entries_.size());
    if (!added) entries_[place->second].second = std::move(value);
    else entries_.emplace_back(std::move(key), std::move(value));
}

std::optional<std::string> TomlValues::get(std::string_view key) const {
    auto place = places_.find(std::string(key));
    if (place == places_.end()) return std::nullopt;
    return entries_[place->second].second;
}

std::optional<std::string> TomlValues::trimmed(std::string_view key) const {
    auto value = get(key);
    if (!value) return std::nullopt;
    std::string_view text = base::trimAscii(*value);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

TomlValues parseTalvoToml(std::string_view text) {
    TomlValues values;
    std::string section;
    bool inSection = false;
    for (std::string_view raw : base::splitAt(text, '\n')) {
        std::string_view line = base::trimAscii(withoutComment(raw));
        if (line.empty() || line.front() == '#') continue;
        if (auto name = sectionOf(line)) {
            section = std::string(*name);
            inSection = true;
            continue;
        }
        std::size_t keyEnd = 0;
        while (keyEnd < line.size() && isKeyChar(line[keyEnd])) ++keyEnd;
        if (keyEnd == 0) continue;
        std::string_view rest = base::trimAsciiLeft(line.substr(keyEnd));
        if (rest.empty() || rest.front() != '=') continue;
        auto value = valueAt(base::trimAsciiLeft(rest.substr(1)));
        if (!value) continue;
        std::string key(line.substr(0, keyEnd));
        values.set(inSection ? section + "." + key : key, std::string(*value));
    }
    return values;
}

base::Result<std::optional<TalvoToml>> TalvoToml::find(const std::string& start) {
    std::error_code error;
    fs::path folder = fs::absolute(start, error).lexically_normal();
    if (error) return base::Error("The folder " + start + " could not be made absolute: " + error.message() + ".");
    if (folder.has_relative_path() && !folder.has_filename()) folder = folder.parent_path();
    for (;;) {
        fs::path candidate = folder / kFileName;
        bool exists = fs::exists(candidate, error);
        if (error)
            return base::Error("Cannot check existence of file " + candidate.string() + ": " + error.message() + ".");
        if (exists && !fs::is_directory(candidate, error)) {
            auto text = base::readFile(candidate);
            if (!text.ok()) return text.error();
            if (!g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr))
                return base::Error("The file " + candidate.string() + " is not UTF-8 text.");
            return std::optional<TalvoToml>(TalvoToml(candidate.string(), parseTalvoToml(*text)));
        }
        fs::path parent = folder.parent_path();
        if (parent == folder || parent.empty()) return std::optional<TalvoToml>();
        folder = parent;
    }
}

std::string TalvoToml::rootOf(const std::string& folder) {
    auto found = find(folder);
    if (found.ok() && found.value()) return found.value()->root();
    return folder;
}

std::string TalvoToml::root() const { return fs::path(path_).parent_path().string(); }

std::string TalvoToml::ryxFolder() const {
    if (auto folder = values_.trimmed("app.folder")) {
        fs::path joined = fs::path(*folder).is_absolute() ? fs::path(*folder) : fs::path(root()) / *folder;
        joined = joined.lexically_normal();
        if (!joined.has_filename() && joined.has_relative_path()) joined = joined.parent_path();
        if (isFolder(joined)) return joined.string();
    }
    return root();
}

std::vector<std::string> TalvoToml::problems() const {
    std::vector<std::string> problems;
    for (const char* key : {"name", "id", "version", "engine"}) {
        if (auto value = values_.get(key))
            problems.push_back(std::string(key) + " = \"" + *value +
                               "\" is at the top of talvo.toml, outside [app], so it is not read. Put it under [app].");
    }
    bool hasApp = std::any_of(values_.begin(), values_.end(),
                              [](const TomlValues::Entry& entry) { return entry.first.starts_with("app."); });
    if (!hasApp)
        problems.push_back("talvo.toml has no [app] section, so the app's name and id are not read: it runs as \"" +
                           std::string(kDefaultAppName) + "\" (" + std::string(kDefaultAppId) +
                           "), the same app as every other folder without one.");
    for (auto& problem : androidPushProblems(*this)) problems.push_back(std::move(problem));
    return problems;
}

} // namespace talvo_core
