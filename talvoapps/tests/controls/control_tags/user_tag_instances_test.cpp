#include "talvoapps/src/controls/control_tags/control_expansion.h"

#include "talvoapps/src/assembly/engine_parse_hooks.h"
#include "talvoapps/src/controls/control_tags/ryx_sandbox_spec.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/tags/user_tags.h"
#include "talvoapps/tests/controls/language/expansion_test_support.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using testing::el;

class UserTagInstanceTest : public testing::ExpansionTest {
protected:
    void SetUp() override {
        ExpansionTest::SetUp();
        UserTagDef card;
        card.tag = "my-card";
        card.props = {{"count", "int", "3"},          {"shown", "bool", "true"}, {"title", "text", "Hello"},
                      {"max-items", "number", "2.5"}, {"mood", "int", "many"},   {"value", "text", "", true}};
        UserTags::page()["my-card"] = card;
    }
    static TagDataPtr instance(TagAttributes attributes, std::vector<TagDataPtr> body = {el("p")}) {
        attributes.set("_tag", "my-card");
        return el("ryx-tag", std::move(attributes), std::move(body));
    }

    /// The instance variable's value as the first entry sees it.
    std::string prop(TagAttributes attributes, std::string_view name) {
        auto entries = run(instance(std::move(attributes)), "splice-0");
        return entries.empty() ? "(no entries)" : seen(entries.front(), name);
    }
};

TEST_F(UserTagInstanceTest, PropsTakeTheirTypes) {
    set("seven", 7);
    set("n", 4);
    set("items", base::Value::list({1, 2}));
    struct Row {
        TagAttributes attributes;
        std::string name;
        std::string expected;
        std::vector<std::string> expectedWarnings;
    };
    const std::vector<Row> rows = {
        {{{"count", "5"}}, "count", "5", {}},
        {{{"count", "five"}}, "count", "3", {"<my-card count=\"five\">: not an int; the default \"3\" stands."}},
        {{}, "count", "3", {}},
        {{}, "mood", "0", {}},
        {{{"mood", "x"}}, "mood", "0", {"<my-card mood=\"x\">: not an int; the default \"many\" stands."}},
        {{{"shown", " TRUE "}}, "shown", "true", {}},
        {{{"shown", "yes"}}, "shown", "true", {"<my-card shown=\"yes\">: not a bool; the default \"true\" stands."}},
        {{{"title", "$items"}}, "title", "[1, 2]", {}},
        {{{"count", " $seven "}}, "count", "7", {}},
        {{{"title", "n is $n."}}, "title", "n is ", {}},
        {{{"count", "@{ $n + 1 }"}}, "count", "5", {}},
        {{{"title", "[@{ $n + }]"}},
         "title",
         "[]",
         {"<my-card title=\"[@{ $n + }]\">: @{…} is not an expression; empty."}},
        {{{"max-items", "4.5"}}, "max-items", "4.5", {}},
        {{{"max-items", "4.5"}}, "max_items", "4.5", {}},
        {{{"value", "$n"}}, "value", "-", {}},
        {{{"value", "plain"}}, "value", "plain", {}},
    };
    for (const Row& row : rows) {
        RyxWarnings::clear();
        EXPECT_EQ(prop(row.attributes, row.name), row.expected) << row.name;
        EXPECT_EQ(warnings(), row.expectedWarnings) << row.name;
    }
}

TEST_F(UserTagInstanceTest, ReferencesAreListenedTo) {
    set("seven", 7);
    auto entries = run(instance({{"count", "$seven"}, {"title", "$later"}}), "splice-0");
    ASSERT_EQ(keys(entries), (std::vector<std::string>{"splice-0/tag/0"}));
    EXPECT_TRUE(heard(RyxExpansionRead::Kind::variable, "seven"));
    EXPECT_TRUE(heard(RyxExpansionRead::Kind::variablesCreated, "later"));
    EXPECT_EQ(seen(entries.front(), "title"), "") << "a variable that does not exist yet gives the empty text";
    EXPECT_TRUE(entries.front().scope->instance());

    reads.clear();
    run(instance({{"title", "#fff and #id.value"}}));
    EXPECT_TRUE(reads.empty()) << "a literal prop is used as it is";
}

TEST_F(UserTagInstanceTest, MissingDefinitionRendersNothing) {
    auto record = el("ryx-tag", {{"_tag", "no-such"}}, {el("p")});
    EXPECT_TRUE(run(record).empty());
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{"<no-such>: no definition (was it loaded?); rendered as nothing."}));
}

TEST_F(UserTagInstanceTest, SlotSeesTheCallerNotTheInstance) {
    set("count", 99);
    auto slot = el("ryx-slot", {}, {el("b", {{"id", "fixed"}})});
    auto loop =
        el("ryx-for", {{"each", "row in 1 to 2"}}, {instance({{"count", "5"}}, {el("p", {{"id", "inner"}}), slot})});
    auto entries = run(loop, "splice-0");
    ASSERT_EQ(keys(entries),
              (std::vector<std::string>{"splice-0/ryx-for-1/0/tag/0", "splice-0/ryx-for-1/0/tag/1/slot/0",
                                        "splice-0/ryx-for-2/0/tag/0", "splice-0/ryx-for-2/0/tag/1/slot/0"}));
    EXPECT_EQ(seen(entries[0], "count"), "5");
    EXPECT_EQ(seen(entries[1], "count"), "-") << "the instance's props are not visible in its slot";
    EXPECT_EQ(seen(entries[1], "row"), "1");
    EXPECT_EQ(seen(entries[3], "row"), "2");
    EXPECT_TRUE(entries[1].scope->lifted());
    // The instance stands in a loop, so fixed ids in its body and in its slot repeat alike.
    EXPECT_EQ(
        warnings(),
        (std::vector<std::string>{
            "<p id=\"inner\"> inside a loop: every copy gets the same id; make it per row (id=\"inner-$loop.index\").",
            "<b id=\"fixed\"> inside a loop: every copy gets the same id; make it per row "
            "(id=\"fixed-$loop.index\")."}));

    RyxWarnings::clear();
    run(instance({}, {el("p", {{"id", "inner"}}), slot}));
    EXPECT_TRUE(warnings().empty()) << "an instance outside any loop reports no fixed id";
}

TEST_F(UserTagInstanceTest, SandboxSpec) {
    auto sandboxed = instance({{"_sandbox", "1"}, {"_allow", "navigate,,device"}, {"_ids", "c1-a,,c1-b,"}});
    auto entries = run(sandboxed);
    ASSERT_EQ(entries.size(), 1u);
    const auto& spec = entries.front().scope->sandbox();
    ASSERT_TRUE(spec);
    EXPECT_TRUE(spec->limited);
    EXPECT_EQ(spec->tag, "my-card");
    EXPECT_EQ(spec->ids, (RyxNameSet{"c1-a", "c1-b"}));
    EXPECT_EQ(spec->allow, (RyxNameSet{"device", "navigate"}));
    EXPECT_EQ(spec->vars, (RyxNameSet{"count", "max-items", "max_items", "mood", "shown", "title", "value"}));
    EXPECT_TRUE(spec->outer->lifted) << "the page above it is not limited";
    auto tool = ControlExpansion::sandboxOf(entries.front().scope.get());
    EXPECT_EQ(tool->label, "<my-card>");
    EXPECT_EQ(tool->globals, spec->vars);

    auto none = run(instance({{"_sandbox", "1"}, {"_allow", ""}}));
    EXPECT_TRUE(none.front().scope->sandbox()->allow.empty());
    auto open = run(instance({}));
    EXPECT_FALSE(open.front().scope->sandbox()->limited);
}

TEST_F(UserTagInstanceTest, ParsedInstancesExpandWithTheirPropsAndSlots) {
    EngineParseHooks::install();
    set("n", 7);
    auto records = TagManager::parseHtmlToTagData(
        "<tag name=\"x-card\" count=\"2\"><attr name=\"count\" type=\"int\"></attr><p>$count</p><slot></slot></tag>"
        "<x-card count=\"$n\"><b>in the slot</b></x-card>");
    TagManager::setHooks(nullptr);
    TagDataPtr instance;
    for (const auto& record : records) {
        if (record->tag == "ryx-tag") instance = record;
    }
    ASSERT_TRUE(instance);
    auto entries = run(instance, "splice-0");
    std::vector<std::string> tags;
    for (const auto& entry : entries) tags.push_back(entry.tagData->tag + " count=" + seen(entry, "count"));
    EXPECT_EQ(tags, (std::vector<std::string>{"p count=7", "b count=-"}));
    EXPECT_TRUE(heard(RyxExpansionRead::Kind::variable, "n"));
    EXPECT_TRUE(warnings().empty());
}

} // namespace
} // namespace talvoapps
