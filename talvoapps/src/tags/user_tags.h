#pragma once

// UserTags: user-defined tags — templates of built-in markup that an app defines for itself and uses
// like elements. Definitions come from `tag` elements of a document (the page table) and from the
// files named by the document's `<config tags>` (the app table). At parse time every instance is
// replaced by an instance host ("ryx-tag") holding a clone of the definition's body with ids and
// name= variables made unique, two-way props pointed at the caller's variables, slots filled and
// undeclared attributes moved onto the body's root.
//
// Definitions belong to the app and document being rendered: another app empties both tables, a new
// document (or a new version of the same one) replaces the page's definitions, and a definition file
// that failed to load is fetched again next time. Expansion is bounded per instance (nesting depth,
// body size) and by the document's element budget (`RyxElementBudget`), which loops and conditionals
// share; no document raises those limits past the engine's ceilings. Problems are author warnings; nothing throws on
// markup. UI thread only.

#include "talvoapps/src/document/markup_node.h"

#include "base/error.h"
#include "base/task.h"
#include "base/value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoapps {

class RyxFetcher;

struct UserTagProp {
    std::string name;          // lower case
    std::string type = "text"; // one of UserTagsSpec::types()
    std::string defaultText;
    bool bind = false; // two-way: an instance's "$var" is the caller's variable

    /// "bool" for true/false, "int" for -?digits, "number" for other numbers, "color" for a colour
    /// word, else "text".
    static std::string inferType(std::string_view text);
    /// Whether the text fits the prop's type, and its value when it does.
    std::pair<bool, base::Value> coerce(std::string_view text) const;
    base::Value defaultValue() const;
};

struct UserTagDef {
    std::string tag;
    std::vector<UserTagProp> props; // declaration order; a later declaration replaces in place
    std::vector<MarkupNode> body;   // without `attr` children and nested `tag` elements
    std::string source;             // "page", or the `<config tags>` entry's first word
    bool sandboxed = false;
    std::set<std::string> allow;  // lower-case permission words
    std::string html;             // the definition element's outer markup
    std::uint64_t generation = 0; // the expansion that recorded a page definition

    const UserTagProp* prop(std::string_view name) const;
    std::size_t elementCount() const;
    /// What one instance's copy of the body counts against the document's element budget: its
    /// elements and the text they hold.
    std::size_t budgetCount() const;
    std::set<std::string> uses() const;
};

/// The rules of user tags, as constants.
struct UserTagsSpec {
    static constexpr std::string_view definitionTag = "tag";
    static constexpr std::string_view attrTag = "attr";
    static constexpr std::string_view slotTag = "slot";
    static constexpr std::string_view slotAttribute = "slot";
    static constexpr std::string_view namePattern = "^[a-z][a-z0-9]*(?:-[a-z0-9]+)+$";
    static constexpr std::string_view attrPattern = "^[a-z][a-z0-9_-]*$";
    static constexpr std::string_view appAlias = "app";
    static constexpr std::string_view idSeparator = "-";
    static constexpr std::string_view nameSeparator = "_";
    static constexpr std::string_view configKey = "tags";
    static constexpr std::string_view codePrefix = "talvo:";

    static const std::vector<std::string>& reservedProps();
    static const std::vector<std::string>& reservedPrefixes();
    static const std::vector<std::string>& types();
    static std::string_view shortForm();
    static std::string_view description();

    /// Lower case, a letter first, at least one hyphen, not built in, no reserved prefix.
    static bool nameOk(std::string_view name);
    /// The rules as a map of 19 keys.
    static base::Value toJson();
};

class UserTags {
public:
    using Table = std::map<std::string, UserTagDef, std::less<>>;
    /// Fetches a definition file: its address and the source word ("file" or none).
    using Fetcher =
        std::function<base::Task<base::Result<std::string>>(std::string address, std::optional<std::string> source)>;

    static Table& app();
    static Table& page();

    static void setFetcher(Fetcher fetcher);
    /// The tag registry's base address; a registry code is appended to it.
    static void setRegistryBase(std::string address);

    /// Called when a document starts to load: another app drops every definition and every loaded
    /// entry; another document, or a new load of the same one, drops the page's definitions. The
    /// document starts with its whole element budget.
    static void beginDocument(std::string_view appKey);

    /// Loads the definition files named by the first `<config tags="…">` of the raw markup.
    static base::Task<void> prepare(std::string text);
    /// The same for a text the document `fetcher` belongs to brought: its files are fetched
    /// through that fetcher, in the document's settings. Without one they come through the host's
    /// fetcher when one is set, else the network layer's.
    static base::Task<void> prepare(std::string text, std::shared_ptr<RyxFetcher> fetcher);
    /// Records every `tag` element of a definition text; answers how many were recorded.
    static int define(std::string_view text, const std::set<std::string>& allow, Table& table, bool sandboxed,
                      std::string_view source);
    static bool defineElement(const MarkupNode& element, const std::set<std::string>& allow, Table& table,
                              bool sandboxed, std::string_view source);
    /// App definitions first, then page definitions.
    static const UserTagDef* lookup(std::string_view name);
    static bool isBuiltIn(std::string_view name);

    /// Records the fragment's own definitions and replaces every instance, in place.
    static void expand(MarkupNode& fragment);
    /// Whether the last `expand` left out instances the document's element budget refused.
    static bool lastExpansionRefused();
    /// The elements the last `expand` (or `expandPart`) took from the document's element budget.
    static std::size_t lastExpansionHeld();
    /// For a document read in parts, after `expand` of the rest of it (the part left out): replaces
    /// every instance in `part` as that `expand` would have in the whole document, with the
    /// definitions and limits it recorded. Answers the elements the part's instances took from the
    /// element budget (given back at the end, as `expand` gives its own back), or none where the
    /// budget refused one.
    static std::optional<std::size_t> expandPart(MarkupNode& part);

    /// The page's definitions and the `tags_max` its `<config>` set: what one document's parse
    /// leaves, to be set aside while another text is parsed and put back.
    struct PageDefinitions {
        Table tags;
        std::optional<std::int64_t> tagsMaxOverride;
    };
    /// Takes the page's definitions out, leaving none (as a new document starts).
    static PageDefinitions takePage();
    static void setPage(PageDefinitions page);
    /// A text that changes whenever the app table's definitions do: an expansion under equal
    /// fingerprints (and equal page definitions) reads the same definitions.
    static std::string appFingerprint();

    static std::optional<std::int64_t> tagsMaxOverride();
    /// The element's outer markup.
    static std::string serialize(const MarkupNode& node);

    /// Empties the tables, the loaded entries, the counter and the settings (tests, a fresh engine).
    static void reset();

private:
    /// `expandIn` from the top under a budget lease of its own, given back at the end; records
    /// whether it refused an instance and what it held.
    static void expandUnderLease(MarkupNode& node);
    static void expandIn(MarkupNode& node, int depth);
    static MarkupNode instantiate(MarkupNode instance, const UserTagDef& definition, int depth);
    static void rename(std::vector<MarkupNode>& nodes, const std::vector<std::pair<std::string, std::string>>& table);
    static bool reaches(const UserTagDef& definition, std::string_view name, std::set<std::string>& visited);
    static bool propNameOk(std::string_view prop, std::string_view tag, std::string_view suffix);
};

} // namespace talvoapps
