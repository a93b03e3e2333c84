// The attribute check: every attribute of every opening tag against the language (style tokens,
// icons, value shapes, unread attributes, reserved ids, flex columns, expressions and actions), with
// the tables it reads from the language spec, and the internal control names and nearest known tag
// that the tag checks use.

#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/language/checker_tables.h"
#include "talvo_core/src/language/language_spec.h"
#include "talvo_core/src/language/language_tables_data.h"
#include "talvo_core/src/language/ryx_reference.h"
#include "talvo_core/src/language/ryx_vocabulary.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "base/utf16.h"
#include "base/value.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace talvo_core {

// Maps each internal name a spec entry lists under "internal" to the "@" tag that owns it, for
// instance "ryx-each" to "@foreach". It is built once per thread from that thread's spec, and the
// returned reference stays valid as long as the thread. When two tags list the same internal name,
// try_emplace keeps the first in the spec's order.
const std::map<std::string, std::string, std::less<>>& kInternalControlNames() {
    static const thread_local std::map<std::string, std::string, std::less<>> names = [] {
        std::map<std::string, std::string, std::less<>> built;
        const base::Value tags = languageSpec().get("tags");
        if (tags.isMap()) {
            for (const auto& [key, entry] : *tags.asMap()) {
                if (!key.starts_with("@")) continue;
                const base::Value internal = entry.get("internal");
                if (!internal.isList()) continue;
                for (const auto& name : *internal.asList()) {
                    if (name.isString()) built.try_emplace(name.asString(), key);
                }
            }
        }
        // The built-in table stands in only when the spec yields no name at all. A spec that gives
        // even one name is taken as it is and is not topped up from here.
        if (built.empty()) {
            built = {{"ryx-foreach", "@foreach"}, {"ryx-each", "@foreach"}, {"ryx-for", "@for"},    {"ryx-if", "@if"},
                     {"ryx-elseif", "@elseif"},   {"ryx-else", "@else"},    {"ryx-empty", "@empty"}};
        }
        return built;
    }();
    return names;
}

// Edit distance (insert, delete or replace one UTF-16 unit, each costing 1) kept in a single row
// instead of a full matrix. "buton" against "button" gives 1. The result is exact only while the
// lengths differ by at most 2; beyond that it is the fixed 99.
int tagDistance(std::string_view a, std::string_view b) {
    // When the UTF-16 length equals the byte count, the text is plain ASCII and its bytes can be
    // widened one by one. Otherwise it has to be converted, or one accented letter would count as
    // two edits.
    const auto left =
        base::Utf16Index(a).utf16Length() == a.size() ? std::u16string(a.begin(), a.end()) : base::toUtf16(a);
    const auto right =
        base::Utf16Index(b).utf16Length() == b.size() ? std::u16string(b.begin(), b.end()) : base::toUtf16(b);
    const std::size_t m = left.size();
    const std::size_t n = right.size();
    // Texts whose lengths differ by k need at least k edits, so a gap of 3 or more can never get
    // under the limit of 3 that nearestTag starts with. Returning here saves filling the row; 99
    // only has to be larger than that limit.
    if ((m > n ? m - n : n - m) > 2) return 99;
    std::vector<int> row(n + 1);
    for (std::size_t j = 0; j <= n; ++j) row[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= m; ++i) {
        // The row is overwritten in place, so the cell up and to the left must be carried along:
        // `diagonal` holds the previous row's value at j - 1, and `above` saves the previous row's
        // value at j before it is replaced.
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= n; ++j) {
            const int above = row[j];
            // At this point row[j] is still the previous row (delete a unit of the left text),
            // row[j - 1] is already the current one (insert a unit), and the diagonal is the
            // replacement, which is free when the two units are equal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (left[i - 1] == right[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[n];
}

// Finds the known tag at the smallest distance of 0 to 2, or none. The comparison is strict, so
// among equally near names the first in the order of kKnownTags wins.
std::optional<std::string> nearestTag(std::string_view tag) {
    std::optional<std::string> best;
    int bestDistance = 3;
    for (const auto& name : kKnownTags()) {
        // The internal "ryx-" names are not offered, since the result is meant as a suggestion for
        // what to write.
        if (name.starts_with("ryx-")) continue;
        const int distance = tagDistance(tag, name);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
    }
    return best;
}

namespace {

using AttrTable = std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;

// The attribute tables of the language spec: by tag key ("*" for every tag), each attribute name and alias
// to its "type" (or, with `patterns`, to its anchored "pattern").
AttrTable buildAttrTable(bool patterns) {
    AttrTable table;
    // Adds one attribute map of the spec to `into`. An existing entry is never replaced, so when
    // an attribute and an alias share a name, the one met first decides.
    auto fill = [&](std::map<std::string, std::string, std::less<>>& into, const base::Value& attributes) {
        if (!attributes.isMap()) return;
        for (const auto& [name, spec] : *attributes.asMap()) {
            const base::Value field = spec.get(patterns ? "pattern" : "type");
            if (!field.isString()) continue;
            // The group makes the anchors hold for the whole pattern: without it "on|off" would
            // become "^on|off$" and accept "only". The check in `attribute` cuts exactly these 4
            // leading and 2 trailing characters off again to show the shape, so both places must
            // change together.
            const std::string value = patterns ? "^(?:" + field.asString() + ")$" : field.asString();
            into.try_emplace(name, value);
            const base::Value aliases = spec.get("aliases");
            if (!aliases.isList()) continue;
            for (const auto& alias : *aliases.asList()) {
                if (alias.isString()) into.try_emplace(alias.asString(), value);
            }
        }
    };
    const base::Value& spec = languageSpec();
    fill(table["*"], spec.get("universal_attributes"));
    const base::Value tags = spec.get("tags");
    // Without a tag map the table still holds the universal attributes under "*", which lookUp
    // falls back to for any tag.
    if (!tags.isMap()) return table;
    for (const auto& [key, entry] : *tags.asMap()) {
        // A tag's attributes are filed under its engine name and again under that of each alias,
        // so a look-up needs no alias resolution. Where two spec keys lead to the same engine name
        // their attributes are merged, the first entry of a name winning.
        std::vector<std::string> names{engineName(key)};
        const base::Value aliases = entry.get("aliases");
        if (aliases.isList()) {
            for (const auto& alias : *aliases.asList()) {
                if (alias.isString()) names.push_back(engineName(alias.asString()));
            }
        }
        for (const auto& name : names) fill(table[name], entry.get("attributes"));
    }
    return table;
}

// Other code in this thread keeps pointers to the strings in this table, so it must not be changed
// once built. The same holds for attrPatterns, whose string addresses also serve as cache keys.
const AttrTable& attrTypes() {
    static const thread_local AttrTable table = buildAttrTable(false);
    return table;
}

const AttrTable& attrPatterns() {
    static const thread_local AttrTable table = buildAttrTable(true);
    return table;
}

// The tag's own entry goes before the universal one, so a tag can give a universal attribute
// another type or pattern. A tag that is known but lacks the attribute still falls through to "*".
// Names are compared exactly, so callers pass the lower-cased one. The result points into the
// table.
const std::string* lookUp(const AttrTable& table, std::string_view tag, std::string_view name) {
    for (std::string_view key : {tag, std::string_view("*")}) {
        auto entry = table.find(key);
        if (entry == table.end()) continue;
        if (auto found = entry->second.find(name); found != entry->second.end()) return &found->second;
    }
    return nullptr;
}

struct ReservedId {
    std::string_view id;
    std::string_view what;
};

// Ids must be lower case, because `attribute` lower-cases the written id before comparing. Each
// description must end in a full stop: the message removes its last character to set it in
// parentheses.
constexpr ReservedId kReservedIdDescriptions[] = {
    {"ad", "Ads ($ad.*)."},
    {"app", "The app ($app.name, $app.version, $app.build)."},
    {"auth", "Sign-in ($auth.*)."},
    {"darkmode", "Dark mode ($darkmode, $darkmode.effective)."},
    {"db", "The database (#db, $db.*)."},
    {"device", "The device ($device.*)."},
    {"engine", "The engine ($engine.*)."},
    {"event", "An event's values in an action (\\$event.value \u2026)."},
    {"file", "A picked file in an action ($file.name \u2026)."},
    {"fx", "The ripple layer (#fx, $fx.*)."},
    {"loop", "A loop's position inside <@foreach> ($loop.index \u2026)."},
    {"me", "The person using this install ($me.*, #me; <me> in a <database>)."},
    {"notify", "Notifications ($notify.*)."},
    {"review", "The rate-this-app state ($review.*)."},
    {"scroll", "The page scroll ($scroll.y)."},
    {"sensor", "Sensors ($sensor.*)."},
    {"system", "System values ($system.time \u2026)."},
};

// The order does not matter: a ":" stands only at the end of each prefix, so no prefix can be the
// beginning of a different one.
constexpr std::string_view kConditionPrefixes[] = {
    "active:", "android:", "apple:",  "dark:",  "desktop:",  "first:",      "focus:",     "fuchsia:",
    "ios:",    "ipad:",    "iphone:", "last:",  "lg:",       "light:",      "linux:",     "mac:",
    "macos:",  "md:",      "mobile:", "phone:", "press:",    "skip-first:", "skip-last:", "sm:",
    "tablet:", "tv:",      "watch:",  "wear:",  "wearable:", "web:",        "windows:",   "press:"};
// `stripConditions` looks for conditions only in tokens holding a ":".
static_assert(std::all_of(std::begin(kConditionPrefixes), std::end(kConditionPrefixes),
                          [](std::string_view prefix) { return prefix.ends_with(':'); }));

// Where a style token has an effect. `tags` holds canonical tag names, as tokenOnTag compares them
// with the result of canonicalTag; an empty list means the token works on no tag, which selects a
// different message. The views rely on the table using string literals.
struct Placement {
    std::string_view token;
    std::vector<std::string_view> tags;
    std::string_view hint;
};

// placementOf keeps pointers to the elements of this vector, so it must stay constant after it is
// built.
const std::vector<Placement>& placements() {
    static const std::vector<Placement> table = {
        {"borderless", {"input", "textarea", "select"}, "No border at all."},
        {"elevated", {"button"}, "Raised button with a shadow (the default variant). Same as variant=\"elevated\"."},
        {"filled",
         {"button"},
         "Solid filled button. Same as variant=\"filled\". Chips take variant=\"filled\", not the token."},
        {"flow",
         {"block"},
         "Lay the block's children out inline, wrapping to the next line (same as inline on a block)."},
        {"lg", {"button"}, "Large button: 16px label, 48px tall. Same as size=\"lg\"."},
        {"md", {"button"}, "Medium button (the default): 14px label, 40px tall."},
        {"outlined", {"button"}, "Outline only, no fill. Same as variant=\"outlined\"."},
        {"overflow-x-auto",
         {"row"},
         "The row scrolls sideways, as wide as its children (same as scroll=\"x\"). overflow-x-scroll is the same."},
        {"overflow-x-scroll", {"row"}, "The same as overflow-x-auto: the row scrolls sideways."},
        {"plain", {"button"}, "Text-only button, no fill or outline. Same as variant=\"plain\" or variant=\"text\"."},
        {"sm", {"button"}, "Small button: 13px label, 32px tall. Same as size=\"sm\"."},
        {"snap-x",
         {"row"},
         "CSS scroll snap: the row (scroll=\"x\" / overflow-x-auto) comes to rest with a snap-start / snap-center / "
         "snap-end child at its snap position, and a child focused by the remote or keyboard scrolls there."},
        {"snap-y",
         {"main", "screen"},
         "CSS scroll snap for the page: its scroll comes to rest with a snap-start / snap-center / snap-end element at "
         "its snap position; focus follows."},
        {"stretch", {"block"}, "Stretch the block's children to its full width."},
        {"text", {}, "Does nothing as a style token. variant=\"text\" on a <button> is the plain variant."},
        {"tonal", {"button"}, "Filled with a soft tint of the color. Same as variant=\"tonal\"."},
        {"underlined", {"input", "textarea", "select"}, "An underline instead of the outlined box."},
        {"xl", {"button"}, "Extra-large button: 18px label, 56px tall. Same as size=\"xl\"."},
        {"xs", {"button"}, "Extra-small button: 12px label, 28px tall. Same as size=\"xs\"."},
    };
    return table;
}

/// The first placement of a token, or none: a style's tokens are each looked up once.
const Placement* placementOf(std::string_view token) {
    // The keys are views of the table's literals and the values point into the table, so nothing
    // is copied. emplace ignores a token that is already present, which is what makes the first
    // placement win.
    static const std::unordered_map<std::string_view, const Placement*> byToken = [] {
        std::unordered_map<std::string_view, const Placement*> map;
        for (const Placement& placement : placements()) map.emplace(placement.token, &placement);
        return map;
    }();
    const auto found = byToken.find(token);
    return found == byToken.end() ? nullptr : found->second;
}

// Removes only the listed conditions, in contrast to prefixLength, which accepts any lower-case
// word before a ":". "hover:filled" therefore comes back whole and finds no placement.
std::string_view stripConditions(std::string_view token) {
    // Every condition ends in ":": a token without one has none.
    if (token.find(':') == std::string_view::npos) return token;
    // One pass over the table is not enough, because a prefix may be uncovered after its place in
    // the table was passed. With "md:dark:lg" the first pass removes "md:", the second "dark:",
    // and the third finds nothing and leaves "lg".
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (std::string_view prefix : kConditionPrefixes) {
            if (token.starts_with(prefix)) {
                token.remove_prefix(prefix.size());
                stripped = true;
            }
        }
    }
    return token;
}

// A decimal number, sign, fraction and exponent allowed, blanks around it.
std::optional<double> decimal(std::string_view text) {
    // The pattern decides what counts as a number, because strtod alone would also take "inf",
    // "nan", hexadecimal, or just the leading digits of "40px". strtod needs a terminated string,
    // hence the copy of the view.
    static const base::Regex number = checkerPattern(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)");
    if (!number.matches(text)) return std::nullopt;
    return std::strtod(std::string(text).c_str(), nullptr);
}

// The name is tried as written and then lower-cased, so "Home" is accepted if the table has either
// "Home" or "home". The set holds views of the icon table, not copies.
bool iconKnown(std::string_view name) {
    static const thread_local std::set<std::string_view> icons = [] {
        std::set<std::string_view> names;
        for (std::string_view icon : language_data::iconNames()) names.insert(icon);
        return names;
    }();
    return icons.contains(name) || icons.contains(base::toLowerAscii(name));
}

// The leading run of "word:" prefixes of a style token.
std::size_t prefixLength(std::string_view token) {
    // `^([a-z0-9-]+:)+`: a ":" ends each prefix, and no prefix holds one, so the longest run of
    // prefixes is read in one pass.
    const auto prefixChar = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; };
    std::size_t length = 0;
    for (;;) {
        std::size_t end = length;
        while (end < token.size() && prefixChar(token[end])) ++end;
        // The run ends at an empty word, at the end of the token, or at a character other than
        // ":". What is returned is the end of the last complete prefix, colon included: 5 for
        // "dark:filled", 11 for "dark:press:p-4", 0 for "filled".
        if (end == length || end >= token.size() || token[end] != ':') return length;
        length = end + 1;
    }
}

// A tag and attribute's entry in one of the thread's tables, or null. The tables never change and
// a document asks of the same few pairs again and again: each pair is looked up once a thread (up
// to a bound), in a map of the table's own.
const std::string* keptLookUp(const AttrTable& table, std::unordered_map<std::string, const std::string*>& kept,
                              std::string_view tag, std::string_view name) {
    constexpr std::size_t kPairsKept = 8192;
    std::string key;
    key.reserve(tag.size() + 1 + name.size());
    // The zero byte keeps the pairs apart: without it the tag "ab" with "c" and the tag "a" with
    // "bc" would share one key and one answer.
    key.append(tag).append(1, '\0').append(name);
    auto found = kept.find(key);
    if (found == kept.end()) {
        // At the bound the whole map is dropped instead of single entries. Pointers handed out
        // earlier stay good, because they point into the table and not into this map.
        if (kept.size() >= kPairsKept) kept.clear();
        // A null result is kept as well, so asking again for an attribute without an entry costs
        // no second search of the table.
        found = kept.emplace(std::move(key), lookUp(table, tag, name)).first;
    }
    return found->second;
}

// `attributeType` without a copy: the type in the thread's table, or null.
const std::string* attributeTypeOf(std::string_view tag, std::string_view name) {
    // This map must serve the type table alone. Its keys do not say which table they belong to, so
    // sharing it with the patterns would return a pattern where a type is asked for.
    thread_local std::unordered_map<std::string, const std::string*> types;
    return keptLookUp(attrTypes(), types, tag, name);
}

// The anchored value pattern of an attribute on a tag key, or none.
const std::string* attributeValuePattern(std::string_view tag, std::string_view name) {
    thread_local std::unordered_map<std::string, const std::string*> patterns;
    return keptLookUp(attrPatterns(), patterns, tag, name);
}

} // namespace

// Gives the caller a copy that does not depend on the thread's table; code in this file uses
// attributeTypeOf to avoid that copy. The name is not lower-cased here.
std::optional<std::string> attributeType(std::string_view tag, std::string_view name) {
    const std::string* type = attributeTypeOf(tag, name);
    return type ? std::optional<std::string>(*type) : std::nullopt;
}

namespace {

// An attribute's value pattern compiled caselessly, once a thread; none when it does not compile.
const base::Regex* compiledAttributePattern(const std::string& pattern) {
    // The key is the address of the pattern string, not its text. That works because callers pass
    // strings of attrPatterns, which stay in place for the life of the thread; with a temporary
    // string, a later one at the same address would get the wrong expression. A pattern that fails
    // to compile is remembered as empty, so it is not tried again.
    thread_local std::unordered_map<const std::string*, std::optional<base::Regex>> compiledPatterns;
    auto found = compiledPatterns.find(&pattern);
    if (found == compiledPatterns.end()) {
        base::RegexOptions options;
        options.caseInsensitive = true;
        auto compiled = base::Regex::compile(pattern, options);
        found =
            compiledPatterns
                .emplace(&pattern, compiled ? std::optional<base::Regex>(std::move(compiled).value()) : std::nullopt)
                .first;
    }
    // The pointer goes into a node of the map. Nodes do not move when the map grows, so it stays
    // valid while later patterns are added.
    return found->second ? &*found->second : nullptr;
}

} // namespace

namespace {

// Tag names looked up by a view, hashed even in a small set.
struct TagNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};

} // namespace

// Tells whether the spec marks the tag as taking attributes of any name. `attribute` then skips
// its main group for the element, that is the action, number, unknown-name and value-shape checks,
// while style, icon and id checks still run.
bool Checker::freeAttributes(const El& element) {
    // The spec is the thread's own and never changes: its tags of free attributes are read once.
    thread_local const std::unordered_set<std::string, TagNameHash, std::equal_to<>> freeTags = [] {
        std::unordered_set<std::string, TagNameHash, std::equal_to<>> names;
        const base::Value tags = languageSpec().get("tags");
        if (!tags.isMap()) return names;
        for (const auto& [name, unused] : *tags.asMap()) {
            const base::Value entry = tags.get(name); // the first entry of a name, as a look-up finds it
            // A missing flag, or one that is not a boolean, counts as not free; the type is tested
            // before asBool is called.
            if (entry.isMap() && entry.get("free_attributes").isBool() && entry.get("free_attributes").asBool())
                names.insert(name);
        }
        return names;
    }();
    return freeTags.contains(element.tag);
}

// True for the attribute that places a child into a slot of a user tag. Only the direct parent
// counts, so the same attribute on a deeper descendant goes through the normal checks. The
// attribute's name comes from the spec, or is "slot" when the spec gives none.
bool Checker::slotTarget(const El& element, std::string_view lowerName) {
    thread_local const std::string attribute = [] {
        const base::Value slot = languageSpec().get("user_tags").get("slot_attribute");
        return slot.isString() ? slot.asString() : std::string("slot");
    }();
    return lowerName == attribute && element.parent && userTags().contains(element.parent->tag);
}

// True for value and checked on a tag of the spec's "form" category. Such values are exempt from
// the arithmetic warning and are examined by selfBound instead.
bool Checker::boundValue(std::string_view tag, std::string_view lowerName) {
    if (lowerName != "value" && lowerName != "checked") return false;
    const auto ref = RyxReference::tag(tag);
    return ref && ref->entry.get("category").isString() && ref->entry.get("category").asString() == "form";
}

// Runs the checks for one attribute in a fixed order: flex columns, reserved ids, expressions, the
// main group (actions, numbers, unknown names, value shapes), style tokens, and icons last.
// `lowerName` is used for comparing and `name` for messages. The two offsets are byte positions in
// the document, to which positions inside the value are added for findings and fixes.
void Checker::attribute(El& element, std::string_view tag, std::string_view name, std::string_view lowerName,
                        std::string_view value, std::size_t nameOffset, std::size_t valueOffset) {
    if (element.inSeed) return;
    const std::string_view key = element.tag;
    // Views of the tag, name and value: strings are built only for a finding's text.
    const std::string_view writtenTag = tag;
    const std::string_view written = name;
    const std::string_view v = value;
    // A value holding "$" is filled in at run time, so its columns cannot be counted here.
    if (key == "flex" && (lowerName == "columns" || lowerName == "column_widths") && v.find('$') == std::string::npos) {
        if (lowerName == "columns") {
            static const base::Regex whole = checkerPattern(R"(^[+-]?\d+$)");
            const std::string_view trimmed = base::trimAscii(value);
            // The length test keeps std::stoi from overflowing: at most 9 characters are
            // converted, so the largest result is 999999999. Longer numbers leave the count unset.
            if (whole.matches(trimmed) && trimmed.size() < 10) element.columns = std::stoi(std::string(trimmed));
        } else {
            const auto parts = base::splitAt(value, ' ');
            // The number of widths is only a substitute. An explicit columns attribute overwrites
            // it or is already there, so the result is the same whichever of the two attributes
            // comes first.
            if (!element.columns) element.columns = static_cast<int>(parts.size());
            for (std::size_t i = 0; i < parts.size(); ++i) {
                const auto number = decimal(parts[i]);
                // Only a plain zero such as "0" or "0.0" is reported. "40px", "30%" and "auto" are
                // not decimals and pass, and so does an empty piece.
                if (!number || *number != 0) continue;
                std::string widths;
                // Rebuilds the list with just this column changed: "1 0 2" becomes "1 auto 2".
                // With "0 1 0" there are two findings, and each fix replaces the whole value but
                // alters only its own column.
                for (std::size_t j = 0; j < parts.size(); ++j) {
                    if (j) widths += ' ';
                    widths += j == i ? std::string("auto") : std::string(parts[j]);
                }
                const std::string n = std::to_string(i + 1);
                add("RYX114", RyxSeverity::warning,
                    "column_widths \"" + std::string(v) + "\": column " + n + " is \"" + std::string(parts[i]) +
                        "\", a zero share, so it is 0 wide and its content is squeezed out.",
                    valueOffset,
                    "Give it a px width for a known-size column (e.g. 40px), or auto (needs a recent engine: before "
                    "55e476d, the store app's engine, auto is an equal share); a share (1) or 30% for the rest.",
                    fix(valueOffset, valueOffset + value.size(), widths, "make column " + n + " auto (recent engines)",
                        false));
            }
        }
    }
    if (lowerName == "id") {
        // The trimmed id keeps its spelling for the message while the comparison ignores case, so
        // "Auth" is reported as well as "auth".
        const std::string id(base::trimAscii(value));
        const std::string lowerId = base::toLowerAscii(id);
        for (const auto& reserved : kReservedIdDescriptions) {
            if (reserved.id != lowerId) continue;
            std::string what(reserved.what);
            what.pop_back();
            std::vector<std::string> all;
            for (const auto& r : kReservedIdDescriptions) all.emplace_back(r.id);
            add("RYX121", RyxSeverity::error,
                "<" + std::string(writtenTag) + " id=\"" + id + "\">: \"" + id + "\" is the engine's own (" + what +
                    "); $" + id + ".\u2026 would mix with it.",
                valueOffset,
                "Pick another id, e.g. \"" + id + "-panel\" or \"my-" + id +
                    "\". The reserved ids: " + joinNames(all, "", "", ", ") + ".");
        }
    }
    const std::string* const type = attributeTypeOf(key, lowerName);
    // These four hold expressions whatever the spec says, so their functions are checked even when
    // the table has no type for them.
    const bool expressionAttribute =
        lowerName == "@show" || lowerName == "@@show" || lowerName == "@text" || lowerName == "@opacity";
    if ((type && *type == "expression") || expressionAttribute) {
        // The context is passed on to the function check. The text-like names are tested first, so
        // value on particles is "text"; of its other attributes those beginning with "@" are
        // conditions and the rest "particle".
        std::string_view context = "condition";
        if (lowerName == "@text" || lowerName == "@opacity" || lowerName == "value") {
            context = "text";
        } else if (key == "particles") {
            context = lowerName.starts_with("@") ? "condition" : "particle";
        }
        functions(value, valueOffset, context);
    }
    if (lowerName == "where") wordOperators(value, valueOffset);
    if (lowerName == "@template") {
        add("RYX120", RyxSeverity::warning,
            "<" + std::string(writtenTag) +
                " @template=\"\u2026\">: the engine sets @template itself, from @{\u2026} in the text.",
            nameOffset, "Write the expression in the text instead: <text>Tapped @{$count} times</text>.");
        // Stops here so that the same attribute is not reported a second time as unknown further
        // down.
        return;
    }
    // Leaves out the tags and attributes whose names are free or are handled elsewhere: declared
    // styles and globals, free-attribute and custom tags, slot attributes, events and control
    // flow. The config tag has its own condition, because its "tag-" and "default-" attributes
    // hold style tokens and are checked with the styles below.
    const bool mainA = key != "styles" && key != "globals" && !freeAttributes(element) &&
                       !slotTarget(element, lowerName) && key != "config" && !isEventAttributeName(name) &&
                       !isControlFlowTag(key) && !custom().contains(key);
    const bool mainB = key == "config" && !lowerName.starts_with("tag-") && !lowerName.starts_with("default-");
    if (mainA || mainB) {
        // An attribute counts as an action either by its name or by its type in the spec, so one
        // that only the spec marks as an action is covered too.
        if (lowerName == "action" || lowerName.starts_with("action-") || lowerName == "@click" ||
            lowerName.starts_with("@on.") || (type && *type == "action")) {
            commands(value, valueOffset, key == "navigate");
            wholePageSwap(element, value, valueOffset);
        }
        const bool bound = boundValue(key, lowerName);
        // Looks for an operator directly after or before a variable, blanks allowed: "$p / 100"
        // and "100 - $p" match, a plain "$pct" does not.
        static const base::Regex arithmetic = checkerPattern(R"(\$[\w.]+\s*[-+*/%]|[-+*/%]\s*\$[\w.])");
        if (type && *type == "number" && arithmetic.contains(value) && !bound) {
            add("RYX130", RyxSeverity::warning,
                "<" + std::string(writtenTag) + " " + std::string(written) + "=\"" + std::string(v) +
                    "\">: attributes are interpolated, not evaluated, so this is text, not a number.",
                valueOffset,
                "Compute it in a variable (var-pct=\"0\", then @click=\"$pct = $p / 100\") or on the server, and use " +
                    std::string(written) + "=\"$pct\".");
        }
        if (bound) selfBound(element, tag, name, value, valueOffset);
        const bool typed = type != nullptr;
        // The answer has three states: known, not known, and none when the reference cannot say,
        // which is also what config gets. Below, `knownOn == false` is true only for a definite
        // no, while `!knownOn` means there is no answer; swapping the two tests would change which
        // warning appears.
        const std::optional<bool> knownOn = key == "config" ? std::nullopt : attributeKnownOn(key, name);
        if (lowerName == "@style" || lowerName == "@class") {
            add("RYX120", RyxSeverity::warning,
                "<" + std::string(writtenTag) + " " + std::string(written) + "=\"\u2026\">: " + std::string(written) +
                    " is not an attribute, so it does nothing.",
                nameOffset,
                "Style maths goes in style= (style=\"w-(($n + 1) * 89)\"); for one look or another, two elements with "
                "@show (@show=\"$on\" and @show=\"!$on\").");
        } else if (knownOn == false && !typed) {
            const std::vector<std::string>& own = ownAttributes(key);
            std::vector<std::string> suggestions;
            // Only names this tag really takes are kept, so the rename cannot lead to another
            // attribute that is not read here. The written name itself is dropped, as renaming to
            // it would change nothing.
            for (auto& near : nearAttributes(lowerName, own)) {
                if (near != lowerName && std::find(own.begin(), own.end(), near) != own.end())
                    suggestions.push_back(near);
            }
            // The hint lists at most 12 names and marks a longer list with an ellipsis.
            std::vector<std::string> first(own.begin(), own.begin() + std::min<std::size_t>(12, own.size()));
            const std::string ownList = joinNames(first, "", "", ", ") + (own.size() > 12 ? ", \u2026" : "");
            std::string hint = "Known attributes for <" + std::string(writtenTag) + ">: " + ownList + " (talvo ref " +
                               std::string(key) + ").";
            std::optional<RyxFix> rename;
            if (!suggestions.empty()) {
                hint = "Did you mean " + joinNames(suggestions, "", "=", " or ") + "? " + hint;
                rename = fix(nameOffset, nameOffset + name.size(), suggestions.front(),
                             "rename to " + suggestions.front(), false);
            }
            add("RYX120", RyxSeverity::warning,
                "<" + std::string(writtenTag) + " " + std::string(written) + "=\"\u2026\">: the engine never reads " +
                    std::string(written) + " on <" + std::string(writtenTag) + ">, so it does nothing.",
                nameOffset, std::move(hint), std::move(rename));
        } else if (!knownOn && !typed && !attributeKnown(name) && !(key == "config" && configKeyKnown(name))) {
            // Without an answer for this tag, a warning is given only when the name is unknown in
            // general too, and for config when it is no config key. Suggestions come from the
            // tag's schema names; if there is no such list, the hint just points to the reference.
            std::vector<std::string> schemaNames;
            if (const OrderedNames* names = RyxReference::tagAttributes(key)) schemaNames = names->names();
            std::vector<std::string> suggestions;
            for (auto& near : nearAttributes(lowerName, schemaNames)) {
                if (near != lowerName) suggestions.push_back(near);
            }
            std::string hint = "talvo ref " + std::string(key) + " lists what <" + std::string(writtenTag) + "> takes.";
            std::optional<RyxFix> rename;
            if (!suggestions.empty()) {
                hint = "Did you mean " + joinNames(suggestions, "", "=", " or ") + "? (talvo ref " + std::string(key) +
                       ")";
                rename = fix(nameOffset, nameOffset + name.size(), suggestions.front(),
                             "rename to " + suggestions.front(), false);
            }
            add("RYX120", RyxSeverity::warning,
                "<" + std::string(writtenTag) + " " + std::string(written) + "=\"\u2026\">: the engine never reads " +
                    std::string(written) + ", so it does nothing.",
                nameOffset, std::move(hint), std::move(rename));
        }
        // Values with "$", "@" or "{" are skipped, because their final text is not known until run
        // time and the written one need not fit the pattern.
        if (const std::string* pattern = attributeValuePattern(key, lowerName);
            pattern && v.find_first_of("$@{") == std::string::npos) {
            const base::Regex* compiled = compiledAttributePattern(*pattern);
            if (compiled && !compiled->matches(base::trimAscii(value))) {
                // Cuts off the anchoring that buildAttrTable put around the pattern:
                // "^(?:on|off)$" has 12 characters, so 6 are taken from position 4, giving
                // "on|off".
                const std::string shape = pattern->substr(4, pattern->size() - 6);
                std::string hint = key == "layer" && lowerName == "id"
                                       ? "A layer id is a word, never all digits: a number is the layer's position "
                                         "(#canvas.layer:2). Name it, e.g. id=\"layer-" +
                                             std::string(v) + "\"."
                                       : "The spec's shape for it: " + shape + " (talvo ref " + std::string(key) + ").";
                add("RYX122", RyxSeverity::warning,
                    "<" + std::string(writtenTag) + " " + std::string(written) + "=\"" + std::string(v) + "\">: \"" +
                        std::string(v) + "\" is not a value " + std::string(written) + " takes.",
                    valueOffset, std::move(hint));
            }
        }
    }
    // This test stands apart from the main group, so styles are checked on free-attribute and
    // custom tags too. On the styles tag each attribute counts, whatever its name; "confirm-style"
    // is left out although it ends like a style attribute.
    const bool styled = key == "styles" || lowerName == "style" || lowerName.ends_with("_style") ||
                        (lowerName.ends_with("-style") && lowerName != "confirm-style") ||
                        (key == "config" && (lowerName.starts_with("tag-") || lowerName.starts_with("default-")));
    if (styled && v.find('{') == std::string::npos) {
        // Token positions are counted in UTF-16 units, while findings and fixes use bytes. In "é
        // p-4" the token p-4 starts at unit 2 but at byte 3, so adding the unit position directly
        // would misplace the fix.
        const base::Utf16Index valueUnits(value);
        for (const auto& [start, token] : styleTokensHere(value)) {
            const std::size_t at = valueOffset + valueUnits.byteOffset(start);
            if (const std::size_t paren = token.find('('); paren != std::string::npos)
                functions(std::string_view(token).substr(paren), at + paren, "style");
            // A known token can still be out of place on this tag or misleading, so it goes
            // through those two checks before the loop moves on. The unknown-token code below is
            // not reached for it.
            if (styleTokenKnownHere(token)) {
                tokenOnTag(element, lowerName, token, at);
                const std::string_view bare = std::string_view(token).substr(prefixLength(token));
                if (bare == "opacity-1") {
                    // The fix drops the last character and appends "100", which keeps any
                    // condition in front: "dark:opacity-1" becomes "dark:opacity-100".
                    add("RYX113", RyxSeverity::warning, "\"" + token + "\" is fully opaque, not 1%.", at,
                        "Fully opaque: write opacity-100. For 1%: opacity-0.01.",
                        fix(at, at + token.size(), token.substr(0, token.size() - 1) + "100", "write opacity-100",
                            false));
                }
                continue;
            }
            const std::string_view bare = std::string_view(token).substr(prefixLength(token));
            const std::string prefixPart = token.substr(0, token.size() - bare.size());
            std::vector<std::string> suggestions;
            // Family names are compared with the fonts, not with the style tokens. The search gets
            // only the part after "font-", so the conditions are put back in front of each
            // suggestion; otherwise the fix would delete them.
            if (bare.starts_with("font-") && !bare.starts_with("font-size-") && !bare.starts_with("font-weight-")) {
                for (auto& near : nearFontTokens(bare.substr(5))) suggestions.push_back(prefixPart + near);
            } else {
                suggestions = nearStyleTokens(token);
            }
            // Such a token was written as one but is split by the engine at its blanks, so
            // bracketToken reports it in its own words and the general warning is skipped.
            if (token.find('[') != std::string::npos && token.find_first_of(" \t\n\r\f\v") != std::string::npos) {
                bracketToken(token, bare, prefixPart, at);
                continue;
            }
            std::optional<std::string> hint = styleValueHint(token);
            if (!hint && token == "container") hint = "Use a <block> with padding, e.g. style=\"p-16\".";
            if (!hint && token.starts_with("hover:"))
                hint = "Phones have no hover. press: styles a tap instead (press:scale-95).";
            std::optional<RyxFix> use;
            // A specific hint takes precedence, and then no fix is offered. Only a spelling
            // suggestion comes with a replacement, which is the first of the names listed.
            if (!hint) {
                if (!suggestions.empty()) {
                    hint = "Did you mean " + joinNames(suggestions, "\"", "\"", " or ") + "?";
                    use = fix(at, at + token.size(), suggestions.front(), "use \"" + suggestions.front() + "\"", false);
                } else {
                    hint = "talvo ref styles lists them. A name of your own? Declare it: <styles " + token +
                           "=\"\u2026tokens\u2026\"/>.";
                }
            }
            add("RYX110", RyxSeverity::warning,
                "Unknown style token \"" + token + "\": the engine renders it as nothing.", at, std::move(hint),
                std::move(use));
        }
    }
    // The names on these two tags are not read as icon attributes, so one called "icon" there must
    // not reach the icon check.
    if (key == "styles" || key == "globals") return;
    if ((key == "icon" && lowerName == "name") || lowerName == "icon" || lowerName.ends_with("_icon") ||
        lowerName.ends_with("-icon")) {
        const std::string_view trimmed = base::trimAscii(value);
        // A value that is empty or filled in at run time cannot be looked up.
        if (trimmed.empty() || v.find_first_of("${") != std::string::npos) return;
        // Only the first word is taken as the icon's name; whatever follows it is left unchecked
        // and is not touched by the fix.
        const std::string word(trimmed.substr(0, trimmed.find_first_of(" \t\n\r\f\v")));
        if (iconKnown(word)) return;
        const auto suggestions = nearIcons(word);
        // The word is the first thing in the value after any leading blanks, so the first match is
        // the right one and the fix covers only the word.
        const std::size_t at = valueOffset + v.find(word);
        if (suggestions.empty()) {
            add("RYX111", RyxSeverity::warning,
                "Unknown icon \"" + word + "\": the engine draws a question mark instead.", at,
                "talvo icons <word> finds icon names.");
        } else {
            add("RYX111", RyxSeverity::warning,
                "Unknown icon \"" + word + "\": the engine draws a question mark instead.", at,
                "Did you mean " + joinNames(suggestions, "\"", "\"", " or ") + "? (talvo icons <word>)",
                fix(at, at + word.size(), suggestions.front(), "use \"" + suggestions.front() + "\"", false));
        }
    }
}

// Reports a token with brackets and blanks, showing the pieces the engine would see: "font-[Open
// Sans]" is read as "font-[Open" and "Sans]". Only a font family gets a fix; for other tokens the
// right replacement cannot be worked out from the text. `bare` is the token without its conditions
// and `prefixPart` is those conditions.
void Checker::bracketToken(const std::string& token, std::string_view bare, const std::string& prefixPart,
                           std::size_t at) {
    std::string pieces;
    for (std::string_view piece : base::splitAt(token, std::string_view(" \t\n\r\f\v"))) {
        if (piece.empty()) continue;
        pieces += (pieces.empty() ? "\"" : " and \"") + std::string(piece) + "\"";
    }
    const std::string message = "Style token \"" + token +
                                "\": the engine has no bracket values and splits a style at spaces, so it reads " +
                                pieces + ", which render nothing.";
    const std::size_t open = bare.find('[');
    const std::size_t close = bare.rfind(']');
    // Position 5 means the bracket follows "font-" directly. Taking the last "]" and requiring it
    // after the "[" keeps the length passed to substr from wrapping around.
    if (bare.starts_with("font-") && open == 5 && close != std::string_view::npos && close > open) {
        // A family of several words is one token with dashes, as the font loader matches it.
        std::string family;
        for (std::string_view word : base::splitAt(bare.substr(open + 1, close - open - 1), ' ')) {
            if (word.empty()) continue;
            family += (family.empty() ? "" : "-") + base::toLowerAscii(word);
        }
        // Puts the conditions back, so "dark:font-[Open Sans]" becomes "dark:font-open-sans".
        const std::string written = prefixPart + "font-" + family;
        add("RYX110", RyxSeverity::warning, message, at,
            "A family of several words is written with dashes: " + written + ".",
            fix(at, at + token.size(), written, "use \"" + written + "\"", false));
        return;
    }
    add("RYX110", RyxSeverity::warning, message, at,
        "Write the value as one of the tokens of its family, without brackets.");
}

// Warns when a known token has no effect on the tag it is meant for. That tag is the element
// itself for style, or the one named after "tag-" in a config, so "tag-button" is judged as
// button. Other style attributes, such as those ending in "_style", do not name the tag they apply
// to and are left alone.
void Checker::tokenOnTag(const El& element, std::string_view lowerName, std::string_view token, std::size_t offset) {
    std::string_view target;
    if (lowerName == "style" && std::string_view(element.tag) != "config") {
        target = element.tag;
    } else if (std::string_view(element.tag) == "config" && lowerName.starts_with("tag-")) {
        target = lowerName.substr(4);
    } else {
        return;
    }
    // Only a token of the placement table can be out of place: the others are not looked up further.
    const Placement* found = placementOf(stripConditions(token));
    if (!found) return;
    // The placement table uses canonical names only, so an alias must be resolved first or it
    // would be reported where the token does work.
    const std::string canonical = canonicalTag(target);
    // A tag that is not a known one gives no basis for judging where the token works, so nothing
    // is reported.
    if (!kKnownTags().contains(canonical)) return;
    const Placement& placement = *found;
    if (std::find(placement.tags.begin(), placement.tags.end(), canonical) != placement.tags.end()) return;
    std::vector<std::string> tags;
    for (auto t : placement.tags) tags.push_back("<" + std::string(t) + ">");
    const std::string t(token);
    add("RYX112", RyxSeverity::warning,
        tags.empty()
            ? "\"" + t + "\" does nothing, on any tag."
            : "\"" + t + "\" does nothing on <" + canonical + ">: it works on " + joinNames(tags, "", "", ", ") + ".",
        offset, std::string(placement.hint));
}

// Warns when a form control's value refers to the control itself, by its name as "$hi" or by its
// id as "#hi.value" or "$hi.value". The name and id are read from the element's raw attribute
// text, so it does not matter whether they are written before or after the value.
void Checker::selfBound(const El& element, std::string_view tag, std::string_view name, std::string_view value,
                        std::size_t valueOffset) {
    // Both patterns are compiled once; a value pattern only when the value can hold its match.
    thread_local const base::Regex namePattern = checkerPattern(R"re((?:^|\s)name\s*=\s*(?:"([^"]*)"|'([^']*)'))re");
    thread_local const base::Regex idPattern = checkerPattern(R"re((?:^|\s)id\s*=\s*(?:"([^"]*)"|'([^']*)'))re");
    auto attr = [&](std::string_view word) -> std::optional<std::string> {
        const auto match = (word == "name" ? namePattern : idPattern).search(element.attrs);
        if (!match) return std::nullopt;
        std::string_view found = match->group(1) ? match->text(element.attrs, 1) : match->text(element.attrs, 2);
        found = base::trimAscii(found);
        // A blank name counts as none, since searching for "$" followed by nothing would treat
        // other variables as the control's own.
        return found.empty() ? std::nullopt : std::optional<std::string>(found);
    };
    std::vector<std::string> refs;
    // The plain search comes first because this pattern depends on the name and is compiled on
    // each call. The look-ahead demands the whole variable: for the name "hi", "$hi * 2" matches,
    // but "$high" and "$hi.x" do not.
    if (const auto nm = attr("name"); nm && value.find("$" + *nm) != std::string_view::npos &&
                                      checkerPattern("\\$" + base::Regex::escape(*nm) + "(?![\\w.])").contains(value))
        refs.push_back("$" + *nm);
    // The id is matched after "#" or "$", but the message spells it with "#" in both cases.
    if (const auto id = attr("id");
        id && value.find(*id + ".value") != std::string_view::npos &&
        checkerPattern("[#$]" + base::Regex::escape(*id) + "\\.value(?!\\w)").contains(value))
        refs.push_back("#" + *id + ".value");
    if (refs.empty()) return;
    const std::string t(tag);
    const std::string n(name);
    // One finding is given even when both references occur; the one by name was added first and is
    // the one shown.
    add("RYX132", RyxSeverity::warning,
        "<" + t + " " + n + "=\"" + std::string(value) + "\">: " + refs.front() + " is this <" + t +
            ">'s own value, so the engine ignores " + n + "= (it shows its own value) and warns.",
        valueOffset,
        "Follow another control with a name of its own (name=\"double\" " + n +
            "=\"$hi * 2\" follows hi), or change it in an action (@click=\"$hi = $hi * 2\").");
}

} // namespace talvo_core
