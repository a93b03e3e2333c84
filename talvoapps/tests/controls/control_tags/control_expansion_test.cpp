#include "talvoapps/src/controls/control_tags/control_expansion.h"

#include "talvoapps/src/controls/language/path_notifier.h"
#include "talvoapps/tests/controls/language/expansion_test_support.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using testing::el;
using testing::ExpansionTest;

/// "key:tag" per entry.
std::vector<std::string> shape(const std::vector<RyxSpliceEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.key + ":" + entry.tagData->tag);
    return out;
}

struct IfCase {
    const char* what;
    TagDataPtr record;
    std::vector<std::string> expected;
    std::vector<std::string> expectedWarnings;
};

TEST_F(ExpansionTest, ConditionalChoosesOneBranch) {
    set("yes", true);
    set("no", false);
    const std::string p = "splice-2";
    const IfCase cases[] = {
        {"true, no branch tags",
         el("ryx-if", {{"test", "$yes"}}, {el("p"), el("q")}),
         {p + "/ryx-if-branch-0/0:p", p + "/ryx-if-branch-0/1:q"},
         {}},
        {"false gives nothing, silently", el("ryx-if", {{"test", "$no"}}, {el("p")}), {}, {}},
        {"elseif chosen over else",
         el("ryx-if", {{"test", "$no"}},
            {el("p"), el("ryx-elseif", {{"test", "$yes"}}, {el("q")}), el("ryx-else", {}, {el("r")})}),
         {p + "/ryx-if-branch-1/0:q"},
         {}},
        {"else before elseif wins",
         el("ryx-if", {{"test", "$no"}},
            {el("ryx-else", {}, {el("r")}), el("ryx-elseif", {{"test", "$yes"}}, {el("q")})}),
         {p + "/ryx-if-branch-1/0:r"},
         {}},
        {"elseif without test is skipped",
         el("ryx-if", {{"test", "$no"}},
            {el("ryx-elseif", {}, {el("q")}), el("ryx-else", {{"test", "false"}}, {el("r")})}),
         {p + "/ryx-if-branch-2/0:r"},
         {"<@elseif> without test= — treated as false"}},
        {"no condition", el("ryx-if", {}, {el("p")}), {}, {"<@if> needs a condition: <@if test=\"$open == true\">"}},
        {"cond", el("ryx-if", {{"cond", "$yes"}}, {el("p")}), {p + "/ryx-if-branch-0/0:p"}, {}},
        {"condition", el("ryx-if", {{"condition", "1 == 1"}}, {el("p")}), {p + "/ryx-if-branch-0/0:p"}, {}},
        {"unclosed branch tags flatten",
         el("ryx-if", {{"test", "$no"}},
            {el("p"), el("ryx-elseif", {{"test", "$no"}}, {el("q"), el("ryx-else", {}, {el("r"), el("s")})})}),
         {p + "/ryx-if-branch-2/0:r", p + "/ryx-if-branch-2/1:s"},
         {}},
        {"content after a closed elseif belongs to it",
         el("ryx-if", {{"test", "$no"}}, {el("p"), el("ryx-elseif", {{"test", "$yes"}}, {el("q")}), el("r")}),
         {p + "/ryx-if-branch-1/0:q", p + "/ryx-if-branch-1/1:r"},
         {}},
        {"nested if keys chain",
         el("ryx-if", {{"test", "$yes"}}, {el("ryx-if", {{"test", "$yes"}}, {el("p")})}),
         {p + "/ryx-if-branch-0/0/ryx-if-branch-0/0:p"},
         {}},
    };
    for (const auto& c : cases) {
        RyxWarnings::clear();
        EXPECT_EQ(shape(run(c.record, p)), c.expected) << c.what;
        EXPECT_EQ(warnings(), c.expectedWarnings) << c.what;
    }
}

TEST_F(ExpansionTest, ConditionalSubscribesToEveryBranchTest) {
    set("no", false);
    set("later", true);
    auto record = el("ryx-if", {{"test", "$no"}},
                     {el("ryx-else", {}, {el("r")}), el("ryx-elseif", {{"test", "$later && $unknown"}}, {el("q")})});
    EXPECT_EQ(run(record).size(), 1u);
    EXPECT_TRUE(heard(RyxExpansionRead::Kind::variable, "no"));
    EXPECT_TRUE(heard(RyxExpansionRead::Kind::variable, "later"));
    EXPECT_TRUE(heard(RyxExpansionRead::Kind::variablesCreated, "unknown"));
    EXPECT_FALSE(heard(RyxExpansionRead::Kind::database));

    testing::FakeRows rows;
    host.database = &rows;
    reads.clear();
    (void)run(record);
    EXPECT_TRUE(heard(RyxExpansionRead::Kind::database));
}

TEST_F(ExpansionTest, BranchTagsOutsideTheirOwner) {
    for (const char* tag : {"ryx-elseif", "ryx-else", "ryx-empty", "ryx-none"}) {
        RyxWarnings::clear();
        EXPECT_TRUE(run(el(tag, {}, {el("p")})).empty()) << tag;
        std::string expected = std::string("<@") + (tag + 4) + "> outside of <@if>/<@foreach> — ignored";
        EXPECT_EQ(warnings(), std::vector<std::string>{expected}) << tag;
    }
    EXPECT_TRUE(run(nullptr).empty());
}

TEST_F(ExpansionTest, FixedIdsInsideLoopsAreReported) {
    const std::string report =
        "<p id=\"row\"> inside a loop: every copy gets the same id; make it per row (id=\"row-$loop.index\").";
    auto loop = [](const char* id) { return el("ryx-for", {{"times", "2"}}, {el("p", {{"id", id}})}); };

    EXPECT_EQ(run(loop("row")).size(), 2u);
    EXPECT_EQ(warnings(), std::vector<std::string>{report});

    RyxWarnings::clear();
    (void)run(loop("row-$loop.index"));
    (void)run(loop("row-@{1}"));
    (void)run(el("ryx-if", {{"test", "true"}}, {el("p", {{"id", "row"}})}));
    RyxVarScope::Frame instance;
    instance.instance = true;
    (void)run(el("ryx-if", {{"test", "true"}}, {el("p", {{"id", "row"}})}), {},
              std::make_shared<const RyxVarScope>(std::move(instance)));
    EXPECT_TRUE(warnings().empty());
}

TEST_F(ExpansionTest, ReferencesKeepTheirTrailingDots) {
    set("n", 3);
    // "$n." names "n." (dots belong to names), which does not exist: no bounds.
    EXPECT_TRUE(run(el("ryx-for", {{"from", "1"}, {"to", "$n."}}, {el("p")})).empty());
    EXPECT_EQ(warnings().size(), 1u);
    EXPECT_TRUE(heard(RyxExpansionRead::Kind::variablesCreated, "n."));
    EXPECT_EQ(run(el("ryx-for", {{"from", "1"}, {"to", "$n"}}, {el("p")})).size(), 3u);
}

TEST_F(ExpansionTest, EntriesOwnDeepCopies) {
    auto inner = el("span");
    auto child = inner->copy();
    child->tag = "p";
    child->children = {inner};
    child->extras.set("talvo-list", base::Value::list({1, 2}));
    auto record = el("ryx-if", {{"test", "true"}}, {child});

    auto entries = run(record);
    ASSERT_EQ(entries.size(), 1u);
    const TagData& copy = *entries[0].tagData;
    EXPECT_EQ(copy.dump(), child->dump());
    EXPECT_NE(entries[0].tagData.get(), child.get());
    EXPECT_NE(copy.children[0].get(), inner.get());
    EXPECT_NE(copy.extras.find("talvo-list")->asList(), child->extras.find("talvo-list")->asList());

    // A value that holds itself is copied to a bounded depth, not followed for ever.
    base::Value cyclic = base::Value::list({1});
    cyclic.asList()->push_back(cyclic);
    auto withCycle = el("p")->copy();
    withCycle->extras.set("talvo-cycle", cyclic);
    auto copied = run(el("ryx-if", {{"test", "true"}}, {withCycle}));
    ASSERT_EQ(copied.size(), 1u);
    const base::Value* copiedCycle = copied[0].tagData->extras.find("talvo-cycle");
    ASSERT_TRUE(copiedCycle && copiedCycle->isList());
    EXPECT_NE(copiedCycle->asList(), cyclic.asList());
    cyclic.asList()->clear();
}

TEST_F(ExpansionTest, HostChildrenKeepStaticPositions) {
    auto record =
        el("div", {}, {el("p"), TagData::skip(), el("ryx-if", {{"test", "true"}}, {el("q"), el("r")}), el("s")});
    RyxListenCallback listen;
    auto entries = ControlExpansion::expandChildren(host, *record, listen);
    EXPECT_EQ(shape(entries), (std::vector<std::string>{"splice-static-0:p", "splice-2/ryx-if-branch-0/0:q",
                                                        "splice-2/ryx-if-branch-0/1:r", "splice-static-3:s"}));
    std::vector<int> positions;
    for (const auto& entry : entries) positions.push_back(entry.rawPosition);
    EXPECT_EQ(positions, (std::vector<int>{0, -1, -1, 3}));
    EXPECT_NE(entries[0].tagData.get(), record->children[0].get());
}

TEST_F(ExpansionTest, VariableLookupOrder) {
    set("user", base::Value::map({{"name", "Ada"}}));
    set("title", "page");
    RyxVarScope::Frame frame;
    frame.vars["title"] = std::make_shared<RyxVariable>(base::Value("frame"));
    auto scope = std::make_shared<const RyxVarScope>(std::move(frame));

    auto text = [](const RyxVariablePtr& v) { return v ? RyxExpression::text(v->value()) : std::string("-"); };
    EXPECT_EQ(text(ControlExpansion::resolveRyxVar(host, "TITLE", scope.get())), "frame");
    EXPECT_EQ(text(ControlExpansion::resolveRyxVar(host, "title", nullptr)), "page");
    EXPECT_EQ(text(ControlExpansion::resolveRyxVar(host, "user.name", nullptr)), "Ada");
    EXPECT_EQ(text(ControlExpansion::resolveRyxVar(host, "title.length", nullptr)), "-");
    EXPECT_EQ(text(ControlExpansion::resolveRyxVar(host, "missing", nullptr)), "-");

    host.nearestFrame = [scope] { return scope; };
    EXPECT_EQ(text(ControlExpansion::resolveRyxVar(host, "title", nullptr)), "frame");

    // An element state above the host answers for itself, found or not.
    host.elementVar = [](std::string_view) { return RyxVariablePtr(); };
    EXPECT_EQ(text(ControlExpansion::resolveRyxVar(host, "user", nullptr)), "-");
}

} // namespace
} // namespace talvoapps
