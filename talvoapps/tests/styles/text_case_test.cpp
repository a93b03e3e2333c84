#include "talvoapps/src/styles/text_case.h"

#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/styles/tag_defaults.h"

#include <gtest/gtest.h>

#include <string>

namespace talvoapps {
namespace {

TEST(TextCase, OfTakesTheLastCaseTokenWithoutConditionPrefixes) {
    struct Case {
        std::optional<std::string> style;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"p-4 uppercase", "uppercase"},
        {"uppercase font-bold lowercase", "lowercase"},
        {"capitalize\t normal-case", "normal-case"},
        {"dark:uppercase md:uppercase", std::nullopt},
        {"uppercased", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style.value_or("(none)"));
        EXPECT_EQ(TextCase::of(c.style), c.expected);
    }
}

TEST(TextCase, OfExpandsStyleAliases) {
    TagDefaults::registerStyleAlias("shout", "uppercase font-bold");
    EXPECT_EQ(TextCase::of("p-2 shout"), "uppercase");
    TagDefaults::clearStyleAliases();
}

TEST(TextCase, ApplyMapsTheLetters) {
    struct Case {
        std::optional<std::string> word;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"uppercase", "straße ǆ", "STRASSE Ǆ"},
        {"lowercase", "ÀÉÎ Hello", "àéî hello"},
        {"capitalize", "it's a 2nd-hand car", "It's A 2nd-Hand Car"},
        {"capitalize", "don't stop", "Don't Stop"},
        {"capitalize", "3d model", "3d Model"},
        {"capitalize", "hELLO", "HELLO"},
        {"capitalize", "l’été (ça) va", "L’été (Ça) Va"},
        {"capitalize", "", ""},
        {"normal-case", "MiXed", "MiXed"},
        {"sideways", "MiXed", "MiXed"},
        {std::nullopt, "MiXed", "MiXed"},
        // bytes that are not UTF-8 pass through and never crash
        {"capitalize",
         "a\xff"
         "b",
         "A\xff"
         "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextCase::apply(c.word, c.text), c.expected);
    }
}

TagDataPtr textNode(std::string text) { return TagData::plainText(std::move(text)); }

TEST(TextCase, ApplyToCasesTheSubtreeButNotChildrenWithTheirOwnCase) {
    // <p style="uppercase">Hello <b>bold</b> <span style="normal-case">Kept <i>too</i></span> <span @text="x"/></p>
    auto keep = TagData::element("span", {{"style", "normal-case"}},
                                 {textNode("Kept "), TagData::element("i", {}, {textNode("too")})});
    auto bound = TagData::element("span", {{"@text", "x"}});
    auto paragraph = TagData::element("p", {{"style", "uppercase"}},
                                      {textNode("Hello "), TagData::element("b", {}, {textNode("bold")}), keep, bound});
    TagDataPtr cased = TextCase::applyTo(paragraph, "uppercase");

    ASSERT_NE(cased, paragraph);
    EXPECT_EQ(cased->children[0]->text, "HELLO ");
    EXPECT_EQ(cased->children[1]->children[0]->text, "BOLD");
    EXPECT_EQ(cased->children[2], keep); // untouched, subtree and all
    EXPECT_EQ(cased->children[3]->attributes.get("_text-case"), "uppercase");
    // The original record is immutable and stays as written.
    EXPECT_EQ(paragraph->children[0]->text, "Hello ");
    EXPECT_FALSE(bound->attributes.contains("_text-case"));
}

TEST(TextCase, ApplyToMarksBindingsAndLeavesNormalCaseAlone) {
    auto templated = TagData::templateText("@{name}");
    TagDataPtr marked = TextCase::applyTo(templated, "lowercase");
    EXPECT_EQ(marked->attributes.get("_text-case"), "lowercase");

    auto record = TagData::element("p", {{"style", "normal-case"}}, {textNode("As Written")});
    EXPECT_EQ(TextCase::applyTo(record, "normal-case"), record);
    // Nothing to change gives the same record back.
    auto numbers = TagData::element("p", {}, {textNode("123")});
    EXPECT_EQ(TextCase::applyTo(numbers, "uppercase"), numbers);
    EXPECT_EQ(TextCase::applyTo(nullptr, "uppercase"), nullptr);
}

} // namespace
} // namespace talvoapps
