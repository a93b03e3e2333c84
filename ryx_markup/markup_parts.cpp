#include "ryx_markup/markup_parts.h"

#include "base/ascii.h"
#include "base/utf16.h"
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

/// The reading of a text's tags, from the start to the root's end tag or over one child of the
/// root. The facts of a text's first spellings of names are worked out once each, those of any
/// further ones (a text of very many names) at every tag.
class PartsReader {
public:
    PartsReader(std::string_view text, std::span<const std::string_view> reserved, std::size_t maxDepth)
        : text_(text), reserved_(reserved), maxDepth_(maxDepth) {}

    /// The whole text's parts.
    std::optional<RootParts> readAll() {
        if (!read(0, false)) return std::nullopt;
        return std::move(out_);
    }

    /// The child element of the root whose "<" is at `start`, read with the root (named at
    /// `rootName`) open: the parts it makes (none when it holds a reserved name) and one past its
    /// end, or none where it does not end as a child of the root.
    std::optional<std::pair<std::vector<MarkupPart>, std::size_t>> readChild(std::size_t start,
                                                                             std::string_view rootName) {
        open_.push_back(rootName);
        const std::optional<std::size_t> end = read(start, true);
        if (!end) return std::nullopt;
        return std::pair{std::move(out_.parts), *end};
    }

private:
    const NameFacts& factsFor(std::string_view name) {
        constexpr std::size_t kKeptNames = 64;
        for (const auto& [spelled, fact] : facts_)
            if (spelled == name) return fact;
        if (facts_.size() == kKeptNames) return unkept_ = factsOf(name, reserved_);
        return facts_.emplace_back(name, factsOf(name, reserved_)).second;
    }

    void endChild(std::size_t end) {
        if (childReserved_) return;
        child_.end = end;
        out_.parts.push_back(child_);
    }

    /// Reads from `pos` to the root's end tag, or with `oneChild` to the end of the child that
    /// starts at `pos`; one past where it stopped, or none where the text is not read so.
    std::optional<std::size_t> read(std::size_t pos, bool oneChild) {
        std::string_view text = text_;
        if (oneChild && (pos >= text.size() || text[pos] != '<')) return std::nullopt;
        while (pos < text.size()) {
            const std::size_t lt = text.find('<', pos);
            if (open_.empty() &&
                !base::trimAscii(text.substr(pos, lt == std::string_view::npos ? lt : lt - pos)).empty())
                return std::nullopt;
            if (lt == std::string_view::npos || lt + 1 >= text.size()) break;
            const char next = text[lt + 1];
            if (next == '!') {
                // A comment; the short forms and "--!>" end one early, and are left to the parser.
                if (oneChild && open_.size() == 1) return std::nullopt;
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
                if (closing || (oneChild && open_.size() == 1)) return std::nullopt;
                pos = lt + 1;
                continue;
            }
            const std::optional<std::pair<std::size_t, std::size_t>> tag = tagAt(text, nameStart);
            if (!tag) return std::nullopt;
            const std::string_view name = text.substr(nameStart, tag->first - nameStart);
            pos = tag->second;

            if (closing) {
                if (open_.empty()) return std::nullopt;
                if (!sameName(open_.back(), name) && htmlKnows(name)) return std::nullopt;
                // The elements of unknown names opened inside the one it closes close with it.
                std::size_t at = open_.size();
                while (at > 0 && !sameName(open_[at - 1], name) && !htmlKnows(open_[at - 1])) --at;
                if (at == 0 || !sameName(open_[at - 1], name)) return std::nullopt;
                const bool childEnds = at == 2;
                open_.resize(at - 1);
                if (childEnds) {
                    endChild(pos);
                    if (oneChild) return pos;
                }
                if (open_.empty()) {
                    // A child closed by the root's own end tag is not one read alone.
                    if (oneChild) return std::nullopt;
                    out_.rootEnd = pos;
                    return pos;
                }
                continue;
            }

            const NameFacts& fact = factsFor(name);
            if (fact.unfollowed) return std::nullopt;
            const bool empty = fact.empty;
            if (open_.empty()) {
                if (empty || fact.knows) return std::nullopt;
                out_.rootName = {nameStart, tag->first};
                open_.push_back(name);
                continue;
            }
            if (open_.size() == 1) {
                child_ = {.start = lt};
                childReserved_ = false;
            }
            if (fact.reserved) childReserved_ = true;
            if (empty) {
                if (open_.size() == 1) {
                    endChild(pos);
                    if (oneChild) return pos;
                }
                continue;
            }
            if (open_.size() >= maxDepth_) return std::nullopt;
            open_.push_back(name);
        }
        // The root was never closed: the parser closes it at the end, wherever its children end.
        return std::nullopt;
    }

    std::string_view text_;
    std::span<const std::string_view> reserved_;
    std::size_t maxDepth_;
    RootParts out_;
    std::vector<std::string_view> open_; // the open elements' names, the root first
    MarkupPart child_;                   // the root's child being read
    bool childReserved_ = false;         // it or an element below it has a reserved name
    std::vector<std::pair<std::string_view, NameFacts>> facts_;
    NameFacts unkept_;
};

} // namespace

std::optional<RootParts> rootParts(std::string_view text, std::span<const std::string_view> reserved,
                                   std::size_t maxDepth) {
    return PartsReader(text, reserved, maxDepth).readAll();
}

std::optional<RootParts> rootPartsAfterEdit(std::string_view text, std::string_view before,
                                            const RootParts& partsBefore, std::span<const std::string_view> reserved,
                                            std::size_t maxDepth) {
    // The texts agree up to `same` and over their last `tail` bytes.
    const std::size_t same = base::commonPrefixLength(text, before);
    if (same == text.size() && same == before.size()) return partsBefore;
    const std::size_t tail = base::commonSuffixLength(text, before, std::min(text.size(), before.size()) - same);
    const std::size_t changedEnd = before.size() - tail; // in `before`

    // The part whose "<" comes before the change and whose end comes after it: every tag before it
    // and after it reads as before, so only it is read again.
    const std::vector<MarkupPart>& parts = partsBefore.parts;
    auto after = std::upper_bound(parts.begin(), parts.end(), same,
                                  [](std::size_t at, const MarkupPart& part) { return at <= part.start; });
    if (after == parts.begin()) return rootParts(text, reserved, maxDepth);
    const MarkupPart& changed = *(after - 1);
    if (changed.end <= changedEnd || partsBefore.rootName.second > changed.start)
        return rootParts(text, reserved, maxDepth);
    const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(before.size());
    const std::size_t end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(changed.end) + shift);
    const std::string_view rootName =
        text.substr(partsBefore.rootName.first, partsBefore.rootName.second - partsBefore.rootName.first);
    auto read = PartsReader(text, reserved, maxDepth).readChild(changed.start, rootName);
    if (!read || read->second != end || read->first.size() != 1) return rootParts(text, reserved, maxDepth);

    RootParts out{.rootEnd = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(partsBefore.rootEnd) + shift),
                  .rootName = partsBefore.rootName};
    out.parts.reserve(parts.size());
    for (auto part = parts.begin(); part != parts.end(); ++part) {
        if (part < after - 1) {
            out.parts.push_back(*part);
        } else if (part == after - 1) {
            out.parts.push_back(read->first.front());
        } else {
            out.parts.push_back({static_cast<std::size_t>(static_cast<std::ptrdiff_t>(part->start) + shift),
                                 static_cast<std::size_t>(static_cast<std::ptrdiff_t>(part->end) + shift)});
        }
    }
    return out;
}

} // namespace ryx_markup
