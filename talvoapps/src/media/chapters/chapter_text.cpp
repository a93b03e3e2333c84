/*
 * Picks a reader by the first characters of the text: "WEBVTT" for cues, "[" or "{" for JSON,
 * anything else for the plain list. `file` strips leading marks before it looks, while
 * `inlineList` only trims and has no WebVTT case. Both JSON paths meet in `json`, which gets a
 * base address only from `file`. An entry whose start time does not read is dropped alone and the
 * rest stay, whereas JSON that does not decode throws. Entries keep the order of the text; nothing
 * here sorts them or merges duplicates.
 */
#include "talvoapps/src/media/chapters/chapter_text.h"

#include "base/ascii.h"
#include "base/json.h"

#include <glib.h>

namespace talvoapps {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Tests both cases again after every removal, so a mixed run such as blank, mark, blank is
// consumed whole. The result is a view into the caller's text and must not outlive it.
std::string_view withoutLeadingSpace(std::string_view text) {
    while (true) {
        if (!text.empty() && base::isAsciiSpace(text.front())) text.remove_prefix(1);
        else if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
        else return text;
    }
}

/// A time of digits, ":" parts and optional decimals, then white space and something more.
bool beginsWithTimedTitle(std::string_view text) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && base::isAsciiDigit(text[i])) ++i;
        return i > from;
    };
    // Each `digits()` call needs at least one digit, so "1:30 Verse" passes while "1: Verse" and
    // "2024.vtt" fail at the part after the separator.
    if (!digits()) return false;
    while (i < text.size() && text[i] == ':') {
        ++i;
        if (!digits()) return false;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    const std::size_t space = i;
    while (i < text.size() && base::isAsciiSpace(text[i])) ++i;
    // A bare time such as "90" has nothing after it and "1:30abc" has no white space, so neither
    // counts.
    return i > space && i < text.size();
}

/// A link as the JSON form takes it: trimmed text that parses as an address, resolved against the
/// base when it has no scheme.
std::optional<std::string> linkOf(const base::Value& value, const std::optional<std::string>& base) {
    if (!value.isString()) return std::nullopt;
    const std::string text(base::trimAscii(value.asString()));
    if (text.empty()) return std::nullopt;
    GError* error = nullptr;
    // Succeeds only for an address with a scheme. Failure is the normal course for a relative
    // link, so no error is collected here.
    if (GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        g_uri_unref(parsed);
        return text; // absolute: as written
    }
    if (!base) {
        // A relative reference without a base stays as written when it is a valid reference.
        GUri* root = g_uri_parse("http://relative.invalid/", G_URI_FLAGS_NONE, nullptr);
        GUri* resolved = root ? g_uri_parse_relative(root, text.c_str(), G_URI_FLAGS_NONE, &error) : nullptr;
        if (root) g_uri_unref(root);
        // Does nothing when `error` is null, so one call serves both outcomes; without it a failed
        // parse would leak its GError.
        g_clear_error(&error);
        if (!resolved) return std::nullopt;
        g_uri_unref(resolved);
        return text;
    }
    // With a base path of /a/list.json, "img/1.png" becomes /a/img/1.png. The returned string
    // belongs to the caller, hence the copy and the `g_free` below.
    gchar* resolved = g_uri_resolve_relative(base->c_str(), text.c_str(), G_URI_FLAGS_NONE, &error);
    g_clear_error(&error);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    g_free(resolved);
    return out;
}

} // namespace

std::string withoutLeadingMarks(std::string_view text) {
    std::string out(withoutLeadingSpace(text));
    // Marks at the front are already gone, so this finds one deeper in the text, for example
    // inside a title. Later ones stay.
    if (const std::size_t mark = out.find(kByteOrderMark); mark != std::string::npos)
        out.erase(mark, kByteOrderMark.size());
    return std::string(withoutLeadingSpace(out));
}

namespace {

std::vector<std::string> textBlocks(std::string_view text) {
    std::string unified;
    unified.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            unified += '\n';
            // A "\r\n" pair must become one line feed. As two, it would look like a blank line and
            // make every line its own block.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            unified += text[i];
        }
    }
    // Blocks end at a line feed, any white space, and another line feed.
    std::vector<std::string> blocks;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < unified.size()) {
        if (unified[i] == '\n') {
            std::size_t j = i + 1;
            while (j < unified.size() && unified[j] != '\n' && base::isAsciiSpace(unified[j])) ++j;
            if (j < unified.size() && unified[j] == '\n') {
                blocks.push_back(unified.substr(start, i - start));
                // Continues after the second line feed. In "a\n\n\nb" the blocks are "a" and
                // "\nb"; the spare line feed is harmless because `filledLines` drops blank lines.
                i = j + 1;
                start = i;
                continue;
            }
        }
        ++i;
    }
    blocks.push_back(unified.substr(start));
    return blocks;
}

// The views point into `block`, which has to stay alive while they are used. Lines are kept
// untrimmed.
std::vector<std::string_view> filledLines(std::string_view block) {
    std::vector<std::string_view> lines;
    for (std::string_view line : base::splitAt(block, '\n'))
        if (!base::trimAscii(line).empty()) lines.push_back(line);
    return lines;
}

/// The two times of a timing line.
std::optional<std::pair<std::string_view, std::string_view>> timingOf(std::string_view line) {
    std::size_t i = 0;
    auto skipSpace = [&] {
        const std::size_t from = i;
        while (i < line.size() && base::isAsciiSpace(line[i])) ++i;
        return i > from;
    };
    auto word = [&] {
        const std::size_t from = i;
        while (i < line.size() && !base::isAsciiSpace(line[i])) ++i;
        return line.substr(from, i - from);
    };
    skipSpace();
    // The first word ends at white space; a backtracking match would also take "-->" glued to
    // the start time as part of it, but then no " --> " follows, so no match either way.
    const std::string_view start = word();
    if (start.empty() || !skipSpace()) return std::nullopt;
    // The arrow must be a word of its own, so "-->00:10" fails here.
    if (word() != "-->" || !skipSpace()) return std::nullopt;
    const std::string_view end = word();
    if (end.empty()) return std::nullopt;
    // Anything after the end time, such as the cue setting "align:start", is left unread.
    return std::make_pair(start, end);
}

} // namespace

std::vector<VttBlock> vttBlocks(std::string_view text) {
    std::vector<VttBlock> out;
    for (const std::string& block : textBlocks(text)) {
        const std::vector<std::string_view> lines = filledLines(block);
        std::size_t timing = 0;
        while (timing < lines.size() && lines[timing].find("-->") == std::string_view::npos) ++timing;
        // The "WEBVTT" header, and a note without an arrow, end up here and are skipped.
        if (timing == lines.size()) continue;
        const auto times = timingOf(lines[timing]);
        if (!times) continue;
        const std::optional<double> start = parseChapterTime(times->first);
        if (!start) continue;
        // An unreadable end does not drop the cue; it only leaves `end` empty.
        VttBlock timed{.start = *start, .end = parseChapterTime(times->second)};
        if (timing > 0) timed.id = std::string(base::trimAscii(lines[timing - 1]));
        for (std::size_t i = timing + 1; i < lines.size(); ++i) {
            if (!timed.payload.empty()) timed.payload += ' ';
            timed.payload += lines[i];
        }
        out.push_back(std::move(timed));
    }
    return out;
}

// Other kinds, such as null or a boolean, give none, which drops a chapter when it is the start
// but not when it is the end.
std::optional<double> jsonTime(const base::Value& value) {
    if (value.isNumber()) return value.asDouble();
    if (value.isString()) return parseChapterTime(value.asString());
    return std::nullopt;
}

std::string jsonText(const base::Value& value) {
    // Tested before the JSON fallback so that a missing title becomes empty text. A title given as
    // the number 5 becomes "5".
    if (value.isNone()) return {};
    if (value.isString()) return value.asString();
    return base::dumpJson(value);
}

// Only none moves on to the second name; a start of 0 counts as present.
base::Value memberOr(const base::Value& object, std::string_view first, std::string_view second) {
    base::Value value = object.get(first);
    return value.isNone() ? object.get(second) : value;
}

bool ChapterText::isInline(std::string_view text) {
    const std::string_view trimmed = base::trimAscii(text);
    return trimmed.starts_with('[') || trimmed.starts_with('{') || beginsWithTimedTitle(trimmed);
}

ChapterList ChapterText::inlineList(std::string_view text) {
    const std::string_view trimmed = base::trimAscii(text);
    if (trimmed.starts_with('[') || trimmed.starts_with('{')) {
        base::Result<base::Value> decoded = base::parseJson(trimmed);
        if (!decoded) throw base::Exception(decoded.error().message);
        // Text in an attribute passes no base, so relative links stay as written.
        return json(decoded.value(), std::nullopt);
    }
    ChapterList list;
    // Splits at any one of the three characters, so a ";" always ends a title. The empty piece
    // inside "\r\n" is dropped by the `i == from` test.
    for (std::string_view piece : base::splitAt(trimmed, std::string_view(";\r\n"))) {
        std::size_t i = 0;
        while (i < piece.size() && base::isAsciiSpace(piece[i])) ++i;
        const std::size_t from = i;
        // The time run stops at the first other character: "1:30 10 ways" gives "1:30" and the
        // title "10 ways".
        while (i < piece.size() &&
               (base::isAsciiDigit(piece[i]) || piece[i] == ':' || piece[i] == '.' || piece[i] == ','))
            ++i;
        if (i == from) continue;
        const std::optional<double> start = parseChapterTime(piece.substr(from, i - from));
        if (!start) continue;
        list.chapters.push_back(RawChapter{.start = *start, .title = std::string(base::trimAscii(piece.substr(i)))});
    }
    return list;
}

ChapterList ChapterText::file(std::string_view text, const std::optional<std::string>& base) {
    const std::string body = withoutLeadingMarks(text);
    if (body.starts_with("WEBVTT")) return vtt(body);
    if (body.starts_with('{') || body.starts_with('[')) {
        base::Result<base::Value> decoded = base::parseJson(body);
        if (!decoded) throw base::Exception(decoded.error().message);
        return json(decoded.value(), base);
    }
    return inlineList(body);
}

ChapterList ChapterText::json(const base::Value& value, const std::optional<std::string>& base) {
    const base::Value items = value.isMap() ? value.get("chapters") : value;
    ChapterList list;
    // An object without a "chapters" array yields an empty list, not an error.
    if (!items.isList()) return list;
    for (const base::Value& item : *items.asList()) {
        if (!item.isMap()) continue;
        const base::Value toc = item.get("toc");
        // Only the boolean false hides an entry; an absent "toc" or the text "false" keeps it.
        if (toc.isBool() && !toc.asBool()) continue;
        const std::optional<double> start = jsonTime(memberOr(item, "startTime", "start"));
        if (!start) continue;
        RawChapter chapter;
        chapter.start = *start;
        chapter.title = jsonText(item.get("title"));
        chapter.end = jsonTime(memberOr(item, "endTime", "end"));
        // A link that does not parse is left out by itself; the chapter remains.
        chapter.link = linkOf(item.get("url"), base);
        chapter.image = linkOf(memberOr(item, "img", "image"), base);
        list.chapters.push_back(std::move(chapter));
    }
    return list;
}

ChapterList ChapterText::vtt(std::string_view text) {
    ChapterList list;
    for (const VttBlock& block : vttBlocks(text))
        list.chapters.push_back(
            RawChapter{.start = block.start, .title = std::string(base::trimAscii(block.payload)), .end = block.end});
    return list;
}

} // namespace talvoapps
