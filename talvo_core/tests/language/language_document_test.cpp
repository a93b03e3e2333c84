// The language document against the engine, both ways: every tag, attribute, function and command
// the engine accepts is in the document, and everything the document names the engine accepts.
// The stand-in families, whose builders read nothing yet, keep their written entries; they are
// taken by name from the generated stand-in list, so a builder that lands is compared in full.

#include "base/value.h"
#include "talvo_core/src/language/expression_functions.h"
#include "talvo_core/src/language/language_spec.h"
#include "talvo_core/src/language/language_tables_data.h"
#include "talvo_core/src/language/ryx_reference.h"
#include "talvoapps/src/controls/control_tags/control_flow_tags.h"
#include "talvoapps/src/controls/database/ryx_database_writes.h"
#include "talvoapps/src/controls/language/ryx_lexer.h"
#include "talvoapps/src/styles/one_shot_effects.h"
#include "talvoapps/src/tags/builder_reads.h"
#include "talvoapps/src/tags/tag_registry.h"
#include "talvoapps/src/tags/tag_spec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace talvo_core {
namespace {

using Names = std::set<std::string, std::less<>>;

// One spelling for both: an element's attributes answer to "font_size" and "font-size" alike.
std::string dashed(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

Names textsOf(const base::Value& list) {
    Names out;
    if (!list.isList()) return out;
    for (const base::Value& item : *list.asList()) out.insert(item.asString());
    return out;
}

template <typename List>
Names namesOf(const List& list) {
    return Names(list.begin(), list.end());
}

// Every spelling an attribute map documents: names and aliases, dashed.
Names documentedSpellings(const base::Value& attributes) {
    Names out;
    if (!attributes.isMap()) return out;
    for (const auto& [name, entry] : *attributes.asMap()) {
        out.insert(dashed(name));
        for (const std::string& alias : textsOf(entry.get("aliases"))) out.insert(dashed(alias));
    }
    return out;
}

// Names of the element wrapper, dashed, without the engine's own "_" names.
Names elementWide() {
    Names out;
    for (std::string_view name : talvoapps::BuilderReads::elementWide()) {
        if (!name.starts_with('_')) out.insert(dashed(name));
    }
    return out;
}

const base::Value& tags() {
    static const base::Value value = languageSpec().get("tags");
    return value;
}

bool standIn(std::string_view builder) {
    const auto list = language_data::standInBuilders();
    return std::find(list.begin(), list.end(), builder) != list.end();
}

// A stand-in's children (a chart's series) are documented from the family's written entries too.
bool childOfStandIn(std::string_view tag) {
    for (const talvoapps::BuilderReads::Row& row : talvoapps::BuilderReads::all()) {
        if (row.stage == talvoapps::BuilderReads::Stage::standIn && row.child == tag) return true;
    }
    return false;
}

// "LayoutBuilders::buildBox" as the generated tables write it.
std::string generatedKey(std::string_view tag) {
    for (const language_data::NamePair& row : language_data::tagBuilders()) {
        if (row.first == tag) return std::string(row.second);
    }
    return {};
}

TEST(LanguageDocument, HoldsEveryTagOfTheEngineWithItsAliasesAndInternalNames) {
    Names engine;
    for (const talvoapps::TagSpec& spec : talvoapps::TagSpec::all()) {
        engine.emplace(spec.name);
        const base::Value entry = tags().get(spec.name);
        ASSERT_TRUE(entry.isMap()) << spec.name;
        EXPECT_EQ(textsOf(entry.get("aliases")), namesOf(spec.aliases)) << spec.name;
        EXPECT_EQ(textsOf(entry.get("internal")), namesOf(spec.internal)) << spec.name;
    }
    EXPECT_EQ(namesOf(tags().asMap()->keys()), engine);
    // Every name the tag table builds is a tag, an alias or an internal name of the document.
    Names documented;
    for (const auto& [name, entry] : *tags().asMap()) {
        documented.insert(name);
        for (const std::string& alias : textsOf(entry.get("aliases"))) documented.insert(alias);
        for (const std::string& internal : textsOf(entry.get("internal"))) documented.insert(internal);
    }
    for (std::string_view name : talvoapps::TagRegistry::names())
        EXPECT_TRUE(documented.contains(name)) << "<" << name << "> is built but not documented";
    // And every built tag of the document has a builder.
    for (const auto& [name, entry] : *tags().asMap()) {
        if (entry.get("kind").asString() == "built") {
            EXPECT_TRUE(talvoapps::TagRegistry::contains(name)) << "<" << name << "> is documented as built";
        }
    }
}

TEST(LanguageDocument, TheStandInFamiliesAreTheBuildersNoSubsystemInstalledYet) {
    std::size_t standIns = 0;
    for (const talvoapps::BuilderReads::Row& row : talvoapps::BuilderReads::all()) {
        if (row.stage != talvoapps::BuilderReads::Stage::standIn) continue;
        EXPECT_TRUE(row.reads.empty()) << row.builder << " stands in and reads nothing of its own";
        ++standIns;
    }
    EXPECT_EQ(language_data::standInBuilders().size(), standIns);
    // The list the comparison below leaves out, by name.
    EXPECT_TRUE(namesOf(language_data::standInBuilders()).empty());
}

// A landed builder's reads and the document's attributes of its tags are the same names.
TEST(LanguageDocument, EveryLandedBuildersTagsDocumentExactlyWhatItReads) {
    const Names wide = elementWide();
    std::size_t compared = 0;
    for (const talvoapps::TagSpec& spec : talvoapps::TagSpec::all()) {
        const std::string_view builder = talvoapps::TagRegistry::builderNameOf(spec.name);
        const talvoapps::BuilderReads::Row* row = talvoapps::BuilderReads::find(builder);
        if (spec.kind != talvoapps::TagKind::built || !row || standIn(generatedKey(spec.name)) ||
            childOfStandIn(spec.name))
            continue;
        const Names documented = documentedSpellings(tags().get(spec.name).get("attributes"));
        Names reads;
        std::vector<std::string_view> own(row->reads.begin(), row->reads.end());
        for (std::string_view name : talvoapps::BuilderReads::readOfChild(spec.name)) own.push_back(name);
        for (std::string_view name : own) {
            if (name.starts_with('_') || name.starts_with('@') || name == "id" || name == "style") continue;
            reads.insert(dashed(name));
            EXPECT_TRUE(documented.contains(dashed(name)))
                << "<" << spec.name << "> reads " << name << " (" << builder << ") but does not document it";
        }
        for (const talvoapps::AttrSpec& attribute : spec.attributes) reads.insert(dashed(attribute.name));
        for (const std::string& name : documented) {
            EXPECT_TRUE(reads.contains(name) || wide.contains(name))
                << "<" << spec.name << " " << name << "> is documented but " << builder << " never reads it";
        }
        ++compared;
    }
    EXPECT_GT(compared, 100u);
}

TEST(LanguageDocument, TheUniversalAttributesAreWhatTheElementWrapperReads) {
    Names documented;
    Names wildcards;
    for (const auto& [name, entry] : *languageSpec().get("universal_attributes").asMap()) {
        Names spellings = textsOf(entry.get("aliases"));
        spellings.insert(name);
        for (const std::string& spelling : spellings) {
            if (spelling.ends_with('*')) wildcards.insert(spelling);
            else documented.insert(dashed(spelling));
        }
    }
    EXPECT_EQ(documented, elementWide());
    // The name families every element takes: loops written on an element, events, actions, the
    // confirm modifiers, data, globals and variables.
    EXPECT_EQ(wildcards, (Names{"@each-*", "@for-*", "@on.*", "action-*", "confirm:*", "data-*", "global-*", "var-*"}));
    EXPECT_TRUE(talvoapps::ControlFlowTags::isElementLoopAttr("@for-x"));
    EXPECT_TRUE(talvoapps::ControlFlowTags::isElementLoopAttr("@each-x"));
}

TEST(LanguageDocument, TheFunctionsAreTheCheckersTableAndCoverTheLexer) {
    Names table;
    for (const ExpressionFunction& function : kExpressionFunctions) table.emplace(function.name);
    EXPECT_EQ(namesOf(languageSpec().get("functions").asMap()->keys()), table);
    for (std::string_view name : talvoapps::RyxLexer::functionNames()) EXPECT_TRUE(table.contains(name)) << name;
}

TEST(LanguageDocument, TheCommandsAreTheEnginesOwn) {
    for (const talvoapps::TagSpec& spec : talvoapps::TagSpec::all()) {
        Names engine;
        for (const talvoapps::CommandSpec& command : spec.commands) {
            engine.emplace(command.name);
            for (std::string_view alias : command.aliases) engine.emplace(alias);
        }
        Names documented;
        const base::Value commands = tags().get(spec.name).get("commands");
        if (commands.isMap()) {
            for (const auto& [name, entry] : *commands.asMap()) {
                documented.insert(name);
                for (const std::string& alias : textsOf(entry.get("aliases"))) documented.insert(alias);
            }
        }
        EXPECT_EQ(documented, engine) << spec.name;
    }
    const base::Value db = languageSpec().get("virtual_ids").get("db");
    EXPECT_EQ(textsOf(db.get("commands")), namesOf(talvoapps::RyxDatabaseWrites::commandNames()));
    EXPECT_EQ(textsOf(db.get("model_verbs")), namesOf(talvoapps::RyxDatabaseWrites::modelVerbNames()));
    // Every effect "animate" is documented to take is one the one-shot effects play.
    const base::Value animate = languageSpec().get("universal_commands").get("animate");
    ASSERT_TRUE(animate.isMap());
    for (const std::string& value : textsOf(animate.get("values")))
        EXPECT_TRUE(talvoapps::OneShotSpec::parse(value).has_value()) << value;
    // The effect layer is a stand-in: its commands are the written ones.
    EXPECT_EQ(textsOf(languageSpec().get("virtual_ids").get("fx").get("commands")),
              (Names{"calm", "ripple", "set", "shake", "touch"}));
}

std::size_t headingLines(std::string_view text, std::string_view marker, std::string_view holding = {}) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        if (line.starts_with(marker) && line.find(holding) != std::string_view::npos) ++count;
        at = end + 1;
    }
    return count;
}

std::size_t attributeEntries(const base::Value& tags) {
    std::size_t count = 0;
    for (const auto& [name, entry] : *tags.asMap()) count += entry.get("attributes").size();
    return count;
}

// The characters of a UTF-8 text.
std::size_t charactersOf(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

struct Count {
    const char* what;
    std::size_t (*count)();
    std::size_t reached; // what the document holds today
    std::size_t whole;   // the document's full form; 0 where it gives no figure
    const char* apart;   // why the two differ, naming what is missing or more; null where they agree
};

// The counts the document reaches, beside those of its full form; a row that differs says why.
const Count kCounts[] = {
    {"tags", [] { return tags().size(); }, 187, 187, nullptr},
    {"tags with publishes",
     [] {
         std::size_t n = 0;
         for (const auto& [name, entry] : *tags().asMap()) n += entry.get("publishes").isMap();
         return n;
     },
     38, 38, nullptr},
    {"tags with commands",
     [] {
         std::size_t n = 0;
         for (const auto& [name, entry] : *tags().asMap()) n += entry.get("commands").isMap();
         return n;
     },
     20, 20, nullptr},
    {"tag attribute entries", [] { return attributeEntries(tags()); }, 898, 906,
     "8 short: the document holds every attribute the engine reads of each tag (what its builder and "
     "the children it reads take, and what its own row names: a fixed layer's top, bottom, left and "
     "right, an indicator's show), as the tests above hold it to. The full form names no list of its "
     "entries, and of the tag attributes its text writes none is missing: <@foreach todos=\"$todo\"> "
     "names the loop's variable, not an attribute, and <@if cond> is a spelling of test, documented "
     "as its alias."},
    {"universal attributes", [] { return languageSpec().get("universal_attributes").size(); }, 76, 70,
     "6 more: @each and sse are the aliases of @for and stream, as the full form writes them, and the "
     "element wrapper reads eight names more on every element: the device gate (device-show, "
     "device-ignore), a request's loading indicator (loading, also indicator), the values it sends "
     "(params, include), the wait and the scroll after its reply (delay, scroll) and the direction of "
     "a swipe away (dismiss-direction)."},
    {"functions", [] { return languageSpec().get("functions").size(); }, 23, 23, nullptr},
    {"actions", [] { return languageSpec().get("actions").size(); }, 23, 23, nullptr},
    {"exact style words", [] { return languageSpec().get("style").get("exact").size(); }, 168, 168, nullptr},
    {"token docs", [] { return languageSpec().get("style").get("token_docs").size(); }, 63, 63, nullptr},
    {"schema tags", [] { return RyxReference::schema().size(); }, 168, 168, nullptr},
    {"schema attribute entries", [] { return attributeEntries(RyxReference::schema()); }, 836, 844,
     "8 short: the schema's tags' share of the tag attribute entries above, short for the same reason."},
    {"manual chapters", [] { return headingLines(language_data::referenceManualText(), "## "); }, 17, 17, nullptr},
    {"manual sections", [] { return headingLines(language_data::referenceManualText(), "### "); }, 114, 114, nullptr},
    {"manual navigation sections",
     [] { return headingLines(language_data::referenceManualText(), "### ", "Navigation Tags"); }, 2, 2, nullptr},
    {"manual tag sections", [] { return headingLines(language_data::referenceManualText(), "#### ", "`<"); }, 158, 0,
     nullptr},
    {"short form tag chapters", [] { return headingLines(language_data::shortFormText(), "## Tags"); }, 1, 1, nullptr},
    {"spec document characters", [] { return charactersOf(language_data::languageSpecText()); }, 288439, 534861,
     "about half: the full form's wording is the product's and is not given; the document describes "
     "the entries the engine has, with its style vocabulary and font catalogue, and grows with its "
     "descriptions, never with text written to fill it."},
};

TEST(LanguageDocument, Counts) {
    for (const Count& row : kCounts) {
        EXPECT_EQ(row.count(), row.reached) << row.what;
        if (row.whole && row.reached != row.whole) EXPECT_NE(row.apart, nullptr) << row.what << ": differs unexplained";
        if (row.apart) EXPECT_NE(row.reached, row.whole) << row.what << ": now meets the full form";
    }
}

// An attribute and its alias are one entry, as the full form writes them.
TEST(LanguageDocument, TheUniversalAliasesAreOneEntryEach) {
    const base::Value universal = languageSpec().get("universal_attributes");
    for (const auto& [name, alias] : {std::pair{"@for", "@each"}, std::pair{"stream", "sse"}}) {
        EXPECT_EQ(textsOf(universal.get(name).get("aliases")), Names{alias}) << name;
        EXPECT_FALSE(universal.contains(alias)) << alias;
    }
}

} // namespace
} // namespace talvo_core
