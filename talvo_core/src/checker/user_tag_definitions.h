#pragma once

// User tag definitions as written in markup: `<tag name="rating-stars">…</tag>` with its props (the
// short form on the opening tag, an `attrs="a=1, b"` list, or `<attr>` children), its slots and its
// template body. Reading is tolerant: it never fails on any text and returns what is wrong as issues
// in the order met; judging names, types, slots and sizes is left to the definition checks.
//
// Offsets count UTF-16 code units of the text that was read, as editors and reports count them.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

/// One problem of a definition. Every issue blocks saving a draft; the first one is the reason shown.
struct TagIssue {
    std::string code; // "RYX801" to "RYX805"
    std::ptrdiff_t start = 0;
    std::ptrdiff_t end = 0;
    std::string message;
    std::optional<std::string> hint;
    bool blocking = true;

    bool operator==(const TagIssue&) const = default;
};

/// One declared prop.
struct TagAttr {
    std::string name;
    std::string type; // declared or inferred; empty for an <attr> without type=
    std::string defaultValue;
    std::optional<std::string> bind; // only from an <attr bind=…>
    std::ptrdiff_t start = 0;
    std::ptrdiff_t end = 0;

    bool operator==(const TagAttr&) const = default;
};

/// One definition as read.
struct TagDefinition {
    std::string name;
    std::vector<TagAttr> props;
    std::vector<std::optional<std::string>> slots; // none for the default slot
    std::string body;                              // the template, dedented, <attr> elements removed
    std::string source;                            // the definition as it stands in the text
    std::ptrdiff_t start = -1;
    std::ptrdiff_t end = -1;
    std::ptrdiff_t nameStart = -1;
    std::ptrdiff_t nameEnd = -1;
    std::vector<TagIssue> issues;

    /// Every definition of `text`, in order; definitions inside HTML comments are not read.
    static std::vector<TagDefinition> allIn(std::string_view text);
    /// The first definition of `text`, or an empty one whose single issue says there is none.
    static TagDefinition parse(std::string_view text);
};

/// The rules of user tags from the language spec's "user_tags" section, with defaults for missing keys.
struct UserTagRules {
    std::vector<std::string> reservedProps;
    std::string nameSeparator;
    std::vector<std::string> reservedPrefixes;
    bool needsHyphen = true;
    std::string namePattern;
    std::string attrPattern;
    std::vector<std::string> types; // in the language spec's order
    std::optional<int> tagDepth;
    std::optional<int> tagBodyMax;
    std::optional<int> tagsMax;
    std::string slotAttribute;
    std::string configKey;

    /// Built on the calling thread's first use from the language spec and never changed afterwards.
    static const UserTagRules& current();
};

/// The colour names of the language spec's style tables, lower-cased.
const std::set<std::string, std::less<>>& kRyxColorNames();
/// The type a prop's default implies: "int", "number", "bool", "color" or "text".
std::string shortFormType(std::string_view value);
/// Whether a value is a colour: #rgb, #rrggbb, #rrggbbaa, rgb(…)/hsl(…), or a colour name with an
/// optional shade ("deep-orange-500").
bool isRyxColor(std::string_view value);

/// `text` with every character of every complete HTML comment but line feeds turned into blanks.
std::string blankComments(std::string_view text);
/// Undoes &lt; &gt; &quot; &#39; and then &amp;.
std::string unescapeEntities(std::string_view text);
/// `text` without leading and trailing blank lines and without the lines' common indentation.
std::string dedent(std::string_view text);

} // namespace talvo_core
