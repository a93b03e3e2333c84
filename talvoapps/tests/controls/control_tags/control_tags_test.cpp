#include "talvoapps/src/controls/control_tags/control_flow_tags.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

struct RewriteCase {
    const char* input;
    const char* expected;
};

TEST(ControlTagsTest, SigilAndLinkRewrites) {
    const RewriteCase cases[] = {
        {R"(<p on-tap="@x">@{a} a@b</p>)", R"(<p on-tap="@x">@{a} a@b</p>)"},
        {R"(<@if test="$a">hi</@if>)", R"(<ryx-if test="$a">hi</ryx-if>)"},
        {"<@ if>", "<@ if>"},
        {"<@Each-row x><@my-thing/></@each-row>", "<ryx-Each-row x><ryx-my-thing/></ryx-each-row>"},
        {"<link href=a>", "<link href=a>"},
        {"<link href=a/></link>", "<link href=a/></link>"},
        {"x</link>", "x</link>"},
        {R"(<link href="a>b" x>Go</link>)", R"(<ryx-link href="a>b" x>Go</ryx-link>)"},
        {"<link a><link b>x</link>", "<link a><ryx-link b>x</ryx-link>"},
        {"<LINK a>x</LINK>", "<LINK a>x</LINK>"},
        {"<LINK a>x</LINK></link>", "<ryx-link a>x</ryx-link></link>"},
    };
    for (const auto& c : cases) EXPECT_EQ(ControlFlowTags::rewriteSigilTags(c.input), c.expected) << c.input;
}

TEST(ControlTagsTest, Recognition) {
    for (const char* name : {"ryx-if", "ryx-elseif", "ryx-else", "ryx-for", "ryx-repeat", "ryx-foreach", "ryx-each",
                             "ryx-one", "ryx-empty", "ryx-none", "ryx-tag", "ryx-slot"})
        EXPECT_TRUE(ControlFlowTags::isControlTag(std::string_view(name))) << name;
    EXPECT_FALSE(ControlFlowTags::isControlTag(std::nullopt));
    EXPECT_FALSE(ControlFlowTags::isControlTag(std::string_view("ryx-link")));
    EXPECT_FALSE(ControlFlowTags::isControlTag(std::string_view("@if")));

    auto deep = TagData::element("div", {}, {TagData::element("ryx-if")});
    EXPECT_TRUE(
        ControlFlowTags::hasControlChildren(*TagData::element("p", {}, {TagData::plainText("a"), deep->children[0]})));
    EXPECT_FALSE(ControlFlowTags::hasControlChildren(*TagData::element("p", {}, {deep})));

    auto one = TagData::element("ryx-one", {{"in", "$rows"}, {"limit", "5"}});
    EXPECT_EQ(ControlFlowTags::oneAsForeach(*one)->dump(),
              R"({"tag":"ryx-foreach","attributes":{"in":"$rows","limit":"1"},"children":[]})");
    EXPECT_EQ(one->attributes.get("limit"), "5");
}

struct LiftCase {
    TagAttributes attributes;
    const char* expected;
};

TEST(ControlTagsTest, ElementLoopsLiftIntoForRecords) {
    RyxWarnings::setEnabled(true);
    RyxWarnings::clear();
    const LiftCase cases[] = {
        {{{"@repeat", "3"}},
         R"({"tag":"ryx-for","attributes":{"each":"i in 1 to 3"},"children":[{"tag":"li","attributes":{},"children":[]}]})"},
        {{{"@each-todo", " $todos "}, {"key", "id"}, {"class", "c"}},
         R"({"tag":"ryx-for","attributes":{"each":"todo in $todos","key":"id"},"children":[{"tag":"li","attributes":{"class":"c"},"children":[]}]})"},
        {{{"@for", "x in $xs"}, {"@repeat", "2"}, {"limit", "1"}},
         R"({"tag":"ryx-for","attributes":{"each":"x in $xs"},"children":[{"tag":"li","attributes":{"limit":"1"},"children":[]}]})"},
        {{{"@fore", "x"}}, R"({"tag":"li","attributes":{"@fore":"x"},"children":[]})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControlFlowTags::liftElementLoop(TagData::element("li", c.attributes))->dump(), c.expected);
    ASSERT_EQ(RyxWarnings::list().size(), 1u);
    EXPECT_EQ(RyxWarnings::list()[0].kind, "tag");
    EXPECT_EQ(RyxWarnings::list()[0].message, "<li> has @for and @repeat: one loop per element; using @for");
}

TEST(ControlTagsTest, RandomOrderLoopsGetASeed) {
    struct SeedCase {
        const char* tag;
        TagAttributes attributes;
        bool seeded;
    };
    const SeedCase cases[] = {
        {"ryx-foreach", {{"order", " RanDom "}}, true},
        {"ryx-repeat", {{"sort", "random"}}, true},
        {"ryx-each", {{"order-by", "name"}, {"sort", "random"}}, false},
        {"ryx-foreach", {{"order", "random"}, {"seed", ""}}, false},
        {"ryx-if", {{"order", "random"}}, false},
        {"div", {{"order", "random"}}, false},
    };
    for (const auto& c : cases) {
        TagAttributes attributes = c.attributes;
        ControlFlowTags::stampLoopSeed(c.tag, attributes);
        const std::string* seed = attributes.find("_seed");
        ASSERT_EQ(seed != nullptr, c.seeded) << c.tag;
        if (seed) {
            EXPECT_LE(seed->size(), 10u);
            EXPECT_LT(std::stoll(*seed), 1LL << 30);
        }
    }
}

} // namespace
} // namespace talvoapps
