/*
 * Compares the generated language document, schema and manuals with the tables and names the
 * engine itself uses, so that a change on one side alone makes a test fail. Most tests take a
 * section from languageSpec() and walk it beside a list from language_data, the lexer, the
 * database writer or the builder reads. Some comparisons are exact and notice order, while others
 * run one way only, from what the engine reads to what is documented or back. The tests share no
 * state of their own and need no order among themselves.
 */
#include "talvo_core/src/language/language_spec.h"

#include "base/regex.h"
#include "base/value.h"
#include "talvo_core/src/language/expression_functions.h"
#include "talvo_core/src/language/language_tables_data.h"
#include "talvo_core/src/language/ryx_reference.h"
#include "talvoapps/src/controls/database/ryx_database_writes.h"
#include "talvoapps/src/controls/language/ryx_lexer.h"
#include "talvoapps/src/tags/builder_reads.h"
#include "talvoapps/src/tags/tag_spec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace talvo_core {
namespace {

// The documents are generated from the engine's tables at build time; these tests keep the
// generated text and the engine in step.

TEST(LanguageSpec, HasTheSixteenSectionsInStoredOrder) {
    // The keys are compared as a vector, so order counts as well as content: the sections have to
    // come out alphabetically, and a new one must be added to this list at its sorted place.
    EXPECT_EQ(
        languageSpec().asMap()->keys(),
        (std::vector<std::string>{"actions", "attribute_readings", "engine", "format", "functions", "layout_rules",
                                  "reserved_ids", "sandbox", "statement_forms", "style", "tags", "universal_attributes",
                                  "universal_commands", "universal_state", "user_tags", "virtual_ids"}));
    EXPECT_EQ(languageSpec().get("engine").get("name").asString(), "talvoapps");
    EXPECT_EQ(languageSpec().get("engine").get("version").asString(), "1.7.0");
    EXPECT_EQ(languageSpec().get("format").asInt(), 1);
    // Only the sizes are held here. Swapping one entry for another passes, while adding or
    // dropping one fails until the number is changed.
    EXPECT_EQ(languageSpec().get("user_tags").size(), 19u);
    EXPECT_EQ(languageSpec().get("reserved_ids").size(), 17u);
}

TEST(LanguageSpec, TheDatabaseCommandsAreTheOnesTheEngineRuns) {
    // Keeps the list's order and any repeats, so the comparisons below are stricter than a set
    // would be. The value passed in must be a list, since it is dereferenced without a check.
    auto names = [](const base::Value& list) {
        std::vector<std::string> out;
        for (const base::Value& name : *list.asList()) out.push_back(name.asString());
        return out;
    };
    const base::Value db = languageSpec().get("virtual_ids").get("db");
    EXPECT_EQ(names(db.get("commands")), talvoapps::RyxDatabaseWrites::commandNames());
    EXPECT_EQ(names(db.get("model_verbs")), talvoapps::RyxDatabaseWrites::modelVerbNames());
    // The written lists catch a command added to or dropped from both the engine and the document,
    // which the two comparisons above would let through.
    EXPECT_EQ(names(db.get("commands")), (std::vector<std::string>{"backup", "sync", "sync.erase", "wipe"}));
    EXPECT_EQ(names(db.get("model_verbs")),
              (std::vector<std::string>{"create", "decrement", "delete", "increment", "toggle", "truncate", "update"}));
    // The effect layer is not built yet: its commands are the written ones.
    EXPECT_EQ(names(languageSpec().get("virtual_ids").get("fx").get("commands")),
              (std::vector<std::string>{"calm", "ripple", "set", "shake", "touch"}));
}

TEST(LanguageSpec, TheFunctionsAreTheCheckersTableWithItsCountsAndContexts) {
    const base::Value functions = languageSpec().get("functions");
    // Equal sizes plus a successful lookup of each table row leave no room for a documented
    // function that the table lacks, as long as the table names each function once.
    ASSERT_EQ(functions.size(), kExpressionFunctions.size());
    for (const ExpressionFunction& function : kExpressionFunctions) {
        const base::Value entry = functions.get(function.name);
        ASSERT_TRUE(entry.isMap()) << function.name;
        EXPECT_EQ(entry.get("min_args").asInt(), function.lowest) << function.name;
        // A negative highest is never written out as a number. A row with lowest 1 and highest 2
        // needs min_args 1 and max_args 2; with highest -1 it needs min_args 1 and max_args none.
        if (function.highest >= 0) EXPECT_EQ(entry.get("max_args").asInt(), function.highest) << function.name;
        else EXPECT_TRUE(entry.get("max_args").isNone()) << function.name;
        EXPECT_FALSE(entry.get("description").asString().empty()) << function.name;
        EXPECT_GT(entry.get("contexts").size(), 0u) << function.name;
    }
    for (std::string_view name : talvoapps::RyxLexer::functionNames()) {
        // Only the first context is looked at, so the order inside contexts matters: "text" has to
        // lead, whatever follows it.
        EXPECT_EQ(functions.get(name).get("contexts").asList()->front().asString(), "text") << name;
    }
}

TEST(LanguageSpec, EveryNameTheElementWrapperReadsIsAUniversalAttribute) {
    // Either spelling of a key names the same attribute.
    auto dashed = [](std::string name) {
        std::replace(name.begin(), name.end(), '_', '-');
        return name;
    };
    // Names and aliases go into one set, so a read under either counts as documented. Each
    // universal attribute must carry an aliases list, even an empty one, because the loop
    // dereferences it.
    std::set<std::string> names;
    for (const auto& [name, entry] : *languageSpec().get("universal_attributes").asMap()) {
        names.insert(dashed(name));
        for (const base::Value& alias : *entry.get("aliases").asList()) names.insert(dashed(alias.asString()));
    }
    for (std::string_view read : language_data::elementWideReads()) {
        // The underscore is tested on the raw name, before dashed() would turn it into a leading
        // dash. The check runs one way: a documented attribute that the wrapper does not read
        // passes here.
        if (!read.starts_with('_')) {
            EXPECT_TRUE(names.contains(dashed(std::string(read)))) << read;
        }
    }
    EXPECT_TRUE(names.contains("stream"));
}

TEST(LanguageSpec, EveryEngineTagRowHasExactlyOneEntry) {
    const base::Value tags = languageSpec().get("tags");
    // The rows keep the table's order and repeats. Map keys are unique, so a tag listed twice
    // would make this vector longer than the document's keys and fail the comparison.
    std::vector<std::string> rows;
    for (const language_data::NamePair& row : language_data::engineTags()) rows.emplace_back(row.first);
    EXPECT_EQ(tags.asMap()->keys(), rows);
    for (const language_data::NamePair& row : language_data::engineTags())
        EXPECT_EQ(tags.get(row.first).get("category").asString(), row.second) << row.first;
}

TEST(LanguageSpec, TheSchemaHoldsTheBuiltTagsAndTheTagsOfUserTags) {
    const base::Value& schema = RyxReference::schema();
    EXPECT_EQ(schema.size(), 168u);
    // The form tags are those whose "value" and "checked" bind, the table, panel and summary tags among them.
    std::set<std::string> forms;
    // Collected from the schema and compared as a whole set, so a tag that moves into or out of
    // the "form" category fails either way.
    for (const auto& [name, entry] : *schema.asMap()) {
        if (entry.get("category").asString() == "form") forms.insert(name);
    }
    EXPECT_EQ(forms,
              (std::set<std::string>{"form",       "input",       "textarea",        "button",           "label",
                                     "select",     "option",      "switch",          "checkbox",         "radio-group",
                                     "radio",      "chip",        "slider",          "color-picker",     "range-slider",
                                     "search-bar", "fab",         "expansion-panel", "segmented-button", "segment",
                                     "stepper",    "step",        "data-table",      "data-column",      "data-row",
                                     "data-cell",  "date-picker", "time-picker",     "summary"}));
    // The size alone would not notice one tag exchanged for another, so names from both sides of
    // the boundary are tried: these must stay out, the next ones must stay in.
    for (std::string_view left : {"@if", "database", "model", "field", "seed", "include", "me"})
        EXPECT_FALSE(schema.contains(left)) << left;
    for (std::string_view kept : {"attr", "slot", "tag", "screen"}) EXPECT_TRUE(schema.contains(kept)) << kept;
}

TEST(LanguageSpec, EveryExactStyleTokenIsTakenByTheStyleSystem) {
    // No token is parsed here; the generated list already holds the refused ones, and a single
    // entry in it fails the test.
    EXPECT_TRUE(language_data::exactTokensStyleSystemRefuses().empty());
}

TEST(LanguageSpec, CarriesTheSixValuePatterns) {
    const base::Value tags = languageSpec().get("tags");
    const base::Value universal = languageSpec().get("universal_attributes").get("parallax");
    EXPECT_EQ(universal.get("aliases").at(0).asString(), "parallax-cover");
    // One pattern comes from a universal attribute and five from tag attributes. A new pattern has
    // to be added here and to the total at the end of the test.
    const std::vector<base::Value> patterns = {universal.get("pattern"),
                                               tags.get("attr").get("attributes").get("name").get("pattern"),
                                               tags.get("layer").get("attributes").get("id").get("pattern"),
                                               tags.get("particles").get("attributes").get("drag").get("pattern"),
                                               tags.get("tag").get("attributes").get("name").get("pattern"),
                                               tags.get("wrap").get("attributes").get("spacing").get("pattern")};
    for (const base::Value& pattern : patterns) {
        ASSERT_TRUE(pattern.isString());
        // The group makes both anchors apply to the whole pattern. Without it, a pattern a|b would
        // become ^a|b$, which also accepts "ax". Only compiling is checked; no value is matched
        // against the pattern.
        EXPECT_TRUE(base::Regex::compile("^(?:" + pattern.asString() + ")$").ok()) << pattern.asString();
    }
    // Each isString() adds 0 or 1. Since the six patterns above are known to be strings, a total
    // of 6 proves that no other attribute has one.
    std::size_t count = 0;
    for (const auto& [name, entry] : *tags.asMap()) {
        for (const auto& [attribute, spec] : *entry.get("attributes").asMap()) count += spec.get("pattern").isString();
    }
    for (const auto& [name, spec] : *languageSpec().get("universal_attributes").asMap())
        count += spec.get("pattern").isString();
    EXPECT_EQ(count, 6u);
}

TEST(LanguageSpec, TheManualsDocumentEveryTagOfTheSchema) {
    // The section of <h1> – <h6> covers the four headings between them.
    const std::vector<std::string> covered = {"h2", "h3", "h4", "h5"};
    for (const auto& [name, entry] : *RyxReference::schema().asMap()) {
        const bool inRange = std::find(covered.begin(), covered.end(), name) != covered.end();
        // A tag without a section passes only if it is in the covered list. h1 and h6 are not in
        // it, because the lookup finds the shared section for both ends of the range.
        EXPECT_TRUE(inRange || RyxReference::tag(name)->section) << name;
        // The closing bracket and backtick are part of the search text, so an entry for a longer
        // name with the same beginning does not count.
        EXPECT_NE(RyxReference::chapter().find("`<" + name + ">`"), std::string_view::npos) << name;
    }
}

TEST(LanguageSpec, EveryDocumentedAttributeOfABuiltTagIsReadByTheEngine) {
    std::map<std::string_view, std::string_view> builderOf;
    for (const language_data::NamePair& row : language_data::tagBuilders()) builderOf.emplace(row.first, row.second);
    std::map<std::string_view, std::string> readsOf;
    // The padding turns the search below into a whole-word match: in " gap font-size " the text "
    // size " is not found, though "size" alone would be. The spaces at the ends let the first and
    // last names match too.
    for (const language_data::NamePair& row : language_data::builderReads())
        readsOf.emplace(row.first, " " + std::string(row.second) + " ");
    // The two ends of the range come from separate calls, so both calls must refer to the same
    // storage.
    std::set<std::string_view> elementWide(language_data::elementWideReads().begin(),
                                           language_data::elementWideReads().end());
    // A stand-in reads nothing of its own: its tag's attributes are read once the real builder is in.
    std::set<std::string_view> standIns(language_data::standInBuilders().begin(),
                                        language_data::standInBuilders().end());
    for (const auto& [tag, entry] : *languageSpec().get("tags").asMap()) {
        // The contains() test has to come before builderOf[tag] is used, since indexing with an
        // unknown tag would insert an empty builder name.
        if (entry.get("kind").asString() != "built" || !builderOf.contains(tag)) continue;
        if (standIns.contains(builderOf[tag])) continue;
        // Nor does it read its children yet: a chart's series are read by the chart.
        const bool childOfStandIn = std::any_of(
            talvoapps::BuilderReads::all().begin(), talvoapps::BuilderReads::all().end(),
            [&](const auto& row) { return row.stage == talvoapps::BuilderReads::Stage::standIn && row.child == tag; });
        if (childOfStandIn) continue;
        // These are the names read from this tag when it stands as a child, so an attribute its
        // own builder ignores can still count as read.
        std::set<std::string> childReads;
        for (std::string_view name : talvoapps::BuilderReads::readOfChild(tag)) childReads.emplace(name);
        // The tag's own row names what the engine reads of it before the builder: a fixed layer's
        // placement, an indicator's "show".
        const talvoapps::TagSpec* row = talvoapps::TagSpec::find(tag);
        // A builder with no row gets an empty string here, and its tag's attributes must then be
        // covered by one of the other three sources.
        const std::string& reads = readsOf[builderOf[tag]];
        for (const std::string& attribute : entry.get("attributes").asMap()->keys()) {
            // One of four sources is enough. The first three compare the spelling as written,
            // without the folding of underscores to dashes used for the universal attributes.
            const bool read = elementWide.contains(attribute) ||
                              reads.find(" " + attribute + " ") != std::string::npos ||
                              childReads.contains(attribute) || (row && row->hasAttribute(attribute));
            EXPECT_TRUE(read) << "<" << tag << " " << attribute << "> is documented but its builder " << builderOf[tag]
                              << " does not read it";
        }
    }
}

} // namespace
} // namespace talvo_core
