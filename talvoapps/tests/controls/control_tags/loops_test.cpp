#include "talvoapps/src/controls/control_tags/control_expansion.h"

#include "talvoapps/src/controls/control_tags/ryx_element_budget.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/tests/controls/language/expansion_test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace talvoapps {
namespace {

using testing::el;
using testing::ExpansionTest;
using Texts = std::vector<std::string>;

struct ForCase {
    TagAttributes attributes;
    const char* variable; // the loop variable to read in each entry
    Texts expected;
    Texts expectedWarnings;
};

TEST_F(ExpansionTest, CountedLoopRanges) {
    set("count", 3);
    const ForCase cases[] = {
        {{{"times", "3"}}, "i", {"1", "2", "3"}, {}},
        {{{"times", "0"}}, "i", {}, {}},
        {{{"times", "-2"}}, "i", {}, {}},
        {{{"times", "2.5"}}, "i", {"1", "2"}, {}},
        {{{"times", "$count"}}, "i", {"1", "2", "3"}, {}},
        {{{"from", "2"}, {"to", "6"}, {"step", "2"}}, "i", {"2", "4", "6"}, {}},
        {{{"from", "2"}},
         "i",
         {},
         {"<@for> needs bounds: times=\"5\", from=/to=, i=\"1 to 10\", or each=\"i in 1 to 10\""}},
        {{{"from", "1"}, {"to", "3"}, {"step", "0"}},
         "i",
         {},
         {"<@for> needs bounds: times=\"5\", from=/to=, i=\"1 to 10\", or each=\"i in 1 to 10\""}},
        {{{"from", "1"}, {"to", "$count + 1"}},
         "i",
         {},
         {"<@for> needs bounds: times=\"5\", from=/to=, i=\"1 to 10\", or each=\"i in 1 to 10\""}},
        {{{"n", "1 to 3"}}, "n", {"1", "2", "3"}, {}},
        {{{"n", "1 to 3"}, {"as", "$K"}}, "k", {"1", "2", "3"}, {}},
        {{{"n", "1 to 5 step 0"}}, "n", {}, {"<@for> step 0 never ends; nothing rendered"}},
        {{{"each", "x in 1 to 4"}}, "x", {"1", "2", "3", "4"}, {}},
        {{{"each", "x in 10 down to 7"}}, "x", {"10", "9", "8", "7"}, {}},
        {{{"each", "x in 1 until 5"}}, "x", {"1", "2", "3", "4"}, {}},
        {{{"each", "x in 1..5"}}, "x", {"1", "2", "3", "4", "5"}, {}},
        {{{"each", "x in 1..<5"}}, "x", {"1", "2", "3", "4"}, {}},
        {{{"each", "x in 5..1"}}, "x", {}, {}},
        {{{"each", "X IN 10 downto 1 BY 2"}}, "x", {"10", "8", "6", "4", "2"}, {}},
        {{{"each", "x in 1 to 10 step -2"}}, "x", {}, {}},
        {{{"each", "x in 0 to 1 step 0.25"}}, "x", {"0.0", "0.25", "0.5", "0.75", "1.0"}, {}},
        {{{"each", "$x of $count through 5"}}, "x", {"3", "4", "5"}, {}},
        {{{"each", "x in 1 to $count * 2"}}, "x", {"1", "2", "3", "4", "5", "6"}, {}},
        {{{"each", "1 thru 2 as y"}}, "y", {"1", "2"}, {}},
        {{{"each", "x in NaN to 5"}}, "x", {}, {}},
        {{{"each", "x from 1"}}, "x", {}, {"<@for each=\"x from 1\">: write \"x in 1 to 10\" or \"x in $list\""}},
        {{{"each", "x in 1 to nothing"}}, "x", {}, {"<@for each=\"x in 1 to nothing\">: the range does not evaluate"}},
        {{{"each", "x in 1 to 3 by 0"}},
         "x",
         {},
         {"<@for each=\"x in 1 to 3 by 0\">: step 0 never ends; nothing rendered"}},
    };
    for (const auto& c : cases) {
        RyxWarnings::clear();
        auto entries = run(el("ryx-for", c.attributes, {el("p")}));
        std::string what = TagData::element("ryx-for", c.attributes)->dump();
        EXPECT_EQ(seenAll(entries, c.variable), c.expected) << what;
        EXPECT_EQ(warnings(), c.expectedWarnings) << what;
    }
}

TEST_F(ExpansionTest, CountedLoopFramesAndKeys) {
    auto entries = run(el("ryx-repeat", {{"each", "(x, i) in 1 to 3"}}, {el("p"), el("q")}), "splice-0");
    EXPECT_EQ(keys(entries), (Texts{"splice-0/ryx-for-1/0", "splice-0/ryx-for-1/1", "splice-0/ryx-for-2/0",
                                    "splice-0/ryx-for-2/1", "splice-0/ryx-for-3/0", "splice-0/ryx-for-3/1"}));
    EXPECT_EQ(seenAll(entries, "i"), (Texts{"0", "0", "1", "1", "2", "2"}));
    EXPECT_EQ(seenAll(entries, "loop.first"), (Texts{"true", "true", "false", "false", "false", "false"}));
    EXPECT_EQ(seenAll(entries, "loop.last"), (Texts{"false", "false", "false", "false", "true", "true"}));
    EXPECT_EQ(seenAll(entries, "loop.even"), (Texts{"true", "true", "false", "false", "true", "true"}));
    EXPECT_EQ(seen(entries[0], "loop.count"), "3");
    EXPECT_EQ(seen(entries[4], "loop.iteration"), "3");

    // A loop variable named "loop" gives way to the loop values.
    auto shadowed = run(el("ryx-for", {{"times", "1"}, {"as", "loop"}}, {el("p")}));
    EXPECT_EQ(seen(shadowed[0], "loop.index"), "0");

    // An inner loop sees the outer loop's variables through its frame's parent.
    auto nested = run(el("ryx-for", {{"each", "a in 1 to 2"}}, {el("ryx-for", {{"each", "b in 1 to 2"}}, {el("p")})}));
    EXPECT_EQ(seenAll(nested, "a"), (Texts{"1", "1", "2", "2"}));
    EXPECT_EQ(seenAll(nested, "b"), (Texts{"1", "2", "1", "2"}));
    EXPECT_EQ(nested[3].key, "/ryx-for-2/0/ryx-for-2/0");
}

struct CapCase {
    TagAttributes attributes;
    const char* warning;
};

TEST_F(ExpansionTest, CountedLoopsAreBounded) {
    const CapCase cases[] = {
        {{{"each", "x in 1 to 20000"}}, "<@for> range has 20000 steps — capped at 10000"},
        {{{"each", "x in 1 to 1000000000"}}, "<@for> range has 1000000000 steps — capped at 10000"},
        {{{"times", "1e300"}}, "<@for> range has 1e+300 steps — capped at 10000"},
        {{{"times", "Infinity"}}, "<@for> range has unbounded steps — capped at 10000"},
        {{{"each", "x in -Infinity to 0"}}, "<@for> range has unbounded steps — capped at 10000"},
        {{{"each", "x in 1 to 2 step 1e-300"}}, "<@for> range has unbounded steps — capped at 10000"},
    };
    for (const auto& c : cases) {
        RyxWarnings::clear();
        auto entries = run(el("ryx-for", c.attributes, {el("p")}));
        std::string what = TagData::element("ryx-for", c.attributes)->dump();
        EXPECT_EQ(entries.size(), ControlExpansion::kMaxIterations) << what;
        EXPECT_EQ(warnings(), Texts{c.warning}) << what;
        auto all = keys(entries);
        EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size()) << what;
    }
    auto tiny = run(el("ryx-for", {{"each", "x in 1 to 2 step 1e-300"}}, {el("p")}));
    EXPECT_EQ(tiny[1].key, "/ryx-for-1.0#2/0");
}

struct RowsCase {
    const char* what;
    base::Value source;
    TagAttributes attributes; // "in" is "$src" unless given
    Texts expectedKeys;
    Texts expectedWarnings;
};

base::Value row(const char* id, int n) {
    if (!id) return base::Value::map({{"n", n}});
    return base::Value::map({{"id", id}, {"n", n}});
}

/// Rows "0" to "11", enough that two random orders practically never agree.
base::Value twelveRows() {
    base::ValueList rows;
    for (int n = 0; n < 12; ++n) rows.push_back(row(std::to_string(n).c_str(), n));
    return base::Value::list(std::move(rows));
}

TEST_F(ExpansionTest, LoopOverRows) {
    auto numbers = base::Value::list({1, 2, 3, 4, 5});
    const RowsCase cases[] = {
        {"rows keyed by id",
         base::Value::list({row("a", 1), row("b", 2), row("c", 3)}),
         {},
         {"/ryx-foreach-a/0", "/ryx-foreach-b/0", "/ryx-foreach-c/0"},
         {}},
        {"rows without keys",
         base::Value::list({row(nullptr, 1), row(nullptr, 2)}),
         {},
         {"/ryx-foreach-#0/0", "/ryx-foreach-#1/0"},
         {}},
        {"duplicate keys stay apart",
         base::Value::list({row("a", 1), row("a", 2), row("b", 3), row("a", 4)}),
         {},
         {"/ryx-foreach-a/0", "/ryx-foreach-a#2/0", "/ryx-foreach-b/0", "/ryx-foreach-a#3/0"},
         {}},
        {"key field",
         base::Value::list({row("a", 7), row("b", 8)}),
         {{"key", "n"}},
         {"/ryx-foreach-7/0", "/ryx-foreach-8/0"},
         {}},
        {"map entries", base::Value::map({{"x", 1}, {"y", 2}}), {}, {"/ryx-foreach-#0/0", "/ryx-foreach-#1/0"}, {}},
        {"where and order on rows",
         base::Value::list({row("a", 3), row("b", 1), row("c", 2)}),
         {{"where", "n > 1"}, {"order", "n"}},
         {"/ryx-foreach-c/0", "/ryx-foreach-a/0"},
         {}},
        {"empty text", base::Value(""), {}, {"/empty/0"}, {}},
        {"a word", base::Value("word"), {}, {"/empty/0"}, {"<@foreach> source \"$src\" is text, not a list"}},
        {"where on numbers",
         numbers,
         {{"where", "n > 1"}},
         {"/ryx-foreach-#0/0", "/ryx-foreach-#1/0", "/ryx-foreach-#2/0", "/ryx-foreach-#3/0", "/ryx-foreach-#4/0"},
         {"<@foreach> where/order need a list of objects; \"$src\" holds scalars"}},
        {"offset and limit", numbers, {{"offset", "2"}, {"limit", "1"}}, {"/ryx-foreach-#0/0"}, {}},
        {"limit 0 shows the empty branch", numbers, {{"limit", "0"}}, {"/empty/0"}, {}},
        {"negative limit", numbers, {{"limit", "-1"}, {"offset", "4"}}, {"/ryx-foreach-#0/0"}, {}},
        {"malformed limit is ignored",
         numbers,
         {{"limit", "two"}, {"offset", "3"}},
         {"/ryx-foreach-#0/0", "/ryx-foreach-#1/0"},
         {}},
        {"no such variable",
         base::Value(),
         {{"in", "$nothing"}},
         {"/empty/0"},
         {"<@foreach> source \"$nothing\" — no such variable"}},
        {"no such variable or model",
         base::Value(),
         {{"in", "nothing"}},
         {"/empty/0"},
         {"<@foreach> source \"nothing\" — no such variable or model"}},
        {"expression source", base::Value(), {{"in", "[1, 2]"}}, {"/ryx-foreach-#0/0", "/ryx-foreach-#1/0"}, {}},
        {"expression that is no list",
         base::Value(),
         {{"in", "(1 + 2)"}},
         {"/empty/0"},
         {"<@foreach in=\"(1 + 2)\"> gives number, not a list"}},
    };
    for (const auto& c : cases) {
        RyxWarnings::clear();
        set("src", c.source);
        TagAttributes attributes = c.attributes;
        if (!attributes.contains("in")) attributes.set("in", "$src");
        auto entries = run(el("ryx-foreach", attributes, {el("p"), el("ryx-empty", {}, {el("none")})}));
        EXPECT_EQ(keys(entries), c.expectedKeys) << c.what;
        EXPECT_EQ(warnings(), c.expectedWarnings) << c.what;
    }
}

TEST_F(ExpansionTest, LoopVariablesSeeTheRowsThemselves) {
    set("src", base::Value::list({row("a", 1), row("b", 2)}));
    auto entries = run(el("ryx-each", {{"in", "$src"}, {"as", "$R"}}, {el("p")}));
    ASSERT_EQ(entries.size(), 2u);
    auto variable = RyxVarScope::lookupIn(entries[1].scope.get(), "r");
    ASSERT_TRUE(variable);
    EXPECT_EQ(variable->value().asMap(), page["src"]->value().asList()->at(1).asMap());
    EXPECT_EQ(seen(entries[1], "loop.index"), "1");
    EXPECT_EQ(seen(entries[1], "r.n"), "2");
    EXPECT_TRUE(heard(RyxExpansionRead::Kind::variable, "src"));

    set("src", base::Value::map({{"x", 1}}));
    auto mapRows = run(el("ryx-each", {{"in", "$src"}}, {el("p")}));
    EXPECT_EQ(seen(mapRows[0], "item.key"), "x");
    EXPECT_EQ(seen(mapRows[0], "item.value"), "1");

    // A head over a list hands the loop to the rows, index name included.
    set("items", base::Value::list({"a", "b"}));
    auto fromHead = run(el("ryx-for", {{"each", "(x, n) in $items"}}, {el("p")}));
    EXPECT_EQ(seenAll(fromHead, "x"), (Texts{"a", "b"}));
    EXPECT_EQ(seenAll(fromHead, "n"), (Texts{"0", "1"}));
}

struct BindingCase {
    TagAttributes attributes;
    const char* variable;
    Texts expectedWarnings;
};

TEST_F(ExpansionTest, LoopBindings) {
    set("todos", base::Value::list({1}));
    set("user", base::Value::map({{"tags", base::Value::list({1})}}));
    set("data", base::Value::list({1}));
    const BindingCase cases[] = {
        {{{"todos", "$todo"}}, "todo", {}},
        {{{"todos", ""}}, "todo", {}},
        {{{"in", "$user.tags"}}, "tag", {}},
        {{{"in", "$data"}}, "item", {}},
        {{{"in", "$todos"}, {"as", "$T"}}, "t", {}},
        {{{"in", "$todos"}, {"todos", "$x"}}, "todo", {"<@foreach> has both in= and a \"todos=\" binding — using in="}},
        {{{"todos", "$a"}, {"data", "$b"}, {"_seed", "1"}, {"data-x", "1"}},
         "a",
         {"<@foreach> has multiple possible bindings (todos, data) — using \"todos\"; a typo in an option attribute?"}},
    };
    for (const auto& c : cases) {
        RyxWarnings::clear();
        auto entries = run(el("ryx-foreach", c.attributes, {el("p")}));
        std::string what = TagData::element("ryx-foreach", c.attributes)->dump();
        ASSERT_EQ(entries.size(), 1u) << what;
        EXPECT_EQ(seen(entries[0], c.variable), "1") << what;
        EXPECT_EQ(warnings(), c.expectedWarnings) << what;
    }
    RyxWarnings::clear();
    EXPECT_TRUE(run(el("ryx-foreach", {}, {el("p")})).empty());
    EXPECT_EQ(warnings(),
              Texts{"<@foreach> needs a source: <@foreach todos=\"$todo\"> or <@foreach in=\"$todos\" as=\"todo\">"});
}

TEST_F(ExpansionTest, RandomOrderIsSeeded) {
    set("src", twelveRows());
    auto seeded = el("ryx-foreach", {{"in", "$src"}, {"order", " Random "}, {"seed", "42"}}, {el("p")});
    auto first = keys(run(seeded));
    EXPECT_EQ(first.size(), 12u);
    EXPECT_EQ(keys(run(seeded)), first);
    Texts plain;
    for (int n = 0; n < 12; ++n) plain.push_back("/ryx-foreach-" + std::to_string(n) + "/0");
    EXPECT_NE(first, plain);

    auto stamped = [&](const char* seed) {
        return keys(run(el("ryx-foreach", {{"in", "$src"}, {"order", "random"}, {"_seed", seed}}, {el("p")})));
    };
    EXPECT_EQ(stamped("7"), stamped("7"));
    EXPECT_NE(stamped("7"), stamped("8"));

    auto one = run(el("ryx-one", {{"in", "$src"}, {"order", "random"}, {"seed", "42"}}, {el("p")}));
    EXPECT_EQ(keys(one), Texts{first.front()});
}

TEST_F(ExpansionTest, LoopOverModelRows) {
    testing::FakeRows database;
    database.rows = {row("t1", 1), row("t2", 2), row("t3", 3)};
    host.database = &database;

    auto entries = run(el("ryx-foreach", {{"in", "tasks"}, {"where", "n >= 2"}, {"order", "n desc"}}, {el("p")}));
    EXPECT_EQ(keys(entries), (Texts{"/ryx-foreach-t3/0", "/ryx-foreach-t2/0"}));
    EXPECT_TRUE(heard(RyxExpansionRead::Kind::table, "tasks"));
    EXPECT_TRUE(heard(RyxExpansionRead::Kind::database));

    set("tasks", "oops");
    (void)run(el("ryx-foreach", {{"in", "tasks"}}, {el("p")}));
    EXPECT_EQ(warnings(), Texts{"<@foreach in=\"tasks\">: $tasks is a text, so the loop reads the model \"tasks\". "
                                "Rename one of them to keep them apart."});

    set("tasks", base::Value::list({row("v", 1)}));
    EXPECT_EQ(keys(run(el("ryx-foreach", {{"in", "tasks"}}, {el("p")}))), Texts{"/ryx-foreach-v/0"});
}

TEST_F(ExpansionTest, LoopsOverHugeListsAreBounded) {
    base::ValueList many(20000, base::Value(1));
    set("src", base::Value::list(std::move(many)));
    auto entries = run(el("ryx-foreach", {{"in", "$src"}}, {el("p")}));
    EXPECT_EQ(entries.size(), ControlExpansion::kMaxIterations);
    EXPECT_EQ(warnings(), Texts{"<@foreach> has 20000 rows — capped at 10000"});
}

TEST_F(ExpansionTest, LoopEdgeCases) {
    set("src", base::Value::list({}));
    // Content after a closed empty-branch tag belongs to the empty branch; "ryx-none" works unclosed.
    auto closed = run(el("ryx-foreach", {{"in", "$src"}}, {el("p"), el("ryx-empty", {}, {el("q")}), el("r")}));
    EXPECT_EQ(keys(closed), (Texts{"/empty/0", "/empty/1"}));
    EXPECT_EQ(closed[1].tagData->tag, "r");
    auto unclosed = run(el("ryx-foreach", {{"in", "$src"}}, {el("p"), el("ryx-none", {}, {el("q"), el("r")})}));
    EXPECT_EQ(keys(unclosed), (Texts{"/empty/0", "/empty/1"}));

    // An expression source that is not well formed is reported with the source.
    (void)run(el("ryx-foreach", {{"in", "(1 +"}}, {el("p")}));
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0].rfind("<@foreach in=\"(1 +\">: ", 0), 0u) << warnings()[0];

    // "ryx-one" without an order shows the first row.
    set("src", base::Value::list({row("a", 1), row("b", 2)}));
    EXPECT_EQ(keys(run(el("ryx-one", {{"in", "$src"}}, {el("p")}))), Texts{"/ryx-foreach-a/0"});

    // The own-person model wins over a variable named "me".
    testing::FakeRows database;
    host.database = &database;
    database.rows = {row("t1", 1)};
    set("me", base::Value::list({row("x", 1)}));
    EXPECT_TRUE(run(el("ryx-foreach", {{"in", "me"}}, {el("p")})).empty());
}

TEST_F(ExpansionTest, RandomOrderDiffersPerOuterIteration) {
    set("src", twelveRows());
    auto inner = el("ryx-foreach", {{"in", "$src"}, {"order", "random"}, {"_seed", "5"}}, {el("p")});
    auto entries = run(el("ryx-for", {{"times", "2"}}, {inner}));
    ASSERT_EQ(entries.size(), 24u);
    Texts first;
    Texts second;
    for (std::size_t k = 0; k < 12; ++k) {
        first.push_back(seen(entries[k], "item.id"));
        second.push_back(seen(entries[k + 12], "item.id"));
    }
    EXPECT_NE(first, second);
}

/// The first record of a markup text, parsed as a document is.
TagDataPtr parsedLoop(const std::string& markup) {
    auto records = TagManager::parseHtmlToTagData(markup);
    return records.empty() ? nullptr : records.front();
}

/// `levels` loops of one iteration inside each other, the one at `longAt` running to `longTo`.
std::string nestedSingleLoops(int levels, int longAt, int longTo) {
    std::string text;
    for (int level = 0; level < levels; ++level)
        text += "<@for each=\"i in 1 to " + std::to_string(level == longAt ? longTo : 1) + "\">";
    text += "<p>x</p>";
    for (int level = 0; level < levels; ++level) text += "</@for>";
    return text;
}

struct BudgetCase {
    const char* what;
    std::string markup;
    Texts expectedWarnings;
};

TEST_F(ExpansionTest, NestingSharesTheDocumentsElementBudget) {
    constexpr std::size_t limit = 3000;
    RyxElementBudget::setLimit(limit);
    auto reached = [](const char* owner) {
        return std::string(owner) + ": the page's loops, conditionals and user tags would make more than 3000 "
                                    "elements — capped at 3000";
    };
    base::ValueList rows(1000, base::Value(1));
    set("rows", base::Value::list(std::move(rows)));
    const BudgetCase cases[] = {
        {"a loop in a loop",
         R"(<@for each="i in 1 to 1000"><@for each="j in 1 to 1000"><p>x</p></@for></@for>)",
         {reached("<@for>")}},
        {"rows in a loop",
         R"(<@for each="i in 1 to 1000"><@foreach in="$rows"><p>x</p></@foreach></@for>)",
         {reached("<@foreach>")}},
        {"conditions in a loop",
         R"(<@for each="i in 1 to 5000"><@if test="true"><p>x</p></@if></@for>)",
         {reached("<@if>")}},
        {"single loops nested deep, one of them long",
         nestedSingleLoops(300, 40, 121269),
         {"<@for> range has 121269 steps — capped at 10000", reached("<@for>")}},
    };
    for (const auto& c : cases) {
        RyxWarnings::clear();
        reads.clear();
        RyxElementBudget::Lease lease;
        host.lease = &lease;
        auto entries = run(parsedLoop(c.markup));
        EXPECT_LE(lease.held(), limit) << c.what;
        EXPECT_GE(lease.held(), limit - 2) << c.what << ": the budget is used up";
        EXPECT_LT(entries.size(), limit) << c.what;
        EXPECT_EQ(warnings(), c.expectedWarnings) << c.what;
        EXPECT_TRUE(heard(RyxExpansionRead::Kind::budget)) << c.what << ": the host waits for elements to come back";
    }

    // Within the budget nothing is left out, and a host expanding again counts only what it shows now.
    RyxWarnings::clear();
    RyxElementBudget::Lease lease;
    host.lease = &lease;
    auto grid = parsedLoop(R"(<@for each="i in 1 to 30"><@for each="j in 1 to 30"><p>x</p></@for></@for>)");
    for (int build = 0; build < 5; ++build) {
        lease.restart();
        EXPECT_EQ(run(grid).size(), 900u) << "build " << build;
        lease.finish();
    }
    EXPECT_EQ(lease.held(), 1 + 30 * (1 + 30 * 2));
    EXPECT_TRUE(warnings().empty());

    // A new document starts with the whole budget.
    RyxElementBudget::beginDocument();
    EXPECT_EQ(lease.held(), 0u);
    EXPECT_EQ(RyxElementBudget::used(), 0u);
}

TEST_F(ExpansionTest, SlotContentInsideALoopIsInTheLoop) {
    // loop frame ← instance frame; the slot hangs below the loop frame, as the caller wrote it.
    RyxVarScope::Frame loopFrame;
    loopFrame.vars["x"] = std::make_shared<RyxVariable>(base::Value(1));
    auto loop = std::make_shared<const RyxVarScope>(std::move(loopFrame));
    RyxVarScope::Frame slot;
    slot.lifted = true;
    slot.parent = loop;
    (void)run(el("ryx-if", {{"test", "$x == 1"}}, {el("p", {{"id", "fixed"}})}), {},
              std::make_shared<const RyxVarScope>(std::move(slot)));
    EXPECT_EQ(warnings().size(), 1u);
}

} // namespace
} // namespace talvoapps
