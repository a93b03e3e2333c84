/*
 * Finds tags in markup in linear time and offers small text and list helpers for checks on it. The
 * scanner lists the positions of ">" and quotes once, and its end-of-tag lookup remembers where
 * each visited position leads. Two kinds of scan rest on that lookup: one accepts only tags with a
 * letter-led name, the other takes anything from "<" to an unquoted ">" and serves splitting and
 * stripping. Views in the results point into the scanned text, which must outlive them.
 */
#include "corvane/services/ai/markup/ryx_patterns.h"

#include "base/ascii.h"

#include <algorithm>

namespace corvane {

base::Regex ryxPattern(std::string_view pattern, bool caseInsensitive) {
    base::RegexOptions options;
    options.ecmaScript = true;
    options.caseInsensitive = caseInsensitive;
    return base::Regex::compile(pattern, options).value();
}

namespace {

// Both markers are negative, so they cannot be mistaken for an index and one test for a negative
// result covers "no end".
constexpr std::ptrdiff_t kNoEnd = -1;
constexpr std::ptrdiff_t kUnknown = -2;

} // namespace

// Keeps a view of the text, not a copy, so the caller must hold the text for the scanner's
// lifetime.
RyxTagScanner::RyxTagScanner(std::string_view text) : text_(text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '>' || text[i] == '"') specials_.push_back(i);
    }
    settled_.assign(specials_.size(), kUnknown);
}

RyxTagScanner::~RyxTagScanner() = default;

// Assumes that `from` lies outside quotes. In `<a b=">" c>` the specials are at 5, 6, 7 and 10;
// from 2 the quote at 5 skips to its partner at 7, the next special is the ">" at 10, and the
// result is 11.
std::size_t RyxTagScanner::tagEnd(std::size_t from) {
    // Lookups mostly move forward, so a cursor finds the first special at or after `from`.
    if (cursor_ > 0 && specials_[cursor_ - 1] >= from) {
        // The caller went back, so the cursor is placed anew by binary search; the forward loop
        // alone would miss the specials behind it.
        cursor_ =
            static_cast<std::size_t>(std::lower_bound(specials_.begin(), specials_.end(), from) - specials_.begin());
    }
    while (cursor_ < specials_.size() && specials_[cursor_] < from) ++cursor_;
    if (cursor_ == specials_.size()) return std::string_view::npos;
    const auto first = specials_.begin() + static_cast<std::ptrdiff_t>(cursor_);
    // Outside quotes the scan goes to the next special: a ">" ends the tag, a quote jumps past its
    // closing quote. The chain from each special is settled once and shared by every later scan.
    std::vector<std::size_t>& chain = chain_;
    chain.clear();
    std::size_t index = static_cast<std::size_t>(first - specials_.begin());
    std::ptrdiff_t result = kNoEnd;
    while (true) {
        if (index >= specials_.size()) break;
        if (settled_[index] != kUnknown) {
            result = settled_[index];
            break;
        }
        chain.push_back(index);
        if (text_[specials_[index]] == '>') {
            result = static_cast<std::ptrdiff_t>(index);
            break;
        }
        // An opening quote: the closing one is the next quote, past any ">" in between.
        std::size_t close = index + 1;
        while (close < specials_.size() && text_[specials_[close]] != '"') ++close;
        // A quote that never closes leaves the result at "no end", even if a ">" follows it.
        if (close >= specials_.size()) break;
        index = close + 1;
    }
    // Everything on the chain shares one outcome. Specials inside a skipped quote stay unknown,
    // since a scan starting there would read the quotes the other way round.
    for (std::size_t settled : chain) settled_[settled] = result;
    return result < 0 ? std::string_view::npos : specials_[static_cast<std::size_t>(result)] + 1;
}

bool RyxTagScanner::next(std::size_t from, RyxTagMatch& match) {
    std::size_t at = from;
    while ((at = text_.find('<', at)) != std::string_view::npos) {
        // The position moves past this "<" at once, so a rejected candidate resumes the search one
        // byte later. A "<" inside an accepted tag is part of its attributes: "<a <b>" is one tag
        // named "a".
        const std::size_t start = at++;
        std::size_t cursor = start + 1;
        const bool closing = cursor < text_.size() && text_[cursor] == '/';
        if (closing) ++cursor;
        if (cursor >= text_.size() || !base::isAsciiLetter(text_[cursor])) continue;
        const std::size_t nameStart = cursor;
        while (cursor < text_.size() && (base::isAsciiWordChar(text_[cursor]) || text_[cursor] == '-')) ++cursor;
        const std::size_t end = tagEnd(cursor);
        if (end == std::string_view::npos) continue;
        const std::size_t gt = end - 1;
        // For "<a/>" the slash directly follows the name, giving a self-closing tag with empty
        // attributes; the slash is never part of the attributes then.
        const bool selfClosing = gt > cursor && text_[gt - 1] == '/';
        match.start = start;
        match.end = end;
        match.closing = closing;
        match.name = text_.substr(nameStart, cursor - nameStart);
        match.attributes = text_.substr(cursor, (selfClosing ? gt - 1 : gt) - cursor);
        match.selfClosing = selfClosing;
        return true;
    }
    return false;
}

// Both ends of the text count as non-word, so `at` may be 0 or the size: "ab" has boundaries at 0
// and 2 but not at 1, and an empty text has none.
bool wordBoundaryAt(std::string_view text, std::size_t at) {
    const bool before = at > 0 && base::isAsciiWordChar(text[at - 1]);
    return before != (at < text.size() && base::isAsciiWordChar(text[at]));
}

bool listHolds(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

void addOnce(std::vector<std::string>& set, std::string item) {
    if (std::find(set.begin(), set.end(), item) == set.end()) set.push_back(std::move(item));
}

// Items past `most` are dropped without any sign of it in the result.
std::string joinTexts(const std::vector<std::string>& items, std::string_view separator, std::size_t most) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < most; ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

std::string quotedList(const std::vector<std::string>& items, std::size_t most) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < most; ++i) {
        if (i) out += ", ";
        out += "\"" + items[i] + "\"";
    }
    return out;
}

std::vector<RyxTagMatch> ryxTags(std::string_view text) {
    std::vector<RyxTagMatch> out;
    RyxTagScanner scanner(text);
    RyxTagMatch match;
    std::size_t from = 0;
    while (scanner.next(from, match)) {
        out.push_back(match);
        // Going on from the end of the match keeps the tags from overlapping.
        from = match.end;
    }
    return out;
}

namespace {

// Calls `piece` with the text between tag stripper matches, then with the match, and so on.
template <typename Piece, typename Tag>
void eachStripped(std::string_view text, Piece&& piece, Tag&& tag) {
    RyxTagScanner scanner(text);
    std::size_t copied = 0;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::size_t end = scanner.tagEnd(at + 1);
        if (end == std::string_view::npos) {
            // Without an unquoted ">" after it, this "<" is ordinary text and stays in the current
            // piece.
            ++at;
            continue;
        }
        piece(text.substr(copied, at - copied));
        tag();
        copied = at = end;
    }
    // The rest is passed on even when empty, so there is one more piece than there are tags:
    // "<b>x</b>" gives "", "x" and "".
    piece(text.substr(copied));
}

} // namespace

std::vector<std::string_view> splitAtTags(std::string_view text) {
    std::vector<std::string_view> out;
    eachStripped(
        text, [&](std::string_view piece) { out.push_back(piece); }, [] {});
    return out;
}

std::string stripTags(std::string_view text) {
    std::string out;
    // A tag is at least two bytes and becomes one blank, so the result never outgrows this
    // reservation. The blank keeps words apart: "one<br>two" becomes "one two".
    out.reserve(text.size());
    eachStripped(
        text, [&](std::string_view piece) { out += piece; }, [&] { out += ' '; });
    return out;
}

} // namespace corvane
