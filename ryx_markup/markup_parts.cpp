#include "ryx_markup/markup_parts.h"

#include "base/ascii.h"
#include "ryx_markup/markup_prepasses.h"
#include "ryx_markup/start_tag_scanner.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <utility>

namespace ryx_markup {

namespace {

/// Elements whose content the tokenizer reads as text or as foreign markup: a reader of tags
/// alone cannot follow them.
constexpr std::array<std::string_view, 13> kUnfollowedNames = {
    "script",   "style",    "textarea",  "title",    "xmp", "iframe", "noembed",
    "noframes", "noscript", "plaintext", "template", "svg", "math"};

/// Most end tags spell their name as their start tag did: an exact match needs no case folding.
bool sameName(std::string_view a, std::string_view b) { return a == b || base::equalsIgnoringAsciiCase(a, b); }

bool named(std::span<const std::string_view> names, std::string_view name) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view known) {
        return known.size() == name.size() && base::toLowerAscii(name[0]) == known[0] && sameName(known, name);
    });
}

/// Whether HTML's tree builder has rules of its own for `name`: those of an unknown element are
/// the same wherever it stands.
bool htmlKnows(std::string_view name) {
    // No element HTML knows has a name this long, or a dash in it.
    if (name.size() > 10 || name.find('-') != std::string_view::npos) return false;
    std::array<char, 10> lower{};
    for (std::size_t i = 0; i < name.size(); ++i) lower[i] = base::toLowerAscii(name[i]);
    return gumbo_tagn_enum(lower.data(), static_cast<unsigned>(name.size())) != GUMBO_TAG_UNKNOWN;
}

/// Where the name of the tag whose name starts at `nameStart` ends, and one past its ">".
std::optional<std::pair<std::size_t, std::size_t>> tagAt(std::string_view text, std::size_t nameStart) {
    // A name and ">" at once, as most end tags are written, need no more reading.
    std::size_t nameEnd = nameStart;
    while (nameEnd < text.size() && (base::isAsciiWordChar(text[nameEnd]) || text[nameEnd] == '-')) ++nameEnd;
    if (nameEnd < text.size() && text[nameEnd] == '>') return std::pair{nameEnd, nameEnd + 1};
    const std::optional<ScannedTag> tag = StartTagScanner::scan(text, nameStart);
    if (!tag) return std::nullopt;
    return std::pair{tag->nameEnd, tag->end};
}

/// What the reading needs to know of a start tag's name.
struct NameFacts {
    bool unfollowed = false; ///< its content is read as text or foreign markup
    bool empty = false;      ///< a void element: it has no end tag
    bool knows = false;      ///< HTML's tree builder has rules of its own for it
    bool reserved = false;   ///< one of the caller's reserved names
};

NameFacts factsOf(std::string_view name, std::span<const std::string_view> reserved) {
    // No raw-text, foreign or void element has a dash in its name, as custom elements do.
    const bool dashed = name.find('-') != std::string_view::npos;
    return {.unfollowed = !dashed && named(kUnfollowedNames, name),
            .empty = !dashed && isVoidElement(name),
            .knows = htmlKnows(name),
            .reserved = named(reserved, name)};
}

} // namespace

std::optional<RootParts> rootParts(std::string_view text, std::span<const std::string_view> reserved,
                                   std::size_t maxDepth) {
    RootParts out;
    std::vector<std::string_view> open; // the open elements' names, the root first
    MarkupPart child;                   // the root's child being read
    bool childReserved = false;         // it or an element below it has a reserved name
    auto endChild = [&](std::size_t end) {
        if (childReserved) return;
        child.end = end;
        out.parts.push_back(child);
    };

    // A text spells few names, each many times: the facts of its first spellings are worked out
    // once each, those of any further ones (a text of very many names) at every tag.
    constexpr std::size_t kKeptNames = 64;
    std::vector<std::pair<std::string_view, NameFacts>> facts;
    NameFacts unkept;
    auto factsFor = [&](std::string_view name) -> const NameFacts& {
        for (const auto& [spelled, fact] : facts)
            if (spelled == name) return fact;
        if (facts.size() == kKeptNames) return unkept = factsOf(name, reserved);
        return facts.emplace_back(name, factsOf(name, reserved)).second;
    };

    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lt = text.find('<', pos);
        if (open.empty() && !base::trimAscii(text.substr(pos, lt == std::string_view::npos ? lt : lt - pos)).empty())
            return std::nullopt;
        if (lt == std::string_view::npos || lt + 1 >= text.size()) break;
        const char next = text[lt + 1];
        if (next == '!') {
            // A comment; the short forms and "--!>" end one early, and are left to the parser.
            if (text.substr(lt, 4) != "<!--" || text.substr(lt, 5) == "<!-->" || text.substr(lt, 6) == "<!--->")
                return std::nullopt;
            const std::size_t end = text.find("-->", lt + 4);
            if (end == std::string_view::npos) return std::nullopt;
            if (text.substr(lt + 4, end - lt - 4).find("--!") != std::string_view::npos) return std::nullopt;
            pos = end + 3;
            continue;
        }
        if (next == '?') return std::nullopt;
        const bool closing = next == '/';
        const std::size_t nameStart = lt + (closing ? 2 : 1);
        if (nameStart >= text.size()) break;
        if (!base::isAsciiLetter(text[nameStart])) {
            // "</" before anything else is a bogus comment to the tokenizer; "<" alone is text.
            if (closing) return std::nullopt;
            pos = lt + 1;
            continue;
        }
        const std::optional<std::pair<std::size_t, std::size_t>> tag = tagAt(text, nameStart);
        if (!tag) return std::nullopt;
        const std::string_view name = text.substr(nameStart, tag->first - nameStart);
        pos = tag->second;

        if (closing) {
            if (open.empty()) return std::nullopt;
            if (!sameName(open.back(), name) && htmlKnows(name)) return std::nullopt;
            // The elements of unknown names opened inside the one it closes close with it.
            std::size_t at = open.size();
            while (at > 0 && !sameName(open[at - 1], name) && !htmlKnows(open[at - 1])) --at;
            if (at == 0 || !sameName(open[at - 1], name)) return std::nullopt;
            const bool childEnds = at == 2;
            open.resize(at - 1);
            if (childEnds) endChild(pos);
            if (open.empty()) {
                out.rootEnd = pos;
                return out;
            }
            continue;
        }

        const NameFacts& fact = factsFor(name);
        if (fact.unfollowed) return std::nullopt;
        const bool empty = fact.empty;
        if (open.empty()) {
            if (empty || fact.knows) return std::nullopt;
            open.push_back(name);
            continue;
        }
        if (open.size() == 1) {
            child = {.start = lt};
            childReserved = false;
        }
        if (fact.reserved) childReserved = true;
        if (empty) {
            if (open.size() == 1) endChild(pos);
            continue;
        }
        if (open.size() >= maxDepth) return std::nullopt;
        open.push_back(name);
    }
    // The root was never closed: the parser closes it at the end, wherever its children end.
    return std::nullopt;
}

} // namespace ryx_markup
