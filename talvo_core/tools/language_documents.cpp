/*
 * Builds the language's documents by joining what the engine's tables say with text written by
 * hand. readSources loads four files from a folder, and specDocument merges them with the tag,
 * function, style and database tables into one spec value, returning an error where the two sides
 * disagree. tagSchema, referenceManual and shortForm then render that spec, so specDocument has to
 * succeed first: the renderers dereference several of its maps without testing them. readSources
 * leaves the icons of the sources as they are, so a caller who wants them in the manual fills them
 * in before calling referenceManual. No state is kept between calls.
 */
#include "talvo_core/tools/language_documents.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/json.h"
#include "talvo_core/src/language/expression_functions.h"
#include "talvoapps/src/controls/database/ryx_database_writes.h"
#include "talvoapps/src/controls/language/ryx_lexer.h"
#include "talvoapps/src/styles/web_fonts.h"
#include "talvoapps/src/tags/builder_reads.h"
#include "talvoapps/src/tags/tag_registry.h"
#include "talvoapps/src/tags/tag_spec.h"
#include "talvoapps/src/tags/user_tags.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace talvo_core::language_gen {

namespace {

using talvoapps::TagSpec;

// The data tags of the database and of includes, which the tag schema leaves out with the control tags.
constexpr std::array<std::string_view, 12> kSchemaLeavesOut = {
    "aggregate", "avg", "count", "database", "field", "include", "max", "me", "min", "model", "seed", "sum"};

// The spec document's sections that come whole from spec_sections.json.
constexpr std::array<std::string_view, 12> kWrittenSections = {"actions",
                                                               "engine",
                                                               "format",
                                                               "functions",
                                                               "layout_rules",
                                                               "reserved_ids",
                                                               "sandbox",
                                                               "statement_forms",
                                                               "style",
                                                               "universal_attributes",
                                                               "universal_commands",
                                                               "virtual_ids"};

// The heading of each category's section in the manual's tag chapter, in chapter order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kCategoryHeadings = {{
    {"structure", "Structure Tags"},
    {"layout", "Layout Tags"},
    {"navigation", "Navigation Tags"},
    {"display", "Display Tags"},
    {"text", "Text Tags"},
    {"form", "Form Tags"},
    {"overlay", "Overlay Tags"},
    {"media", "Media Tags"},
    {"metadata", "Metadata Tags"},
    {"data", "Data Tags"},
    {"control", "Control Flow Tags"},
}};

// Cuts at the first dot: "A.b" gives "b", "a.b.c" gives "b.c", and a text without a dot comes back
// whole. The result is a view into the argument, so it lives no longer than the text it was cut
// from.
std::string_view afterDot(std::string_view text) {
    std::size_t dot = text.find('.');
    return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

// The documents spell the type "enum" where the engine's own name for it ends in "enumeration";
// other types keep the engine's name. Attributes, readings and universal state all go through
// here, so they share one spelling.
std::string typeName(talvoapps::AttrType type) {
    std::string_view name = afterDot(talvoapps::toString(type));
    return name == "enumeration" ? "enum" : std::string(name);
}

// Takes any range whose elements convert to a string view. Order and duplicates are kept, and an
// empty range gives an empty list rather than an empty value, so readers can take its size without
// a test.
template <typename Names>
base::Value nameList(const Names& names) {
    base::Value list = base::Value::list();
    for (std::string_view name : names) list.push(base::Value(name));
    return list;
}

// Missing text becomes an empty value, not "", which keeps "not stated" apart from "stated as
// empty" in the document.
base::Value optionalText(const std::optional<std::string_view>& text) {
    return text ? base::Value(*text) : base::Value();
}

// Merges one attribute field by field: what the engine's spec states wins, and tags.json fills the
// gaps. The written side may be empty when tags.json says nothing of the attribute; each field
// then falls back to a blank.
base::Value attributeEntry(const talvoapps::AttrSpec& spec, const base::Value& written) {
    // Guarantees a string: the engine's text, else the written one if it is a string, else "". The
    // manual reads this field as a string without testing it.
    const auto text = [&](std::string_view key, std::string_view engine) {
        if (!engine.empty()) return base::Value(engine);
        return written.get(key).isString() ? written.get(key) : base::Value("");
    };
    base::Value entry = base::Value::map();
    // The two alias lists are not joined. If the engine has "a" and tags.json has "b", the entry
    // lists "a" alone; the written list counts when the engine has none.
    entry.set("aliases", spec.aliases.empty() && written.get("aliases").isList() ? written.get("aliases")
                                                                                 : nameList(spec.aliases));
    // With no default on either side the field holds an empty value, which the manual shows as a
    // dash and the short form leaves out.
    entry.set("default", spec.defaultValue ? base::Value(*spec.defaultValue) : written.get("default"));
    entry.set("description", text("description", spec.description));
    entry.set("since", optionalText(spec.since));
    entry.set("type", base::Value(typeName(spec.type)));
    // An attribute without fixed choices gets whatever tags.json holds here, which may be no list
    // at all. Readers therefore test for a list before they print or copy the values.
    entry.set("values", !spec.values.empty() ? nameList(spec.values) : written.get("values"));
    // Unlike the fields above, the pattern is set just when one side has it, so a reader must
    // expect the key to be missing.
    if (spec.pattern) entry.set("pattern", base::Value(*spec.pattern));
    else if (written.get("pattern").isString()) entry.set("pattern", written.get("pattern"));
    return entry;
}

// An attribute documented only in tags.json: its entry as written, with the fields every entry has.
base::Value writtenAttribute(const base::Value& written) {
    // Also called with an empty map, by tagEntry and universalAttributesSection, to get a blank
    // entry of the right shape: no aliases, no default, an empty description and the type
    // "string". The callers then put their own aliases in.
    base::Value entry = base::Value::map();
    entry.set("aliases", written.get("aliases").isList() ? written.get("aliases") : base::Value::list());
    entry.set("default", written.get("default"));
    entry.set("description", written.get("description").isString() ? written.get("description") : base::Value(""));
    // Left empty even if tags.json holds a value under this key: the version comes from the
    // engine's spec, and these attributes have none there.
    entry.set("since", base::Value());
    entry.set("type", written.get("type").isString() ? written.get("type") : base::Value("string"));
    entry.set("values", written.get("values"));
    if (written.get("pattern").isString()) entry.set("pattern", written.get("pattern"));
    return entry;
}

// Gives the common key of an attribute's spellings: "font-size" and "font_size" both become
// "font_size".
std::string underscored(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '-', '_');
    return out;
}

// The names every element takes whatever its tag, which the universal attributes document.
bool everyElementTakes(std::string_view name) { return name == "id" || name == "style"; }

// The attribute names the tag's builder reads, grouped by spelling: an element's attributes answer
// to "font_size" and "font-size" alike, so each group is one attribute. The first name of a group
// is the underscore spelling when the builder reads it, the others its aliases. The engine's own
// "_" names and the "@" forms are no author's attributes.
// A parent's builder reads some attributes of its children (a bar of its items): those count too.
std::vector<std::vector<std::string>> builderAttributes(std::string_view tag) {
    // The row is looked up by the builder's name, not the tag's, so tags that share a builder get
    // the same reads. There may be no row; the tag then has just the names its parent's builder
    // reads of it.
    const talvoapps::BuilderReads::Row* row = talvoapps::BuilderReads::find(talvoapps::TagRegistry::builderNameOf(tag));
    std::vector<std::string_view> reads = talvoapps::BuilderReads::readOfChild(tag);
    if (row) reads.insert(reads.end(), row->reads.begin(), row->reads.end());
    std::map<std::string, std::vector<std::string>> groups;
    for (std::string_view name : reads) {
        if (name.starts_with('_') || name.starts_with('@') || everyElementTakes(name)) continue;
        // Keyed by the underscore form, so both spellings land in one group. The map is ordered,
        // which makes the result sorted by that key whatever order the reads came in.
        std::vector<std::string>& group = groups[underscored(name)];
        // The same spelling can come both from a parent's reads and from the tag's own builder;
        // without this test it would be listed as its own alias.
        if (std::find(group.begin(), group.end(), name) != group.end()) continue;
        // A name without a dash goes to the front, the others to the back. Reads of "font-size"
        // and then "font_size" give font_size, font-size; a builder that reads just "font-size"
        // gives a group led by that. Each group holds at least one name, and tagEntry relies on
        // that when it takes the first.
        if (name.find('-') == std::string_view::npos) group.insert(group.begin(), std::string(name));
        else group.emplace_back(name);
    }
    std::vector<std::vector<std::string>> out;
    for (auto& [key, group] : groups) out.push_back(std::move(group));
    return out;
}

// Whether `attributes` documents any spelling of one of `spellings`.
bool documented(const base::Value& attributes, const std::vector<std::string>& spellings) {
    // Each spelling is tried as it stands, with underscores throughout and with dashes throughout,
    // so "font_size" counts as documented when the map has "font-size". Without this the builder's
    // reads would add a second entry for the same attribute.
    for (const std::string& spelling : spellings) {
        std::string dashed = spelling;
        std::replace(dashed.begin(), dashed.end(), '_', '-');
        if (attributes.contains(spelling) || attributes.contains(underscored(spelling)) || attributes.contains(dashed))
            return true;
    }
    return false;
}

// Gathers a tag's attributes in three passes, and an earlier pass wins: the engine's spec, then
// tags.json, then whatever the builder reads. The order matters, because the later passes test
// what is already in the map before they add to it. The other fields come from the engine's spec,
// save the defaults, which are written, and the description, which may be.
base::Result<base::Value> tagEntry(const TagSpec& spec, const base::Value& written) {
    base::Value attributes = base::Value::map();
    const base::Value writtenAttributes = written.get("attributes");
    for (const talvoapps::AttrSpec& attribute : spec.attributes)
        attributes.set(attribute.name, attributeEntry(attribute, writtenAttributes.get(attribute.name)));
    if (writtenAttributes.isMap()) {
        for (const auto& [name, value] : *writtenAttributes.asMap()) {
            // Attributes the spec knows have already taken in their written text through
            // attributeEntry. Setting them again from here would drop what the engine states.
            if (!attributes.contains(name)) attributes.set(name, writtenAttribute(value));
        }
    }
    // What the builder reads and nothing above documents yet, as read.
    for (const std::vector<std::string>& spellings : builderAttributes(spec.name)) {
        if (documented(attributes, spellings)) continue;
        // All that is known of such an attribute is its name, so it gets a blank entry of type
        // "string". The first spelling becomes the key and the rest its aliases.
        base::Value entry = writtenAttribute(base::Value::map());
        entry.set("aliases", nameList(std::vector<std::string_view>(spellings.begin() + 1, spellings.end())));
        attributes.set(spellings.front(), entry);
    }
    base::Value entry = base::Value::map();
    entry.set("aliases", nameList(spec.aliases));
    entry.set("attributes", attributes);
    entry.set("capabilities", nameList(spec.capabilities));
    entry.set("category", base::Value(spec.category));
    entry.set("defaults", written.get("defaults").isString() ? written.get("defaults") : base::Value(""));
    std::string description =
        spec.description.empty() ? written.get("description").asString() : std::string(spec.description);
    // The one way this function fails. specDocument passes the error on, so a single tag described
    // on neither side stops the whole document.
    if (description.empty()) return base::Error("tags.json has no description of <" + std::string(spec.name) + ">.");
    entry.set("description", base::Value(description));
    entry.set("display", base::Value(spec.display));
    entry.set("internal", nameList(spec.internal));
    // tagSchema compares this text with "control" to leave out the control tags, so the part
    // before the dot has to be gone.
    entry.set("kind", base::Value(afterDot(talvoapps::toString(spec.kind))));
    entry.set("since", optionalText(spec.since));
    // From here on, keys are set just when there is something to say; a tag without readings has
    // no "publishes" at all. Readers such as tagSection test for a map first.
    if (!spec.publishes.empty()) {
        base::Value publishes = base::Value::map();
        for (const talvoapps::StateSpec& state : spec.publishes)
            publishes.set(state.name, base::Value::map({{"description", base::Value(state.description)},
                                                        {"type", base::Value(typeName(state.type))}}));
        entry.set("publishes", publishes);
    }
    if (!spec.commands.empty()) {
        base::Value commands = base::Value::map();
        for (const talvoapps::CommandSpec& command : spec.commands)
            commands.set(command.name, base::Value::map({{"aliases", nameList(command.aliases)},
                                                         {"args", base::Value(command.argument)},
                                                         {"description", base::Value(command.description)},
                                                         {"values", nameList(command.values)}}));
        entry.set("commands", commands);
    }
    if (spec.freeAttributes) entry.set("free_attributes", base::Value(true));
    if (!spec.packages.empty()) entry.set("packages", nameList(spec.packages));
    return entry;
}

// The expression functions of the checker's table, each with its written description and
// argument names and the table's contexts; every function the lexer evaluates is among them.
base::Result<base::Value> functionsSection(const base::Value& written) {
    // Three sets of names are held together here. What the lexer evaluates must be in the
    // checker's table, each function of the table must be described in spec_sections.json, and
    // nothing may be described there that the table lacks. The first mismatch ends the run with an
    // error that names the function.
    for (std::string_view name : talvoapps::RyxLexer::functionNames()) {
        const bool known = std::any_of(kExpressionFunctions.begin(), kExpressionFunctions.end(),
                                       [&](const ExpressionFunction& function) { return function.name == name; });
        if (!known)
            return base::Error("the lexer evaluates " + std::string(name) + ", which the function table lacks.");
    }
    base::Value functions = base::Value::map();
    for (const ExpressionFunction& function : kExpressionFunctions) {
        const base::Value entry = written.get(function.name);
        if (!entry.isMap()) {
            return base::Error("spec_sections.json describes no function " + std::string(function.name) + ".");
        }
        base::ValueList contexts;
        // The contexts are a bit mask, turned into names in the order of the name table. With
        // names for the bits 1, 2 and 4, a mask of 5 lists the first and the third.
        for (const auto& [bit, name] : kExpressionContextNames) {
            if (function.contexts & bit) contexts.emplace_back(name);
        }
        // Starts from the written fields, so description, arguments and examples pass through
        // unchanged. The three fields set next replace any written ones of the same name, which
        // keeps the table the authority on contexts and argument counts.
        base::ValueMap fields = *entry.asMap();
        fields.set("contexts", base::Value::list(std::move(contexts)));
        fields.set("min_args", base::Value(function.lowest));
        // A negative upper bound in the table means no limit. It is stored as an empty value,
        // which functionSections prints as "or more arguments".
        fields.set("max_args", function.highest < 0 ? base::Value() : base::Value(function.highest));
        functions.set(function.name, base::Value::map(std::move(fields)));
    }
    for (const std::string& name : written.asMap()->keys()) {
        if (!functions.contains(name))
            return base::Error("spec_sections.json describes a function the table lacks: " + name + ".");
    }
    return functions;
}

// Taken wholly from the engine's constants; spec_sections.json has no say in it. universalSections
// renders the description and the two exclusion lists.
base::Value attributeReadingsSection() {
    using talvoapps::AttributeReadingsSpec;
    std::vector<std::string_view> prefixes(AttributeReadingsSpec::excludedPrefixes().begin(),
                                           AttributeReadingsSpec::excludedPrefixes().end());
    return base::Value::map({{"description", base::Value(AttributeReadingsSpec::description())},
                             {"excluded", nameList(AttributeReadingsSpec::excludedNames())},
                             {"excluded_prefixes", nameList(prefixes)},
                             {"mapping", base::Value(AttributeReadingsSpec::mapping)}});
}

// Each reading has the same two fields as an entry under a tag's "publishes", so both kinds can be
// read alike.
base::Value universalStateSection() {
    base::Value state = base::Value::map();
    for (const talvoapps::StateSpec& reading : talvoapps::universalState())
        state.set(reading.name, base::Value::map({{"description", base::Value(reading.description)},
                                                  {"type", base::Value(typeName(reading.type))}}));
    return state;
}

// The style section as written, with the font catalogue's families (key → display name).
base::Value styleSection(const base::Value& written) {
    base::Value style = base::Value::map();
    base::Value fonts = base::Value::map();
    for (const talvoapps::WebFontFamily& family : talvoapps::WebFonts::catalogue())
        fonts.set(family.slug, base::Value(family.family));
    // The added key is sorted in with the written ones instead of being put last. If the written
    // section has its own "font_families", the key stands twice in this list and gets the
    // catalogue both times, so the written one is dropped.
    std::vector<std::string> keys = written.asMap()->keys();
    keys.push_back("font_families");
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) style.set(key, key == "font_families" ? fonts : written.get(key));
    return style;
}

// The separator goes before each item but the first: "a" and "b" joined with ", " give "a, b", and
// an empty list gives "".
std::string joinedNames(const base::Value& list, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += separator;
        out += list.at(i).asString();
    }
    return out;
}

std::string tagsOf(const base::Value& list) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", `<" : "`<") + list.at(i).asString() + ">`";
    return out;
}

// One heading of the manual's tag chapter: the tags it names (the first leads it), the text between
// them, and the tags it documents without naming them.
struct HeadingGroup {
    // Holds at least one name in the groups that headingGroups returns, and the first decides
    // where in the chapter the heading stands.
    std::vector<std::string> names;
    std::string separator = ", ";
    // When this is not empty, tagSection prints just the leading tag's description, which then
    // speaks for the whole group.
    std::vector<std::string> covers;
};

// One "####" tag section of the manual: each tag it names with its description, then the
// attributes of all of them.
std::string tagSection(const HeadingGroup& group, const base::Value& tags) {
    // The output runs in a fixed order: heading, descriptions, one attribute table for all named
    // tags, then readings and commands tag by tag. The tags a group merely covers add neither text
    // nor attributes of their own.
    std::string heading;
    for (std::size_t i = 0; i < group.names.size(); ++i)
        heading += (i ? group.separator : std::string()) + "`<" + group.names[i] + ">`";
    std::string out = "#### " + heading + "\n\n";
    // True when each tag needs its own labelled description. With a single name the label would
    // repeat the heading, and with covered tags the first description stands for all.
    const bool several = group.names.size() > 1 && group.covers.empty();
    // The map finds an attribute by name, and the separate list remembers the order in which names
    // were first met, which an ordered map would lose.
    std::map<std::string, base::Value> attributes;
    std::vector<std::string> order;
    for (std::size_t i = 0; i < group.names.size(); ++i) {
        const base::Value entry = tags.get(group.names[i]);
        if (i == 0 || several) {
            out += (several ? "`<" + group.names[i] + ">`: " : std::string()) + entry.get("description").asString() +
                   "\n\n";
            if (entry.get("aliases").size() > 0) out += "Also written " + tagsOf(entry.get("aliases")) + ".\n\n";
        }
        if (!entry.get("attributes").isMap()) continue;
        for (const auto& [name, attribute] : *entry.get("attributes").asMap()) {
            // Tags under one heading often share attributes, and each name gets one row. The first
            // tag that has it supplies the type, default and description; a later tag's version is
            // not shown.
            if (attributes.emplace(name, attribute).second) order.push_back(name);
        }
    }
    if (!order.empty()) {
        out += "| Attribute | Type | Default | Description |\n|---|---|---|---|\n";
        for (const std::string& name : order) {
            const base::Value& attribute = attributes[name];
            std::string type = attribute.get("type").asString();
            if (attribute.get("values").isList()) type += " (" + joinedNames(attribute.get("values"), ", ") + ")";
            // A default that is no string, the empty value included, is shown as a dash.
            const base::Value fallback = attribute.get("default");
            std::string description = attribute.get("description").asString();
            if (attribute.get("aliases").size() > 0)
                description += (description.empty() ? "" : " ") + std::string("Also written ") +
                               joinedNames(attribute.get("aliases"), ", ") + ".";
            out += "| `" + name + "` | " + type + " | " +
                   (fallback.isString() ? "`" + fallback.asString() + "`" : "—") + " | " + description + " |\n";
        }
        out += "\n";
    }
    for (const std::string& name : group.names) {
        const base::Value entry = tags.get(name);
        // The two keys exist just for tags that publish readings or take commands, so a missing
        // one is skipped. The tag's name is put before the line when the heading names more than
        // one tag, since the reader could not tell otherwise whose readings they are.
        for (auto [key, label] : {std::pair{"publishes", "Readings by id: "}, {"commands", "Commands by id: "}}) {
            const base::Value names = entry.get(key);
            if (!names.isMap()) continue;
            std::string list;
            for (const std::string& each : names.asMap()->keys()) list += (list.empty() ? "`" : ", `") + each + "`";
            out += (group.names.size() > 1 ? "`<" + name + ">` " : std::string()) + std::string(label) + list + ".\n\n";
        }
    }
    return out;
}

// The heading groups of one category, in the language spec's order. Tags that one builder renders
// share the heading of the first of them; tags.json's "headings" join others.
std::vector<HeadingGroup> headingGroups(const base::Value& tags, std::string_view category,
                                        const base::Value& headings) {
    // First the written headings are sorted by their leading tag, then the tags are walked in the
    // spec's order and each one either leads a group, joins one or is passed over. The written
    // headings are read anew for each category; those led by a tag of another category stay unused
    // in that call.
    std::map<std::string, HeadingGroup, std::less<>> groupOf;
    std::set<std::string, std::less<>> joined;
    for (std::size_t i = 0; i < headings.size(); ++i) {
        const base::Value written = headings.at(i);
        HeadingGroup group;
        for (std::size_t k = 0; k < written.get("names").size(); ++k)
            group.names.push_back(written.get("names").at(k).asString());
        for (std::size_t k = 0; k < written.get("covers").size(); ++k)
            group.covers.push_back(written.get("covers").at(k).asString());
        if (written.get("separator").isString()) group.separator = written.get("separator").asString();
        // A heading without names has no leader; the lines below take the first name and would run
        // past an empty vector.
        if (group.names.empty()) continue;
        // The leader itself is left out of the set, so that the walk below still meets it and
        // places the group there. The other names are skipped in whatever category they belong to,
        // since they appear under their leader's heading.
        joined.insert(group.names.begin() + 1, group.names.end());
        joined.insert(group.covers.begin(), group.covers.end());
        groupOf[group.names.front()] = group;
    }
    std::vector<HeadingGroup> groups;
    std::map<std::string, std::size_t, std::less<>> groupOfBuilder;
    for (const auto& [name, entry] : *tags.asMap()) {
        if (entry.get("category").asString() != category || joined.contains(name)) continue;
        // A written heading comes before sharing by builder. Such a group is not entered in the
        // builder map, so a later tag with the same builder does not join it unless the heading
        // names it.
        if (auto it = groupOf.find(name); it != groupOf.end()) {
            groups.push_back(it->second);
            continue;
        }
        const std::string builder(talvoapps::TagRegistry::builderNameOf(name));
        if (!builder.empty()) {
            // Records the index the new group is about to get, which the push at the loop's end
            // makes true. With two groups so far, the first tag of a builder stores 2 and becomes
            // the third group; the next tag of that builder finds 2 and adds its name there. An
            // index stays valid while the vector grows, where a pointer would not.
            auto [shared, first] = groupOfBuilder.emplace(builder, groups.size());
            if (!first) {
                groups[shared->second].names.push_back(name);
                continue;
            }
        }
        // Reached by the first tag of each builder and by tags without a builder name, which are
        // not grouped with one another.
        groups.push_back(HeadingGroup{{name}});
    }
    return groups;
}

// Goes by the category table, so a tag whose category is missing from it leads no heading in the
// chapter. A category without groups gets no heading either.
std::string manualTagChapter(const base::Value& tags, const base::Value& headings) {
    std::string out;
    for (const auto& [category, title] : kCategoryHeadings) {
        const auto groups = headingGroups(tags, category, headings);
        if (groups.empty()) continue;
        out += "### " + std::string(title) + "\n\n";
        for (const auto& group : groups) out += tagSection(group, tags);
    }
    return out;
}

// One row per tag, in the spec's order and without grouping; tags that have no attributes are left
// out. Aliases of attributes are not listed here.
std::string attributeAppendix(const base::Value& tags) {
    std::string out = "| Tag | Attributes |\n|---|---|\n";
    for (const auto& [name, entry] : *tags.asMap()) {
        const base::Value attributes = entry.get("attributes");
        if (attributes.size() == 0) continue;
        std::string names;
        for (const std::string& attribute : attributes.asMap()->keys())
            names += (names.empty() ? "`" : ", `") + attribute + "`";
        out += "| `<" + name + ">` | " + names + " |\n";
    }
    return out;
}

// One row per alias, so a tag with two aliases takes two rows and a tag with none takes no row.
std::string aliasAppendix(const base::Value& tags) {
    std::string out = "| Alias | Tag |\n|---|---|\n";
    for (const auto& [name, entry] : *tags.asMap()) {
        const base::Value aliases = entry.get("aliases");
        for (std::size_t i = 0; i < aliases.size(); ++i)
            out += "| `" + aliases.at(i).asString() + "` | `<" + name + ">` |\n";
    }
    return out;
}

// The short form's tag list: each tag, its description and its attributes with their defaults.
std::string shortTagChapter(const base::Value& tags) {
    std::string out;
    for (const auto& [category, title] : kCategoryHeadings) {
        // The lines are gathered first and the heading is added after, so a category without tags
        // leaves no bare heading behind. Tags are not grouped by builder or by written headings as
        // in the manual; each has its own line.
        std::string lines;
        for (const auto& [name, entry] : *tags.asMap()) {
            if (entry.get("category").asString() != category) continue;
            lines += "- `<" + name + ">`";
            if (entry.get("aliases").size() > 0) lines += " (also " + joinedNames(entry.get("aliases"), ", ") + ")";
            lines += ": " + entry.get("description").asString();
            const base::Value attributes = entry.get("attributes");
            if (attributes.size() > 0) {
                lines += " Attributes:";
                for (const auto& [attribute, spec] : *attributes.asMap()) {
                    const base::Value fallback = spec.get("default");
                    // A default is shown the way an author would write it: an attribute gap with
                    // the default 8 reads gap="8", and one without a string default is just its
                    // name.
                    lines += " `" + attribute + (fallback.isString() ? "=\"" + fallback.asString() + "\"" : "") + "`";
                }
            }
            lines += "\n";
        }
        if (!lines.empty()) out += "### " + std::string(title) + "\n\n" + lines + "\n";
    }
    return out;
}

std::string colorList(const base::Value& spec) { return joinedNames(spec.get("style").get("colors"), ", "); }

std::string iconList(const std::vector<std::string>& icons) {
    std::string out;
    for (const std::string& icon : icons) out += (out.empty() ? "`" : ", `") + icon + "`";
    return out;
}

// The compact form of functionSections: argument names and description, without counts, contexts
// or examples. The functions map is dereferenced untested, as specDocument has built it.
std::string functionList(const base::Value& spec) {
    std::string out = "| Function | Arguments | Description |\n|---|---|---|\n";
    for (const auto& [name, entry] : *spec.get("functions").asMap()) {
        std::string args;
        const base::Value list = entry.get("args");
        for (std::size_t i = 0; i < list.size(); ++i) args += (i ? ", " : "") + list.at(i).get("name").asString();
        out += "| `" + name + "` | " + args + " | " + entry.get("description").asString() + " |\n";
    }
    return out;
}

// One "###" section per entry of a table of the language spec, in the table's order: the heading
// made of the entry's name, then the body made of its fields.
template <typename Heading, typename Body>
std::string sectionsOf(const base::Value& table, Heading heading, Body body) {
    // The shared frame of the section lists below. A table that is no map gives "", which simply
    // empties the marker in the manual. The bodies end with a newline of their own, so the one
    // added here leaves a blank line before the next heading.
    std::string out;
    if (!table.isMap()) return out;
    for (const auto& [name, entry] : *table.asMap()) out += "### " + heading(name) + "\n\n" + body(name, entry) + "\n";
    return out;
}

std::string backticked(std::string_view name) { return "`" + std::string(name) + "`"; }

std::string functionSections(const base::Value& spec) {
    return sectionsOf(
        spec.get("functions"), [](const std::string& name) { return backticked(name + "()"); },
        [](const std::string& name, const base::Value& entry) {
            std::string args;
            const base::Value list = entry.get("args");
            for (std::size_t i = 0; i < list.size(); ++i) args += (i ? ", " : "") + list.at(i).get("name").asString();
            std::string out = entry.get("description").asString() + "\n\n";
            // Bounds of 1 and 1 give "takes 1 argument", 2 and 2 "takes 2 arguments", 1 and 3
            // "takes 1 to 3 arguments", and 1 with no upper bound "takes 1 or more arguments". The
            // empty upper bound has to be tested first, because the later cases read it as a
            // number.
            out += "Written `" + name + "(" + args + ")`; takes " + std::to_string(entry.get("min_args").asInt()) +
                   (entry.get("max_args").isNone() ? " or more arguments"
                    : entry.get("max_args").asInt() == entry.get("min_args").asInt()
                        ? " argument" + std::string(entry.get("min_args").asInt() == 1 ? "" : "s")
                        : " to " + std::to_string(entry.get("max_args").asInt()) + " arguments") +
                   "; used in " + joinedNames(entry.get("contexts"), ", ") + ".\n";
            const base::Value examples = entry.get("examples");
            if (examples.isMap() && examples.size() > 0) {
                out += "\n";
                for (const auto& [call, result] : *examples.asMap())
                    out += "- `" + call + "` gives `" + result.asString() + "`\n";
            }
            return out;
        });
}

std::string actionSections(const base::Value& spec) {
    return sectionsOf(
        spec.get("actions"), [](const std::string& name) { return "Action " + backticked(name); },
        [](const std::string& name, const base::Value& entry) {
            std::string out = entry.get("description").asString() + "\n";
            // The argument sentence is left out for actions that take none, whether the field is
            // missing or an empty string. The ellipsis after the name stands where the argument
            // goes.
            if (entry.get("args").isString() && !entry.get("args").asString().empty())
                out += "\nIt takes the " + entry.get("args").asString() + ": `" + name + "…`.\n";
            return out;
        });
}

std::string statementSections(const base::Value& spec) {
    return sectionsOf(
        spec.get("statement_forms"), [](const std::string& name) { return "Statement: " + name; },
        [](const std::string&, const base::Value& entry) {
            return entry.get("description").asString() + "\n\n```\n" + entry.get("syntax").asString() + "\n```\n";
        });
}

std::string reservedIdSections(const base::Value& spec) {
    // Here an entry is itself the text, not a map with a description as in the other tables.
    return sectionsOf(
        spec.get("reserved_ids"), [](const std::string& name) { return "Reserved id " + backticked(name); },
        [](const std::string& name, const base::Value& entry) {
            return entry.asString() + " No element may take the id " + backticked(name) + ".\n";
        });
}

std::string virtualIdSections(const base::Value& spec) {
    return sectionsOf(
        spec.get("virtual_ids"), [](const std::string& name) { return "Virtual id " + backticked("#" + name); },
        [](const std::string& name, const base::Value& entry) {
            std::string out = entry.get("description").asString() + "\n";
            // Both lists are optional. For the id db, a command x is shown as #db.x, while a model
            // verb has the placeholder for the model's name between the id and the verb.
            for (auto [key, label] : {std::pair{"commands", "Commands"}, {"model_verbs", "Model verbs"}}) {
                const base::Value list = entry.get(key);
                if (list.size() == 0) continue;
                std::string names;
                for (std::size_t i = 0; i < list.size(); ++i) {
                    // The key is a plain character pointer here. Making it a string compares the
                    // text; comparing the pointers would compare addresses.
                    const std::string written = std::string(key) == "commands"
                                                    ? "#" + name + "." + list.at(i).asString()
                                                    : "#" + name + ".<model>." + list.at(i).asString();
                    names += (i ? ", " : "") + backticked(written);
                }
                out += "\n" + std::string(label) + ": " + names + ".\n";
            }
            return out;
        });
}

std::string layoutRuleSections(const base::Value& spec) {
    return sectionsOf(
        spec.get("layout_rules"), [](const std::string& name) { return "Layout rule: " + name; },
        [](const std::string&, const base::Value& entry) {
            std::string out = entry.get("description").asString() + "\n";
            // Pairs each field of a rule with its label. A rule usually has just some of these
            // lists, and an empty or missing one prints nothing.
            for (auto [key, label] : {std::pair{"shrink_wraps", "Shrink to their content"},
                                      {"scrollers", "Scroll"},
                                      {"bounded_by", "Bounded by"},
                                      {"sanctioned", "Allowed inside"}}) {
                if (entry.get(key).size() > 0) out += "\n" + std::string(label) + ": " + tagsOf(entry.get(key)) + ".\n";
            }
            return out;
        });
}

// What every element takes: the universal attributes, readings and commands, and how its
// attributes read by id.
std::string universalSections(const base::Value& spec) {
    // Draws on four sections of the spec: the attributes and commands, which start from written
    // text, and the state and attribute readings, which come from the engine. The maps are
    // dereferenced untested, so the spec must come from specDocument.
    std::string out = "### Universal attributes\n\nEvery element takes these; a name ending in `*` stands for "
                      "every name it begins.\n\n| Attribute | Type | Description |\n|---|---|---|\n";
    for (const auto& [name, entry] : *spec.get("universal_attributes").asMap()) {
        std::string description = entry.get("description").asString();
        if (entry.get("aliases").size() > 0)
            description += (description.empty() ? "" : " ") + std::string("Also written ") +
                           joinedNames(entry.get("aliases"), ", ") + ".";
        out += "| `" + name + "` | " + entry.get("type").asString() + " | " + description + " |\n";
    }
    out += "\n### Readings and commands of every element\n\n";
    for (const auto& [name, entry] : *spec.get("universal_state").asMap())
        out += "- `#id." + name + "`: " + entry.get("description").asString() + "\n";
    for (const auto& [name, entry] : *spec.get("universal_commands").asMap())
        out += "- `#id." + name + ":…` (" + joinedNames(entry.get("values"), ", ") +
               "): " + entry.get("description").asString() + "\n";
    const base::Value readings = spec.get("attribute_readings");
    out += "\n### Attribute readings\n\n" + readings.get("description").asString() +
           " Not read this way: " + joinedNames(readings.get("excluded"), ", ") + " and the names beginning " +
           joinedNames(readings.get("excluded_prefixes"), ", ") + ".\n\n";
    return out;
}

std::string codeList(const base::Value& list) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + backticked(list.at(i).asString());
    return out;
}

// The style vocabulary's tables: conditions, words, families with their values, notes on words.
std::string styleSections(const base::Value& spec) {
    // Turns the word lists of the style section into running text. The lists are printed in their
    // own order and each alias adds one sentence, so a new word in the section reaches the manual
    // without a change here; a new kind of list needs its own sentence.
    const base::Value style = spec.get("style");
    std::string out = "### Conditions\n\nA token written after one or more of these applies only while each holds: " +
                      codeList(style.get("conditions")) + ".";
    for (const auto& [alias, meaning] : *style.get("condition_aliases").asMap())
        out += " `" + alias + "` at a token's start stands for `" + meaning.asString() + "`.";
    out += " Under `press:`, " + codeList(style.get("press_prefixes")) + " take a colour and a number.\n\n";
    out += "### Words\n\nThese tokens take no value: " + codeList(style.get("exact")) + ".";
    for (const auto& [alias, meaning] : *style.get("builtin_aliases").asMap())
        out += " `" + alias + "` stands for `" + meaning.asString() + "`.";
    out += "\n\n### Families\n\nTokens beginning " + codeList(style.get("prefixes")) +
           " take any value after the prefix. Tokens beginning " + codeList(style.get("numeric_prefixes")) +
           " take a number; of these, " + codeList(style.get("non_negative_prefixes")) + " take no negative one, and " +
           codeList(style.get("fraction_prefixes")) + " also take a fraction (`w-1/2`).";
    for (const auto& [prefix, words] : *style.get("keyword_suffixes").asMap())
        out += " `" + prefix + "` takes " + codeList(words) + ".";
    // The number is counted from the catalogue that styleSection put into the spec, so it follows
    // the catalogue by itself.
    out += "\n\n### Fonts\n\n`font-` and a family of the web font catalogue sets the family (" +
           std::to_string(style.get("font_families").size()) +
           " families, written in lower case with \"-\" for spaces: `font-roboto-slab`); so does a family that the "
           "app's `<config>` declares with `google_fonts` or `font_urls`.\n\n";
    const base::Value notes = style.get("token_docs");
    if (notes.isMap() && notes.size() > 0) {
        out += "### Notes on words\n\n";
        for (const auto& [token, note] : *notes.asMap()) {
            out += "- `" + token + "` (" + note.get("group").asString() + ", " + note.get("applies_to").asString() +
                   "): " + note.get("description").asString();
            if (note.get("no_effect").size() > 0) out += " No effect on " + tagsOf(note.get("no_effect")) + ".";
            out += "\n";
        }
        out += "\n";
    }
    return out;
}

std::string tableOfContents(const std::string& manual) {
    std::string out;
    std::size_t at = 0;
    // The space in the pattern keeps deeper headings out: after the newline, "### " has a third
    // sign where the space is wanted. The leading newline means that a heading on the very first
    // line is not found.
    while ((at = manual.find("\n## ", at)) != std::string::npos) {
        std::size_t end = manual.find('\n', at + 1);
        // Skips the four characters of the newline, the two signs and the space. For a match at 10
        // and a line end at 20, the title is the six characters from 14.
        std::string title = manual.substr(at + 4, end - at - 4);
        // Searching on from the line end, not past it, lets that newline begin the next match when
        // two headings stand on adjoining lines. If the last heading has no newline after it, this
        // is npos and the next search ends the loop.
        at = end;
        if (title == "Table of Contents") continue;
        out += "- " + title + "\n";
    }
    return out;
}

// Goes on searching after the inserted text, so a replacement that holds the marker itself is not
// expanded again and the loop ends. A marker that is not in the text changes nothing.
void replaceAll(std::string& text, std::string_view marker, const std::string& with) {
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + with.size()))
        text.replace(at, marker.size(), with);
}

} // namespace

base::Result<LanguageSources> readSources(const std::string& folder) {
    LanguageSources sources;
    // Pairs each file name with the member it fills. The first file that cannot be read or parsed
    // ends the function, and a half-filled result is not returned.
    for (auto [name, target] : {std::pair{"spec_sections.json", &sources.sections}, {"tags.json", &sources.tags}}) {
        auto text = base::readFile(folder + "/" + name);
        if (!text) return text.error();
        auto value = base::parseJson(*text);
        // The parser's message does not come with the file's name from here, so it is put in front
        // to show which of the two files is at fault.
        if (!value) return base::Error(std::string(name) + ": " + value.error().message);
        *target = *value;
    }
    for (auto [name, target] : {std::pair{"manual.md", &sources.manual}, {"short_form.md", &sources.shortForm}}) {
        auto text = base::readFile(folder + "/" + name);
        if (!text) return text.error();
        *target = *text;
    }
    return sources;
}

namespace {

// The virtual ids as written, with the database's commands and model verbs taken from the table
// the engine runs them from.
base::Value virtualIdsSection(const base::Value& written) {
    // Works on copies, so the loaded sources stay as read. If "db" is missing it is made, and if
    // present it keeps its other fields, such as the description, while both lists are replaced.
    base::ValueMap ids = written.isMap() ? *written.asMap() : base::ValueMap();
    base::ValueMap db = ids.get("db").isMap() ? *ids.get("db").asMap() : base::ValueMap();
    auto names = [](const std::vector<std::string>& list) {
        base::ValueList out;
        for (const std::string& name : list) out.emplace_back(name);
        return base::Value::list(std::move(out));
    };
    db.set("commands", names(talvoapps::RyxDatabaseWrites::commandNames()));
    db.set("model_verbs", names(talvoapps::RyxDatabaseWrites::modelVerbNames()));
    ids.set("db", base::Value::map(std::move(db)));
    return base::Value::map(std::move(ids));
}

// The universal attributes as written, then every further name the element wrapper reads of
// every element, in one spelling with the other as its alias.
base::Value universalAttributesSection(const base::Value& written) {
    base::ValueMap attributes = written.isMap() ? *written.asMap() : base::ValueMap();
    // Looks through the keys and the alias lists. It holds the map by reference, so it also sees
    // the entries added by the loop below; when the wrapper reads both spellings of a name, the
    // second finds the first and adds nothing.
    auto known = [&](std::string_view name) {
        for (const auto& [key, entry] : attributes) {
            if (key == name) return true;
            const base::Value aliases = entry.get("aliases");
            if (!aliases.isList()) continue;
            for (const base::Value& alias : *aliases.asList()) {
                if (alias.isString() && alias.asString() == name) return true;
            }
        }
        return false;
    };
    for (std::string_view name : talvoapps::BuilderReads::elementWide()) {
        if (name.starts_with('_') || known(name)) continue;
        std::string dashed(name);
        std::replace(dashed.begin(), dashed.end(), '_', '-');
        std::string underscored(name);
        std::replace(underscored.begin(), underscored.end(), '-', '_');
        // The name as read was tested above; this catches a written attribute that uses the other
        // spelling. If "min_width" is read and "min-width" is written, no second entry is made.
        if (known(dashed) || known(underscored)) continue;
        base::Value entry = writtenAttribute(base::Value::map());
        // The dashed spelling is the key here and the underscore one the alias, the other way
        // round from a tag's own attributes. A name with neither sign is the same in both forms
        // and gets no alias.
        entry.set("aliases",
                  dashed == underscored ? base::Value::list() : base::Value::list({base::Value(underscored)}));
        attributes.set(dashed, entry);
    }
    return base::Value::map(std::move(attributes));
}

} // namespace

// Checks before it builds: the written sections must all be there, each engine tag must get an
// entry, and each written tag and function must exist in the engine. The first failure is returned
// and no partial spec comes out, so the renderers can count on these sections being present.
base::Result<base::Value> specDocument(const LanguageSources& sources) {
    const base::Value written = sources.sections;
    for (std::string_view key : kWrittenSections) {
        if (!written.contains(key)) return base::Error("spec_sections.json has no \"" + std::string(key) + "\".");
    }
    base::Value tags = base::Value::map();
    const base::Value writtenTags = sources.tags.get("tags");
    for (const TagSpec& spec : TagSpec::all()) {
        auto entry = tagEntry(spec, writtenTags.get(spec.name));
        if (!entry) return entry.error();
        tags.set(spec.name, *entry);
    }
    if (writtenTags.isMap()) {
        // The loop above goes from the engine to the text; this goes back the other way, so that
        // the text of a removed or renamed tag is reported instead of being silently dropped.
        for (const std::string& name : writtenTags.asMap()->keys()) {
            if (!tags.contains(name)) return base::Error("tags.json describes a tag the engine lacks: <" + name + ">.");
        }
    }
    auto functions = functionsSection(written.get("functions"));
    if (!functions) return functions.error();

    // The keys are set in alphabetical order; a new section belongs in its place among them.
    // Sections with a function call are merged with or taken from the engine's tables, the rest
    // pass through as written.
    base::Value spec = base::Value::map();
    spec.set("actions", written.get("actions"));
    spec.set("attribute_readings", attributeReadingsSection());
    spec.set("engine", written.get("engine"));
    spec.set("format", written.get("format"));
    spec.set("functions", *functions);
    spec.set("layout_rules", written.get("layout_rules"));
    spec.set("reserved_ids", written.get("reserved_ids"));
    spec.set("sandbox", written.get("sandbox"));
    spec.set("statement_forms", written.get("statement_forms"));
    spec.set("style", styleSection(written.get("style")));
    spec.set("tags", tags);
    spec.set("universal_attributes", universalAttributesSection(written.get("universal_attributes")));
    spec.set("universal_commands", written.get("universal_commands"));
    spec.set("universal_state", universalStateSection());
    spec.set("user_tags", talvoapps::UserTagsSpec::toJson());
    spec.set("virtual_ids", virtualIdsSection(written.get("virtual_ids")));
    return spec;
}

namespace {

// The schema's "form" category names the tags whose "value" and "checked" bind to a variable; it
// differs from the engine's table, whose form category also holds tags that hold no bound value.
constexpr std::array<std::string_view, 29> kSchemaFormTags = {
    "form",       "input",       "textarea",        "button",           "label",
    "select",     "option",      "switch",          "checkbox",         "radio-group",
    "radio",      "chip",        "slider",          "color-picker",     "range-slider",
    "search-bar", "fab",         "expansion-panel", "segmented-button", "segment",
    "stepper",    "step",        "data-table",      "data-column",      "data-row",
    "data-cell",  "date-picker", "time-picker",     "summary"};

// The schema category of the engine's other form tags.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kSchemaCategoryOf = {{
    {"dropdown", "overlay"},
    {"file-picker", "media"},
    {"feedback", "display"},
    {"rate-app", "display"},
}};

// The form list is asked first, then the table of exceptions, and otherwise the engine's category
// stands. So "input" gives "form", "dropdown" gives "overlay", and a tag in neither list keeps
// what it has.
base::Value schemaCategory(std::string_view name, const base::Value& engineCategory) {
    if (std::find(kSchemaFormTags.begin(), kSchemaFormTags.end(), name) != kSchemaFormTags.end())
        return base::Value("form");
    for (const auto& [tag, category] : kSchemaCategoryOf) {
        if (tag == name) return base::Value(std::string(category));
    }
    return engineCategory;
}

} // namespace

// A reduced view of the spec for the tags that are neither of kind control nor in the list of
// omitted data tags. Readings, commands, capabilities and packages are not carried over.
base::Value tagSchema(const base::Value& spec) {
    base::Value schema = base::Value::map();
    for (const auto& [name, entry] : *spec.get("tags").asMap()) {
        if (entry.get("kind").asString() == "control") continue;
        if (std::find(kSchemaLeavesOut.begin(), kSchemaLeavesOut.end(), name) != kSchemaLeavesOut.end()) continue;
        base::Value attributes = base::Value::map();
        // Inside this loop the name spec means the attribute's entry and hides the function's
        // parameter of the same name.
        for (const auto& [attribute, spec] : *entry.get("attributes").asMap()) {
            // Type, default and description are there for each attribute, though the default may
            // be empty. Aliases, pattern and version are dropped, and the values are added just
            // when they form a list.
            base::Value row = base::Value::map({{"type", spec.get("type")},
                                                {"default", spec.get("default")},
                                                {"description", spec.get("description")}});
            if (spec.get("values").isList()) row.set("values", spec.get("values"));
            attributes.set(attribute, row);
        }
        schema.set(name, base::Value::map({{"display", entry.get("display")},
                                           {"defaults", entry.get("defaults")},
                                           {"category", schemaCategory(name, entry.get("category"))},
                                           {"aliases", entry.get("aliases")},
                                           {"attributes", attributes},
                                           {"description", entry.get("description")}}));
    }
    return schema;
}

// Fills the markers of the manual's template one after another on a copy. Each call scans the
// whole text so far, so a marker inside inserted text is filled too if its own call comes later.
std::string referenceManual(const base::Value& spec, const LanguageSources& sources) {
    const base::Value tags = spec.get("tags");
    std::string manual = sources.manual;
    replaceAll(manual, "{{tags}}", manualTagChapter(tags, sources.tags.get("headings")));
    replaceAll(manual, "{{tag-attributes}}", attributeAppendix(tags));
    replaceAll(manual, "{{aliases}}", aliasAppendix(tags));
    replaceAll(manual, "{{colors}}", colorList(spec));
    replaceAll(manual, "{{icons}}", iconList(sources.icons));
    replaceAll(manual, "{{functions}}", functionSections(spec));
    replaceAll(manual, "{{actions}}", actionSections(spec));
    replaceAll(manual, "{{statement-forms}}", statementSections(spec));
    replaceAll(manual, "{{reserved-ids}}", reservedIdSections(spec));
    replaceAll(manual, "{{virtual-ids}}", virtualIdSections(spec));
    replaceAll(manual, "{{layout-rules}}", layoutRuleSections(spec));
    replaceAll(manual, "{{universal}}", universalSections(spec));
    replaceAll(manual, "{{style-sections}}", styleSections(spec));
    replaceAll(manual, "{{engine}}",
               spec.get("engine").get("name").asString() + " " + spec.get("engine").get("version").asString());
    // Has to come last: the table of contents is read from the manual as it stands now, so
    // headings must be in place and any marker within them already replaced.
    replaceAll(manual, "{{toc}}", tableOfContents(manual));
    return manual;
}

// Fills three markers only; any other marker in the short template would stay in the text. Tags
// and functions use their compact forms here, while the colours are the same list as in the
// manual.
std::string shortForm(const base::Value& spec, const LanguageSources& sources) {
    std::string text = sources.shortForm;
    replaceAll(text, "{{tags}}", shortTagChapter(spec.get("tags")));
    replaceAll(text, "{{colors}}", colorList(spec));
    replaceAll(text, "{{functions}}", functionList(spec));
    return text;
}

} // namespace talvo_core::language_gen
