/*
 * Builds the style text an element is drawn with from its tag's defaults and the style written on
 * it, and answers questions about such texts, for example whether they make the element a block.
 * `resolve` expands aliases, respells bare words for the tag, then puts in front those default
 * tokens whose category the written style leaves free. The defaults, aliases, custom tags and
 * all-off flag sit in one process-wide state, used without locks. Results are memoized, so each
 * writer compares before it writes and reports a real change, which empties the memo and makes the
 * generation number stale. `beginDocument` has to come before a document's own overrides and
 * aliases, since it may put the shipped tables back.
 */
#include "talvoapps/src/styles/tag_defaults.h"

#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/styles/flex_tokens.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/styles/text_style_tokens.h"

#include "base/hook.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace talvoapps {

namespace {

using StyleMap = std::map<std::string, std::string, std::less<>>;
using Row = std::pair<std::string_view, std::string_view>;

// Each tag may appear only once: `isShipped` compares this array's size with the map's, so a
// repeated tag would make it answer false for good and `restoreShipped` would empty the memo on
// each call.
constexpr std::array<Row, 28> kBuiltInDefaults = {{
    {"h1", "mb-8"},
    {"h2", "mb-6"},
    {"h3", "mb-4"},
    {"h4", "mb-4"},
    {"h5", "mb-4"},
    {"h6", "mb-4"},
    {"p", "mb-4"},
    {"blockquote", "my-8"},
    {"code", "bg-gray-100 dark:bg-gray-800 px-4 py-1 rounded-xs font-mono"},
    {"pre", "bg-gray-100 dark:bg-gray-800 p-8 rounded-xs font-mono my-8"},
    {"small", "text-sm"},
    {"ul", "my-4"},
    {"ol", "my-4"},
    {"dl", "my-4"},
    {"dt", "font-bold"},
    {"dd", "pl-16 mb-4"},
    {"address", "italic mb-4"},
    {"content", "p-16"},
    {"card", "p-16 rounded-xl shadow-sm"},
    {"divider", "my-8"},
    {"hr", "my-8"},
    {"img", "rounded-sm"},
    {"input", "mb-8"},
    {"textarea", "mb-8"},
    {"select", "mb-8"},
    {"slider", "mb-8"},
    {"switch", "mb-4"},
    {"checkbox", "mb-4"},
}};

// A row replaces the tag's whole default text instead of merging with it: "card" goes from "p-16
// rounded-xl shadow-sm" to "p-8 rounded-lg shadow-sm". "button" has no built-in row, so it gains
// one here.
constexpr std::array<Row, 10> kWearDefaults = {{
    {"h1", "mb-4"},
    {"h2", "mb-3"},
    {"h3", "mb-2"},
    {"p", "mb-2"},
    {"content", "p-8"},
    {"card", "p-8 rounded-lg shadow-sm"},
    {"input", "mb-4"},
    {"textarea", "mb-4"},
    {"select", "mb-4"},
    {"button", "min-h-44"},
}};

// The one alias of the shipped state. `isShipped` and `clearStyleAliases` compare its name and its
// text, so an app that gives "muted" another text counts as changed.
constexpr Row kMutedAlias = {"muted", "opacity-60"};

// Tags on which the bare word "center" aligns the text rather than the box.
constexpr std::array<std::string_view, 26> kCenterTextTags = {
    "text", "p",  "h1",    "h2", "h3",   "h4",         "h5",    "h6",  "span", "inline", "label",      "b",    "strong",
    "i",    "em", "small", "a",  "link", "blockquote", "quote", "pre", "code", "mark",   "figcaption", "cite", "button",
};

// The last resort of `shouldBeBlock`, asked only when neither the display value nor a token of the
// style has decided.
constexpr std::array<std::string_view, 32> kBlockTags = {
    "block",      "box",   "div",    "container", "section",    "article", "header",   "footer",
    "nav",        "aside", "figure", "address",   "li",         "p",       "h1",       "h2",
    "h3",         "h4",    "h5",     "h6",        "blockquote", "quote",   "markdown", "pre",
    "figcaption", "ul",    "ol",     "dt",        "dd",         "content", "divider",  "hr",
};

// Searched as substrings by `stripDisplayTokens` before it splits anything. A token that is to be
// dropped has to contain one of these words, or a text holding only that token comes back
// untouched.
constexpr std::array<std::string_view, 9> kDisplayWords = {
    "block", "inline", "flex", "grid", "grow", "contents", "gap-", "justify-", "items-",
};

// One bit per token category; the merge compares sets of them.
enum Category : std::uint32_t {
    kPad = 1u << 0,
    kMar = 1u << 1,
    kRadius = 1u << 2,
    kShadow = 1u << 3,
    kBg = 1u << 4,
    kTextColor = 1u << 5,
    kFontSize = 1u << 6,
    kFontWeight = 1u << 7,
    kFontFamily = 1u << 8,
    kBorder = 1u << 9,
    kWidth = 1u << 10,
    kHeight = 1u << 11,
    kOpacity = 1u << 12,
    kAlign = 1u << 13,
    // Set together with `kBg`, so a written "gradient-" token displaces a default background
    // colour, and a written background colour displaces a default gradient.
    kGradient = 1u << 14,
    kLineHeight = 1u << 15,
    kTracking = 1u << 16,
    kOverflow = 1u << 17,
    kLines = 1u << 18,
    kClip = 1u << 19,
    kAspect = 1u << 20,
    kGlass = 1u << 21,
    kTransition = 1u << 22,
    kRotate = 1u << 23,
    kScale = 1u << 24,
    kOffsetX = 1u << 25,
    kOffsetY = 1u << 26,
    kDisplay = 1u << 27,
};

// The results of `expandedStyle` and `resolve` for the (tag, style, element defaults) texts seen
// since the tables last changed: a document repeats a handful of distinct style texts on hundreds
// of elements. Every change to the defaults, aliases, custom tags or the all-off flag empties it;
// it is also emptied when it reaches kMemoLimit entries. UI thread only, like the tables it mirrors.
struct StyleMemo {
    static constexpr std::size_t kMemoLimit = 1024;

    // Borrows the caller's texts for the length of one lookup. Absent `defaults` and an empty text
    // are different keys, as they must be: absent means the tag's own row, empty means no
    // defaults.
    struct Key {
        std::string_view tag;
        std::string_view style;
        std::optional<std::string_view> defaults;
        bool operator==(const Key&) const = default;
    };
    // The owning form that the table stores. `key()` gives views into this entry, valid only while
    // the entry lives.
    struct Entry {
        std::string tag;
        std::string style;
        std::optional<std::string> defaults;
        Key key() const { return {tag, style, defaults ? std::optional<std::string_view>(*defaults) : std::nullopt}; }
    };
    // Hashes an entry through its key, so both forms of the same texts get the same number. The
    // transparent lookup depends on that: `find` takes a `Key` directly and a hit copies no key
    // strings.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(const Key& k) const {
            std::hash<std::string_view> h;
            std::size_t seed = h(k.tag) * 31 + h(k.style);
            return k.defaults ? seed * 31 + h(*k.defaults) + 1 : seed;
        }
        std::size_t operator()(const Entry& e) const { return (*this)(e.key()); }
    };
    struct Equal {
        using is_transparent = void;
        static Key keyOf(const Key& k) { return k; }
        static Key keyOf(const Entry& e) { return e.key(); }
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            return keyOf(a) == keyOf(b);
        }
    };
    using Table = std::unordered_map<Entry, std::string, Hash, Equal>;

    // Two tables, because the same key without element defaults has a different answer in each:
    // `expanded` holds the written style alone, `resolved` holds it merged with the tag's
    // defaults.
    Table expanded;
    Table resolved;
    // `aliasesHold` answers: the build asks about the same few pieces of every element's style.
    static constexpr std::size_t kPieceLimit = 64;
    // Scanned from the front, which is why it is kept short. The flag tells whether the piece is a
    // substring of some alias's text.
    std::vector<std::pair<std::string, bool>> aliasPieces;
    // A bit for each character the aliases' tokens hold (by its low six bits), made on the first
    // question: a piece with a character none of them holds is in no alias, as most asked are.
    std::optional<std::uint64_t> aliasLetters;
    // Characters 64 apart share a bit, such as '-' (45) and 'm' (109). A clear bit therefore
    // proves a character absent, while a set bit only says it may be there.
    static std::uint64_t letterBit(char c) { return std::uint64_t{1} << (static_cast<unsigned char>(c) & 63); }

    void clear() {
        expanded.clear();
        resolved.clear();
        aliasPieces.clear();
        // Back to "not made", not to zero: a zero mask would claim that the aliases hold no
        // characters, and `aliasesHold` would answer false for every non-empty piece.
        aliasLetters.reset();
    }

    // Runs `compute` before it touches the table for writing. A full table is emptied as a whole
    // just before the insertion, so it never exceeds the limit and no order of use has to be
    // tracked.
    template <typename Compute>
    static std::string lookup(Table& table, const Key& key, const Compute& compute) {
        if (auto hit = table.find(key); hit != table.end()) return hit->second;
        std::string value = compute();
        if (table.size() >= kMemoLimit) table.clear();
        Entry entry{std::string(key.tag), std::string(key.style),
                    key.defaults ? std::optional<std::string>(*key.defaults) : std::nullopt};
        table.emplace(std::move(entry), value);
        return value;
    }
};

// The numbers `generation` answers: one for each content of the tables met, given when it is first
// met and answered again whenever the tables come back to it (an app's document writes its defaults
// and aliases again at every render; a watch app's defaults go from the configuration's to the
// watch's and back within each render). A number is never given to another content: past
// kSeenLimit contents the table starts again, and a content met anew then takes a new number.
struct Generations {
    static constexpr std::size_t kSeenLimit = 64;

    std::map<std::string, std::uint64_t, std::less<>> seen; // the tables' content → its number
    std::uint64_t given = 0;                                // the last number given
    std::uint64_t current = 0;
    bool stale = true; // the tables changed since `current` was found

    // Clearing `seen` leaves `given` alone, which keeps numbers from being reused. With contents 1
    // to 64 seen, the next new one empties the table and gets 65; the first content, met again
    // after that, gets 66.
    std::uint64_t of(std::string content) {
        if (auto known = seen.find(content); known != seen.end()) return known->second;
        if (seen.size() >= kSeenLimit) seen.clear();
        return seen.emplace(std::move(content), ++given).first->second;
    }
};

// Each text behind its length, so that no two contents write the same text.
void appendSized(std::string& out, std::string_view text) {
    // Key "ab" with value "c" writes "2:ab1:c", key "a" with value "bc" writes "1:a2:bc"; without
    // the lengths both would read "abc" and share a generation number.
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

// Everything the tag rules can change, together with what is derived from it. A direct write to
// one of the three maps or to `allOff` must be followed by `changed()`, or the memo goes on
// serving texts made from the old tables.
struct State {
    StyleMap activeDefaults;
    StyleMap styleAliases;
    StyleMap customTags;
    bool allOff = false;
    std::optional<std::string> documentKey; // the app whose settings are in force
    StyleMemo memo;
    Generations generations;

    /// After every write that left the tables other than they were: writes of what they already
    /// hold keep what was derived from them, and their generation.
    void changed() {
        memo.clear();
        // Only marks the number as out of date. The tables are written out at the next question,
        // so a run of many writes costs that work once.
        generations.stale = true;
    }

    // The sizes are compared first: with equal counts, finding each built-in row in the map also
    // proves that the map has no further rows.
    bool isShipped() const {
        if (allOff || !customTags.empty() || styleAliases.size() != 1 ||
            activeDefaults.size() != kBuiltInDefaults.size())
            return false;
        if (auto muted = styleAliases.find(kMutedAlias.first);
            muted == styleAliases.end() || muted->second != kMutedAlias.second)
            return false;
        return std::all_of(kBuiltInDefaults.begin(), kBuiltInDefaults.end(), [&](const Row& row) {
            auto active = activeDefaults.find(row.first);
            return active != activeDefaults.end() && active->second == row.second;
        });
    }

    // Returns early when nothing differs, so going from one document to the next without changed
    // settings keeps the memo and the generation number.
    void restoreShipped() {
        if (isShipped()) return;
        activeDefaults.clear();
        for (const auto& [tag, style] : kBuiltInDefaults) activeDefaults.emplace(tag, style);
        styleAliases.clear();
        styleAliases.emplace(kMutedAlias.first, kMutedAlias.second);
        customTags.clear();
        allOff = false;
        changed();
    }

    /// Writes `value` under `key`; whether that changed the map.
    static bool write(StyleMap& map, std::string_view key, std::string_view value) {
        if (auto held = map.find(key); held != map.end()) {
            if (held->second == value) return false;
            held->second = std::string(value);
            return true;
        }
        map.emplace(std::string(key), std::string(value));
        return true;
    }

    // Numbers are to be compared for equality only. Tables that return to an earlier content get
    // that content's number back, so a later state can have a smaller number.
    std::uint64_t generation() {
        if (!generations.stale) return generations.current;
        std::string content(allOff ? "1" : "0");
        // The maps iterate in key order, so the text does not depend on the order of the writes.
        // The row count before each map keeps a row at the end of one from reading like a row at
        // the start of the next.
        for (const StyleMap* map : {&activeDefaults, &styleAliases, &customTags}) {
            content += '\n' + std::to_string(map->size());
            for (const auto& [key, value] : *map) {
                appendSized(content, key);
                appendSized(content, value);
            }
        }
        generations.current = generations.of(std::move(content));
        generations.stale = false;
        return generations.current;
    }
};

// Grow factors read a child's style with the aliases expanded.
void installAliasExpander() {
    FlexTokens::setAliasExpander([](std::string_view style) { return TagDefaults::expandAliases(style); });
}

State& state() {
    // Never deleted, so it can still be used while other static objects are destroyed. The set-up
    // works on `created` directly: a call to `state()` from in here would re-enter the
    // initialization of the same static.
    static State* s = [] {
        auto* created = new State;
        created->restoreShipped();
        installAliasExpander();
        // Joins after the alias expander's hook, so a reset puts the expander back after the hook.
        base::ResettableState::join("TagDefaults", [] { TagDefaults::reset(); });
        return created;
    }();
    return *s;
}

std::string join(const std::vector<std::string>& tokens) {
    std::string out;
    for (const std::string& token : tokens) {
        if (!out.empty()) out += ' ';
        out += token;
    }
    return out;
}

// The set of categories a token belongs to, as bits. The first matching test wins, so their order
// matters wherever prefixes overlap. All sides of a box property share one bit: "pt-2" and "p-16"
// are both padding.
std::uint32_t categoriesOf(std::string_view t) {
    if (RyxText::startsWithAny(t, {"p-", "pt-", "pb-", "pl-", "pr-", "px-", "py-"})) return kPad;
    if (RyxText::startsWithAny(t, {"m-", "mt-", "mb-", "ml-", "mr-", "mx-", "my-"})) return kMar;
    if (t.starts_with("rounded")) return kRadius;
    if (t.starts_with("shadow")) return kShadow;
    if (t.starts_with("bg-") && !t.starts_with("bg-img") && !t.starts_with("bg-overlay")) return kBg;
    // Sizes and colours share the "text-" prefix, so the size test has to be settled before the
    // rest can be taken for a colour.
    bool fontSize = TextStyleTokens::isFontSizeToken(t);
    if (t.starts_with("text-") && !fontSize) return kTextColor;
    if (fontSize) return kFontSize;
    if (t == "font-bold" || t == "font-normal" || t.starts_with("font-weight-")) return kFontWeight;
    if (t == "font-mono" || t == "font-serif" || t == "font-handwriting" || t == "font-display" || t == "font-sans")
        return kFontFamily;
    // "border-" is seven characters long, so the length test must come before `t[7]` is read.
    // "border-2" passes by its digit.
    if (t == "border" || (t.size() > 7 && t.starts_with("border-") && t[7] >= '0' && t[7] <= '9') ||
        RyxText::startsWithAny(t, {"border-t", "border-b", "border-l", "border-r"}))
        return kBorder;
    if (RyxText::startsWithAny(t, {"w-", "min-w-", "max-w-"})) return kWidth;
    if (RyxText::startsWithAny(t, {"h-", "min-h-", "max-h-"})) return kHeight;
    // Counts as width and height at once: a written "size-40" displaces default "w-" and "h-"
    // tokens alike, and a written "w-10" displaces a default "size-40" altogether.
    if (t.starts_with("size-")) return kWidth | kHeight;
    if (t.starts_with("opacity-")) return kOpacity;
    if (t.starts_with("align-")) return kAlign;
    if (t.starts_with("gradient-")) return kBg | kGradient;
    if (t.starts_with("line-height-")) return kLineHeight;
    if (t.starts_with("tracking-") || t.starts_with("letter-spacing-")) return kTracking;
    if (t.starts_with("overflow-")) return kOverflow;
    if (t.starts_with("lines-")) return kLines;
    if (t.starts_with("clip-")) return kClip;
    if (t.starts_with("aspect-")) return kAspect;
    if (t == "glass") return kGlass;
    if (t.starts_with("transition-")) return kTransition;
    if (t.starts_with("rotate-")) return kRotate;
    if (t.starts_with("scale-")) return kScale;
    if (t.starts_with("offset-x-")) return kOffsetX;
    if (t.starts_with("offset-y-")) return kOffsetY;
    if (t == "block" || t == "inline") return kDisplay;
    // No category: as a default the token is always kept, and as a written token it displaces
    // nothing.
    return 0;
}

// Condition prefixes of lower-case letters, digits and "-" before an alignment other than the start.
bool isBlockTextAlignment(std::string_view token) {
    std::size_t colon = token.rfind(':');
    std::string_view word = colon == std::string_view::npos ? token : token.substr(colon + 1);
    if (word != "text-center" && word != "text-right" && word != "text-justify" && word != "text-end") return false;
    if (colon == std::string_view::npos) return true;
    // Keeps the last colon, so each `find` below succeeds and `end` is always a real position.
    // "md:text-center" has the one prefix "md" and passes; "md::text-center" has an empty prefix
    // and fails.
    std::string_view prefixes = token.substr(0, colon + 1);
    std::size_t start = 0;
    while (start < prefixes.size()) {
        std::size_t end = prefixes.find(':', start);
        if (end == start) return false;
        for (std::size_t i = start; i < end; ++i) {
            char c = prefixes[i];
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
        }
        start = end + 1;
    }
    return true;
}

// Writes (tag, style) rows into the active defaults, in the rows' order.
template <typename Rows>
void writeOverrides(const Rows& rows) {
    State& s = state();
    bool changed = false;
    // `write` stands on the left of `||` on purpose: the other way round, the first row that
    // changed something would keep all later rows from being written.
    for (const auto& [tag, style] : rows) changed = State::write(s.activeDefaults, tag, style) || changed;
    if (changed) s.changed();
}

// Needs a digit after the eight characters of "columns-": "columns-2" counts, a bare "columns-"
// does not.
bool isColumnsToken(std::string_view token) {
    return token.size() > 8 && token.starts_with("columns-") && token[8] >= '0' && token[8] <= '9';
}

} // namespace

// `elementDefaults` has three cases: absent takes the tag's active row, "none" takes no defaults,
// and other text stands in for the row.
std::string TagDefaults::resolve(std::string_view tag, std::string_view style,
                                 std::optional<std::string_view> elementDefaults) {
    return StyleMemo::lookup(state().memo.resolved, {tag, style, elementDefaults},
                             [&] { return resolveUncached(tag, style, elementDefaults); });
}

// For tag "p" under the shipped tables, "muted center" becomes "opacity-60 center" and then
// "opacity-60 text-center"; the default "mb-4" has a category of its own, so the result is "mb-4
// opacity-60 text-center". Aliases go first so that a bare word inside an alias is respelled too.
std::string TagDefaults::resolveUncached(std::string_view tag, std::string_view style,
                                         std::optional<std::string_view> elementDefaults) {
    std::string authored = bareWords(tag, expandAliases(style));
    State& s = state();
    // The all-off flag also wins over defaults the element brings itself.
    if (s.allOff || elementDefaults == "none") return authored;
    // A view into the caller's text or into the table's row. It stays valid because nothing below
    // writes to the tables.
    std::string_view defaults;
    if (elementDefaults) {
        defaults = *elementDefaults;
    } else if (auto row = s.activeDefaults.find(tag); row != s.activeDefaults.end()) {
        defaults = row->second;
    }
    if (defaults.empty()) return authored;
    std::string expanded = expandAliases(defaults);
    if (authored.empty()) return expanded;
    return mergeStyles(expanded, authored);
}

// The written half of `resolve`, without defaults. An empty style returns at once and takes no
// place in the memo.
std::string TagDefaults::expandedStyle(std::string_view tag, std::string_view style) {
    if (style.empty()) return std::string(style);
    return StyleMemo::lookup(state().memo.expanded, {tag, style, std::nullopt},
                             [&] { return bareWords(tag, expandAliases(style)); });
}

std::uint64_t TagDefaults::generation() { return state().generation(); }

std::string TagDefaults::expandAliases(std::string_view style) {
    if (style.empty()) return std::string(style);
    const StyleMap& aliases = state().styleAliases;
    // Most styles name no alias and are already single-spaced: they come back as they are.
    bool plain = style.front() != ' ' && style.back() != ' ';
    // A double space shows up as an empty token, while a tab, a line break or a character beyond
    // ASCII may be a separator this search for ' ' does not see. Each of these sends the text to
    // the full split below.
    for (std::size_t at = 0; plain && at < style.size();) {
        std::size_t end = style.find(' ', at);
        if (end == std::string_view::npos) end = style.size();
        std::string_view token = style.substr(at, end - at);
        plain = !token.empty() && aliases.find(token) == aliases.end() &&
                std::none_of(token.begin(), token.end(),
                             [](char c) { return static_cast<unsigned char>(c) >= 0x80 || (c >= '\t' && c <= '\r'); });
        at = end + 1;
    }
    if (plain) return std::string(style);
    std::vector<std::string> out;
    for (std::string& token : splitStyleTokens(style)) {
        auto alias = aliases.find(token);
        if (alias == aliases.end()) {
            out.push_back(std::move(token));
            continue;
        }
        // Expands one level only: the pieces are not looked up again, so aliases that name each
        // other or themselves cannot loop. A prefixed token such as "dark:muted" is looked up as a
        // whole and does not find "muted".
        for (std::string& piece : splitStyleTokens(alias->second)) out.push_back(std::move(piece));
    }
    return join(out);
}

// Tells whether `piece` occurs inside some alias's text, cheapest test first: letter mask,
// remembered answers, real search. With only "opacity-60" as text, "flex" fails at once because no
// character there sets the bit of 'f'; "m-" passes the mask, since 'm' shares the bit of '-', and
// the search then answers false.
bool TagDefaults::aliasesHold(std::string_view piece) {
    State& s = state();
    if (s.styleAliases.empty()) return false; // as most apps: nothing to ask
    std::optional<std::uint64_t>& letters = s.memo.aliasLetters;
    if (!letters) {
        letters = 0;
        for (const auto& alias : s.styleAliases)
            for (char c : alias.second) *letters |= StyleMemo::letterBit(c);
    }
    for (char c : piece)
        if ((*letters & StyleMemo::letterBit(c)) == 0) return false;
    std::vector<std::pair<std::string, bool>>& known = s.memo.aliasPieces;
    for (const auto& [asked, held] : known)
        if (asked == piece) return held;
    const bool held = std::any_of(s.styleAliases.begin(), s.styleAliases.end(),
                                  [&](const auto& alias) { return alias.second.find(piece) != std::string::npos; });
    if (known.size() >= StyleMemo::kPieceLimit) known.clear();
    known.emplace_back(std::string(piece), held);
    return held;
}

// A cheap question to ask before a style is really expanded. True only means "maybe": "font-bold"
// is among the fixed spellings, so every non-empty style gets true for it.
bool TagDefaults::expandedMayHold(std::string_view style, std::string_view piece) {
    // What `bareWords` writes can hold the piece too.
    constexpr std::string_view kBareSpellings = "font-bold text-center align-center";
    return !style.empty() && (style.find(piece) != std::string_view::npos || aliasesHold(piece) ||
                              kBareSpellings.find(piece) != std::string_view::npos);
}

// Gives "bold" and "center" their full spelling and keeps any condition prefix: "md:center"
// becomes "md:text-center" on "h1" and "md:align-center" on "card". On a button "bold" stays as
// written. A second run changes nothing, because the full spellings no longer equal the bare
// words.
std::string TagDefaults::bareWords(std::string_view tag, std::string_view style) {
    if (style.find("bold") == std::string_view::npos && style.find("center") == std::string_view::npos)
        return std::string(style);
    std::vector<std::string> tokens = splitStyleTokens(style);
    for (std::string& token : tokens) {
        std::size_t colon = token.rfind(':');
        std::size_t wordStart = colon == std::string::npos ? 0 : colon + 1;
        std::string_view word = std::string_view(token).substr(wordStart);
        if (word == "bold" && tag != "button") token = token.substr(0, wordStart) + "font-bold";
        else if (word == "center")
            token =
                token.substr(0, wordStart) + (RyxText::isOneOf(kCenterTextTags, tag) ? "text-center" : "align-center");
    }
    return join(tokens);
}

// A default token goes as soon as one of its categories is taken. Defaults "p-16 rounded-xl
// shadow-sm" with "px-4" give "rounded-xl shadow-sm px-4": the padding bit is taken, so the
// vertical default goes too. Written tokens are all kept, in order, after the defaults.
std::string TagDefaults::mergeStyles(std::string_view defaults, std::string_view authored) {
    std::vector<std::string> authoredTokens = splitStyleTokens(authored);
    std::uint32_t taken = 0;
    for (const std::string& token : authoredTokens) taken |= categoriesOf(token);
    std::vector<std::string> out;
    for (std::string& token : splitStyleTokens(defaults))
        if ((categoriesOf(token) & taken) == 0) out.push_back(std::move(token));
    for (std::string& token : authoredTokens) out.push_back(std::move(token));
    return join(out);
}

// Asks about padding alone: "pt-2" gives true, "mb-2" false. The text is read as it stands, so
// padding behind an alias or after a condition prefix such as "md:" does not count.
bool TagDefaults::userOverrides(std::string_view style) {
    for (const std::string& token : splitStyleTokens(style))
        if (categoriesOf(token) & kPad) return true;
    return false;
}

// Compares texts, not the history of writes: a row written back to its shipped text is not
// overridden. A tag with a row on only one side is, such as "button" once the watch defaults are
// in.
bool TagDefaults::isOverridden(std::string_view tag) {
    const State& s = state();
    if (s.allOff) return false;
    auto active = s.activeDefaults.find(tag);
    auto shipped =
        std::find_if(kBuiltInDefaults.begin(), kBuiltInDefaults.end(), [&](const Row& r) { return r.first == tag; });
    bool hasActive = active != s.activeDefaults.end();
    bool hasShipped = shipped != kBuiltInDefaults.end();
    if (hasActive != hasShipped) return true;
    return hasActive && active->second != shipped->second;
}

// Expects aliases and bare words already expanded, since it knows "text-center" but not "center".
// A display value other than "block" and "inline" leaves the decision to the tokens.
bool TagDefaults::shouldBeBlock(std::string_view tag, std::string_view expandedStyle,
                                std::optional<std::string_view> display) {
    if (display == "block") return true;
    if (display == "inline") return false;
    // One pass over the tokens: a block token anywhere decides first, then an inline one, then
    // (for text) a block alignment.
    bool inlineToken = false;
    bool blockAlignment = false;
    // An inline token is only noted and the pass goes on, because a later block token still wins:
    // "inline flex" gives true, "inline text-center" gives false even for "text".
    const bool blockToken = anyStyleToken(expandedStyle, [&](std::string_view t) {
        if (t == "block" || t == "flex" || t == "grid") return true;
        if (t == "inline" || t == "inline-block" || t == "inline-flex" || t == "inline-grid") inlineToken = true;
        else if (!inlineToken && !blockAlignment && tag == "text" && isBlockTextAlignment(t)) blockAlignment = true;
        return false;
    });
    if (blockToken) return true;
    if (inlineToken) return false;
    if (blockAlignment) return true;
    return RyxText::isOneOf(kBlockTags, tag);
}

std::string TagDefaults::stripDisplayTokens(std::string_view style) {
    if (std::none_of(kDisplayWords.begin(), kDisplayWords.end(),
                     [&](std::string_view w) { return style.find(w) != std::string_view::npos; }))
        return std::string(style);
    // A "gap-" token survives when the text also has a columns token such as "columns-2", since
    // the gap then belongs to the columns and not to the box layout.
    auto dropped = [](std::string_view token, bool columns) {
        return token == "block" || token == "inline" ||
               (FlexTokens::isLayoutToken(token) && !(columns && token.starts_with("gap-")));
    };
    if (base::isAscii(style)) {
        // Read in place: the kept tokens go straight into the result.
        const bool columns = anyStyleToken(style, isColumnsToken);
        std::string out;
        out.reserve(style.size());
        anyStyleToken(style, [&](std::string_view token) {
            if (!dropped(token, columns)) {
                if (!out.empty()) out += ' ';
                out.append(token);
            }
            return false;
        });
        return out;
    }
    std::vector<std::string> tokens = splitStyleTokens(style);
    bool columns = std::any_of(tokens.begin(), tokens.end(), [](const std::string& t) { return isColumnsToken(t); });
    std::vector<std::string> kept;
    for (std::string& token : tokens) {
        if (dropped(token, columns)) continue;
        kept.push_back(std::move(token));
    }
    return join(kept);
}

// Replaces an alias of the same name, "muted" included, until the aliases are cleared or the
// shipped tables come back.
void TagDefaults::registerStyleAlias(std::string_view name, std::string_view tokens) {
    State& s = state();
    if (State::write(s.styleAliases, name, tokens)) s.changed();
}

// Goes back to "muted" alone, not to an empty table. When that is already the state, the early
// return spares the memo.
void TagDefaults::clearStyleAliases() {
    State& s = state();
    StyleMap& aliases = s.styleAliases;
    if (aliases.size() == 1 && aliases.begin()->first == kMutedAlias.first &&
        aliases.begin()->second == kMutedAlias.second)
        return;
    aliases.clear();
    aliases.emplace(kMutedAlias.first, kMutedAlias.second);
    s.changed();
}

void TagDefaults::registerCustomTag(std::string_view name, std::string_view style) {
    State& s = state();
    // Both writes run before the test; joined in one `||` expression, the first change would skip
    // the second write. `customTags` answers `isCustomTag`, while the row in `activeDefaults` is
    // what `resolve` reads.
    const bool tag = State::write(s.customTags, name, style);
    const bool defaults = State::write(s.activeDefaults, name, style);
    if (tag || defaults) s.changed();
}

bool TagDefaults::isCustomTag(std::string_view tag) {
    const StyleMap& tags = state().customTags;
    return tags.find(tag) != tags.end();
}

// Each entry replaces the tag's whole row. An empty text leaves the tag without defaults, because
// `resolve` treats an empty row like a missing one.
void TagDefaults::applyConfigOverrides(const std::map<std::string, std::string, std::less<>>& styles) {
    writeOverrides(styles);
}

void TagDefaults::applyConfigOverrides(const std::map<std::string, std::string>& styles) { writeOverrides(styles); }

void TagDefaults::disableAll() {
    State& s = state();
    // The flag alone is not enough for an early return: overrides or custom tags registered after
    // an earlier call may have put rows back.
    if (s.allOff && s.activeDefaults.empty()) return;
    s.allOff = true;
    s.activeDefaults.clear();
    s.changed();
}

// The last write to a row wins, so called after the configuration's overrides this replaces them
// for the tags it lists and leaves the others alone.
void TagDefaults::applyWearDefaults() { writeOverrides(kWearDefaults); }

// The same local app coming again keeps its settings and everything derived from them. Any other
// case starts from the shipped tables, so a call made after a document's overrides would wipe
// them.
void TagDefaults::beginDocument(std::string_view appKey, DocumentOrigin origin) {
    State& s = state();
    if (origin == DocumentOrigin::local && s.documentKey == appKey) return;
    s.restoreShipped();
    // A remote page never shares its settings with a later document, not even another page of
    // the same address.
    if (origin == DocumentOrigin::local) s.documentKey = std::string(appKey);
    else s.documentKey.reset();
}

void TagDefaults::reset() {
    State& s = state();
    s.restoreShipped();
    // Without a key the next local document cannot match, so it goes through the full restore even
    // if it belongs to the same app.
    s.documentKey.reset();
    installAliasExpander();
}

} // namespace talvoapps
