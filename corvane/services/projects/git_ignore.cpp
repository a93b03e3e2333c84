#include "corvane/services/projects/git_ignore.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/log.h"

#include <glib.h>

#include <filesystem>
#include <system_error>

namespace corvane {

namespace {

// The pattern's glob as a regular-expression body: "**" (with a "/" right after it) is any text,
// "*" and "?" stay within one segment, everything else matches itself.
std::string regexBody(std::string_view glob) {
    std::string body;
    for (std::size_t i = 0; i < glob.size(); ++i) {
        char c = glob[i];
        if (c == '*' && i + 1 < glob.size() && glob[i + 1] == '*') {
            body += ".*";
            ++i;
            if (i + 1 < glob.size() && glob[i + 1] == '/') ++i;
        } else if (c == '*') {
            body += "[^/]*";
        } else if (c == '?') {
            body += "[^/]";
        } else {
            body += base::Regex::escape(std::string_view(&glob[i], 1));
        }
    }
    return body;
}

} // namespace

base::Result<GitIgnore> GitIgnore::load(const std::string& folder) {
    const std::filesystem::path file = std::filesystem::path(folder) / ".gitignore";
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return GitIgnore{};
    auto text = base::readFile(file);
    if (!text.ok()) return text.error();
    if (!g_utf8_validate_len(text->data(), text->size(), nullptr)) {
        return base::Error("The file " + file.string() + " is not UTF-8 text.");
    }
    return parse(*text);
}

GitIgnore GitIgnore::parse(std::string_view text) {
    GitIgnore ignore;
    for (std::string_view line : base::splitAt(text, '\n')) {
        line = base::trimAsciiRight(line);
        if (line.empty() || line.front() == '#') continue;
        Pattern pattern;
        if (line.front() == '!') {
            pattern.negate = true;
            line.remove_prefix(1);
        }
        if (!line.empty() && line.back() == '/') {
            pattern.dirOnly = true;
            line.remove_suffix(1);
        }
        const bool anchored = line.find('/') != std::string_view::npos;
        if (!line.empty() && line.front() == '/') line.remove_prefix(1);
        // "^(?:.*/)?" is "(^|.*/)" anchored at the start, so a search never retries at later offsets.
        std::string expression = (anchored ? "^" : "^(?:.*/)?") + regexBody(line) + "(/.*)?$";
        auto compiled = base::Regex::compile(expression);
        if (!compiled.ok()) {
            base::log("GitIgnore", "Skipped the pattern " + std::string(line) + ": " + compiled.error().message);
            continue;
        }
        pattern.re = std::move(compiled.value());
        ignore.patterns_.push_back(std::move(pattern));
    }
    return ignore;
}

bool GitIgnore::ignores(std::string_view path, bool isFolder) const {
    bool ignored = false;
    for (const Pattern& pattern : patterns_) {
        std::string_view subject = path;
        if (pattern.dirOnly && !isFolder) {
            auto slash = path.rfind('/');
            if (slash == std::string_view::npos) continue; // a file at the top has no folder to match
            subject = path.substr(0, slash);
        }
        if (pattern.re.search(subject)) ignored = !pattern.negate;
    }
    return ignored;
}

} // namespace corvane
