#include "talvo_core/src/checker/user_tag_definitions.h"

#include "base/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace talvo_core {
namespace {

// The text between two UTF-16 offsets.
std::string spanOf(std::string_view text, std::ptrdiff_t start, std::ptrdiff_t end = -1) {
    const std::u16string units = base::toUtf16(text);
    return base::fromUtf16(std::u16string_view(units).substr(std::size_t(start), end < 0 ? std::u16string::npos
                                                                                         : std::size_t(end - start)));
}

TEST(UserTagDefinitions, ATextWithoutDefinitionsHasNoneAndParseSaysSo) {
    const std::string text = "<column><text>hi</text></column>";
    EXPECT_TRUE(TagDefinition::allIn(text).empty());
    const TagDefinition none = TagDefinition::parse(text);
    EXPECT_EQ(none.start, -1);
    EXPECT_EQ(none.name, "");
    ASSERT_EQ(none.issues.size(), 1u);
    EXPECT_EQ(none.issues[0].code, "RYX801");
    EXPECT_EQ(none.issues[0].message, "There is no <tag> here.");
    EXPECT_EQ(none.issues[0].hint, "A definition is <tag name=\"my-tag\">…</tag>.");
    EXPECT_EQ(none.issues[0].start, 0);
    EXPECT_EQ(none.issues[0].end, std::ptrdiff_t(text.size()));
    EXPECT_TRUE(none.issues[0].blocking);
}

TEST(UserTagDefinitions, ShortFormPropsTakeTheirTypeFromTheDefault) {
    // Offsets count UTF-16 units: the line before the definition holds a letter and an emoji.
    const std::string text =
        "\xC3\xA9 \xF0\x9F\x98\x80\n<tag name=\"a-b\" color=\"teal\" size=\"4\" ratio=\".5\" on=\"true\"/> rest";
    const auto all = TagDefinition::allIn(text);
    ASSERT_EQ(all.size(), 1u);
    const TagDefinition& definition = all[0];
    EXPECT_EQ(definition.name, "a-b");
    EXPECT_EQ(spanOf(text, definition.nameStart, definition.nameEnd), "a-b");
    EXPECT_EQ(spanOf(text, definition.start, definition.end), definition.source);
    EXPECT_EQ(definition.start, 5);
    EXPECT_EQ(spanOf(text, definition.end), " rest");
    EXPECT_EQ(definition.body, "");
    ASSERT_EQ(definition.props.size(), 4u);
    const std::pair<std::string, std::string> expected[] = {
        {"color", "color"}, {"size", "int"}, {"ratio", "number"}, {"on", "bool"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(definition.props[i].name, expected[i].first);
        EXPECT_EQ(definition.props[i].type, expected[i].second);
    }
    EXPECT_EQ(spanOf(text, definition.props[0].start, definition.props[0].end), "color=\"teal\"");
    EXPECT_TRUE(definition.issues.empty());
}

TEST(UserTagDefinitions, AnAttrsListDeclaresPropsOverTheWholeAttribute) {
    const std::string text = R"(<tag name="x-y" attrs="title=Hi, count=3, flag, t=&lt;b&gt;"></tag>)";
    const TagDefinition definition = TagDefinition::parse(text);
    ASSERT_EQ(definition.props.size(), 4u);
    EXPECT_EQ(definition.props[0].name, "title");
    EXPECT_EQ(definition.props[0].defaultValue, "Hi");
    EXPECT_EQ(definition.props[0].type, "text");
    EXPECT_EQ(definition.props[1].type, "int");
    EXPECT_EQ(definition.props[2].defaultValue, "");
    EXPECT_EQ(definition.props[3].defaultValue, "<b>");
    for (const TagAttr& prop : definition.props)
        EXPECT_EQ(spanOf(text, prop.start, prop.end), R"(attrs="title=Hi, count=3, flag, t=&lt;b&gt;")");
}

TEST(UserTagDefinitions, AnAttrChildRefinesAShortFormPropAndASecondOneIsDeclaredTwice) {
    const std::string text = "<tag name=\"x-y\" size=\"4\">\n"
                             "    <attr name=\"size\" type=\"number\"/>\n"
                             "    <text>@{size}</text>\n"
                             "    <attr name=\"size\" type=\"int\"/>\n"
                             "    <slot/>\n"
                             "</tag>";
    const TagDefinition definition = TagDefinition::parse(text);
    ASSERT_EQ(definition.props.size(), 1u);
    EXPECT_EQ(definition.props[0].type, "number");
    EXPECT_EQ(definition.props[0].defaultValue, "4");
    EXPECT_EQ(spanOf(text, definition.props[0].start, definition.props[0].end),
              "<attr name=\"size\" type=\"number\"/>");
    ASSERT_EQ(definition.issues.size(), 1u);
    EXPECT_EQ(definition.issues[0].code, "RYX803");
    EXPECT_EQ(definition.issues[0].message, "attribute \"size\" is declared twice: only the first counts.");
    EXPECT_EQ(definition.body, "<text>@{size}</text>\n<slot/>");
    ASSERT_EQ(definition.slots.size(), 1u);
    EXPECT_EQ(definition.slots[0], std::nullopt);
}

TEST(UserTagDefinitions, ReadingIssuesComeInTheOrderMet) {
    struct Case {
        std::string text;
        std::vector<std::string> messages;
        std::size_t definitions;
    };
    const Case cases[] = {
        {"<tag name=\"a-b\"><tag name=\"c-d\"></tag></tag><tag name=\"e-f\"/>",
         {"A <tag> inside a <tag>: define each tag on its own."},
         2},
        {"<tag name=\"a-b\"><text>x</text>", {"<tag> is never closed with </tag>."}, 1},
        {"<tag><slot/></tag>", {"<tag> has no name=."}, 1},
        {"<!-- <tag name=\"a-b\"></tag> --><tags></tags>", {}, 0},
        {"<tag name=\"a-b\"><!-- </tag> --><text/></tag>", {}, 1},
    };
    for (const Case& c : cases) {
        const auto all = TagDefinition::allIn(c.text);
        ASSERT_EQ(all.size(), c.definitions) << c.text;
        std::vector<std::string> messages;
        for (const auto& definition : all)
            for (const auto& issue : definition.issues) messages.push_back(issue.message);
        EXPECT_EQ(messages, c.messages) << c.text;
    }
    const auto open = TagDefinition::allIn("<tag name=\"a-b\"><text>x</text>");
    EXPECT_EQ(open[0].end, std::ptrdiff_t(std::string("<tag name=\"a-b\"><text>x</text>").size()));
    const auto unnamed = TagDefinition::allIn("<tag><slot/></tag>");
    EXPECT_EQ(unnamed[0].issues[0].start, 1);
    EXPECT_EQ(unnamed[0].issues[0].end, 4);
    const auto commented = TagDefinition::allIn("<tag name=\"a-b\"><!-- </tag> --><text/></tag>");
    EXPECT_EQ(commented[0].body, "<!-- </tag> --><text/>");
}

TEST(UserTagDefinitions, DedentDropsBlankEdgesAndTheCommonIndentation) {
    EXPECT_EQ(dedent("\n  \n    a\n      b\n\n   \n"), "a\n  b");
    EXPECT_EQ(dedent("  \n\n \t\n"), "");
    EXPECT_EQ(dedent("    a\n  \n      b"), "a\n\n  b");
}

TEST(UserTagDefinitions, ColoursAndShortFormTypes) {
    for (std::string_view colour : {"#13B3A6", " RGB(1,2,3) ", "teal", "Deep-Orange-500", "blue-grey"})
        EXPECT_TRUE(isRyxColor(colour)) << colour;
    for (std::string_view other : {"#abcd", "tealish", "teal-12345", "", "rgb((1))"})
        EXPECT_FALSE(isRyxColor(other)) << other;
    EXPECT_EQ(shortFormType("#abcd"), "color");
    EXPECT_EQ(shortFormType("-12"), "int");
    EXPECT_EQ(shortFormType("3."), "number");
    EXPECT_EQ(shortFormType("True"), "text");
    EXPECT_EQ(shortFormType(""), "text");
    EXPECT_EQ(kRyxColorNames().size(), 148u);
}

TEST(UserTagDefinitions, BlankCommentsKeepsLengthsAndLineBreaks) {
    EXPECT_EQ(blankComments("a<!--x\ny-->b<!--open"),
              "a" + std::string(5, ' ') + "\n" + std::string(4, ' ') + "b<!--open");
    EXPECT_EQ(unescapeEntities("&amp;lt; &quot;&#39;"), "&lt; \"'");
}

TEST(UserTagDefinitions, RulesComeFromTheSpec) {
    const UserTagRules& rules = UserTagRules::current();
    EXPECT_EQ(rules.tagDepth, 8);
    EXPECT_EQ(rules.tagBodyMax, 2000);
    EXPECT_EQ(rules.tagsMax, 200);
    EXPECT_EQ(rules.slotAttribute, "slot");
    EXPECT_EQ(rules.configKey, "tags");
    EXPECT_FALSE(rules.reservedPrefixes.empty());
}

} // namespace
} // namespace talvo_core
