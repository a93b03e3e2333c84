/*
 * Scans an app folder's `.ryx` markup for things worth telling the user before a store build.
 * `MarkupFiles::read` loads the files once into memory, and the scans for missing bundle paths,
 * ads and the auth callback scheme work on that copy; of these, only the path check goes back to
 * the disk, to see whether a target exists. `unwordedPurposes` works from a disclosure report
 * instead, and `isLottie` reads one JSON file by itself. Callers of `read` have to look at
 * `unreadable` first, because the set is incomplete when it is filled.
 */
#include "talvo_core/src/store/ship/plan_scans.h"

#include "base/ascii.h"
#include "base/json.h"
#include "base/regex.h"
#include "talvo_core/src/project/constant_pattern.h"
#include "talvo_core/src/project/folder_walk.h"
#include "talvo_core/src/store/audit/purposes.h"
#include "talvo_core/src/store/audit/ryx_use.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <unordered_set>

namespace talvo_core {

namespace {

namespace fs = std::filesystem;

// The file's bytes, or the reason it cannot be read.
std::optional<std::string> readWhole(const std::string& path, std::string& reason) {
    // `O_NOFOLLOW` makes a symbolic link at the end of the path fail, and `O_NONBLOCK` keeps the
    // open from hanging on a named pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Taken before `close`, which may change `errno`.
            reason = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

// Matches whole folder names only: `app/node_modules/a.ryx` is below one, `my_node_modules/a.ryx`
// is not.
bool underNodeModules(std::string_view relative) {
    return relative.starts_with("node_modules/") || relative.find("/node_modules/") != std::string_view::npos;
}

// Works on the text of the path alone, so `pages/../img/a.png` becomes `img/a.png` whether or not
// either exists.
std::string normalised(const fs::path& path) { return path.lexically_normal().generic_string(); }

// What `=\s*"([^"]*)"` takes, match after match: each double-quoted value after an "=".
template <typename Each>
void eachQuotedValue(std::string_view text, const Each& each) {
    std::size_t at = text.find('=');
    while (at != std::string_view::npos) {
        std::size_t open = at + 1;
        while (open < text.size() && base::isAsciiSpace(text[open])) ++open;
        const std::size_t close =
            open < text.size() && text[open] == '"' ? text.find('"', open + 1) : std::string_view::npos;
        if (close == std::string_view::npos) {
            // No closed quoted value follows this "=", so the search moves to the next one: in `a
            // = b="c"` the second gives `c`.
            at = text.find('=', at + 1);
            continue;
        }
        each(text.substr(open + 1, close - open - 1));
        // Going on after the closing quote keeps an "=" inside a value from starting a match of
        // its own.
        at = text.find('=', close + 1);
    }
}

// The value split on runs of blanks and ":,()?#", empty pieces left out.
template <typename Each>
void eachReferenceToken(std::string_view value, const Each& each) {
    // For example, `url(img/a.png?v=2)` gives `url`, `img/a.png` and `v=2`.
    const auto separates = [](char c) {
        return base::isAsciiSpace(c) || c == ':' || c == ',' || c == '(' || c == ')' || c == '?' || c == '#';
    };
    std::size_t at = 0;
    while (at < value.size()) {
        while (at < value.size() && separates(value[at])) ++at;
        std::size_t end = at;
        while (end < value.size() && !separates(value[end])) ++end;
        if (end > at) each(value.substr(at, end - at));
        at = end;
    }
}

// A cheap first test of the reference pattern: the token ends with one of its file extensions.
bool endsLikeReference(std::string_view token) {
    const std::size_t dot = token.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = token.substr(dot + 1);
    // Case counts here, and the list has to match the extensions in the pattern of
    // `missingBundlePaths`: one added in a single place changes nothing.
    constexpr std::string_view kExtensions[] = {"ryx",  "json", "png", "jpg", "jpeg", "gif",
                                                "webp", "svg",  "mp3", "mp4", "m4a",  "wav"};
    return std::find(std::begin(kExtensions), std::end(kExtensions), extension) != std::end(kExtensions);
}

} // namespace

MarkupFiles MarkupFiles::read(const std::string& folder, std::optional<Unreadable>& unreadable) {
    MarkupFiles markup;
    markup.folder_ = folder;
    std::error_code error;
    markup.exists_ = fs::is_directory(folder, error);
    if (!markup.exists_) return markup;
    const auto keep = [](std::string_view relative) { return relative.ends_with(".ryx"); };
    for (std::string& relative : filesBelow(folder, {}, keep)) {
        const std::string path = folder + "/" + relative;
        std::string reason;
        std::optional<std::string> text = readWhole(path, reason);
        // A NUL byte fails this check as well, because the length is passed explicitly.
        if (text && !g_utf8_validate_len(text->data(), text->size(), nullptr)) {
            reason = "not UTF-8 text";
            text.reset();
        }
        if (!text) {
            unreadable = Unreadable{path, reason};
            return markup;
        }
        const bool hidden = underNodeModules(relative);
        // The index is the position the file is about to take; this has to come before `relative`
        // is moved from.
        markup.index_.emplace(relative, markup.files_.size());
        markup.files_.push_back(File{std::move(relative), std::move(*text), hidden});
    }
    return markup;
}

// The view points into this object's own text and must not outlive it. An empty file gives an
// empty view, not none.
std::optional<std::string_view> MarkupFiles::textOf(const std::string& relative) const {
    const auto found = index_.find(relative);
    if (found == index_.end()) return std::nullopt;
    return std::string_view(files_[found->second].text);
}

std::string MarkupFiles::joinedOutsideNodeModules() const {
    std::string joined;
    bool first = true;
    for (const File& file : files_) {
        if (file.underNodeModules) continue;
        // A flag, not a test for empty text, so that an empty first file is still followed by its
        // line break.
        if (!first) joined += '\n';
        joined += file.text;
        first = false;
    }
    return joined;
}

MissingPaths missingBundlePaths(const MarkupFiles& markup) {
    static const base::Regex reference =
        constantPattern(R"re(^(?:\.{1,2}/|/)?[\w-][\w./-]*\.(?:ryx|json|png|jpe?g|gif|webp|svg|mp3|mp4|m4a|wav)$)re");
    MissingPaths missing;
    std::unordered_set<std::string> seen;
    const fs::path root(markup.folder());
    for (const MarkupFiles::File& file : markup.files()) {
        const fs::path from = fs::path(file.relative).parent_path();
        const auto take = [&](std::string_view token) {
            if (token.size() > 200 || !endsLikeReference(token) || !reference.matches(token)) return;
            // A leading slash means the app folder, anything else the file's own folder: in
            // `pages/home.ryx`, both `/img/a.png` and `../img/a.png` become `img/a.png`.
            const std::string relative =
                token.starts_with('/') ? normalised(fs::path(token.substr(1))) : normalised(from / fs::path(token));
            // Paths that climb out of the folder are not checked, such as `../x.png` in a file at
            // its top.
            if (relative.empty() || relative == "." || relative.starts_with("..") || relative.starts_with('/')) return;
            // Marked as seen before the disk is asked, so each path is looked up once and is
            // reported with the first file that names it.
            if (!seen.insert(relative).second) return;
            std::error_code error;
            if (!fs::exists(root / relative, error)) missing.emplace_back(relative, file.relative);
        };
        eachQuotedValue(file.text, [&](std::string_view value) {
            // Every reference has a file extension: a value without a dot holds none.
            if (value.find('.') == std::string_view::npos) return;
            // Checked on the whole value, since splitting at ":" would lose the "://". A single
            // `$` or `{` is enough, so `img/{name}.png` is skipped.
            if (value.find("://") != std::string_view::npos || value.find_first_of("${") != std::string_view::npos)
                return;
            eachReferenceToken(value, take);
        });
    }
    return missing;
}

bool usesAds(const MarkupFiles& markup) {
    return std::any_of(markup.files().begin(), markup.files().end(),
                       [](const MarkupFiles::File& file) { return ryxShowsAds(file.text); });
}

std::optional<std::string> authSchemeOf(std::string_view text, const MarkupFiles& markup) {
    const std::string_view given = base::trimAscii(text);
    if (!given.empty()) return std::string(given);
    static const base::Regex scheme = constantPattern(R"re(auth_callback_scheme\s*=\s*["']([^"']+)["'])re");
    for (const MarkupFiles::File& file : markup.files())
        if (std::optional<base::RegexMatch> match = scheme.search(file.text))
            return std::string(base::trimAscii(match->text(file.text, 1)));
    return std::nullopt;
}

// Gives one note for each unworded usage key, so one disclosure can give several. A purpose counts
// as worded when its key is in `purposes`; the wording itself is not looked at.
std::vector<PlanNote> unwordedPurposes(const DisclosureReport& report,
                                       const std::vector<std::pair<std::string, std::string>>& purposes) {
    std::vector<PlanNote> notes;
    for (const DisclosureMatch* match : report.mandatory()) {
        std::string evidence;
        for (std::size_t i = 0; i < match->evidence.size() && i < 2; ++i)
            evidence += (i ? ", " : "") + match->evidence[i];
        for (const IosUsageString& usage : match->disclosure.iosUsageStrings) {
            const bool worded = std::any_of(purposes.begin(), purposes.end(),
                                            [&](const auto& purpose) { return purpose.first == usage.key; });
            if (worded) continue;
            // The raw key stays in the sentence when `kPurposeKeys` has no `talvo.toml` name for
            // it.
            std::string where = usage.key;
            for (const auto& [purpose, key] : kPurposeKeys)
                if (key == usage.key) {
                    where = "talvo.toml [permissions] " + std::string(purpose) + " = \"…\"";
                    break;
                }
            notes.push_back({"unworded-purpose",
                             match->disclosure.title + " (" + evidence + ") has no wording of its own: " + where +
                                 ", e.g. \"" + usage.example + "\". The build uses a neutral one.",
                             true});
        }
    }
    return notes;
}

// Decides by content, since `.json` alone says little: an object with numeric `w` and `h` and a
// list `layers`. A file that cannot be read or parsed gives false, and the reason is dropped.
bool isLottie(const std::string& path) {
    if (base::toLowerAscii(fs::path(path).extension().string()) != ".json") return false;
    std::string reason;
    const std::optional<std::string> text = readWhole(path, reason);
    if (!text) return false;
    const base::Result<base::Value> json = base::parseJson(*text);
    if (!json.ok() || !json->isMap()) return false;
    const base::Value width = json->get("w");
    const base::Value height = json->get("h");
    return (width.isInt() || width.isDouble()) && (height.isInt() || height.isDouble()) && json->get("layers").isList();
}

} // namespace talvo_core
