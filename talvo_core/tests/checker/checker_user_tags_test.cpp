#include "checker_listing.h"

#include <gtest/gtest.h>

namespace talvo_core {
namespace {

std::string listing(std::string_view body, const RyxProject* project = nullptr) {
    return testing::listing(
        body,
        {"RYX801", "RYX802", "RYX803", "RYX804", "RYX805", "RYX810", "RYX811", "RYX812", "RYX813", "RYX814", "RYX815"},
        project);
}

TEST(CheckerUserTags, CyclesAndDepth) {
    EXPECT_EQ(listing("<tag name=\"a-b\"><a-b/></tag>"),
              "2:1 error RYX813 <tag name=\"a-b\"> uses itself: the engine refuses it.\n"
              "  hint: A tag can use other tags, never one that leads back to it.\n");
    EXPECT_EQ(listing("<tag name=\"a-b\"><c-d/></tag><tag name=\"c-d\"><a-b/></tag>"),
              "2:1 error RYX813 <tag name=\"a-b\"> uses itself through another tag: the engine refuses it.\n"
              "  hint: A tag can use other tags, never one that leads back to it.\n"
              "2:29 error RYX813 <tag name=\"c-d\"> uses itself through another tag: the engine refuses it.\n"
              "  hint: A tag can use other tags, never one that leads back to it.\n");
    std::string chain;
    for (int i = 0; i < 9; ++i) {
        chain += "<tag name=\"c-" + std::to_string(i) + "\">" + (i < 8 ? "<c-" + std::to_string(i + 1) + "/>" : "x") +
                 "</tag>\n";
    }
    EXPECT_EQ(listing(chain), "2:1 error RYX814 <tag name=\"c-0\"> nests user tags 9 deep; at most 8.\n"
                              "  hint: Flatten it, or raise <config tag_depth>.\n");
    EXPECT_EQ(listing(chain.substr(chain.find('\n') + 1)), "");
}

TEST(CheckerUserTags, ManyTagsSharingTheTagsTheyUse) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += "<tag name=\"t-" + std::to_string(i) + "\">";
        for (int j = i + 1; j <= std::min(i + 2, 299); ++j) text += "<t-" + std::to_string(j) + "/>";
        text += "</tag>\n";
    }
    const std::string found = testing::listing(text, {"RYX805", "RYX814"});
    EXPECT_NE(found.find("RYX814 <tag name=\"t-0\"> nests user tags 300 deep; at most 8."), std::string::npos);
    EXPECT_NE(found.find("RYX805 300 user tags; at most 200."), std::string::npos);
    EXPECT_EQ(found.find("<tag name=\"t-292\">"), std::string::npos);
}

TEST(CheckerUserTags, Instances) {
    const std::string definition =
        "<tag name=\"stars-row\" count=\"3\"><attr name=\"tint\" type=\"color\"/><slot/><slot name=\"foot\"/></tag>";
    struct Case {
        std::string_view instance;
        std::string expected;
    };
    const Case cases[] = {
        {"<stars-row count=\"x\"/>",
         "2:108 warning RYX811 <stars-row count=\"x\">: count is int, so it takes a whole number.\n"},
        {"<stars-row count=\"$n\" tint=\"@{c}\" id=\"s\" style=\"p-4\" @show=\"$a\" hidden/>", ""},
        {"<stars-row size=\"4\"/>", "2:108 warning RYX810 <stars-row size=\"…\">: <stars-row> has no prop size.\n"
                                    "  hint: Its props: count, tint.\n"},
        {"<stars-row><text slot=\"head\">x</text><text slot=\"foot\">y</text></stars-row>",
         "2:108 warning RYX812 slot=\"head\": <stars-row> has no <slot name=\"head\">.\n"
         "  hint: Its slots: the default one, foot.\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(listing(definition + std::string(c.instance)), c.expected) << c.instance;
    EXPECT_EQ(listing("<tag name=\"x-y\">a</tag><x-y><text>1</text><text>2</text></x-y>"),
              "2:29 warning RYX812 <x-y> has no <slot>: what is inside it is dropped.\n"
              "  hint: Give the tag a <slot/> where its content goes.\n");
}

TEST(CheckerUserTags, DefinitionIssuesAndTagFiles) {
    EXPECT_EQ(listing("<tag name=\"stars\"></tag>"),
              "2:12 error RYX802 <tag name=\"stars\">: a user tag's name has a hyphen, so it can never be an engine "
              "tag.\n  hint: For example stars-card.\n");
    RyxProject project;
    project.userTags.emplace();
    (*project.userTags)["big-star"] = TagDefinition::parse("<tag name=\"big-star\"/>");
    project.tagFiles = RyxProject::ByName<std::string>{{"a.ryx", ""}, {"b.ryx", "is not in the app folder"}};
    EXPECT_EQ(listing("<tag name=\"big-star\"/><config tags=\"a.ryx, ,b.ryx\"/>", &project),
              "2:12 error RYX802 <tag name=\"big-star\"> is defined twice: the second one never counts.\n"
              "2:31 warning RYX815 <config tags=\"…\">: b.ryx is not in the app folder, so its tags are unknown.\n");
}

} // namespace
} // namespace talvo_core
