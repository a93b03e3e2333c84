/*
 * Finds the small run of whole lines in a markup file that a plain-language request is about, so
 * that a prompt can carry those lines instead of the full file, and puts the edited lines back
 * afterwards. Selection parses the text into a tree, matches words of the request against what the
 * nodes show, their tags and attributes, and widens the best match to a run of siblings. An empty
 * result means no run was chosen with enough confidence. A chosen chunk holds its own copy of the
 * source together with byte offsets and the indentation, and the prompt text and the splice both
 * work from these.
 */
#include "corvane/services/ai/chunks/ryx_chunk.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "base/utf16.h"
#include "corvane/services/ai/markup/ryx_patterns.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_map>

namespace corvane {

namespace {

// Compared exactly and in lower case, so callers must lower the word first. A word listed here
// never counts as evidence that a request means a certain node.
constexpr std::array<std::string_view, 28> kStopWords = {"this",  "that",  "with",  "from",   "into", "make", "change",
                                                         "there", "their", "them",  "then",   "than", "have", "each",
                                                         "some",  "more",  "less",  "just",   "only", "also", "under",
                                                         "above", "below", "after", "before", "next", "item", "items"};

// Values of these attributes are treated like text pieces when a request is matched against what a
// node shows.
constexpr std::array<std::string_view, 9> kShownAttributes = {"title",    "label", "text", "placeholder", "hint",
                                                              "subtitle", "value", "alt",  "caption"};

// Attributes that a request can point at by their own name, as in "change the placeholder". The
// names "text" and "value" count as shown text but are not looked up this way.
constexpr std::array<std::string_view, 7> kNamedAttributes = {"placeholder", "title",   "label", "hint",
                                                              "subtitle",    "caption", "alt"};

// Ties a phrase in a request to the tags that may answer to it. Several tags mean that any one of
// them fits, and the lookup succeeds only if exactly one candidate node in the file carries one of
// them.
struct ComponentWord {
    std::string_view word;
    std::vector<std::string_view> tags;
};

// Built on the first call and shared afterwards. The phrases must be lower case because they are
// searched for in the lowered request.
const std::vector<ComponentWord>& componentWords() {
    static const std::vector<ComponentWord> words = {
        {"app bar", {"app-bar"}},
        {"top bar", {"app-bar"}},
        {"title bar", {"app-bar"}},
        {"bottom nav", {"bottom-navigation-bar"}},
        {"nav bar", {"bottom-navigation-bar"}},
        {"bottom bar", {"bottom-navigation-bar"}},
        {"tab bar", {"tab-bar"}},
        {"tabs", {"tab-bar"}},
        {"drawer", {"drawer-left", "drawer-right"}},
        {"side menu", {"drawer-left"}},
        {"search bar", {"search-bar"}},
        {"search box", {"search-bar"}},
        {"form", {"form"}},
        {"table", {"data-table"}},
        {"carousel", {"carousel"}},
        {"stepper", {"stepper"}},
        {"dialog", {"dialog"}},
        {"bottom sheet", {"bottom-sheet"}},
        {"footer", {"footer"}},
        {"fab", {"fab"}},
        {"floating button", {"fab"}},
    };
    return words;
}

// The left-hand words must stay in step with the alternatives in the kind pattern of step 16. A
// word found by that pattern but absent here would leave the tag empty, and no element would be
// looked up by the right tag.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kKindTags = {{
    {"row", "row"},
    {"card", "card"},
    {"tile", "list-tile"},
    {"column", "column"},
    {"button", "button"},
    {"icon", "icon"},
    {"image", "img"},
    {"photo", "img"},
    {"link", "a"},
    {"section", "section"},
    {"box", "box"},
    {"block", "block"},
    {"chip", "chip"},
    {"badge", "badge"},
}};

bool isStopWord(std::string_view word) {
    return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

// Counts over the half-open range from `from` up to `to`. The end is clamped to the text and an
// empty or reversed range gives 0. Callers add 1 to turn the count into a number of lines.
std::size_t newlines(std::string_view text, std::size_t from, std::size_t to) {
    to = std::min(to, text.size());
    if (from >= to) return 0;
    return static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(from),
                                               text.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
}

bool isWordByte(char c) { return base::isAsciiWordChar(c); }

/// Whether ECMAScript's `\b` holds at `at` in `text`.
bool boundaryAt(std::string_view text, std::size_t at) {
    // Positions outside the text count as non-word, so a word at the very start or end still has a
    // boundary there: in "row" it holds at 0 and at 3, but not at 1.
    const bool before = at > 0 && isWordByte(text[at - 1]);
    const bool after = at < text.size() && isWordByte(text[at]);
    return before != after;
}

/// `\b` + word (+ `s?`) + (`\b` when `endBoundary`) in `text`, the word literal.
bool wordPatternIn(std::string_view text, std::string_view word, bool plural, bool endBoundary) {
    // An empty word would be found at every position, so it is ruled out before the search.
    if (word.empty()) return false;
    // The search resumes one byte further after a failed occurrence, because a later one may still
    // qualify: "icon" fails inside "silicon icon" at first and then matches the second word.
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        if (!boundaryAt(text, at)) continue;
        const std::size_t end = at + word.size();
        if (!endBoundary) return true;
        if (boundaryAt(text, end)) return true;
        // Reached only when the end boundary is required. For the word "tab" in "tabs" there is no
        // boundary after the "b", but there is one after the "s".
        if (plural && end < text.size() && text[end] == 's' && boundaryAt(text, end + 1)) return true;
    }
    return false;
}

/// `(^|[^a-z0-9])` + part + `($|[^a-z0-9])` in `text`.
bool standsAlone(std::string_view text, std::string_view part) {
    // The predicate knows lower-case letters and digits only, so both arguments must already be
    // lowered; an upper-case neighbour would pass as a separator.
    return occursAlone(text, part, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

/// The matches of `[a-z0-9$£€]{4,}` in a lower-cased text, in order.
std::vector<std::string> spreadWords(std::string_view text) {
    static const base::Regex word = ryxPattern("[a-z0-9$£€]{4,}");
    std::vector<std::string> out;
    for (const base::RegexMatch& match : word.findAll(text)) out.emplace_back(match.text(text));
    return out;
}

/// A node's shown texts: its text pieces, then its shown attributes in attribute order.
std::vector<std::string> shownTexts(const RyxNode& node) {
    std::vector<std::string> out;
    for (const RyxTextPiece& piece : node.texts) out.push_back(piece.text);
    for (const auto& [name, value] : node.attrs) {
        if (std::find(kShownAttributes.begin(), kShownAttributes.end(), name) != kShownAttributes.end())
            out.push_back(value);
    }
    return out;
}

// Minimum lengths are measured in UTF-16 units rather than bytes, so accented text is not
// overrated: "café" takes 5 bytes but has length 4.
std::size_t utf16Length(std::string_view text) { return base::Utf16Index(text).utf16Length(); }

/// Nodes in the order first added, each once.
class NodeSet {
public:
    // Adding a node again changes nothing, so its first position is kept. The size therefore
    // counts distinct nodes, which the check on place words in step 14 relies on.
    void add(const RyxNode* node) {
        if (seen_.insert(node).second) order_.push_back(node);
    }
    std::size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    const std::vector<const RyxNode*>& nodes() const { return order_; }

private:
    // Holds the order, while `seen_` only answers whether a node is already in. The pointers are
    // not owned; the tree must outlive the set.
    std::vector<const RyxNode*> order_;
    std::set<const RyxNode*> seen_;
};

/// A run of siblings cut into whole lines, or none when something else shares its first or last line.
std::optional<RyxChunk> cutRun(std::string_view text, const RyxTreePtr& tree, const RyxNode& first, const RyxNode& last,
                               const RyxNode& holder) {
    // `first` and `last` must be children of `holder`, with `first` not after `last`. The run
    // begins at the line start, not at the node, so that the first line's indentation belongs to
    // the cut.
    const std::size_t start = ryxLineStart(text, first.byteStart);
    const std::string_view indent = text.substr(start, first.byteStart - start);
    // Anything but whitespace before the first node means that another element shares its line,
    // and replacing whole lines would overwrite it.
    if (!base::trimAscii(indent).empty()) return std::nullopt;
    // The last line of a file may lack a line break, in which case the text's end serves as the
    // line's end.
    std::size_t tailEnd = text.find('\n', last.byteEnd);
    if (tailEnd == std::string_view::npos) tailEnd = text.size();
    if (!base::trimAscii(text.substr(last.byteEnd, tailEnd - last.byteEnd)).empty()) return std::nullopt;
    RyxChunk chunk;
    // A copy, so the chunk can be read and spliced after the caller's view is gone. Offsets below
    // refer to this copy.
    chunk.source = std::string(text);
    const base::Utf16Index units(text);
    chunk.byteStart = start;
    // The cut stops right behind the last node, before the line break, which therefore stays in
    // the file when the lines are replaced.
    chunk.byteEnd = last.byteEnd;
    // Converted from the byte offset because the cut starts at the line start, for which the node
    // has no offset of its own. The end coincides with the node's end and can be taken over.
    chunk.start = units.utf16Offset(start);
    chunk.end = last.end;
    chunk.indent = std::string(indent);
    // Kept alongside `parent`, which points at a node inside this tree.
    chunk.tree = tree;
    chunk.parent = &holder;
    return chunk;
}

// Climbs from `answer` until the node reached contains `other`. A null `answer` stays null, so
// callers can fold this over a list of nodes and test the result once at the end. `other` is
// dereferenced and must not be null.
const RyxNode* lowestCommonAncestor(const RyxNode* answer, const RyxNode* other) {
    while (answer && !answer->contains(*other)) answer = answer->parent;
    return answer;
}

/// The anchor choice of an anchored addition ("under the Sign in button, add …").
std::optional<RyxChunk> anchorChunk(std::string_view text, const RyxTreePtr& tree, std::string_view anchorPhrase) {
    // Text comparisons below are made on lowered copies. The phrase is what stands between the
    // place word and the comma, for example "the Sign in button".
    const std::string anchor = base::toLowerAscii(anchorPhrase);
    std::vector<const RyxNode*> candidates;
    for (const RyxNode& node : RyxWalk(tree->root())) {
        if (&node != &tree->root() && !node.inData()) candidates.push_back(&node);
    }
    struct Hit {
        const RyxNode* node;
        std::string piece;
    };
    // Text pieces that occur in the phrase, not the other way round: "sign in" is found in "the
    // sign in button". Pieces under three units are skipped because they would turn up inside
    // unrelated words.
    std::vector<Hit> hits;
    for (const RyxNode* node : candidates) {
        for (const RyxTextPiece& piece : node->texts) {
            if (utf16Length(piece.text) < 3) continue;
            std::string lowered = base::toLowerAscii(piece.text);
            if (anchor.find(lowered) != std::string::npos) hits.push_back({node, std::move(lowered)});
        }
    }
    // Drops a hit whose text is part of a longer hit's text, so with "sign" and "sign in" both
    // found, only the nodes showing "sign in" remain. Nodes with identical text do not eliminate
    // one another.
    std::vector<Hit> kept;
    for (const Hit& hit : hits) {
        const bool inside = std::any_of(hits.begin(), hits.end(), [&](const Hit& other) {
            return other.piece != hit.piece && other.piece.find(hit.piece) != std::string::npos;
        });
        if (!inside) kept.push_back(hit);
    }
    // Hyphens stay inside a word, so that a tag such as "list-tile" can be compared as one piece.
    static const base::Regex wordPattern = ryxPattern("[a-z][a-z-]+");
    std::vector<std::string> words;
    for (const base::RegexMatch& match : wordPattern.findAll(anchor)) words.emplace_back(match.text(anchor));
    const auto isWord = [&words](std::string_view tag) {
        return std::find(words.begin(), words.end(), tag) != words.end();
    };

    const RyxNode* target = nullptr;
    // Shown text takes precedence over tags. If several nodes remain, the target is the element
    // that encloses them all.
    if (!kept.empty()) {
        target = kept.front().node;
        for (const Hit& hit : kept) target = lowestCommonAncestor(target, hit.node);
    } else {
        // Without matching text, the phrase must name a tag, and that tag must occur exactly once
        // among the candidates; with two buttons, "the button" selects nothing.
        const RyxNode* only = nullptr;
        std::size_t count = 0;
        for (const RyxNode* node : candidates) {
            if (!isWord(node->tag)) continue;
            only = node;
            ++count;
        }
        if (count != 1) return std::nullopt;
        target = only;
    }
    if (!target) return std::nullopt;

    // Words people use loosely for a container, with the tags they may stand for. "card" can thus
    // mean a block or a box, whereas "box" does not extend to a card.
    static const std::map<std::string_view, std::vector<std::string_view>> kContainerWords = {
        {"card", {"card", "block", "box"}},
        {"box", {"block", "box"}},
        {"panel", {"card", "block", "box"}},
        {"tile", {"card", "block", "box"}},
    };
    // Moves the target out to the nearest enclosing container that the phrase names. For "under
    // the Profile card" the text "Profile" is found first, and the addition then belongs below the
    // surrounding card. The climb ends at the main area or the screen.
    for (const RyxNode* up = target->parent; up && up->tag != "main" && up->tag != "screen"; up = up->parent) {
        bool named = isWord(up->tag);
        for (const auto& [word, tags] : kContainerWords) {
            if (named) break;
            if (isWord(word) && std::find(tags.begin(), tags.end(), up->tag) != tags.end()) named = true;
        }
        if (named) {
            target = up;
            break;
        }
    }
    // A wrapper whose one child is the target has no siblings to add beside, so the wrapper itself
    // becomes the target. The top-level tags end the climb.
    while (target->parent && target->parent->children.size() == 1) {
        const std::string& tag = target->parent->tag;
        if (tag == "main" || tag == "screen" || tag == "app" || tag == "#root") break;
        target = target->parent;
    }
    // Also covers a target without a parent, which happens when the common ancestor is the root;
    // the parent is dereferenced right after.
    if (!target->parent || target->parent->tag == "#root" || target->parent->tag == "app") return std::nullopt;
    return cutRun(text, tree, *target, *target, *target->parent);
}

/// The score of a node for a named attribute: the words of its tag and attribute values that the
/// request names.
std::size_t attributeScore(const RyxNode& node, std::string_view attributeName, std::string_view loweredRequest) {
    // Hyphens become spaces so that the parts of a tag count separately: "search-bar" yields
    // "search" and "bar".
    std::string tag = node.tag;
    std::replace(tag.begin(), tag.end(), '-', ' ');
    std::string text = tag + " ";
    bool first = true;
    for (const auto& [name, value] : node.attrs) {
        if (!first) text += " ";
        text += value;
        first = false;
    }
    text = base::toLowerAscii(text);
    std::size_t score = 0;
    for (std::size_t at = 0; at < text.size();) {
        // Words consist of the letters a to z only; digits, spaces and other bytes separate them.
        if (text[at] < 'a' || text[at] > 'z') {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && text[end] >= 'a' && text[end] <= 'z') ++end;
        const std::string_view word = std::string_view(text).substr(at, end - at);
        at = end;
        // The attribute's own name is already known to be in the request, so counting it would not
        // help to tell the nodes apart.
        if (word.size() < 3 || word == attributeName || isStopWord(word)) continue;
        // No boundary is needed at the end, so "search" scores for a request with "searching". A
        // word that occurs twice in the node's text scores twice.
        if (wordPatternIn(loweredRequest, word, false, false)) ++score;
    }
    return score;
}

} // namespace

// Tries the clearest request forms first and returns as soon as one gives a cut; the general
// search by words follows. An empty result tells the caller that no part was chosen. Files of up
// to 39 lines take that path at once.
std::optional<RyxChunk> chooseChunk(std::string_view text, std::string_view request) {
    // 1. Short files are edited whole.
    if (newlines(text, 0, text.size()) + 1 < 40) return std::nullopt;
    // 2.
    const RyxTreePtr tree = parseRyxTree(text);
    // The nodes handled below are plain pointers into this tree, so it has to stay alive through
    // the whole function.
    if (!tree) return std::nullopt;
    const RyxNode& root = tree->root();
    const std::string lowered = base::toLowerAscii(request);

    // 3. An anchored addition.
    static const base::Regex anchored = ryxPattern(
        R"re(^\s*(?:on [\w/.-]+\.ryx,?\s*)?(?:under|below|beneath|after|above|before)\s+(.{2,80}?)(?:\s+on\s+[\w/.-]+\.ryx)?\s*,\s*add\b)re",
        true);
    // If the anchor cannot be placed, the request is not given up but goes on to the later steps.
    if (const auto match = anchored.search(request)) {
        if (auto chunk = anchorChunk(text, tree, match->text(request, 1))) return chunk;
    }

    // 4. The start or end of the screen.
    static const base::Regex screenEnd = ryxPattern(
        R"re(^\s*(?:on [\w/.-]+\.ryx,?\s*)?at the (bottom|end|top|start) of (?:the )?(?:[\w-]+ )?(?:screen|page|file)\b[^,]*,?\s*add\b)re",
        true);
    if (const auto match = screenEnd.search(request)) {
        // Starts from the first main element, or from the root if there is none.
        const RyxNode* container = &root;
        for (const RyxNode& node : RyxWalk(root)) {
            if (node.tag == "main") {
                container = &node;
                break;
            }
        }
        // Passes through wrappers with a single child. A child without children of its own is not
        // entered, since it is an item and not a container.
        while (container->children.size() == 1 && !container->children.front()->children.empty())
            container = container->children.front();
        std::vector<const RyxNode*> items;
        for (const RyxNode* child : container->children) {
            if (!child->inData()) items.push_back(child);
        }
        // Items directly under the root are left alone here, and the request falls through to the
        // later steps.
        if (!items.empty() && container != &root) {
            const std::string where = base::toLowerAscii(match->text(request, 1));
            // One item at the wanted edge is enough, because the new element goes next to it.
            const RyxNode* item = where == "top" || where == "start" ? items.front() : items.back();
            if (auto chunk = cutRun(text, tree, *item, *item, *container)) return chunk;
        }
    }

    // 5. The stripped request: no quoted text, no text the file shows.
    static const base::Regex quoted = ryxPattern(R"re(["“‘][^"”’]*["”’])re");
    // Quoted text is blanked with a space so that words inside it cannot trigger the refusals or
    // be taken for instructions; the neighbouring words stay apart.
    std::string stripped = quoted.replaceAll(request, " ");
    {
        std::set<std::string> seen;
        std::vector<std::string> pieces;
        for (const RyxNode& node : tree->nodes()) {
            for (const RyxTextPiece& piece : node.texts) {
                // Very short pieces would erase parts of ordinary words, and a piece with a
                // binding does not appear literally in a request.
                if (utf16Length(piece.text) < 4 || piece.text.find("@{") != std::string::npos) continue;
                if (seen.insert(piece.text).second) pieces.push_back(piece.text);
            }
        }
        // Longest first, since removing "Sign in" before "Sign in with email" would leave "with
        // email" behind as if it were part of the instruction.
        std::stable_sort(pieces.begin(), pieces.end(),
                         [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        for (const std::string& piece : pieces) {
            const std::string needle = base::toLowerAscii(piece);
            // Lowered anew for every piece, because the previous one may have shortened the text.
            // ASCII lowering keeps byte positions, so offsets found here can be used to copy from
            // `stripped`.
            std::string folded = base::toLowerAscii(stripped);
            if (folded.find(needle) == std::string::npos) continue;
            std::string out;
            std::size_t from = 0;
            for (std::size_t at = folded.find(needle); at != std::string::npos; at = folded.find(needle, from)) {
                out.append(stripped, from, at - from);
                out += ' ';
                from = at + needle.size();
            }
            out.append(stripped, from, std::string::npos);
            stripped = std::move(out);
        }
    }
    const std::string loweredStripped = base::toLowerAscii(stripped);

    // 6. Refusals.
    static const std::array<base::Regex, 7> refusals = {
        ryxPattern(
            R"re(\b(all|every|whole|entire|everything)\b(\s+\w+){0,3}\s+(text|texts|screen|page|app|file|icons?|buttons?|cards?|lines?|labels?|words?|titles?|headings?|items?|rows?)\b|\b(theme|dark mode|light mode|dark:|font family|colou?r scheme|background of the (screen|page|app)|(screen|page|app)\W?s? background|full[- ]screen|database|seed|field|new screen|another screen)\b)re",
            true),
        ryxPattern(
            R"re((^|[,;.]\s*|\band\s+(then\s+)?)(make|change|add|remove|delete|move|put|set|replace|turn|give|rename|swap|wrap|show|hide|use|drop|insert|stack|round|colou?r|bold|shrink|enlarge|center|centre|align|underline|pad|space|fix|update|reword|call|label|bump|increase|decrease|shorten|lengthen)\b)re",
            true),
        ryxPattern(
            R"re((,|;|\band)\s+(then\s+)?(the|a|an|its|their|each)\s+[^,;.]{0,40}?\b(should|to|is|are|must|needs?)\b|,\s+and\b|\band the\b)re",
            true),
        ryxPattern(
            R"re(\b(both|all|three|four|five|each|every)\b|\b(cards|rows|icons|buttons|covers|items|boxes|lines|chips|tiles|images|photos|titles|labels|names|prices|dates|times|amounts|badges|avatars|links)\b)re",
            true),
        ryxPattern(
            R"re(\b(like the others?|as the others?|same (pattern|style|look|way|as)|matching|match(es)? the)\b)re",
            true),
        ryxPattern(
            R"re(\b(tap|taps|tapping|tapped|click|press|toggles?|turns? .{0,20}\b(on|off)\b|counter|work like|works? as|when i|when you|when the user|show(s|ing)? .{0,30} when|hides?|behind a)\b)re",
            true),
        ryxPattern(
            R"re(\b(in(to)? an? (\w+ ){0,3}(card|box|block|row|column|list|section|container)\b|turn .{0,30} into|grid|its own|their own|together|swap|wrap|group|split|side by side|stack|columns?|sections?)\b)re",
            true),
    };
    // The second entry lists action verbs and is the only one that may match once, for the
    // request's own verb. Two matches mean two changes: "make the label bold and add an icon"
    // finds "make" and "and add". For the other entries one match refuses. The index is tied to
    // the array's order, so an entry inserted before it would shift the rule.
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        if (i == 1) {
            if (refusals[i].findAll(stripped).size() > 1) return std::nullopt;
            continue;
        }
        if (refusals[i].contains(stripped)) return std::nullopt;
    }

    // 7. Requests about the seed rows.
    std::string seedText;
    // Joined into one lowered string, with spaces between the pieces so that no word forms across
    // two of them.
    for (const RyxNode& node : tree->nodes()) {
        if (node.tag != "seed") continue;
        for (const RyxTextPiece& piece : node.texts) {
            if (!seedText.empty()) seedText += ' ';
            seedText += base::toLowerAscii(piece.text);
        }
    }
    if (!seedText.empty()) {
        static const base::Regex requestWord = ryxPattern("[a-z0-9]{4,}");
        for (const base::RegexMatch& match : requestWord.findAll(lowered)) {
            const std::string_view word = match.text(lowered);
            // Uses the full request, quotes included, and accepts a match inside a longer word of
            // the seed text. A single shared word is enough to refuse.
            if (!isStopWord(word) && seedText.find(word) != std::string::npos) return std::nullopt;
        }
        static const base::Regex adding = ryxPattern(R"re(\b(add|another|one more|new)\b)re");
        // Additions with a clear anchor or screen edge have normally returned before this point;
        // other additions in a file with seed text are refused.
        if (adding.contains(loweredStripped)) return std::nullopt;
    }

    // 8. Candidates.
    std::vector<const RyxNode*> candidates;
    for (const RyxNode& node : RyxWalk(root)) {
        if (&node != &root && !node.inData()) candidates.push_back(&node);
    }

    // 9. Quoted phrases.
    static const base::Regex phrasePattern =
        ryxPattern(R"re(["“‘]([^"”’]{2,60})["”’]|(?:^|\s)'([^']{2,60})'(?=[\s,.!?]|$))re");
    std::vector<std::string> phrases;
    for (const base::RegexMatch& match : phrasePattern.findAll(request)) {
        // The first group holds text in double or curly quotes, the second text in single quotes.
        // A single quote opens a phrase only at the start or after whitespace, so the apostrophe
        // in "don't" does not.
        const std::string_view phrase = match.group(1) ? match.text(request, 1) : match.text(request, 2);
        phrases.push_back(base::toLowerAscii(phrase));
    }

    // 10. How many candidates show each word.
    std::unordered_map<const RyxNode*, std::vector<std::string>> shownOf;
    // Counts nodes, not occurrences: the set below collects a node's words first, so a word shown
    // twice by one node adds 1.
    std::unordered_map<std::string, std::size_t> spread;
    for (const RyxNode* node : candidates) {
        std::vector<std::string> shown = shownTexts(*node);
        for (std::string& each : shown) each = base::toLowerAscii(each);
        std::set<std::string> words;
        for (const std::string& each : shown) {
            for (std::string& word : spreadWords(each)) words.insert(std::move(word));
        }
        for (const std::string& word : words) ++spread[word];
        shownOf.emplace(node, std::move(shown));
    }

    // 11. Hits.
    std::unordered_map<std::string, std::size_t> iconsNamed; // icons among the candidates, by name
    for (const RyxNode* node : candidates) {
        if (node->tag != "icon") continue;
        if (const std::string* name = node->attr("name")) ++iconsNamed[*name];
    }
    // Strong hits rest on full texts, icon names, attributes or component words. Weak ones rest on
    // single words or bound field names and are consulted only if there is no strong hit.
    NodeSet strong;
    NodeSet weak;
    static const base::Regex binding = ryxPattern(R"re(@\{\$\w+\.(\w+))re");
    static const base::Regex namePieces = ryxPattern(R"re([\s_]+)re");
    for (const RyxNode* node : candidates) {
        for (const std::string& t : shownOf[node]) {
            // A text with a binding is not compared as a whole, since its final wording is
            // unknown. Only the field name counts: "@{$item.price}" gives a weak hit for "price"
            // or "prices".
            if (t.find("@{") != std::string::npos) {
                for (const base::RegexMatch& match : binding.findAll(t)) {
                    if (wordPatternIn(lowered, match.text(t, 1), true, true)) weak.add(node);
                }
                continue;
            }
            // Works in both directions: the quoted phrase may be part of the shown text, or the
            // text may be part of the phrase. The second needs four units, or a short label would
            // match inside long quotes.
            const bool quotedHit = std::any_of(phrases.begin(), phrases.end(), [&](const std::string& q) {
                return t.find(q) != std::string::npos || (q.find(t) != std::string::npos && utf16Length(t) >= 4);
            });
            if (quotedHit || (utf16Length(t) >= 3 && standsAlone(lowered, t))) {
                strong.add(node);
                continue;
            }
            for (const std::string& word : spreadWords(t)) {
                // A word shown by three or more candidates does not tell them apart and is
                // ignored.
                if (!isStopWord(word) && spread[word] <= 2 && standsAlone(lowered, word)) {
                    weak.add(node);
                    break;
                }
            }
        }
        const std::string* iconName = node->tag == "icon" ? node->attr("name") : nullptr;
        // An icon name used more than twice cannot single out one icon.
        if (!iconName || iconsNamed[*iconName] > 2) continue;
        // Names are split at underscores and whitespace, so "shopping_cart" answers to a request
        // for "the cart".
        for (const std::string& part : namePieces.split(*iconName)) {
            if (utf16Length(part) < 4 || isStopWord(part)) continue;
            if (wordPatternIn(lowered, part, true, true)) {
                strong.add(node);
                break;
            }
        }
    }

    // 12. Attributes the request names.
    for (std::string_view name : kNamedAttributes) {
        if (!wordPatternIn(lowered, name, true, true)) continue;
        std::vector<const RyxNode*> having;
        for (const RyxNode* node : candidates) {
            if (node->attr(name)) having.push_back(node);
        }
        if (having.size() == 1) {
            strong.add(having.front());
        } else if (having.size() >= 2) {
            // With several bearers, the best score must be above zero and ahead of the second.
            // Scores of 2 and 1 pick the first node, while 1 and 1 pick none. At least two entries
            // exist here, so reading index 1 is valid.
            std::vector<std::pair<std::size_t, const RyxNode*>> scored;
            for (const RyxNode* node : having) scored.emplace_back(attributeScore(*node, name, lowered), node);
            std::stable_sort(scored.begin(), scored.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            if (scored[0].first > 0 && scored[0].first > scored[1].first) strong.add(scored[0].second);
        }
    }

    // 13. Component words.
    for (const ComponentWord& entry : componentWords()) {
        if (!wordPatternIn(lowered, entry.word, false, true)) continue;
        std::vector<const RyxNode*> having;
        for (const RyxNode* node : candidates) {
            if (std::find(entry.tags.begin(), entry.tags.end(), node->tag) != entry.tags.end()) having.push_back(node);
        }
        // Two matching elements leave the phrase ambiguous, so neither is added.
        if (having.size() == 1) strong.add(having.front());
    }

    // 14.
    const std::vector<const RyxNode*>& hits = strong.empty() ? weak.nodes() : strong.nodes();
    if (hits.empty()) return std::nullopt;
    static const base::Regex positional = ryxPattern(
        R"re(\b(top|first|second|third|fourth|bottom|last|end|start|above|below|under|underneath|after|before|next to|beside|between|right of|left of)\b)re",
        true);
    // A place word relates the change to another element, so one strong hit does not settle where
    // it goes. Weak hits do not count towards the two.
    if (positional.contains(request) && strong.size() < 2) return std::nullopt;

    // 15. The focus.
    const RyxNode* focus = hits.front();
    // Ends at the smallest ancestor, reached from the first hit, that contains every hit.
    for (const RyxNode* hit : hits) focus = lowestCommonAncestor(focus, hit);
    if (!focus) return std::nullopt;

    // 16. A kind word widens the focus to the element of that kind.
    static const base::Regex kindPattern =
        ryxPattern(R"re(\b(row|card|tile|column|button|icon|image|photo|link|section|box|block|chip|badge)s?\b)re");
    std::optional<std::string> kindWord;
    // Taken from the stripped request, so a kind word inside quoted or shown text is not used. The
    // group leaves out the plural "s".
    if (const auto match = kindPattern.search(loweredStripped)) kindWord = std::string(match->text(loweredStripped, 1));
    if (kindWord) {
        std::string_view kindTag;
        for (const auto& [word, tag] : kKindTags) {
            if (word == *kindWord) kindTag = tag;
        }
        // The nearest element of the named kind is sought from the hit upwards, the hit included,
        // and the focus grows until it contains that element.
        for (const RyxNode* hit : hits) {
            const RyxNode* kind = hit;
            while (kind && kind->tag != kindTag) kind = kind->parent;
            if (kind) {
                focus = lowestCommonAncestor(focus, kind);
                continue;
            }
            // Something called a button, link, chip or card may be built from another tag. For
            // these words, up to three ancestors are checked for an action or click handler
            // instead.
            if (*kindWord != "button" && *kindWord != "link" && *kindWord != "chip" && *kindWord != "card") continue;
            const RyxNode* up = hit->parent;
            for (int i = 0; i < 3 && up; ++i, up = up->parent) {
                if (up->attr("action") || up->attr("@click")) {
                    focus = lowestCommonAncestor(focus, up);
                    break;
                }
            }
        }
    }
    if (!focus) return std::nullopt;

    static const base::Regex structural = ryxPattern(
        R"re(\b(remove|delete|drop|get rid of|take .* out|move|swap|reorder|wrap|duplicate|copy|put .* (under|above|below|after|before|next to|between)|to the (top|bottom|end|start))\b)re");
    static const base::Regex adds = ryxPattern(R"re(\b(add|insert|put|place|another|one more|new)\b)re");
    // Both flags can be set together: "put the total under the list" counts as a move and as an
    // insertion. The stripped text is used so that a label such as "New" does not set them.
    const bool s = structural.contains(loweredStripped);
    const bool a = adds.contains(loweredStripped);

    // 17. One of several look-alike items.
    if (focus->children.empty() && s && !kindWord && focus->parent) {
        const RyxNode* p = focus->parent;
        static const std::array<std::string_view, 7> kItemTags = {"row", "card",   "list-tile", "block",
                                                                  "box", "column", "li"};
        // When a request to remove or move matches just a leaf inside a repeated item, the whole
        // item is meant. Removing "Milk" from a list of tiles should take the tile, not leave an
        // empty one.
        const bool itemTag = std::find(kItemTags.begin(), kItemTags.end(), p->tag) != kItemTags.end();
        const bool small =
            p->children.size() <= 6 && std::none_of(p->children.begin(), p->children.end(),
                                                    [](const RyxNode* child) { return child->children.size() > 1; });
        // The item counts itself, so 2 means that at least one sibling has the same tag.
        std::size_t siblings = 0;
        if (p->parent) {
            for (const RyxNode* child : p->parent->children) siblings += child->tag == p->tag ? 1 : 0;
        }
        if (itemTag && small && siblings >= 2) focus = p;
    }

    // 18. The outermost loop around the focus.
    for (const RyxNode* up = focus->parent; up; up = up->parent) {
        // There is no break, so the outermost loop wins. The loop's markup is then edited together
        // with the element it repeats.
        if (up->tag == "@foreach" || up->tag == "@for") focus = up;
    }

    // 19. The run of the holder's children.
    const bool leaf = focus->children.empty();
    const RyxNode* holder = focus->parent;
    if (!holder) return std::nullopt;
    const auto containsHit = [&hits](const RyxNode* node) {
        return std::any_of(hits.begin(), hits.end(), [node](const RyxNode* hit) { return node->contains(*hit); });
    };
    // Gives the number of children if the child is not found; the range check before the cut turns
    // that into an empty result.
    const auto indexIn = [](const RyxNode* parent, const RyxNode* child) {
        return static_cast<std::size_t>(std::find(parent->children.begin(), parent->children.end(), child) -
                                        parent->children.begin());
    };
    std::size_t first = 0;
    std::size_t last = 0;
    // Reads `holder` at the time of the call. The range starts at the focus and stretches over the
    // holder's children that contain a hit.
    const auto growToHits = [&] {
        first = last = indexIn(holder, focus);
        for (std::size_t i = 0; i < holder->children.size(); ++i) {
            if (!containsHit(holder->children[i])) continue;
            first = std::min(first, i);
            last = std::max(last, i);
        }
    };
    if (!s && !a && !leaf) {
        // A plain change to an element with children needs just that element.
        first = last = indexIn(holder, focus);
    } else if (a && !s && !leaf && focus->children.size() >= 2) {
        // For an addition inside a container, the run moves down to the container's children, from
        // the first to the last that contains a hit. If the container itself was the hit, no child
        // qualifies and the container is taken whole.
        std::optional<std::size_t> from;
        std::size_t to = 0;
        for (std::size_t i = 0; i < focus->children.size(); ++i) {
            if (!containsHit(focus->children[i])) continue;
            if (!from) from = i;
            to = i;
        }
        if (from) {
            holder = focus;
            first = *from;
            last = to;
        } else {
            first = last = indexIn(holder, focus);
        }
    } else if (leaf && !s && !a && holder->tag != "#root" && holder->tag != "main" && holder->tag != "screen" &&
               holder->tag != "app" && newlines(text, holder->byteStart, holder->byteEnd) < 20 && holder->parent) {
        // A plain change to a leaf takes its whole parent as context, provided the parent spans
        // fewer than 20 line breaks and is not a top-level element.
        const RyxNode* small = holder;
        holder = small->parent;
        first = last = indexIn(holder, small);
    } else {
        growToHits();
    }

    // 20. Widening by one sibling on each side, and to the top or bottom when moving.
    if ((s || a || leaf) && holder->children.size() >= 2) {
        // Neighbours show where the change sits: with five children and only index 2 chosen, the
        // run becomes 1 to 3. The test for zero keeps the unsigned index from wrapping.
        if (first > 0) --first;
        if (last + 1 < holder->children.size()) ++last;
        if (s) {
            static const base::Regex toTop = ryxPattern(R"re(\b(top|first|start)\b)re");
            static const base::Regex toBottom = ryxPattern(R"re(\b(bottom|last|end)\b)re");
            // A move needs its destination within the cut, so the run is extended to the edge that
            // the request names.
            if (toTop.contains(lowered)) first = 0;
            if (toBottom.contains(lowered)) last = holder->children.size() - 1;
        }
    }

    // 21. The cut, at most 0.6 of the file.
    if (holder->tag == "#root" || holder->tag == "app") return std::nullopt;
    // Catches an index that was not found as well as a holder without children, before the
    // children are accessed.
    if (first >= holder->children.size() || last >= holder->children.size() || first > last) return std::nullopt;
    auto chunk = cutRun(text, tree, *holder->children[first], *holder->children[last], *holder);
    if (!chunk) return std::nullopt;
    const std::size_t fileLines = newlines(text, 0, text.size()) + 1;
    const std::size_t partLines = newlines(text, chunk->byteStart, chunk->byteEnd) + 1;
    // Past this share a cut saves little over the whole file. In a file of 50 lines, a run of 31
    // is refused. Cuts from steps 3 and 4 return earlier and are not measured.
    if (static_cast<double>(partLines) > 0.6 * static_cast<double>(fileLines)) return std::nullopt;
    return chunk;
}

std::size_t RyxChunk::line() const { return newlines(source, 0, byteStart) + 1; }

std::size_t RyxChunk::lastLine() const { return line() + newlines(source, byteStart, byteEnd); }

// Removes the common indentation so the lines start at column zero, which `splice` adds back. With
// an indentation of 4, lines indented by 4 and 6 come out with 0 and 2, so nesting is preserved.
std::string RyxChunk::text() const {
    const std::string_view part = std::string_view(source).substr(byteStart, byteEnd - byteStart);
    std::string out;
    bool firstLine = true;
    for (std::string_view line : base::splitAt(part, '\n')) {
        if (!firstLine) out += '\n';
        firstLine = false;
        if (line.starts_with(indent)) {
            out += line.substr(indent.size());
        } else {
            // A line indented less than the first, or differently, loses all its leading
            // whitespace instead.
            out += base::trimAsciiLeft(line);
        }
    }
    return out;
}

// Returns the full file text, built from the copy taken when the chunk was chosen; later edits to
// the file are not in it.
std::string RyxChunk::splice(std::string_view replacement) const {
    std::string lines;
    bool firstLine = true;
    // Trimming drops blank lines around the replacement and also the first line's own indentation,
    // so the replacement should start at column zero.
    for (std::string_view line : base::splitAt(base::trimAscii(replacement), '\n')) {
        if (!firstLine) lines += '\n';
        firstLine = false;
        // Empty lines get no indentation, which avoids trailing whitespace in the file.
        if (!line.empty()) {
            lines += indent;
            lines += line;
        }
    }
    std::string out = source.substr(0, byteStart);
    out += lines;
    // The tail begins with whatever followed the last node, including its line break, so none is
    // added here. An empty replacement leaves that break in place.
    out.append(source, byteEnd, std::string::npos);
    return out;
}

// Quotes the chunk without its indentation and names its line range and enclosing element, so that
// the excerpt can be understood without the rest of the file.
std::string chunkPrompt(std::string_view path, const RyxChunk& chunk, std::string_view request,
                        const std::vector<std::string>& otherScreens) {
    std::string out = "Here are lines " + std::to_string(chunk.line()) + "–" + std::to_string(chunk.lastLine()) +
                      " of " + std::string(path);
    if (chunk.parent && chunk.parent->tag != "#root") out += ", inside <" + chunk.parent->tag + ">";
    out += "; the rest of the file stays as it is:\n\n" + chunk.text();
    out += "\n\nApply this change: " + std::string(request);
    if (!otherScreens.empty()) {
        std::string all;
        for (const std::string& screen : otherScreens) {
            if (!all.empty()) all += ", ";
            all += screen;
        }
        // The first screen serves as the sample path in both link forms, and the complete list
        // follows.
        out += "\n\nOther screens in this project (open one from a button or row with action=\"navigate:file:/" +
               otherScreens.front() + "\"; a bottom-nav item takes action=\"file:/" + otherScreens.front() +
               "\"): " + all + ".";
    }
    // The reply replaces exactly the chunk's range, so repeating surrounding lines would duplicate
    // them in the file.
    out += "\n\nReturn the updated lines only.";
    return out;
}

} // namespace corvane
