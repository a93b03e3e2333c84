#include "talvo_core/src/checker/user_tag_issues.h"

#include <gtest/gtest.h>

#include <string>

namespace talvo_core {
namespace {

using NameSet = std::set<std::string, std::less<>>;
using Graph = std::map<std::string, NameSet, std::less<>>;

std::vector<std::string> messagesOf(const std::vector<TagIssue>& issues) {
    std::vector<std::string> messages;
    for (const TagIssue& issue : issues) messages.push_back(issue.code + " " + issue.message);
    return messages;
}

TEST(UserTagIssues, NamesAreJudgedByTheFirstRuleThatApplies) {
    struct Case {
        std::string text;
        std::vector<std::string> known;
        std::string expected;
        std::optional<std::string> hint;
    };
    const Case cases[] = {
        {"<tag name=\"stars\"/>",
         {},
         "RYX802 <tag name=\"stars\">: a user tag's name has a hyphen, so it can never be an engine tag.",
         "For example stars-card."},
        {"<tag name=\"ryx-card\"/>",
         {},
         "RYX802 <tag name=\"ryx-card\">: ryx- is kept for the engine's own tags.",
         "Pick another first word."},
        {"<tag name=\"app-bar\"/>",
         {},
         "RYX802 <tag name=\"app-bar\">: app- is kept for the engine's own tags.",
         "Pick another first word."},
        {"<tag name=\"Star-Row\"/>",
         {},
         "RYX802 <tag name=\"Star-Row\">: a name is lower-case words joined by hyphens.",
         std::nullopt},
        {"<tag name=\"star-row\"/>",
         {"star-row"},
         "RYX802 <tag name=\"star-row\"> is defined twice: the second one never counts.",
         std::nullopt},
    };
    for (const Case& c : cases) {
        const auto issues = tagIssues(c.text, c.known);
        ASSERT_EQ(issues.size(), 1u) << c.text;
        EXPECT_EQ(messagesOf(issues)[0], c.expected);
        EXPECT_EQ(issues[0].hint, c.hint) << c.text;
        EXPECT_EQ(c.text.substr(std::size_t(issues[0].start), std::size_t(issues[0].end - issues[0].start)),
                  TagDefinition::parse(c.text).name);
    }
    EXPECT_EQ(messagesOf(tagIssues("<column/>")), std::vector<std::string>{"RYX801 There is no <tag> here."});
}

TEST(UserTagIssues, OffsetsCountUtf16Units) {
    // "é 😀" and the line feed are 5 UTF-16 units and 8 bytes.
    const std::string text = "\xC3\xA9 \xF0\x9F\x98\x80\n<tag name=\"stars\"/>";
    const auto issues = tagIssues(text);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].code, "RYX802");
    EXPECT_EQ(issues[0].start, 16);
    EXPECT_EQ(issues[0].end, 21);
}

TEST(UserTagIssues, PropsSlotsAndSizes) {
    const std::string text = "<tag name=\"a-b\" Bad.Name=\"1\"><attr type=\"int\"/><attr name=\"c\" type=\"float\"/>"
                             "<slot/><slot/><slot/><slot name=\"x\"/><slot name=\"x\"/></tag>";
    EXPECT_EQ(messagesOf(tagIssues(text)),
              (std::vector<std::string>{"RYX803 attribute \"bad.name\": a name is lower case letters, digits, - and _.",
                                        "RYX803 <attr> has no name=.",
                                        "RYX803 attribute \"c\": type \"float\" is not one of text, int, number, bool, "
                                        "color, style, url, command.",
                                        "RYX804 Two default <slot/>s: content goes into the first.",
                                        "RYX804 Two default <slot/>s: content goes into the first.",
                                        "RYX804 Two <slot name=\"x\">s."}));
    const std::string body2000(2000, 'x');
    EXPECT_TRUE(tagIssues("<tag name=\"a-b\">" + body2000 + "</tag>").empty());
    EXPECT_EQ(messagesOf(tagIssues("<tag name=\"a-b\">" + body2000 + "y</tag>")),
              std::vector<std::string>{"RYX805 <tag name=\"a-b\">: its body is 2001 characters; at most 2000."});
    std::string many;
    for (int i = 0; i < 201; ++i) many += "<tag name=\"t-" + std::to_string(i) + "\"/>";
    const auto issues = tagIssues(many);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].message, "201 user tags; at most 200.");
    EXPECT_EQ(issues[0].end, std::ptrdiff_t(many.size()));
}

TEST(UserTagIssues, UsedTagsAndPropValues) {
    const TagDefinition definition =
        TagDefinition::parse("<tag name=\"a-b\"><b-c/><!-- <c-d/> --><C-D></C-D><e-f>x</e-f><b-cd/></tag>");
    EXPECT_EQ(userTagsUsedIn(definition, {"b-c", "c-d", "e-f", "x-y"}), (NameSet{"b-c", "e-f"}));
    struct Case {
        std::string_view type, value;
        std::optional<std::string> what;
    };
    const Case cases[] = {
        {"int", "x", "a whole number"},     {"int", " 12 ", std::nullopt},
        {"int", "$n", std::nullopt},        {"int", "@{n}", std::nullopt},
        {"number", "1.5e3", std::nullopt},  {"number", "-Infinity", std::nullopt},
        {"number", "1,5", "a number"},      {"bool", "yes", "true or false"},
        {"color", "teal", std::nullopt},    {"color", "tealish", "a colour (#13B3A6, rgb(…), a colour name)"},
        {"text", "anything", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(badTypeValue(c.type, c.value), c.what) << c.type << " " << c.value;
}

TEST(UserTagIssues, NestingFindsCyclesAndDepths) {
    const Graph graph = {
        {"a-a", {"a-a"}}, {"b-b", {"c-c"}}, {"c-c", {"b-b"}}, {"d-d", {"b-b", "e-e"}}, {"e-e", {}},
    };
    const auto nesting = userTagNesting(graph);
    EXPECT_EQ(nesting.at("a-a").cycle, UserTagNesting::Cycle::direct);
    EXPECT_EQ(nesting.at("b-b").cycle, UserTagNesting::Cycle::through);
    EXPECT_EQ(nesting.at("c-c").cycle, UserTagNesting::Cycle::through);
    EXPECT_EQ(nesting.at("d-d").cycle, UserTagNesting::Cycle::none);
    // d-d uses b-b, which uses c-c, whose use of b-b counts 0 on that path: 1 + (1 + (1 + 0)).
    EXPECT_EQ(nesting.at("d-d").depth, 3);
    EXPECT_EQ(nesting.at("e-e").depth, 1);
}

TEST(UserTagIssues, NestingOfAChainAndOfSharedUsesIsMeasuredOnce) {
    Graph chain;
    for (int i = 0; i < 9; ++i)
        chain["t-" + std::to_string(i)] = i < 8 ? NameSet{"t-" + std::to_string(i + 1)} : NameSet{};
    EXPECT_EQ(userTagNesting(chain).at("t-0").depth, 9);

    // 300 tags each using the next two: without remembering depths this takes about 2^300 steps.
    Graph shared;
    for (int i = 0; i < 300; ++i) {
        NameSet uses;
        for (int j = i + 1; j <= std::min(i + 2, 299); ++j) uses.insert("s-" + std::to_string(j));
        shared["s-" + std::to_string(i)] = uses;
    }
    const auto nesting = userTagNesting(shared);
    EXPECT_EQ(nesting.at("s-0").depth, 300);
    EXPECT_EQ(nesting.at("s-299").depth, 1);

    // A chain of 20,000 tags is walked without recursion.
    Graph deep;
    for (int i = 0; i < 20000; ++i)
        deep["d-" + std::to_string(i)] = i + 1 < 20000 ? NameSet{"d-" + std::to_string(i + 1)} : NameSet{};
    EXPECT_EQ(userTagNesting(deep).at("d-0").depth, 20000);
}

} // namespace
} // namespace talvo_core
