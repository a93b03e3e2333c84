#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/talvo_widget_registry.h"
#include "talvoapps/src/controls/transitions/ryx_transitions.h"

#include "base/hook.h"
#include "talvoapps/src/controls/element/hypermedia_state_scope.h"
#include "talvoapps/src/controls/element/ryx_anchors.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_var_scope.h"
#include "talvoapps/src/controls/language/ryx_var_scope_widget.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "toolkit/animation/animated_switcher.h"
#include "toolkit/controls/dismissible.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/tests/placed_area.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

using std::chrono::milliseconds;

TagDataPtr option(std::string value, std::string selected = "") {
    TagAttributes attributes{{"value", std::move(value)}};
    if (!selected.empty()) attributes.set("selected", std::move(selected));
    auto record = std::make_shared<TagData>();
    record->tag = "option";
    record->attributes = std::move(attributes);
    return record;
}

std::shared_ptr<const TalvoWidget> view(std::string tag, TagAttributes attributes,
                                        toolkit::WidgetPtr child = toolkit::SizedBox::make({.width = 10, .height = 10}),
                                        std::vector<TagDataPtr> children = {}) {
    return TalvoWidget::create(
        {.tag = std::move(tag), .attributes = std::move(attributes), .children = std::move(children), .child = child});
}

/// The state of the element view built from `widget` in the host.
TalvoWidgetState* stateOf(toolkit::HeadlessHost& host, const toolkit::Widget* widget) {
    TalvoWidgetState* found = nullptr;
    std::function<void(toolkit::Element&)> visit = [&](toolkit::Element& element) {
        if (found) return;
        if (auto* stateful = dynamic_cast<toolkit::StatefulElement*>(&element))
            if (auto* state = dynamic_cast<TalvoWidgetState*>(stateful->state()); state && &state->widget() == widget)
                found = state;
        element.visitChildren(visit);
    };
    host.rootElement().visitChildren(visit);
    return found;
}

class HypermediaControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RyxWarnings::setEnabled(true);
        hooks = std::make_unique<base::Hook<TalvoRunHooks>::Override>(
            TalvoRunHooks::hook(),
            TalvoRunHooks{
                .handleTrigger = [this](TalvoWidgetState&,
                                        const HypermediaAction& a) { ran.push_back("trigger:" + *a.action); },
                .handleEvent =
                    [this](TalvoWidgetState&, std::string_view name, const HypermediaAction* a, const std::string* e) {
                        ran.push_back("event:" + std::string(name) + ":" + (a ? *a->action : e ? *e : std::string()));
                    },
                .dispatchAction =
                    [this](TalvoWidgetState& s, std::string_view text, const std::string*, const std::string*) {
                        ran.push_back("action:" + s.config().tagName() + ":" + std::string(text));
                    },
                .dispatchAuthoredAction = [this](TalvoWidgetState&,
                                                 const HypermediaAction& a) { ran.push_back("authored:" + *a.action); },
            });
    }
    void TearDown() override { hooks.reset(); }

    static std::vector<std::string> warnings() {
        std::vector<std::string> out;
        for (const auto& warning : RyxWarnings::list()) out.push_back(warning.kind + ": " + warning.message);
        return out;
    }

    std::vector<std::string> ran;
    std::unique_ptr<base::Hook<TalvoRunHooks>::Override> hooks;
};

// The element view.

TEST_F(HypermediaControlsTest, ActionsOfAnElement) {
    struct Row {
        TagAttributes attributes;
        std::vector<std::string> triggers;
    };
    const Row rows[] = {
        {{{"actions", "not json"}, {"action-click", "/x"}}, {"click"}},
        {{{"actions", R"([{"action":"/a","trigger":"load"}])"}, {"action", "/ignored"}}, {"load"}},
        {{{"actions", R"([{"action":"/a"}, 3])"}}, {}},
        {{{"swap", "delete"}}, {"click"}},
        {{{"target", "#x"}}, {}},
        {{{"action-tap:delay-1s", "/t"}}, {"click"}},
        {{{"action-", "/t"}, {"action-load", "/l"}}, {"load"}},
        {{{"action", "/a"}, {"action-every 5s", "$n += 1"}, {"action-submit", "$s = 1"}},
         {"click", "every 5s", "submit"}},
    };
    for (const Row& row : rows) {
        auto element = view("box", row.attributes);
        std::vector<std::string> triggers;
        for (const HypermediaAction& action : element->actions()) triggers.push_back(action.trigger);
        EXPECT_EQ(triggers, row.triggers) << row.attributes.entries().front().first;
    }
    auto tapped = view("box", {{"action-tap:delay-1s", "/t"}});
    EXPECT_EQ(tapped->actions()[0].delay, milliseconds(1000));
}

TEST_F(HypermediaControlsTest, AtAttributesMoveToTheirPlainNames) {
    auto element = view("box", {{"style", "p-1"},
                                {"@@text", "$a"},
                                {"@@style", "x"},
                                {"@style", "p-2"},
                                {"@value", "v"},
                                {"@@show", "$s"},
                                {"@on.tap", "$t = 1"}});
    std::vector<std::string> keys;
    for (const auto& [key, value] : element->attributes()) keys.push_back(key + "=" + value);
    EXPECT_EQ(keys, (std::vector<std::string>{"style=p-2", "@@show=$s", "@on.tap=$t = 1", "@text=$a", "value=v"}));
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "attribute: Unknown attribute \"@@style\" on <box> — not a defined @@ form (did you mean "
                              "@@show?); the attribute is ignored"}));
}

TEST_F(HypermediaControlsTest, NamedControlsGetTheirInitialValueAndOptions) {
    EXPECT_EQ(view("slider", {{"name", "level"}})->attributes().get("_name-initial"), "50");
    EXPECT_EQ(view("slider", {{"name", "level"}, {"value", "$level"}})->attributes().get("_name-initial"), "");
    EXPECT_EQ(view("checkbox", {{"id", "c"}, {"checked", "true"}})->attributes().get("_name-initial"), "true");
    EXPECT_EQ(view("colour-picker", {{"name", "c"}})->attributes().get("_name-initial"), "#000000");
    auto select = view("select", {{"id", "pick"}}, nullptr, {option("a"), option("b", "true")});
    EXPECT_EQ(select->attributes().get("_name-initial"), "b");
    EXPECT_FALSE(select->attributes().get("_options").empty());
    EXPECT_EQ(view("select", {{"id", "p"}, {"_name-initial", "kept"}})->attributes().get("_name-initial"), "kept");
}

// Timers, load and created.

TEST_F(HypermediaControlsTest, TimerIntervals) {
    struct Row {
        const char* text;
        std::optional<milliseconds> interval;
    };
    const Row rows[] = {
        {"every 250ms", milliseconds(250)},          {"every 0.05s", milliseconds(100)},
        {"every 20ms", milliseconds(100)},           {"every 2 seconds", milliseconds(2000)},
        {"Every 1.5S", milliseconds(1500)},          {"every 5m", std::nullopt},
        {"every 3 milliseconds", milliseconds(100)}, {"soon", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(TalvoWidgetState::parseTimerInterval(row.text), row.interval) << row.text;
}

TEST_F(HypermediaControlsTest, TimersTickAndStopWithTheElement) {
    toolkit::HeadlessHost host({200, 200});
    host.pumpWidget(
        view("box", {{"action-every-1s", "/tick"}, {"@on.every.2s", "$n += 1"}, {"action-every 5m", "/x"}}));
    host.pump(milliseconds(4000));
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "authored:/tick"), 4);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "event:every:$n += 1"), 2);
    EXPECT_EQ(ran.size(), 6u);
    host.pumpWidget(toolkit::SizedBox::shrink());
    ran.clear();
    host.pump(milliseconds(3000));
    EXPECT_TRUE(ran.empty());
}

TEST_F(HypermediaControlsTest, LoadRunsTheFirstLoadActionOnceAfterTheFrame) {
    toolkit::HeadlessHost host({200, 200});
    host.pumpWidget(toolkit::Column::make(
        {.children = {
             view("box", {{"action-load", "/first"}, {"actions", "x"}, {"@on.load", "$x = 1"}}),
             view("box", {{"actions", R"([{"action":"/a","trigger":"load"},{"action":"/b","trigger":"load"}])"}}),
             view("box", {{"@on.load", "$y = 1"}}), view("box", {{"@@show", "$y"}, {"action-load", "/late"}})}}));
    host.pump();
    EXPECT_EQ(ran, (std::vector<std::string>{"authored:/first", "authored:/a", "event:load:$y = 1"}));
}

TEST_F(HypermediaControlsTest, CreatedWaitsForTheShowCondition) {
    toolkit::HeadlessHost host({200, 200});
    auto element = view("box", {{"@show", "$open"}, {"action-created", "$c = 1"}});
    host.pumpWidget(element);
    host.pump();
    EXPECT_TRUE(ran.empty());
    TalvoWidgetState* state = stateOf(host, element.get());
    ASSERT_NE(state, nullptr);
    state->shown(true);
    state->shown(true);
    host.pump();
    EXPECT_EQ(ran, (std::vector<std::string>{"action:box:$c = 1"}));
}

TEST_F(HypermediaControlsTest, RevealedFiresOnceWhenMoreThanATenthIsOnScreen) {
    toolkit::HeadlessHost host({200, 200});
    auto revealedAt = [&](double top) {
        ran.clear();
        host.pumpWidget(toolkit::SizedBox::shrink());
        host.pumpWidget(
            toolkit::Stack::make({.children = {toolkit::Positioned::make(
                                      {.left = 0,
                                       .top = top,
                                       .child = view("box", {{"@on.revealed", "$r = 1"}, {"action-revealed", "/more"}},
                                                     toolkit::SizedBox::make({.width = 100, .height = 100}))})}}));
        host.pump();
        host.pump();
        return ran;
    };
    EXPECT_TRUE(revealedAt(190).empty()) << "10% visible";
    EXPECT_EQ(revealedAt(189), (std::vector<std::string>{"event:revealed:$r = 1", "authored:/more"})) << "11%";
    host.pumpWidget(toolkit::SizedBox::shrink());
}

// The same tenth measured in the page stack's own points when the pages are drawn away from the
// window's corner or at half size, as a device in the preview draws them.
class PlacedRevealedTest : public HypermediaControlsTest,
                           public ::testing::WithParamInterface<toolkit::testing::Placing> {};

TEST_P(PlacedRevealedTest, RevealedCountsTheShareOnThePagesScreen) {
    const toolkit::testing::Placing& p = GetParam();
    constexpr toolkit::Size kScreen{300, 400};
    toolkit::HeadlessHost host({800, 600});
    auto revealedAt = [&](double top) {
        ran.clear();
        host.pumpWidget(toolkit::SizedBox::shrink());
        toolkit::WidgetPtr page =
            toolkit::Stack::make({.children = {toolkit::Positioned::make(
                                      {.left = 0,
                                       .top = top,
                                       .child = view("box", {{"@on.revealed", "$r = 1"}},
                                                     toolkit::SizedBox::make({.width = 100, .height = 100}))})}});
        // The pages see the screen's size, as the device's metrics above the preview's navigator give it.
        host.pumpWidget(toolkit::testing::placedArea(
            p, kScreen,
            toolkit::MediaQuery::make(
                {.data = {.size = kScreen}, .child = toolkit::Navigator::make({.home = std::move(page)})})));
        host.pump();
        host.pump();
        return ran;
    };
    EXPECT_TRUE(revealedAt(kScreen.height - 10).empty()) << p.name << ": 10% visible";
    EXPECT_EQ(revealedAt(kScreen.height - 11), (std::vector<std::string>{"event:revealed:$r = 1"}))
        << p.name << ": 11%";
    host.pumpWidget(toolkit::SizedBox::shrink());
}

INSTANTIATE_TEST_SUITE_P(Placings, PlacedRevealedTest, ::testing::ValuesIn(toolkit::testing::kPlacings),
                         toolkit::testing::placingName);

TEST_F(HypermediaControlsTest, ContentTransitions) {
    struct Row {
        TagAttributes attributes;
        std::optional<std::chrono::microseconds> duration; // none: no transition
        bool enterExit = false;                            // its own enter and exit effects
    };
    const Row rows[] = {
        {{{"transition-in", "slide-up"}}, milliseconds(300), true},
        {{{"transition", "none"}, {"transition-in", "fade"}}, std::nullopt},
        {{{"transition", "scale"}, {"transition-duration", "fast"}}, milliseconds(300)},
        {{{"transition", "fade"}, {"transition-duration", "120"}}, milliseconds(120)},
        {{{"transition-duration", "120"}}, std::nullopt},
    };
    toolkit::HeadlessHost host({200, 200});
    for (const Row& row : rows) {
        host.pumpWidget(toolkit::SizedBox::shrink());
        host.pumpWidget(view("box", row.attributes));
        const std::string what = row.attributes.entries().front().first;
        auto switchers = toolkit::find::byType<toolkit::AnimatedSwitcher>(host);
        auto enterExit = toolkit::find::byType<EnterExitSwitcher>(host);
        ASSERT_EQ(switchers.size(), row.duration && !row.enterExit ? 1u : 0u) << what;
        ASSERT_EQ(enterExit.size(), row.enterExit ? 1u : 0u) << what;
        if (row.duration && row.enterExit)
            EXPECT_EQ(static_cast<const EnterExitSwitcher&>(enterExit.front().widget()).args.duration, *row.duration);
        else if (row.duration) {
            EXPECT_EQ(static_cast<const toolkit::AnimatedSwitcher&>(switchers.front().widget()).args.duration,
                      *row.duration);
        }
    }
}

TEST_F(HypermediaControlsTest, DeletedContentReservesNoSpaceAndDismissIsExact) {
    toolkit::HeadlessHost host({200, 200});
    auto element = view("box", {{"id", "gone"}, {"transition", "fade"}, {"dismiss", "true"}},
                        toolkit::SizedBox::make({.width = 50, .height = 50}));
    host.pumpWidget(toolkit::Column::make({.children = {element}}));
    EXPECT_EQ(toolkit::find::byType<toolkit::Dismissible>(host).size(), 1u);
    TalvoWidgetState* state = stateOf(host, element.get());
    state->swaps().remove();
    state->markNeedsBuild();
    host.pump();
    auto found = toolkit::find::byType<TalvoWidget>(host);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().rect.size(), toolkit::Size(0, 0));
    EXPECT_TRUE(toolkit::find::byType<toolkit::Dismissible>(host).empty());

    host.pumpWidget(toolkit::SizedBox::shrink());
    host.pumpWidget(view("box", {{"dismiss", "True"}}));
    EXPECT_TRUE(toolkit::find::byType<toolkit::Dismissible>(host).empty());
}

TEST_F(HypermediaControlsTest, TouchPhasesRunUnderTheirTriggerNames) {
    toolkit::HeadlessHost host({200, 200});
    auto element = view("box", {{"@on.touch", "$t = 1"}, {"@on.touch.end", "$e = 1"}, {"action-touch.end", "/ended"}},
                        toolkit::SizedBox::make({.width = 100, .height = 100}));
    host.pumpWidget(toolkit::Column::make({.children = {element}}));
    auto send = [&](toolkit::PointerEventKind kind, toolkit::Offset at) {
        host.dispatchPointer(toolkit::makePointerEvent(kind, 7, at));
    };
    send(toolkit::PointerEventKind::down, {50, 50});
    send(toolkit::PointerEventKind::move, {60, 50});
    send(toolkit::PointerEventKind::up, {60, 50});
    host.pump();
    EXPECT_EQ(ran,
              (std::vector<std::string>{"event:touch.start:$t = 1", "event:touch.move:$t = 1", "event:touch.end:$t = 1",
                                        "event:touch.end:$e = 1", "event:touch.end:/ended"}));
    EXPECT_EQ(stateOf(host, element.get())->getEventData("phase"), base::Value("end"));
}

TEST_F(HypermediaControlsTest, OrientationChangesReachOnlyElementsThatAsk) {
    toolkit::HeadlessHost host({200, 200});
    auto asks = view("box", {{"@on.orientation", "$o = 1"}, {"action-orientation", "/turned"}});
    auto quiet = view("box", {{"var-z", "1"}});
    host.pumpWidget(toolkit::Column::make({.children = {asks, quiet}}));
    EXPECT_EQ(stateOf(host, asks.get())->device().orientation(), TalvoOrientation::portrait) << "a square is portrait";
    host.setSize({300, 200});
    host.pump();
    EXPECT_EQ(ran, (std::vector<std::string>{"event:orientation:$o = 1", "event:orientation:/turned"}));
    EXPECT_EQ(stateOf(host, asks.get())->device().orientation(), TalvoOrientation::landscape);
    EXPECT_EQ(stateOf(host, quiet.get())->device().orientation(), TalvoOrientation::portrait)
        << "keeps its first build's";
    host.pump();
    EXPECT_EQ(ran.size(), 2u);
}

TEST_F(HypermediaControlsTest, ANewConfigurationReplacesTheContentUnlessKeptAlive) {
    toolkit::HeadlessHost host({200, 200});
    auto first = toolkit::Text::plain("one");
    auto second = toolkit::Text::plain("two");
    host.pumpWidget(view("box", {{"id", "a"}}, first));
    host.pumpWidget(view("box", {{"id", "a"}}, second));
    EXPECT_EQ(toolkit::find::text(host, "two").size(), 1u);
    host.pumpWidget(toolkit::SizedBox::shrink());
    host.pumpWidget(view("box", {{"id", "a"}, {"transition", "fade"}}, first));
    host.pumpWidget(view("box", {{"id", "a"}, {"transition", "fade"}}, second));
    EXPECT_EQ(toolkit::find::text(host, "one").size(), 1u) << "a transition keeps the element's content";
}

TEST_F(HypermediaControlsTest, ABridgeCarriesTheElementStateIntoAnOverlay) {
    toolkit::HeadlessHost host({200, 200});
    auto owner = view("box", {{"var-label", "'mine'"}});
    auto moved = view("box", {{"var-z", "1"}});
    host.pumpWidget(toolkit::Column::make({.children = {owner}}));
    TalvoWidgetState* state = stateOf(host, owner.get());
    host.pumpWidget(toolkit::Column::make({.children = {owner, TalvoAncestorBridge::make(state, moved)}}));
    EXPECT_EQ(stateOf(host, moved.get())->getVar("label")->value(), base::Value("mine"));
}

TEST_F(HypermediaControlsTest, ScrollPositionsPublishedDuringABuildKeepTheLast) {
    struct Publisher final : toolkit::StatelessWidget {
        toolkit::WidgetPtr build(toolkit::BuildContext&) const override {
            RyxAnchors::publishScrollY(40);
            RyxAnchors::publishScrollY(41);
            return toolkit::SizedBox::shrink();
        }
    };
    RyxAnchors::publishScrollY(0);
    RyxVariablePtr scroll = RyxPageVariables::find("scroll.y");
    std::vector<base::Value> heard;
    base::ListenerHandle listening(*scroll, [&] { heard.push_back(scroll->value()); });
    toolkit::HeadlessHost host({200, 200});
    host.pumpWidget(std::make_shared<const Publisher>());
    EXPECT_EQ(scroll->value(), base::Value(41));
    EXPECT_EQ(heard, (std::vector<base::Value>{base::Value(41)}));
}

// Registries.

TEST_F(HypermediaControlsTest, ANewerElementTakesAnIdOverAndGivesItBack) {
    toolkit::HeadlessHost host({200, 200});
    auto first = view("box", {{"id", "x"}});
    auto second = view("box", {{"id", "x"}});
    auto both = [&](bool keepFirst, bool keepSecond) {
        std::vector<toolkit::WidgetPtr> children;
        children.push_back(keepFirst ? toolkit::WidgetPtr(first) : toolkit::SizedBox::shrink());
        children.push_back(keepSecond ? toolkit::WidgetPtr(second) : toolkit::SizedBox::shrink());
        return toolkit::Column::make({.children = children});
    };
    host.pumpWidget(both(true, false));
    host.pumpWidget(both(true, true));
    TalvoWidgetState* older = stateOf(host, first.get());
    EXPECT_EQ(TalvoWidgetRegistry::byId("x"), stateOf(host, second.get()));
    host.pumpWidget(both(true, false));
    EXPECT_EQ(TalvoWidgetRegistry::byId("x"), older);
    host.pumpWidget(both(false, false));
    EXPECT_FALSE(TalvoWidgetRegistry::talvoIdMap().contains("context_0:x"));
    EXPECT_TRUE(TalvoWidgetRegistry::coveredIds().empty());
}

TEST_F(HypermediaControlsTest, ResettingTheStateEmptiesTheRegistries) {
    toolkit::HeadlessHost host({200, 200});
    auto box = view("box", {{"id", "x"}});
    host.pumpWidget(box);
    const std::vector<std::string> names = base::ResettableState::names();
    EXPECT_NE(std::find(names.begin(), names.end(), "TalvoWidgetRegistry"), names.end());
    ASSERT_EQ(TalvoWidgetRegistry::byId("x"), stateOf(host, box.get()));
    ASSERT_EQ(TalvoWidgetRegistry::pageTops().size(), 1u);
    base::ResettableState::resetAll();
    EXPECT_TRUE(TalvoWidgetRegistry::talvoIdMap().empty());
    EXPECT_TRUE(TalvoWidgetRegistry::coveredIds().empty());
    EXPECT_TRUE(TalvoWidgetRegistry::pageTops().empty());
    EXPECT_TRUE(TalvoWidgetRegistry::swappedStates().empty());
    // The element leaves registries that no longer hold it.
    host.pumpWidget(toolkit::SizedBox::shrink());
    EXPECT_TRUE(TalvoWidgetRegistry::talvoIdMap().empty());
    EXPECT_TRUE(TalvoWidgetRegistry::pageTops().empty());
}

TEST_F(HypermediaControlsTest, DestroyedRunsInTheEnclosingElementOrWarns) {
    toolkit::HeadlessHost host({200, 200});
    auto inner = view("box", {{"@on.destroyed", "$gone = 1"}});
    auto outer = [&](toolkit::WidgetPtr child) { return view("block", {{"id", "host"}}, std::move(child)); };
    host.pumpWidget(outer(inner));
    host.pumpWidget(outer(toolkit::SizedBox::shrink()));
    host.pump();
    EXPECT_EQ(ran, (std::vector<std::string>{"action:block:$gone = 1"}));

    host.pumpWidget(view("text", {{"action-destroyed", "$x = 1"}}));
    host.pumpWidget(toolkit::SizedBox::shrink());
    EXPECT_EQ(warnings(), (std::vector<std::string>{"event: destroyed on <text> has no enclosing element to run in; "
                                                    "wrap it in one (e.g. <block id=\"…\">)."}));
}

TEST_F(HypermediaControlsTest, AnchorsAndPageTops) {
    toolkit::HeadlessHost host({200, 200});
    RyxPageVariables::create("index", 3);
    auto row = view("box", {{"id", "row-$index"}});
    auto card = view("box", {{"id", "card"}});
    host.pumpWidget(toolkit::Column::make({.children = {row, card}}));
    host.pump();
    EXPECT_EQ(RyxAnchors::rectOf("#card"), toolkit::Rect::fromLTWH(95, 10, 10, 10));
    EXPECT_TRUE(RyxAnchors::rectOf("row-3"));
    EXPECT_EQ(stateOf(host, row.get())->anchorId(), "row-3");
    EXPECT_EQ(TalvoWidgetRegistry::pageTops().size(), 2u);
    EXPECT_EQ(TalvoWidgetRegistry::pageTopOf(stateOf(host, card.get())->context()), stateOf(host, row.get()));
    host.pumpWidget(toolkit::SizedBox::shrink());
    EXPECT_FALSE(RyxAnchors::rectOf("card"));
    EXPECT_TRUE(TalvoWidgetRegistry::pageTops().empty());
}

TEST_F(HypermediaControlsTest, ScrollPositionIsPublishedRounded) {
    struct Step {
        double offset;
        std::int64_t value;
    };
    for (Step step : {Step{0, 0}, Step{10.4, 10}, Step{10.6, 11}, Step{-35, 0}, Step{2.5, 3}}) {
        RyxAnchors::publishScrollY(step.offset);
        EXPECT_EQ(RyxPageVariables::find("scroll.y")->value(), base::Value(step.value)) << step.offset;
    }
}

// Variables.

TEST_F(HypermediaControlsTest, VariablesOfAnElement) {
    toolkit::HeadlessHost host({200, 200});
    auto element = view("box", {{"var-Count", "3"},
                                {"var-name", "'Bob'"},
                                {"data-items", "[1,2]"},
                                {"global-user", R"({"name":"Ann"})"},
                                {"var-n", "5"}});
    host.pumpWidget(element);
    TalvoWidgetState* state = stateOf(host, element.get());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getVar("$count"), nullptr) << "names come without their sigil";
    EXPECT_EQ(state->getVar("COUNT")->value(), base::Value(3));
    EXPECT_EQ(state->getVar("name")->value(), base::Value("Bob"));
    EXPECT_EQ(state->getVar("items")->value().size(), 2u);
    RyxVariablePtr path = state->getVar("user.name");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->value(), base::Value("Ann"));
    EXPECT_EQ(state->getVar("user.name"), path) << "a path notifier is made once per element";
    EXPECT_EQ(state->getVar("n.name"), nullptr);
    EXPECT_EQ(state->getVar("nobody"), nullptr);
    EXPECT_EQ(RyxPageVariables::find("nobody"), nullptr);
    EXPECT_NE(state->vars().assignable("nobody"), nullptr);
    EXPECT_NE(RyxPageVariables::find("nobody"), nullptr);
    EXPECT_EQ(state->vars().assignable("system.x"), nullptr);
    EXPECT_EQ(RyxPageVariables::find("system.x"), nullptr);

    RyxPageVariables::create("stem", "report");
    struct Row {
        const char* text;
        const char* resolved;
    };
    const Row rows[] = {
        {"Hello $name!", "Hello Bob!"},         {"Hi $missing!", "Hi !"}, {"$stem.txt", "report.txt"},
        {"$USER.name and $count", "Ann and 3"}, {"no refs", "no refs"},
    };
    for (const Row& row : rows) EXPECT_EQ(state->vars().resolveVars(row.text), row.resolved) << row.text;
    EXPECT_FALSE(state->vars().missingRef("#box.width and $count"));
    EXPECT_TRUE(state->vars().missingRef("$count $ghost"));
    EXPECT_EQ(state->vars().collectVarNotifiers("$count + $Count + #box.width + $ghost").size(), 1u);
    std::vector<std::string> locals;
    for (const auto& [name, value] : state->vars().collectLocalVars()) locals.push_back(name);
    EXPECT_EQ(locals, (std::vector<std::string>{"count", "name", "items", "n"}));
}

TEST_F(HypermediaControlsTest, ExpressionsOfAnElementReadItsVariablesAndEventData) {
    toolkit::HeadlessHost host({200, 200});
    auto element = view("box", {{"var-n", "4"}, {"var-name", "'Bob'"}});
    host.pumpWidget(element);
    TalvoWidgetState* state = stateOf(host, element.get());
    ASSERT_NE(state, nullptr);
    state->setEventData(base::ValueMap{{"Value", base::Value(3)}, {"X.Pos", base::Value("left")}});
    EXPECT_EQ(state->getEventData("VALUE"), base::Value(3));
    EXPECT_EQ(state->getEventData("x.pos"), base::Value("left"));
    EXPECT_EQ(state->vars().evaluateMathExpression("$n * 2 + $event.value").value(), base::Value(11));
    EXPECT_EQ(state->vars().evaluateTextExpression("$name").value(), base::Value("Bob"));
    EXPECT_TRUE(state->vars().evaluateCondition("$n > 3 && $event.value == 3"));
    EXPECT_FALSE(state->vars().evaluateCondition("$n < 3"));
    EXPECT_EQ(state->vars().tryMath("$n - 1"), std::optional<std::string>("3"));
    EXPECT_EQ(state->vars().tryMath("(1"), std::nullopt);
}

TEST_F(HypermediaControlsTest, DottedNamesTryTheElementsOwnPrefixFirst) {
    toolkit::HeadlessHost host({200, 200});
    RyxPageVariables::create("user", base::Value::map({{"name", "Page"}}));
    auto inner = view("box", {{"var-user", R"({"name":"Own"})"}});
    host.pumpWidget(view("block", {{"id", "outer"}}, inner));
    TalvoWidgetState* state = stateOf(host, inner.get());
    EXPECT_EQ(state->getVar("user")->value().get("name"), base::Value("Own"));
    EXPECT_EQ(state->getVar("user.name")->value(), base::Value("Own")) << "as $user does";
    auto plain = view("box", {{"var-z", "1"}});
    host.pumpWidget(toolkit::SizedBox::shrink());
    host.pumpWidget(toolkit::Column::make(
        {.children = {view("block", {{"id", "outer"}, {"var-user", R"({"name":"Outer"})"}}, plain)}}));
    EXPECT_EQ(stateOf(host, plain.get())->getVar("user.name")->value(), base::Value("Outer"));
    EXPECT_EQ(stateOf(host, plain.get())->getVar("user.missing")->value(), base::Value());

    auto alone = view("box", {{"var-user", R"({"name":"Own"})"}});
    host.pumpWidget(toolkit::SizedBox::shrink());
    host.pumpWidget(toolkit::Column::make({.children = {alone}}));
    state = stateOf(host, alone.get());
    EXPECT_EQ(state->getVar("user.name")->value(), base::Value("Own")) << "without an outer element";
}

TEST_F(HypermediaControlsTest, InstanceScopesAndTheAppPrefix) {
    toolkit::HeadlessHost host({200, 200});
    RyxPageVariables::create("x", "app");
    auto frame = std::make_shared<RyxVarScope>(
        RyxVarScope::Frame{.vars = {{"x", std::make_shared<RyxVariable>(base::Value("instance"))}}, .instance = true});
    auto element = view("box", {{"id", "in"}});
    host.pumpWidget(RyxVarScopeWidget::make(frame, element));
    TalvoWidgetState* state = stateOf(host, element.get());
    EXPECT_EQ(state->getVar("x")->value(), base::Value("instance"));
    EXPECT_EQ(state->getVar("app.x")->value(), base::Value("app"));
}

TEST_F(HypermediaControlsTest, LookupFromAContextOutsideAnElementState) {
    toolkit::HeadlessHost host({200, 200});
    RyxPageVariables::create("user", base::Value::map({{"name", "Ann"}}));
    RyxPageVariables::create("n", 5);
    RyxPageVariables::create("n.name", "flat");
    auto inner = view("box", {{"var-x", "1"}});
    host.pumpWidget(inner);
    toolkit::BuildContext& context = stateOf(host, inner.get())->context();
    EXPECT_EQ(resolveVarFromContext(context, "USER.name")->value(), base::Value("Ann"));
    EXPECT_EQ(resolveVarFromContext(context, "n.name")->value(), base::Value("flat"));
    EXPECT_EQ(resolveVarFromContext(context, "n.other"), nullptr) << "a number prefix is passed over";
    EXPECT_EQ(resolveVarFromContext(context, "x"), nullptr) << "the element's own variables are below it";
}

TEST_F(HypermediaControlsTest, NamedControlsBindPageVariables) {
    toolkit::HeadlessHost host({200, 200});
    const std::int64_t created = TalvoWidgetVars::variablesCreated()->value();
    host.pumpWidget(
        toolkit::Column::make({.children = {
                                   view("input", {{"name", "DarkMode"}}),
                                   view("range-slider", {{"name", "price"}, {"start", "10"}, {"end", "90"}}),
                                   view("input", {{"name", "email"}, {"value", "a@b.c"}}),
                                   view("input", {{"name", "local"}, {"_name-scope", "local"}}),
                                   view("icon", {{"name", "home"}}),
                               }}));
    EXPECT_EQ(warnings(), (std::vector<std::string>{"attribute: name=\"DarkMode\" is the engine's own $darkmode "
                                                    "(names ignore case), so this field reads and writes it. Pick "
                                                    "another name."}));
    EXPECT_NE(RyxPageVariables::find("price_min"), nullptr);
    EXPECT_NE(RyxPageVariables::find("price_max"), nullptr);
    EXPECT_EQ(RyxPageVariables::find("email")->value(), base::Value("a@b.c"));
    EXPECT_EQ(RyxPageVariables::find("local"), nullptr);
    EXPECT_EQ(RyxPageVariables::find("home"), nullptr);
    EXPECT_EQ(TalvoWidgetVars::variablesCreated()->value(), created) << "named controls are not announced";
}

TEST_F(HypermediaControlsTest, RegisteredReadingsResolveAsPageVariables) {
    // A reading registered before any element exists is entered once the first one is made.
    RyxVariablePtr early = MediaStateRegistry::registerReading("player", "position", base::Value(0));
    toolkit::HeadlessHost host({200, 200});
    auto element = view("box", {{"var-n", "1"}});
    host.pumpWidget(element);
    TalvoWidgetState* state = stateOf(host, element.get());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getVar("player.position"), early);
    EXPECT_EQ(state->getVar("Player.Position"), early);
    RyxVariablePtr later = MediaStateRegistry::registerReading("clip", "playing", base::Value(false));
    EXPECT_EQ(state->getVar("clip.playing"), later);
    later->setValue(true);
    EXPECT_EQ(state->vars().resolveVars("$clip.playing at $player.position"), "true at 0");
    MediaStateRegistry::unregister("clip", nullptr);
    EXPECT_EQ(RyxPageVariables::find("clip.playing"), nullptr);
}

TEST_F(HypermediaControlsTest, EngineVariableNames) {
    for (const char* name : {"speaking", "dark_mode", "system.time", "scroll.y", "engine.x"})
        EXPECT_TRUE(TalvoWidgetVars::isSystemVariable(name)) << name;
    for (const char* name : {"notify.badge", "app.version"})
        EXPECT_TRUE(TalvoWidgetVars::isEngineVariable(name)) << name;
    for (const char* name : {"darkmodes", "app.title", "systems"})
        EXPECT_FALSE(TalvoWidgetVars::isEngineVariable(name)) << name;
}

// Element events.

TEST_F(HypermediaControlsTest, OnEventsParse) {
    std::vector<OnEvent> events = TagEvents::parseOnEvents(
        {{"@on.tap", "a"}, {"@on.tap.3fingers", "b"}, {"@on.key.up.x", "c"}, {"on-tap", "d"}, {"@on.dwell.800", "e"}});
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], (OnEvent{"tap", std::nullopt, "a"}));
    EXPECT_EQ(events[1], (OnEvent{"tap", "3fingers", "b"}));
    EXPECT_EQ(events[2], (OnEvent{"key", "up", "c"}));
    EXPECT_EQ(events[3], (OnEvent{"dwell", "800", "e"}));
}

TEST_F(HypermediaControlsTest, FiredEventsRecordTheReadingAndRunTheHandler) {
    toolkit::HeadlessHost host({200, 200});
    auto input =
        view("input", {{"id", "in"}, {"action-submit", "$a = 1"}, {"@on.submit", "$b = 1"}, {"action-play", ""}});
    host.pumpWidget(input);
    TalvoWidgetState* state = stateOf(host, input.get());
    const TagAttributes& attributes = input->attributes();
    base::ValueMap data{{"Value", "hi"}};
    TagEvents::fire(state->context(), "submit", attributes, &data);
    EXPECT_EQ(ran, (std::vector<std::string>{"action:input:$a = 1"}));
    EXPECT_EQ(state->getEventData("value"), base::Value("hi"));

    RyxVariablePtr reading = MediaStateRegistry::get("in.event");
    ASSERT_NE(reading, nullptr);
    int heard = 0;
    base::ListenerHandle listening(*reading, [&] { ++heard; });
    TagEvents::fire(state->context(), "play", attributes);
    TagEvents::fire(state->context(), "play", attributes);
    EXPECT_EQ(reading->value(), base::Value("play"));
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(ran.size(), 1u) << "an empty handler runs nothing";

    auto plain = view("box", {{"action-done", "$d = 1"}, {"var-z", "1"}});
    host.pumpWidget(plain);
    TagEvents::fire(stateOf(host, plain.get())->context(), "done", plain->attributes());
    EXPECT_EQ(ran.back(), "action:box:$d = 1");
}

TEST_F(HypermediaControlsTest, RemovedFieldChecksLeaveTheirForm) {
    toolkit::HeadlessHost host({200, 200});
    auto form = view("form", {{"id", "f"}});
    host.pumpWidget(form);
    TalvoWidgetState* state = stateOf(host, form.get());
    auto check = std::make_shared<RyxFieldCheck>();
    state->registerFieldCheck(check);
    state->registerFieldCheck(check);
    EXPECT_EQ(state->fieldChecks().size(), 1u);
    state->unregisterFieldCheck(check.get());
    EXPECT_TRUE(state->fieldChecks().empty());
}

} // namespace
} // namespace talvoapps
