#pragma once

// The patterns and scanners shared by the checks of generated markup.
//
// Patterns mean what ECMAScript means (`\w`, `\d`, `\b` ASCII, `\s` ECMAScript's white space) and
// are compiled once by their users. The tag scans are written by hand: they find the same tags as
// the shared tag pattern `<(/?)([a-zA-Z][\w-]*)((?:[^>"]|"[^"]*")*?)(/?)>` and the tag stripper
// `<(?:[^>"]|"[^"]*")*>`, in time linear in the text, so a text of a million "<a " without ">" costs
// one pass and no tag is ever skipped because a backtracking limit was reached.

#include "base/regex.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// `pattern` compiled with ECMAScript's meaning; a constant pattern that does not compile is a
/// programming error.
base::Regex ryxPattern(std::string_view pattern, bool caseInsensitive = false);

/// One match of the shared tag pattern. Offsets are bytes into the scanned text.
struct RyxTagMatch {
    std::size_t start = 0;       // the "<"
    std::size_t end = 0;         // one past the ">"
    bool closing = false;        // group 1: "</name"
    std::string_view name;       // group 2
    std::string_view attributes; // group 3: quoted values may hold ">"
    bool selfClosing = false;    // group 4: "/" right before the ">"
};

/// Finds the ends of tags in one text. Built once per text; each lookup is amortised constant time,
/// since the positions of ">" and '"' are listed once and every quote run is followed only once.
class RyxTagScanner {
public:
    explicit RyxTagScanner(std::string_view text);
    ~RyxTagScanner();
    RyxTagScanner(const RyxTagScanner&) = delete;
    RyxTagScanner& operator=(const RyxTagScanner&) = delete;

    /// Where `(?:[^>"]|"[^"]*")*>` starting at `from` ends (one past the ">"), or npos when it does
    /// not match: no ">" outside quotes, or a quote that never closes first.
    std::size_t tagEnd(std::size_t from);
    /// The shared tag pattern's next match at or after `from`, left to right.
    bool next(std::size_t from, RyxTagMatch& match);

    std::string_view text() const { return text_; }

private:
    std::string_view text_;
    std::vector<std::size_t> specials_;   // positions of ">" and '"', in order
    std::vector<std::ptrdiff_t> settled_; // per special: the ">" index it leads to, -1 none, -2 unknown
    std::vector<std::size_t> chain_;      // the specials one lookup passes, reused
    std::size_t cursor_ = 0;              // the first special at or after the last lookup
};

/// Whether `\b` holds between text[at - 1] and text[at] (ASCII word characters).
bool wordBoundaryAt(std::string_view text, std::size_t at);

/// Whether the list holds `item`.
bool listHolds(const std::vector<std::string>& list, std::string_view item);
/// Appends `item` unless the list holds it: the ordered sets of the checks.
void addOnce(std::vector<std::string>& set, std::string item);
/// The first `most` items joined with `separator`.
std::string joinTexts(const std::vector<std::string>& items, std::string_view separator,
                      std::size_t most = static_cast<std::size_t>(-1));
/// The first `most` items, each in double quotes, joined with ", ".
std::string quotedList(const std::vector<std::string>& items, std::size_t most);

/// Whether `part` occurs in `text` with no `blocked` character on either side.
template <typename Blocked>
bool occursAlone(std::string_view text, std::string_view part, Blocked blocked) {
    if (part.empty()) return false;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        const std::size_t end = at + part.size();
        if (at > 0 && blocked(text[at - 1])) continue;
        if (end < text.size() && blocked(text[end])) continue;
        return true;
    }
    return false;
}

/// Every match of the shared tag pattern, in order.
std::vector<RyxTagMatch> ryxTags(std::string_view text);
/// The pieces of `text` between the tag stripper's matches (comments, declarations and "<@if>" count
/// as tags), in order; empty pieces included.
std::vector<std::string_view> splitAtTags(std::string_view text);
/// `text` with every tag stripper match replaced by one blank.
std::string stripTags(std::string_view text);

} // namespace corvane
