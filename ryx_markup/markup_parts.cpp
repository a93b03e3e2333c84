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

    /// What reading one element tells.
    struct Element {
        std::vector<MarkupPart> parts;
        std::size_t end = 0;      ///< one past its end
        std::size_t children = 0; ///< its child elements
    };

    /// The element whose "<" is at `start`, read with `open` open (the names of the containers it
    /// stands in, the root first), as a part of the last of them, `container`: the parts it makes
    /// (none when it holds a reserved name), or none where it does not end as a child of the last.
    std::optional<Element> readChild(std::size_t start, std::span<const std::string_view> open, std::size_t container) {
        open_.assign(open.begin(), open.end());
        base_ = partLevel_ = open_.size();
        container_ = container;
        const std::optional<std::size_t> end = read(start, true);
        if (!end) return std::nullopt;
        return Element{.parts = std::move(out_.parts), .end = *end, .children = belowLevel_};
    }

    /// The same element read as a container: its child elements are the parts.
    std::optional<Element> readChildren(std::size_t start, std::span<const std::string_view> open) {
        open_.assign(open.begin(), open.end());
        base_ = open_.size();
        partLevel_ = base_ + 1;
        const std::optional<std::size_t> end = read(start, true);
        if (!end) return std::nullopt;
        return Element{.parts = std::move(out_.parts), .end = *end, .children = atLevel_};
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

    /// Reads from `pos` to the root's end tag, or with `oneChild` to the end of the element that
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
                if (oneChild && open_.size() == base_) return std::nullopt;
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
                if (closing || (oneChild && open_.size() == base_)) return std::nullopt;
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
                const bool childEnds = at == partLevel_ + 1;
                open_.resize(at - 1);
                if (childEnds) endChild(pos);
                if (oneChild) {
                    // An element closed by its container's own end tag is not one read alone.
                    if (open_.size() < base_) return std::nullopt;
                    if (open_.size() == base_) return pos;
                    continue;
                }
                if (open_.empty()) {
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
            if (open_.size() == partLevel_) {
                child_ = {.start = lt, .container = container_};
                childReserved_ = false;
                ++atLevel_;
            } else if (open_.size() == partLevel_ + 1) {
                ++belowLevel_;
            }
            if (fact.reserved) childReserved_ = true;
            if (empty) {
                if (open_.size() == partLevel_) {
                    endChild(pos);
                    if (oneChild && base_ == partLevel_) return pos;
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
    std::size_t base_ = 0;               // open before the element read alone
    std::size_t partLevel_ = 1;          // open around each part as it starts
    std::size_t container_ = 0;          // of the parts read
    std::size_t atLevel_ = 0;            // elements started at the parts' level
    std::size_t belowLevel_ = 0;         // and one below it
    MarkupPart child_;                   // the part being read
    bool childReserved_ = false;         // it or an element below it has a reserved name
    std::vector<std::pair<std::string_view, NameFacts>> facts_;
    NameFacts unkept_;
};

/// The plain sections HTML knows that no tag inside a child looks for or stops at differently
/// from an unknown element: a child reads alone below one of them as in its place.
constexpr std::array<std::string_view, 8> kPlainSections = {"article", "aside", "div",     "footer",
                                                            "header",  "main",  "section", "nav"};

/// Elements whose records read their descendants as nodes rather than as records: they never
/// stand for their children.
constexpr std::array<std::string_view, 2> kReadWhole = {"markdown", "text"};

/// Whether an element of `name` may stand for its children.
bool containerName(std::string_view name, std::span<const std::string_view> reserved) {
    const NameFacts fact = factsOf(name, reserved);
    if (fact.unfollowed || fact.empty || fact.reserved || named(kReadWhole, name)) return false;
    if (name.size() >= 4 && base::equalsIgnoringAsciiCase(name.substr(0, 4), "ryx-")) return false;
    return !fact.knows || named(kPlainSections, name);
}

/// Where the name of the element whose "<" is at `start` begins and ends.
std::optional<std::pair<std::size_t, std::size_t>> elementNameAt(std::string_view text, std::size_t start) {
    const std::optional<std::pair<std::size_t, std::size_t>> tag = tagAt(text, start + 1);
    if (!tag) return std::nullopt;
    return std::pair{start + 1, tag->first};
}

std::string_view spelled(std::string_view text, std::pair<std::size_t, std::size_t> at) {
    return text.substr(at.first, at.second - at.first);
}

struct Descent {
    std::string_view text;
    std::span<const std::string_view> reserved;
    std::size_t maxDepth;
    std::size_t descendFrom;
    RootParts& out;
    std::vector<std::string_view> open; // the names of the containers around, the root first

    /// `part`, or its children where it stands for them, into `out`; whether it stands for them.
    /// It does when it holds enough of them, or holds one that stands for its own.
    bool place(const MarkupPart& part) {
        const std::optional<std::pair<std::size_t, std::size_t>> name = elementNameAt(text, part.start);
        std::optional<PartsReader::Element> children;
        if (name && open.size() + 1 < maxDepth && containerName(spelled(text, *name), reserved))
            children = PartsReader(text, reserved, maxDepth).readChildren(part.start, open);
        if (!children || children->end != part.end) {
            out.parts.push_back(part);
            return false;
        }
        const std::size_t index = out.containers.size();
        const std::size_t partsBefore = out.parts.size();
        out.containers.push_back({.name = *name, .parent = part.container});
        open.push_back(spelled(text, *name));
        bool below = false;
        for (MarkupPart child : children->parts) {
            child.container = index;
            below = place(child) || below;
        }
        open.pop_back();
        if (below || children->children >= descendFrom) return true;
        // No container below it was kept either: it stays one part.
        out.parts.resize(partsBefore);
        out.containers.resize(index);
        out.parts.push_back(part);
        return false;
    }
};

} // namespace

std::optional<RootParts> rootParts(std::string_view text, std::span<const std::string_view> reserved,
                                   std::size_t maxDepth, std::size_t descendFrom) {
    std::optional<RootParts> top = PartsReader(text, reserved, maxDepth).readAll();
    if (!top) return std::nullopt;
    top->containers = {{.name = top->rootName, .parent = 0}};
    if (descendFrom == 0) return top;
    RootParts out{.rootEnd = top->rootEnd, .rootName = top->rootName, .containers = std::move(top->containers)};
    out.parts.reserve(top->parts.size());
    Descent descent{.text = text,
                    .reserved = reserved,
                    .maxDepth = maxDepth,
                    .descendFrom = descendFrom,
                    .out = out,
                    .open = {spelled(text, top->rootName)}};
    for (const MarkupPart& part : top->parts) descent.place(part);
    return out;
}

std::optional<RootParts> rootPartsAfterEdit(std::string_view text, std::string_view before,
                                            const RootParts& partsBefore, std::span<const std::string_view> reserved,
                                            std::size_t maxDepth, std::size_t descendFrom) {
    auto whole = [&] { return rootParts(text, reserved, maxDepth, descendFrom); };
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
    if (after == parts.begin()) return whole();
    const MarkupPart& changed = *(after - 1);
    if (changed.end <= changedEnd || partsBefore.rootName.second > changed.start) return whole();
    const std::vector<PartContainer>& containers = partsBefore.containers;
    if (changed.container >= containers.size()) return whole();
    const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(before.size());
    auto moved = [&](std::size_t at) { return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + shift); };
    const std::size_t end = moved(changed.end);
    // The names of the containers around it, which stand before it and so before the change.
    std::vector<std::string_view> open;
    for (std::size_t at = changed.container;; at = containers[at].parent) {
        open.push_back(spelled(text, containers[at].name));
        if (at == 0 || open.size() > containers.size()) break;
    }
    if (open.size() > containers.size()) return whole();
    std::reverse(open.begin(), open.end());
    auto read = PartsReader(text, reserved, maxDepth).readChild(changed.start, open, changed.container);
    if (!read || read->end != end || read->parts.size() != 1) return whole();
    // A part that now stands for its children is read with the whole text.
    if (descendFrom != 0) {
        RootParts alone;
        Descent descent{.text = text,
                        .reserved = reserved,
                        .maxDepth = maxDepth,
                        .descendFrom = descendFrom,
                        .out = alone,
                        .open = std::move(open)};
        if (descent.place(read->parts.front())) return whole();
    }

    RootParts out{.rootEnd = moved(partsBefore.rootEnd), .rootName = partsBefore.rootName};
    out.containers = containers;
    for (PartContainer& container : out.containers)
        if (container.name.first >= changed.end)
            container.name = {moved(container.name.first), moved(container.name.second)};
    out.parts.reserve(parts.size());
    for (auto part = parts.begin(); part != parts.end(); ++part) {
        if (part < after - 1) {
            out.parts.push_back(*part);
        } else if (part == after - 1) {
            out.parts.push_back(read->parts.front());
        } else {
            out.parts.push_back({.start = moved(part->start), .end = moved(part->end), .container = part->container});
        }
    }
    return out;
}

} // namespace ryx_markup
