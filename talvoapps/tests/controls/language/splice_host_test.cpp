#include "talvoapps/src/controls/control_tags/ryx_splice_host.h"

#include "talvoapps/src/assembly/control_flow_services.h"
#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"
#include "talvoapps/src/controls/control_tags/control_flow_tags.h"
#include "talvoapps/src/controls/control_tags/ryx_element_budget.h"
#include "talvoapps/src/controls/control_tags/tool_sandbox.h"
#include "talvoapps/src/controls/language/ryx_bound_value.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/controls/language/ryx_var_scope_widget.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/tags/user_tags.h"
#include "talvoapps/tests/controls/language/expansion_test_support.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/rendering/render_flex.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

using testing::el;
using toolkit::WidgetPtr;

/// What the probes saw, by their "name".
struct Journal {
    std::map<std::string, int> inits;
    std::map<std::string, int> builds;
    std::map<std::string, std::string> sandboxes; // the nearest limiting sandbox's name, or "open"
    std::map<std::string, bool> permitted;        // whether "$score = 1" may run there
};

/// A leaf for one record: shows "name=value of $show#serial", where serial counts the states made for
/// that name, and notes the sandbox it runs under.
class Probe final : public toolkit::StatefulWidget {
public:
    Probe(TagDataPtr record, Journal& journal) : record(std::move(record)), journal(&journal) {}
    std::unique_ptr<toolkit::State<>> createState() const override;
    TagDataPtr record;
    Journal* journal;
};

class ProbeState final : public toolkit::State<Probe> {
public:
    void initState() override { serial_ = ++widget().journal->inits[name()]; }
    WidgetPtr build(toolkit::BuildContext& context) override {
        Journal& journal = *widget().journal;
        ++journal.builds[name()];
        const ToolSandbox* sandbox = ToolSandbox::of(context);
        journal.sandboxes[name()] = sandbox ? sandbox->values().name : "open";
        journal.permitted[name()] = !sandbox || sandbox->permits("$score = 1");
        std::string shown;
        if (const std::string* show = widget().record->attributes.find("show")) {
            auto variable = ControlExpansion::resolveRyxVar(expansionHostFor(context), *show, nullptr);
            shown = variable ? RyxExpression::text(variable->value()) : "-";
        }
        return toolkit::Text::make({.text = name() + "=" + shown + "#" + std::to_string(serial_)});
    }

private:
    std::string name() const { return widget().record->attributes.get("name"); }
    int serial_ = 0;
};

std::unique_ptr<toolkit::State<>> Probe::createState() const { return std::make_unique<ProbeState>(); }

/// Sets a page variable while it builds, as an element that writes a variable during a frame does.
class Setter final : public toolkit::StatelessWidget {
public:
    explicit Setter(RyxVariablePtr variable) : variable_(std::move(variable)) {}
    WidgetPtr build(toolkit::BuildContext&) const override {
        variable_->setValue(true);
        return toolkit::SizedBox::shrink();
    }

private:
    RyxVariablePtr variable_;
};

class SpliceHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        RyxWarnings::setEnabled(true);
        render = [this](const TagDataPtr& record, int index, int total) -> WidgetPtr {
            ++rendered[record->attributes.get("name", record->tag)];
            positions[record->attributes.get("name", record->tag)] =
                std::to_string(index) + "/" + std::to_string(total);
            if (ControlFlowTags::isControlTag(std::string_view(record->tag)))
                return ControlFlowTags::build(record->tag, record, render);
            if (ControlFlowTags::hasControlChildren(*record))
                return RyxSpliceHost::make({.tagData = record, .renderChild = render, .builderLookup = lookup()});
            if (record->tag == "setter") return std::make_shared<const Setter>(RyxPageVariables::create("flag", false));
            if (!record->children.empty()) {
                toolkit::WidgetList children;
                for (std::size_t i = 0; i < record->children.size(); ++i)
                    children.push_back(
                        render(record->children[i], static_cast<int>(i), static_cast<int>(record->children.size())));
                return lookup()(record)(std::move(children));
            }
            return std::make_shared<const Probe>(record, journal);
        };
    }

    /// Every element is a column of its built children.
    static RyxBuilderLookup lookup() {
        return [](const TagDataPtr&) -> BuiltBuilder {
            return [](toolkit::WidgetList children) {
                return toolkit::Column::make(
                    {.mainAxisSize = toolkit::MainAxisSize::min, .children = std::move(children)});
            };
        };
    }

    void show(const TagDataPtr& record) { host.pumpWidget(render(record, 0, 1)); }

    /// The probe texts on screen, in tree order.
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const auto& found : toolkit::find::where(host, [](const toolkit::Element& e) {
                 return dynamic_cast<const toolkit::Text*>(&e.widget()) != nullptr;
             }))
            out.push_back(static_cast<const toolkit::Text&>(found.widget()).args.text);
        return out;
    }

    RyxVariablePtr page(const std::string& name, base::Value value) {
        auto variable = RyxPageVariables::create(name);
        variable->setValue(std::move(value));
        return variable;
    }

    toolkit::HeadlessHost host{{400, 400}};
    Journal journal;
    std::map<std::string, int> rendered;
    std::map<std::string, std::string> positions;
    ChildRenderer render;
};

TEST_F(SpliceHostTest, StaticChildrenAreBuiltOnceWhileTheirPlaceHolds) {
    auto open = page("open", false);
    auto more = page("more", false);
    auto row = el("row", {},
                  {el("p", {{"name", "first"}}),
                   el("ryx-if", {{"test", "$open"}},
                      {el("p", {{"name", "yes"}}), el("ryx-else", {}, {el("p", {{"name", "no"}})})}),
                   el("ryx-if", {{"test", "$more"}}, {el("p", {{"name", "extra"}})}), el("p", {{"name", "last"}})});
    show(row);
    EXPECT_EQ(texts(), (std::vector<std::string>{"first=#1", "no=#1", "last=#1"}));
    EXPECT_EQ(positions["last"], "2/3");

    open->setValue(true);
    host.pump();
    EXPECT_EQ(texts(), (std::vector<std::string>{"first=#1", "yes=#1", "last=#1"}));
    EXPECT_EQ(rendered["first"], 1) << "same place among as many entries: the built static is reused";
    EXPECT_EQ(rendered["last"], 1);
    EXPECT_EQ(rendered["yes"], 1);

    more->setValue(true);
    host.pump();
    EXPECT_EQ(texts(), (std::vector<std::string>{"first=#1", "yes=#1", "extra=#1", "last=#1"}))
        << "element states follow the keys: the statics keep theirs";
    EXPECT_EQ(rendered["last"], 2) << "a static at a new place is built again from a fresh copy";
    EXPECT_EQ(positions["last"], "3/4");
}

TEST_F(SpliceHostTest, ChildrenWithAShowConditionGoThroughTheShowGate) {
    show(el("column", {}, {el("ryx-if", {{"test", "true"}}, {el("p", {{"name", "a"}, {"@show", "$open"}})})}));
    EXPECT_EQ(toolkit::find::byType<RyxShowGate>(host).size(), 1u);
    show(el("row", {}, {el("ryx-if", {{"test", "true"}}, {el("p", {{"name", "b"}})})}));
    EXPECT_TRUE(toolkit::find::byType<RyxShowGate>(host).empty());
    EXPECT_EQ(texts(), (std::vector<std::string>{"b=#1"}));
}

TEST_F(SpliceHostTest, ANewRecordDropsTheCaches) {
    auto children =
        std::vector<TagDataPtr>{el("p", {{"name", "a"}}), el("ryx-if", {{"test", "true"}}, {el("p", {{"name", "b"}})})};
    auto record = el("column", {}, children);
    auto hostOf = [this](const TagDataPtr& r) {
        return RyxSpliceHost::make({.tagData = r, .renderChild = render, .builderLookup = lookup()});
    };
    host.pumpWidget(hostOf(record));
    host.pumpWidget(hostOf(record));
    EXPECT_EQ(rendered["a"], 1);
    host.pumpWidget(hostOf(el("column", {}, children)));
    EXPECT_EQ(rendered["a"], 2);
}

TEST_F(SpliceHostTest, ControlElementFollowsItsVariablesAndLaysOutByParent) {
    auto items = page("items", base::Value::list({1, 2}));
    auto loop = el("ryx-foreach", {{"in", "$items"}, {"as", "n"}, {"_parent_tag", "row"}},
                   {el("p", {{"name", "n"}, {"show", "n"}})});
    show(loop);
    EXPECT_EQ(texts(), (std::vector<std::string>{"n=1#1", "n=2#2"}));
    EXPECT_EQ(toolkit::find::byType<toolkit::Row>(host).size(), 1u);
    auto runs = host.findRenderObjects(
        [](const toolkit::RenderBox& box) { return dynamic_cast<const toolkit::RenderFlex*>(&box) != nullptr; });
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(static_cast<toolkit::RenderFlex*>(runs[0])->direction(), toolkit::Axis::horizontal);

    items->setValue(base::Value::list({3}));
    host.pump();
    EXPECT_EQ(texts(), (std::vector<std::string>{"n=3#3"})) << "one entry is placed as it is, without a run";
    EXPECT_TRUE(toolkit::find::byType<toolkit::Row>(host).empty());

    items->setValue(base::Value::list({}));
    host.pump();
    EXPECT_TRUE(texts().empty());
    EXPECT_EQ(toolkit::find::byType<toolkit::SizedBox>(host).size(), 1u) << "no entries: an empty box";
}

TEST_F(SpliceHostTest, OneRowIsALoopLimitedToOneRow) {
    page("items", base::Value::list({"a", "b"}));
    show(el("ryx-one", {{"in", "$items"}, {"limit", "5"}}, {el("p", {{"name", "x"}, {"show", "item"}})}));
    EXPECT_EQ(texts(), (std::vector<std::string>{"x=a#1"}));
}

TEST_F(SpliceHostTest, WithADatabaseEveryConditionFollowsItsTables) {
    auto rows = std::make_shared<testing::FakeRows>();
    RyxPageVariables::setRowSource(rows);
    auto limit = page("limit", 1);
    show(el("ryx-if", {{"test", "$limit > 0"}}, {el("p", {{"name", "x"}})}));
    EXPECT_EQ(journal.inits["x"], 1);
    rows->counter->notifyListeners();
    host.pump();
    EXPECT_EQ(rendered["x"], 2) << "a table change expands the if again";
    limit->setValue(0);
    host.pump();
    EXPECT_TRUE(texts().empty());
}

TEST_F(SpliceHostTest, ARunOutsideARowIsAColumnAlignedAtTheStart) {
    auto loop = el("ryx-for", {{"times", "2"}, {"_parent_tag", "card"}}, {el("p", {{"name", "i"}, {"show", "i"}})});
    show(loop);
    auto runs = host.findRenderObjects(
        [](const toolkit::RenderBox& box) { return dynamic_cast<const toolkit::RenderFlex*>(&box) != nullptr; });
    ASSERT_EQ(runs.size(), 1u);
    auto* flex = static_cast<toolkit::RenderFlex*>(runs[0]);
    EXPECT_EQ(flex->direction(), toolkit::Axis::vertical);
    EXPECT_EQ(flex->crossAxisAlignment(), toolkit::CrossAxisAlignment::start);
    EXPECT_EQ(flex->mainAxisSize(), toolkit::MainAxisSize::min);
}

TEST_F(SpliceHostTest, BranchTagsAloneBuildNothing) {
    for (std::string tag : {"ryx-else", "ryx-elseif", "ryx-empty", "ryx-none"}) {
        RyxWarnings::clear();
        auto built = ControlFlowTags::build(tag, el(tag), render);
        EXPECT_TRUE(dynamic_cast<const toolkit::SizedBox*>(built.get())) << tag;
        ASSERT_EQ(RyxWarnings::list().size(), 1u);
        EXPECT_EQ(RyxWarnings::list()[0].message, "<@" + tag.substr(4) + "> outside of <@if>/<@foreach> — ignored");
    }
}

TEST_F(SpliceHostTest, AChangeDuringTheFrameRebuildsOnceAfterIt) {
    auto flag = RyxPageVariables::create("flag", false);
    auto column = el("column", {}, {el("ryx-if", {{"test", "$flag"}}, {el("p", {{"name", "shown"}})}), el("setter")});
    show(column);
    EXPECT_TRUE(flag->value().asBool());
    EXPECT_TRUE(texts().empty()) << "the if does not rebuild inside the frame that changed its variable";
    int frames = host.frameCount();
    host.pump();
    EXPECT_EQ(texts(), (std::vector<std::string>{"shown=#1"}));
    EXPECT_EQ(host.frameCount(), frames + 1);
    EXPECT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(journal.builds["shown"], 1);
}

TEST_F(SpliceHostTest, AVariableMadeLaterExpandsTheLoopAgain) {
    show(el("ryx-foreach", {{"in", "$later"}}, {el("p", {{"name", "x"}, {"show", "item"}})}));
    EXPECT_TRUE(texts().empty());
    RyxPageVariables::create("quiet", 1, RyxPageVariables::Announce::no);
    EXPECT_FALSE(host.scheduler().hasScheduledFrame()) << "a declaration made without announcing it wakes nobody";
    RyxPageVariables::create("later", base::Value::list({"a"}));
    host.pump();
    EXPECT_EQ(texts(), (std::vector<std::string>{"x=a#1"}));
}

TEST_F(SpliceHostTest, HostsShareTheDocumentsElementBudget) {
    RyxElementBudget::setLimit(100);
    auto open = page("open", 1);
    auto shown = [this](const std::string& name) {
        int count = 0;
        for (const std::string& text : texts()) count += text.starts_with(name + "=") ? 1 : 0;
        return count;
    };
    // Each host counts its control tags and the records they hand out: the if, the loop and its
    // sixty leaves take 62; the second host gets what is left.
    auto column = el(
        "column", {},
        {
            el("div", {},
               {el("ryx-if", {{"test", "$open > 0"}}, {el("ryx-for", {{"times", "60"}}, {el("p", {{"name", "a"}})})})}),
            el("div", {}, {el("ryx-for", {{"times", "60"}}, {el("p", {{"name", "b"}})})}),
        });
    show(column);
    EXPECT_EQ(shown("a"), 60);
    EXPECT_EQ(shown("b"), 37);
    EXPECT_EQ(RyxElementBudget::used(), 100u);
    ASSERT_EQ(RyxWarnings::list().size(), 1u);
    EXPECT_EQ(RyxWarnings::list()[0].message,
              "<@for>: the page's loops, conditionals and user tags would make more than 100 elements — capped at 100");

    // What a host shows again is counted once, however often it expands.
    for (int again = 2; again < 6; ++again) {
        open->setValue(again);
        EXPECT_TRUE(host.pumpAndSettle().ok());
    }
    EXPECT_EQ(rendered["a"], 60 * 5);
    EXPECT_EQ(shown("a"), 60);
    EXPECT_EQ(shown("b"), 37);
    EXPECT_EQ(RyxElementBudget::used(), 100u);

    // Elements given back let the refused host take its share after the frame.
    open->setValue(0);
    host.pump();
    EXPECT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(shown("a"), 0);
    EXPECT_EQ(shown("b"), 60);

    host.pumpWidget(toolkit::SizedBox::shrink());
    EXPECT_EQ(RyxElementBudget::used(), 0u) << "hosts that go give back what they held";
}

TEST_F(SpliceHostTest, RowsWithTheSameKeyKeepSeparateStates) {
    auto rows = page(
        "rows", base::Value::list({base::Value::map({{"id", "a"}, {"v", 1}}), base::Value::map({{"id", "a"}, {"v", 2}}),
                                   base::Value::map({{"id", "b"}, {"v", 3}})}));
    auto loop = el("ryx-foreach", {{"in", "$rows"}, {"as", "row"}}, {el("p", {{"name", "row"}, {"show", "row.v"}})});
    show(loop);
    EXPECT_EQ(texts(), (std::vector<std::string>{"row=1#1", "row=2#2", "row=3#3"}));
    std::vector<std::string> keys;
    for (const auto& found : toolkit::find::byType<toolkit::KeyedSubtree>(host))
        keys.push_back(found.widget().key()->toString());
    EXPECT_EQ(keys, (std::vector<std::string>{"[/ryx-foreach-a/0]", "[/ryx-foreach-a#2/0]", "[/ryx-foreach-b/0]"}));

    // The first "a" row goes: the former second "a" becomes the first and takes over its state.
    rows->setValue(
        base::Value::list({base::Value::map({{"id", "a"}, {"v", 2}}), base::Value::map({{"id", "b"}, {"v", 3}})}));
    host.pump();
    EXPECT_EQ(texts(), (std::vector<std::string>{"row=2#1", "row=3#3"}));
}

TEST_F(SpliceHostTest, TheTagTableBuildsControlTagsOnceInstalled) {
    ControlFlowServices::install();
    auto n = page("n", 3);
    host.pumpWidget(TagManager::processTag(
        el("column", {}, {el("spacer"), el("ryx-for", {{"times", "$n"}}, {el("spacer")})}), 0, 1));
    EXPECT_EQ(toolkit::find::byType<RyxSpliceHost>(host).size(), 1u);
    EXPECT_EQ(toolkit::find::byType<RyxVarScopeWidget>(host).size(), 3u);
    n->setValue(1);
    host.pump();
    EXPECT_EQ(toolkit::find::byType<RyxVarScopeWidget>(host).size(), 1u);

    host.pumpWidget(TagManager::processTag(el("ryx-if", {{"test", "$n > 0"}}, {el("spacer")}), 0, 1));
    EXPECT_EQ(toolkit::find::byType<RyxIf>(host).size(), 1u);
    EXPECT_EQ(toolkit::find::byType<toolkit::KeyedSubtree>(host).size(), 1u);
}

TEST_F(SpliceHostTest, ExpandedEntriesAreKeptWhileWhatTheyReadHolds) {
    RyxWarnings::setEnabled(false);
    auto open = page("open", false);
    auto items = page("items", base::Value::list({"a", "b"}));
    auto column =
        el("column", {},
           {el("ryx-for", {{"each", "j in 1 to 2"}}, {el("p", {{"name", "row"}, {"show", "j"}})}),
            el("ryx-if", {{"test", "$open"}}, {el("p", {{"name", "yes"}})}),
            el("ryx-foreach", {{"in", "$items"}, {"as", "it"}}, {el("p", {{"name", "it"}, {"show", "it"}})})});
    auto hostOf = [this](const TagDataPtr& record) {
        return RyxSpliceHost::make({.tagData = record, .renderChild = render, .builderLookup = lookup()});
    };
    host.pumpWidget(hostOf(column));
    EXPECT_EQ(texts(), (std::vector<std::string>{"row=1#1", "row=2#2", "it=a#1", "it=b#2"}));

    // Built again for the same record, the host expands again and builds nothing new.
    host.pumpWidget(hostOf(column));
    EXPECT_EQ(rendered["row"], 2);
    EXPECT_EQ(rendered["it"], 2);

    // A branch that opens makes one entry more: each entry is at another place among them, and
    // built again there; the element states follow the keys.
    open->setValue(true);
    host.pump();
    EXPECT_EQ(texts(), (std::vector<std::string>{"row=1#1", "row=2#2", "yes=#1", "it=a#1", "it=b#2"}));
    EXPECT_EQ(rendered["row"], 4);
    EXPECT_EQ(rendered["it"], 4);

    // A row of another value is built again; the entries of the same values at their places are
    // kept.
    items->setValue(base::Value::list({"a", "c"}));
    host.pump();
    EXPECT_EQ(texts(), (std::vector<std::string>{"row=1#1", "row=2#2", "yes=#1", "it=a#1", "it=c#2"}));
    EXPECT_EQ(rendered["it"], 5);
    EXPECT_EQ(rendered["row"], 4);
    EXPECT_EQ(rendered["yes"], 1);

    // While warnings are collected each build reports its own: every entry is built afresh.
    RyxWarnings::setEnabled(true);
    host.pumpWidget(hostOf(column));
    EXPECT_EQ(rendered["row"], 6);
}

TEST_F(SpliceHostTest, KeptEntriesShowWhatAFreshExpansionShows) {
    RyxWarnings::setEnabled(false);
    auto open = page("open", false);
    auto count = page("count", 2);
    auto items = page("items", base::Value::list({}));
    // Loops nested in loops and conditions, reading the page's variables and their own frames.
    auto record =
        el("column", {},
           {el("p", {{"name", "head"}}),
            el("ryx-for", {{"each", "j in 1 to $count"}},
               {el("p", {{"name", "j"}, {"show", "j"}}),
                el("ryx-if", {{"test", "$open"}}, {el("p", {{"name", "open"}, {"show", "loop.index"}})})}),
            el("ryx-foreach", {{"in", "$items"}, {"as", "it"}},
               {el("p", {{"name", "it"}, {"show", "it.v"}}),
                el("ryx-for", {{"times", "$count"}}, {el("p", {{"name", "in"}, {"show", "it.k"}})})}),
            el("ryx-if", {{"test", "$count > 2"}}, {el("p", {{"name", "many"}})}), el("p", {{"name", "tail"}})});
    auto hostOf = [this](const TagDataPtr& r) {
        return RyxSpliceHost::make({.tagData = r, .renderChild = render, .builderLookup = lookup()});
    };
    // The probes' texts without the numbers of their states, which differ between two hosts.
    auto shown = [](std::vector<std::string> texts) {
        for (std::string& text : texts) text.erase(text.rfind('#'));
        return texts;
    };
    host.pumpWidget(hostOf(record));
    std::mt19937 random(7);
    for (int step = 0; step < 120; ++step) {
        switch (random() % 4) {
        case 0: open->setValue(random() % 2 == 0); break;
        case 1: count->setValue(static_cast<std::int64_t>(random() % 4)); break;
        case 2: {
            base::ValueList rows;
            for (std::uint32_t n = random() % 4, i = 0; i < n; ++i)
                rows.push_back(base::Value::map(
                    {{"v", static_cast<std::int64_t>(random() % 3)}, {"k", static_cast<std::int64_t>(i)}}));
            items->setValue(base::Value::list(std::move(rows)));
            break;
        }
        default: host.pumpWidget(hostOf(record)); break;
        }
        host.pump();
        toolkit::HeadlessHost fresh{{400, 400}};
        fresh.pumpWidget(hostOf(record));
        std::vector<std::string> freshTexts;
        for (const auto& found : toolkit::find::where(fresh, [](const toolkit::Element& e) {
                 return dynamic_cast<const toolkit::Text*>(&e.widget()) != nullptr;
             }))
            freshTexts.push_back(static_cast<const toolkit::Text&>(found.widget()).args.text);
        ASSERT_EQ(shown(texts()), shown(freshTexts)) << "step " << step;
    }
}

/// One sandboxed user tag with a slot, used by a page that may itself run under a tool's sandbox.
class SlotSandboxTest : public SpliceHostTest {
protected:
    void SetUp() override {
        SpliceHostTest::SetUp();
        for (const char* name : {"locked-card", "inner-card", "plain-card"}) {
            UserTagDef definition;
            definition.tag = name;
            UserTags::page()[name] = definition;
        }
    }

    static TagDataPtr instance(std::string tag, bool sandboxed, std::vector<TagDataPtr> body) {
        TagAttributes attributes{{"_tag", tag}};
        if (sandboxed) {
            attributes.set("_sandbox", "1");
            attributes.set("_allow", "navigate");
        }
        return el("ryx-tag", std::move(attributes), std::move(body));
    }

    static TagDataPtr probe(std::string name) { return el("p", {{"name", std::move(name)}}); }
};

TEST_F(SlotSandboxTest, SlotContentKeepsTheSandboxOfWhereItWasWritten) {
    // The page writes "caller" into locked-card's slot; locked-card's own body uses inner-card and
    // writes "body-slot" into its slot; "deep" is the page's content passed on into inner-card.
    auto page =
        el("column", {},
           {
               instance(
                   "locked-card", true,
                   {
                       probe("own"),
                       el("box", {}, {el("ryx-slot", {}, {probe("caller")})}),
                       el("box", {},
                          {instance("inner-card", false,
                                    {probe("inner-own"),
                                     el("ryx-slot", {}, {probe("body-slot"), el("ryx-slot", {}, {probe("deep")})})})}),
                   }),
               instance("plain-card", false, {el("ryx-slot", {}, {probe("plain-slot")})}),
           });
    show(page);
    EXPECT_EQ(journal.sandboxes, (std::map<std::string, std::string>{{"own", "locked-card"},
                                                                     {"caller", "open"},
                                                                     {"inner-own", "locked-card"},
                                                                     {"body-slot", "locked-card"},
                                                                     {"deep", "open"},
                                                                     {"plain-slot", "open"}}));
    EXPECT_FALSE(journal.permitted["body-slot"]) << "content the sandboxed body wrote stays limited";
    EXPECT_TRUE(journal.permitted["caller"]);

    // Under a tool's sandbox the page's slot content stays limited by the tool, not lifted.
    auto tool = std::make_shared<ToolSandboxValues>();
    tool->selfId = "pad";
    tool->name = "ruler";
    journal = {};
    host.pumpWidget(ToolSandbox::make(tool, render(page, 0, 1)));
    EXPECT_EQ(journal.sandboxes["caller"], "ruler");
    EXPECT_EQ(journal.sandboxes["deep"], "ruler");
    EXPECT_EQ(journal.sandboxes["plain-slot"], "ruler");
    EXPECT_EQ(journal.sandboxes["own"], "locked-card");
    EXPECT_FALSE(journal.permitted["caller"]);
}

TEST_F(SlotSandboxTest, LoopsInsideASandboxedBodyStayLimited) {
    show(instance("locked-card", true, {el("ryx-for", {{"times", "2"}}, {probe("looped")})}));
    EXPECT_EQ(journal.sandboxes["looped"], "locked-card");
}

// --- bound values ---------------------------------------------------------------------------------

class BoundProbe final : public toolkit::StatefulWidget {
public:
    explicit BoundProbe(std::vector<std::string>& seen) : seen(&seen) {}
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::vector<std::string>* seen;
};

class BoundProbeState final : public RyxBoundValue<toolkit::State<BoundProbe>> {
public:
    WidgetPtr build(toolkit::BuildContext&) override { return toolkit::SizedBox::shrink(); }

protected:
    void applyBoundValue(const base::Value& value) override { widget().seen->push_back(RyxExpression::text(value)); }
    void applyReboundValue(const base::Value& value) override {
        widget().seen->push_back("rebound " + RyxExpression::text(value));
    }
};

std::unique_ptr<toolkit::State<>> BoundProbe::createState() const { return std::make_unique<BoundProbeState>(); }

TEST(RyxBoundValue, FollowsTheScopesVariableUntilItGoes) {
    toolkit::HeadlessHost host{{100, 100}};
    std::vector<std::string> seen;
    auto first = std::make_shared<RyxVariable>(true);
    auto second = std::make_shared<RyxVariable>("two");
    auto probe = std::make_shared<const BoundProbe>(seen);
    auto scoped = [&](RyxVariablePtr variable) {
        return TalvoChangeScope::make({.boundVar = std::move(variable), .child = probe});
    };
    host.pumpWidget(scoped(first));
    first->setValue(false);
    host.pumpWidget(scoped(second));
    first->setValue(true);
    second->setValue("three");
    host.pumpWidget(scoped(nullptr));
    second->setValue("four");
    host.pumpWidget(toolkit::SizedBox::shrink());
    first->setValue(false);
    EXPECT_EQ(seen, (std::vector<std::string>{"true", "false", "rebound two", "three"}));
}

} // namespace
} // namespace talvoapps
