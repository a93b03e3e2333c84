#pragma once

// The checker's tables of the markup language, derived from the language spec document (known tags,
// branch separators, canonical names, attribute readings, commands, universal commands and state,
// virtual ids), the two tag patterns of the project model, the "did you mean" ranking and the test
// whether a document targets a watch.
//
// Every table is built on the calling thread's first use and only read afterwards; each thread
// builds its own, so two threads never share or race on one.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace base {
class Regex;
class Value;
} // namespace base

namespace talvo_core {

/// A set of names that keeps the order in which they were first added.
class OrderedNames {
public:
    OrderedNames() = default;
    OrderedNames(std::initializer_list<std::string_view> names);

    /// Adds `name` at the end unless it is already held; answers whether it was added.
    bool add(std::string_view name);
    bool contains(std::string_view name) const;
    std::size_t size() const { return names_.size(); }
    bool empty() const { return names_.empty(); }
    const std::vector<std::string>& names() const { return names_; }
    auto begin() const { return names_.begin(); }
    auto end() const { return names_.end(); }

private:
    // Looked up by a view, so a look-up builds no string.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    std::vector<std::string> names_;
    std::unordered_set<std::string, NameHash, std::equal_to<>> index_;
};

/// The known tag names: every spec tag's key, aliases and internal names, lower-cased with a
/// leading "@" spelt "ryx-", in spec order.
const OrderedNames& kKnownTags();
/// The branch separators: "ryx-else", "ryx-elseif", "ryx-empty", "ryx-none" and the internal names
/// of the "@else", "@elseif" and "@empty" tags.
const OrderedNames& separators();
/// The engine's spelling of a tag name: lower case, a leading "@" becomes "ryx-".
std::string engineName(std::string_view tag);

/// The spec tag whose aliases hold `name` ("link" gives "a"), or `name` itself. Takes lower case.
std::string canonicalTag(std::string_view name);
/// The reading an attribute publishes on an element with an id ("max-length" reads as
/// "max_length"), or none for an excluded name or prefix.
std::optional<std::string> attributeReading(std::string_view attribute);

/// The keys and aliases of a map of command specs, in order; empty for anything but a map.
OrderedNames commandNames(const base::Value& commands);
/// Command names by tag key, for every tag that takes a command.
const std::vector<std::pair<std::string, OrderedNames>>& tagCommands();
/// The command names of one tag key; null when it takes none.
const OrderedNames* commandsOfTag(std::string_view tag);
/// The first dotted segments of the readings a tag publishes ("pen.color" gives "pen").
OrderedNames publishes(std::string_view tag);

/// The spec's "attribute_readings", "universal_commands" and "virtual_ids" (empty maps when absent).
base::Value attributeReadings();
base::Value universalCommandSpecs();
base::Value virtualIds();
/// The names of the universal commands and of the universal state.
OrderedNames universalCommands();
OrderedNames universalState();

/// The project model's start-tag pattern: group 1 the name, group 2 the attributes.
const base::Regex& openTagPattern();
/// One start tag as `openTagPattern` reads it: its name and its attribute text, views into the text.
struct OpenTagText {
    std::string_view name;
    std::string_view attributes;
};
/// Each start tag `openTagPattern().findAll(text)` finds, in order; ASCII text is read without the
/// pattern.
std::vector<OpenTagText> openTagsOf(std::string_view text);
/// One attribute of a start tag: group 1 the name, groups 2 to 4 the double-quoted, single-quoted
/// or bare value.
const base::Regex& tagAttrPattern();

/// One attribute as `tagAttrPattern` reads it: its name as written and its value (the set group of
/// 2 to 4, empty when none is), both views into the attribute text.
struct TagAttributeText {
    std::string_view name;
    std::string_view value;
};
/// Each attribute `tagAttrPattern().findAll(attributes)` finds, in order. ASCII text, the usual
/// kind, is read without the pattern.
std::vector<TagAttributeText> tagAttributesOf(std::string_view attributes);

/// The checker scan's attribute pattern: group 1 the name (which may hold ">"), group 2 the value
/// as written, quotes and all.
const base::Regex& scanAttributePattern();
/// One attribute as `scanAttributePattern` reads it: its name, its value as written (empty when
/// none), and the byte offsets of its start and end in the attribute text.
struct ScannedAttribute {
    std::string_view name;
    std::string_view rawValue;
    std::size_t start = 0;
    std::size_t end = 0;
};
/// Each attribute `scanAttributePattern().findAll(attributes)` finds, in order; ASCII text is read
/// without the pattern.
std::vector<ScannedAttribute> scannedAttributesOf(std::string_view attributes);

/// The checker scan's tag pattern, anchored at the search start: group 1 "/" for a closing tag,
/// group 2 the name, group 3 the attribute text (quoted values may hold "<", ">" and line breaks).
const base::Regex& scanTagPattern();
/// One tag as `scanTagPattern` reads it at an offset: views into the text, and the end of its ">".
struct ScannedTag {
    bool closing = false;
    std::string_view name;
    std::string_view attributes;
    std::size_t end = 0;
};
/// The tag `scanTagPattern().search(text, at)` finds starting at `at` (a "<"), or none; a tag of
/// ASCII bytes is read without the pattern.
std::optional<ScannedTag> scannedTagAt(std::string_view text, std::size_t at);

/// The project model's id pattern: group 1 the tag name, group 3 or 4 the id as written.
const base::Regex& idAttributePattern();
/// One match of `idAttributePattern`: the tag name and the id, views into the text.
struct IdAttributeText {
    std::string_view tag;
    std::string_view id;
};
/// Each match `idAttributePattern().findAll(text)` finds, in order; ASCII text is read without
/// the pattern.
std::vector<IdAttributeText> idAttributesOf(std::string_view text);

/// The display checks' style pattern: a `style="…"` or `style='…'` at the start of the attribute
/// text or behind a blank; group 2 or 3 the value.
const base::Regex& styleAttributePattern();
/// The values of the first `most` matches `styleAttributePattern().findAll(attributes)` finds, in
/// order; ASCII text is read without the pattern.
std::vector<std::string_view> styleValuesOf(std::string_view attributes, std::size_t most = SIZE_MAX);

/// `mayHoldCaseless` of each of up to 32 words beginning with the same character that has no other
/// case ("<"), in one pass: bit i for `words[i]`.
std::uint32_t caselessWordsIn(std::string_view text, std::initializer_list<std::string_view> words);
/// Whether ASCII `text` holds `word` (lower case), any case; for a text that is not ASCII always
/// true, since a caseless pattern may match other letters there ("\u017F" is an "s").
bool mayHoldCaseless(std::string_view text, std::string_view word);

/// Levenshtein distance in UTF-16 code units (case-sensitive); 99 at once when the lengths
/// differ by more than 3.
int editDistance(std::string_view a, std::string_view b);
/// `editDistance` when it is at most `limit`, else `limit + 1`, in time proportional to the
/// lengths times the limit.
int editDistanceWithin(std::string_view a, std::string_view b, int limit);
/// Up to three candidates near `query`, nearest first: those within two edits and, for a query
/// of three or more characters, those that begin with it (ranked by their distance, maybe 99).
std::vector<std::string> near(std::string_view query, const std::vector<std::string>& candidates);
/// Whether the first `<config>` with a platform attribute says "wear" (any case).
bool configAsksWear(std::string_view text);

} // namespace talvo_core
