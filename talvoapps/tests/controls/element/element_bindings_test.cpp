#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"
#include "talvoapps/src/controls/database/ryx_sync_vault.h"
#include "talvoapps/src/controls/element/behavior_scope.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/ryx_confirm.h"
#include "talvoapps/src/controls/element/talvo_gestures.h"
#include "talvoapps/src/controls/element/talvo_widget_registry.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/tests/controls/language/warnings_support.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/http.h"
#include "base/loop.h"
#include "base/task.h"
#include "toolkit/controls/card.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/tests/placed_area.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

class ElementBindingsTest : public ::testing::Test {
protected:
    void SetUp() override { RyxWarnings::setEnabled(true); }
    void TearDown() override { base::cancelSpawnedTasks(); }

    void show(std::string_view markup) {
        host_.pumpWidget(toolkit::SizedBox::shrink());
        toolkit::WidgetPtr page = AppsProcessor::htmlProcessor(markup);
        host_.pumpWidget(toolkit::Navigator::make({.home = page}));
        settleRyxScreen(host_);
    }
    bool shows(const std::string& text) { return !toolkit::find::text(host_, text).empty(); }
    void tap(const std::string& text) {
        ASSERT_TRUE(tapText(host_, text)) << "no text " << text;
        settleRyxScreen(host_);
    }

    toolkit::HeadlessHost host_{{393, 852}, 1};
};

TEST_F(ElementBindingsTest, ATapRunsTheClickAndTheTextFollowsTheVariable) {
    show(R"(<column var-count="0">
      <box @click="$count++"><text>add</text></box>
      <text @text="$count">-</text>
      <text @text="Count: $count">-</text>
      <text @text="$count * 10">-</text>
    </column>)");
    EXPECT_TRUE(shows("0"));
    EXPECT_TRUE(shows("Count: 0"));
    tap("add");
    EXPECT_TRUE(shows("1"));
    EXPECT_TRUE(shows("Count: 1"));
    EXPECT_TRUE(shows("10"));
}

TEST_F(ElementBindingsTest, InterpolationReplacesEachReferenceOnceWhereItStands) {
    show(R"(<column var-a="$b" var-b="two"><text @text="[$a] [$b]">-</text></column>)");
    EXPECT_TRUE(shows("[$b] [two]")) << host_.dumpRenderTree();
}

TEST_F(ElementBindingsTest, BoundTextTakesTheCaseOfItsStyleAndAnEmptyParagraphTakesNoRoom) {
    show(R"(<column var-name="Ann" var-empty=""><text @text="$name" style="uppercase">-</text>
      <p @text="$empty">-</p><text>below</text></column>)");
    EXPECT_TRUE(shows("ANN")) << host_.dumpRenderTree();
    EXPECT_EQ(toolkit::find::text(host_, "below").front().rect.top,
              toolkit::find::text(host_, "ANN").front().rect.bottom);
}

TEST_F(ElementBindingsTest, ShowFollowsItsValueOrCondition) {
    show(R"(<column var-open="false" var-count="0">
      <box @click="$open = true"><text>open</text></box>
      <box @show="!$open"><text>closed panel</text></box>
      <box @show="$open"><text>open panel</text></box>
      <box @show="$count > 1"><text>many</text></box>
    </column>)");
    EXPECT_TRUE(shows("closed panel"));
    EXPECT_FALSE(shows("open panel"));
    EXPECT_FALSE(shows("many"));
    tap("open");
    EXPECT_FALSE(shows("closed panel"));
    EXPECT_TRUE(shows("open panel"));
}

TEST_F(ElementBindingsTest, LateShowMountsItsContentAfreshAndRunsItsLoadEachTimeItShows) {
    show(R"(<column var-on="false" var-loads="0">
      <box @click="$on = !$on"><text>flip</text></box>
      <box id="late" @@show="$on" @on.load="$loads++"><text>content</text></box>
      <text @text="loads $loads">-</text>
    </column>)");
    EXPECT_FALSE(shows("content"));
    for (int i = 0; i < 4; ++i) tap("flip"); // true, false, true, false
    EXPECT_TRUE(shows("loads 2"));
    tap("flip");
    EXPECT_TRUE(shows("content"));
    TalvoWidgetState* late = TalvoWidgetRegistry::byId("late");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->bindings().remountCount(), 3);
    // The load ran after the frame; the label that reads its variable follows in the next one.
    EXPECT_TRUE(shows("loads 3"));
}

TEST_F(ElementBindingsTest, TextBindingsReportWhatTheyCannotShow) {
    show(R"(<column var-name="Ann" var-n="2">
      <text @text="$event.value">-</text>
      <text @text="Step 2 - $name">-</text>
      <text @text="slot-$name">-</text>
      <text @text="($n - 1) * 3">-</text>
      <text @text="$name * $n">-</text>
    </column>)");
    // A hyphen or a bracket in a text keeps it a text; only arithmetic over references is worked out.
    EXPECT_TRUE(shows("Step 2 - Ann"));
    EXPECT_TRUE(shows("slot-Ann"));
    EXPECT_TRUE(shows("3"));
    const std::vector<std::string> warnings = warningTexts();
    EXPECT_NE(
        std::find(warnings.begin(), warnings.end(),
                  "text: @text=\"$event.value\": no $event.value here (no event has run yet, or it has no value)"),
        warnings.end());
    EXPECT_NE(std::find_if(warnings.begin(), warnings.end(),
                           [](const std::string& w) {
                               return w.starts_with("text: @text=\"$name * $n\" can't be worked out: ");
                           }),
              warnings.end())
        << (warnings.empty() ? "" : warnings.front());
}

// `<main>` scopes the fields inside it, as a form does: a field named like one of the engine's
// variables is still the author's mistake to hear of, and keeps reading the engine's variable.
TEST_F(ElementBindingsTest, AFieldNamedLikeAnEngineVariableWarnsInsideAnyScope) {
    const std::string warning = "attribute: name=\"DarkMode\" is the engine's own $darkmode (names ignore case), so "
                                "this field reads and writes it. Pick another name.";
    for (const char* screen :
         {R"(<main><switch name="DarkMode"></switch><text @text="dark=$darkmode">-</text></main>)",
          R"(<form><switch name="DarkMode"></switch><text @text="dark=$darkmode">-</text></form>)",
          R"(<column><switch name="DarkMode"></switch><text @text="dark=$darkmode">-</text></column>)"}) {
        SCOPED_TRACE(screen);
        RyxWarnings::clear();
        show(screen);
        const std::vector<std::string> warnings = warningTexts();
        EXPECT_NE(std::find(warnings.begin(), warnings.end(), warning), warnings.end())
            << (warnings.empty() ? "" : warnings.front());
        EXPECT_FALSE(shows("dark=")) << "the engine's variable has a value";
    }
}

TEST_F(ElementBindingsTest, GestureHandlersAreSortedByKind) {
    TagAttributes attributes{
        {"@click", "a"},        {"@on.tap.hard.70", "b"}, {"@on.tap.2fingers", "c"},  {"@on.swipeleft", "d"},
        {"@on.pinch.out", "e"}, {"@on.twist.start", "f"}, {"swipe-threshold", "fast"}};
    std::vector<HypermediaAction> actions(2);
    actions[0].action = "/a";
    actions[0].trigger = "tap.quick";
    actions[1].action = "/b";
    actions[1].trigger = "pinch start";
    const TalvoGestureHandlers h = TalvoGestureHandlers::sort(actions, attributes, "box");
    EXPECT_TRUE(h.click);
    ASSERT_EQ(h.bandExpressions.size(), 1u);
    EXPECT_DOUBLE_EQ(h.bandExpressions[0].spec.threshold, 70);
    EXPECT_EQ(h.fingerExpressions.at(2), std::vector<std::string>{"c"});
    EXPECT_TRUE(h.horizontalSwipes);
    EXPECT_FALSE(h.verticalSwipes);
    EXPECT_EQ(h.swipeThreshold, 100);
    ASSERT_EQ(h.pinchExpressions.size(), 1u);
    EXPECT_EQ(h.pinchExpressions[0].spec.direction, "out");
    EXPECT_EQ(h.phaseExpressions.at("twist.start"), std::vector<std::string>{"f"});
    EXPECT_EQ(h.phaseActions.at("pinch.start").size(), 1u);
    ASSERT_EQ(h.gestureActions.size(), 1u);
    EXPECT_TRUE(TalvoGestureHandlers::isPlainTapAction(h.gestureActions[0]));
    EXPECT_TRUE(h.scaleNeeded);
    EXPECT_TRUE(h.touchTracking);
    EXPECT_FALSE(h.plainPath());
    EXPECT_TRUE(TalvoGestureHandlers::sort({}, TagAttributes{{"id", "x"}}, "box").plainPath());
}

TEST_F(ElementBindingsTest, ASecondFingerOnAPinchElementTakesTheGestureFromItsTap) {
    show("<column var-n=\"0\" var-p=\"0\"><box @click=\"$n++\" @on.pinch.start=\"$p++\" "
         "style=\"w-300 h-200\"><text>pinch here</text></box><text @text=\"taps $n\">-</text></column>");
    const toolkit::Rect at = toolkit::find::text(host_, "pinch here").front().rect;
    auto send = [this](toolkit::PointerEventKind kind, int pointer, toolkit::Offset position) {
        host_.dispatchPointer(toolkit::makePointerEvent(kind, pointer, position));
    };
    const toolkit::Offset first = at.center();
    const toolkit::Offset second = first + toolkit::Offset{40, 0};
    send(toolkit::PointerEventKind::down, 101, first);
    send(toolkit::PointerEventKind::up, 101, first);
    settleRyxScreen(host_);
    EXPECT_TRUE(shows("taps 1"));
    // Two fingers down and up again without moving: the scale recognizer won at the second
    // down, so the tap recognizer lost its pointer.
    send(toolkit::PointerEventKind::down, 102, first);
    send(toolkit::PointerEventKind::down, 103, second);
    send(toolkit::PointerEventKind::up, 102, first);
    send(toolkit::PointerEventKind::up, 103, second);
    settleRyxScreen(host_);
    EXPECT_TRUE(shows("taps 1"));
}

TEST_F(ElementBindingsTest, TheMainElementsOwnActionIsNoGestureAction) {
    HypermediaAction source;
    source.action = "/home.ryx";
    source.trigger = "click";
    EXPECT_TRUE(
        TalvoGestureHandlers::sort({source}, TagAttributes{{"action", "/home.ryx"}}, "main").gestureActions.empty());
    EXPECT_EQ(TalvoGestureHandlers::sort({source}, TagAttributes{{"action", "/home.ryx"}, {"trigger", "click"}}, "main")
                  .gestureActions.size(),
              1u);
}

// Confirmations.

TEST(RyxConfirmSpecTest, AttributesDescribeTheConfirmation) {
    EXPECT_FALSE(RyxConfirmSpec::parse(TagAttributes{{"confirm", "  "}}, "box").has_value());
    EXPECT_FALSE(RyxConfirmSpec::parse(TagAttributes{{"confirm", "Sure?"}}, "dismissible").has_value());

    auto plain = RyxConfirmSpec::parse(TagAttributes{{"confirm", " Delete this note? "}}, "box");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->message, "Delete this note?");
    EXPECT_EQ(plain->confirmLabel, "OK");
    EXPECT_EQ(plain->cancelLabel, "Cancel");
    EXPECT_FALSE(plain->style.has_value());

    auto sheet = RyxConfirmSpec::parse(
        TagAttributes{{"confirm:destructive:sheet", "Erase all?"}, {"confirm-label", "Erase"}}, "dismissible");
    ASSERT_TRUE(sheet.has_value());
    EXPECT_EQ(sheet->style, "sheet");
    EXPECT_TRUE(sheet->destructive);
    EXPECT_EQ(sheet->confirmLabel, "Erase");

    auto bottom = RyxConfirmSpec::parse(TagAttributes{{"confirm", "Go?"}, {"confirm-style", "Bottom  blur"}}, "box");
    EXPECT_EQ(bottom->style, "sheet");
    EXPECT_TRUE(bottom->blur);

    auto resolved = plain->withText([](std::string_view text) { return "<" + std::string(text) + ">"; });
    EXPECT_EQ(resolved.message, "<Delete this note?>");
    EXPECT_EQ(resolved.confirmLabel, "<OK>");
}

TEST(RyxConfirmSpecTest, ADestructiveOkIsAnAuthorWarning) {
    RyxWarnings::setEnabled(true);
    auto spec = RyxConfirmSpec::parse(TagAttributes{{"confirm:destructive", "Unpair?"}}, "box");
    ASSERT_TRUE(spec.has_value());
    EXPECT_EQ(spec->confirmLabel, "OK");
    EXPECT_EQ(warningTexts(), std::vector<std::string>{"confirm: a destructive confirm says \"OK\": name the action in "
                                                       "confirm-label (\"Erase\", \"Unpair\", \"Remove\")."});
}

TEST(RyxConfirmSpecTest, APopoverNeedsATabletAndAnAnchor) {
    RyxConfirmSpec spec;
    spec.style = "popover";
    const toolkit::Rect anchor = toolkit::Rect::fromLTWH(100, 100, 80, 40);
    EXPECT_EQ(RyxConfirm::effectiveStyle(spec, {599, 900}, anchor), "alert");
    EXPECT_EQ(RyxConfirm::effectiveStyle(spec, {800, 1200}, std::nullopt), "alert");
    EXPECT_EQ(RyxConfirm::effectiveStyle(spec, {800, 1200}, anchor), "popover");
    // Below an element in the upper half, left edge clamped to 12.
    EXPECT_EQ(RyxConfirm::popoverOrigin(anchor, {800, 1200}, 100), (toolkit::Offset{12, 148}));
    // Above an element in the lower half.
    const toolkit::Rect low = toolkit::Rect::fromLTWH(400, 1000, 80, 40);
    EXPECT_EQ(RyxConfirm::popoverOrigin(low, {800, 1200}, 100), (toolkit::Offset{290, 892}));
}

class PlacedConfirmTest : public ::testing::TestWithParam<toolkit::testing::Placing> {};

// A tablet's screen drawn away from the window's origin and at another scale (a drawn device):
// the confirmation's card still opens just below its element on screen.
TEST_P(PlacedConfirmTest, APopoverConfirmationOpensBelowItsElementOnScreen) {
    const toolkit::testing::Placing& p = GetParam();
    toolkit::HeadlessHost host{{1600, 1400}, 1};
    toolkit::WidgetPtr element = toolkit::Padding::make(
        {.padding = toolkit::EdgeInsets::only(300, 100, 0, 0),
         .child = toolkit::Align::make(
             {.alignment = toolkit::Alignment::topLeft(),
              .child = toolkit::SizedBox::make({.key = toolkit::makeKey("element"), .width = 100, .height = 40})})});
    host.pumpWidget(toolkit::testing::placedArea(p, {800, 1200}, toolkit::Navigator::make({.home = element})));
    toolkit::BuildContext& context = *toolkit::find::byKey(host, toolkit::makeKey("element")).front().element;
    const toolkit::Rect anchor = toolkit::globalRectOf(context);
    RyxConfirmSpec spec;
    spec.message = "Delete this note?";
    spec.style = "popover";
    RyxConfirm::ask(context, spec, anchor, [](bool) {});
    ASSERT_TRUE(host.pumpAndSettle().ok());
    auto cards = toolkit::find::byType<toolkit::Card>(host);
    ASSERT_FALSE(cards.empty()) << p.name;
    const toolkit::Rect card = toolkit::globalRectOf(*cards.back().element);
    EXPECT_NEAR(card.top, anchor.bottom + 8 * p.scale, 1) << p.name;
    EXPECT_NEAR(card.center().dx, anchor.center().dx, 1) << p.name;
}

INSTANTIATE_TEST_SUITE_P(Placings, PlacedConfirmTest, ::testing::ValuesIn(toolkit::testing::kPlacings),
                         toolkit::testing::placingName);

class ConfirmedFetchTest : public ElementBindingsTest {
protected:
    void SetUp() override {
        ElementBindingsTest::SetUp();
        server_.route("/submit", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            bodies_.push_back(request.body);
            response.body = "<text>thanks</text>";
        });
        ASSERT_TRUE(server_.listen(0).ok());
        NetworkManager::baseUrl = server_.baseUrl() + "/";
        NetworkManager::secureStorage().set([] { return std::shared_ptr<RyxSecureStorage>(); });
    }

    void showForm() {
        show(R"(<column>
          <form var-email="ada@example.com">
            <box action="post:/submit" target="#result" swap="inner" confirm="Send $email?"><text>send</text></box>
          </form>
          <box id="result" transition="fade" transition-duration="300"><text>before</text></box>
        </column>)");
    }

    base::HttpServer server_;
    std::vector<std::string> bodies_;
};

TEST_F(ConfirmedFetchTest, OkPostsTheFormAndFadesTheReplyIn) {
    showForm();
    tap("send");
    EXPECT_TRUE(shows("Send ada@example.com?"));
    EXPECT_TRUE(shows("Cancel"));
    EXPECT_TRUE(bodies_.empty());

    // "OK" closes the alert; the reply lands and fades in over 300 ms of the host's clock.
    ASSERT_TRUE(tapText(host_, "OK"));
    for (int frame = 0; frame < 200 && !shows("thanks"); ++frame) {
        base::Loop::runPending();
        if (base::spawnedCount() > 0) base::Loop::runUntil([] { return base::spawnedCount() == 0; }, 2);
        host_.pump(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(bodies_.size(), 1u);
    EXPECT_NE(bodies_[0].find("email=ada%40example.com"), std::string::npos) << bodies_[0];
    ASSERT_TRUE(shows("thanks"));
    EXPECT_TRUE(shows("before")); // still fading out
    host_.pump(std::chrono::milliseconds(150));
    EXPECT_TRUE(shows("before"));
    host_.pump(std::chrono::milliseconds(200));
    EXPECT_FALSE(shows("before"));
    EXPECT_FALSE(shows("Send ada@example.com?"));
}

TEST_F(ConfirmedFetchTest, CancelOrTheBarrierSendsNothing) {
    showForm();
    tap("send");
    tap("Cancel");
    EXPECT_FALSE(shows("Cancel"));
    tap("send");
    host_.tapAt({5, 5}); // the barrier
    settleRyxScreen(host_);
    EXPECT_FALSE(shows("Cancel"));
    EXPECT_TRUE(bodies_.empty());
    EXPECT_TRUE(shows("before"));
}

// Show gates.

TEST_F(ElementBindingsTest, AGateLaysOutOnlyItsShownChildrenAndKeepsTheHiddenOnesState) {
    show(R"(<column var-mid="false">
      <box @click="$mid = !$mid"><text>toggle</text></box>
      <row id="r">
        <text>left</text>
        <box @show="$mid" var-taps="0"><box @click="$taps++"><text @text="taps $taps">-</text></box></box>
        <text>right</text>
      </row>
    </column>)");
    EXPECT_FALSE(shows("taps 0"));
    const double rightWhileHidden = toolkit::find::text(host_, "right").front().rect.left;
    tap("toggle");
    ASSERT_TRUE(shows("taps 0"));
    EXPECT_GT(toolkit::find::text(host_, "right").front().rect.left, rightWhileHidden);
    tap("taps 0");
    EXPECT_TRUE(shows("taps 1"));
    tap("toggle");
    EXPECT_FALSE(shows("taps 1"));
    tap("toggle");
    // The child came back with its variable, not built afresh.
    EXPECT_TRUE(shows("taps 1"));
}

TEST_F(ElementBindingsTest, AGateKeepsKeysOnlyForTheChildrenItHas) {
    auto lookup = [](const TagDataPtr&) -> std::optional<BuiltBuilder> {
        return BuiltBuilder([](std::vector<toolkit::WidgetPtr> children) {
            return toolkit::Column::make({.children = std::move(children)});
        });
    };
    auto row = [](int n) {
        auto record = std::make_shared<TagData>();
        record->tag = "column";
        std::vector<toolkit::WidgetPtr> views;
        for (int i = 0; i < n; ++i) {
            auto child = std::make_shared<TagData>();
            child->tag = "text";
            child->attributes.set("@show", "true");
            record->children.push_back(child);
            views.push_back(toolkit::Text::plain("row " + std::to_string(i))); // keyed by its place
        }
        return std::pair(record, views);
    };
    auto gateState = [this]() -> const toolkit::State<>* {
        auto found = toolkit::find::byType<RyxShowGate>(host_);
        if (found.empty()) return nullptr;
        return static_cast<toolkit::StatefulElement*>(found.front().element)->state();
    };
    for (int n : {50, 3, 40, 2}) {
        auto [record, views] = row(n);
        host_.pumpWidget(RyxShowGate::make({.record = record, .children = views, .lookup = lookup}));
        EXPECT_EQ(RyxShowGate::keyCountOf(gateState()), static_cast<std::size_t>(n));
    }
}

TEST_F(ElementBindingsTest, AGateNarrowsColumnWidthsToItsShownChildren) {
    std::vector<std::string> seen;
    auto lookup = [&seen](const TagDataPtr& record) -> std::optional<BuiltBuilder> {
        seen.push_back(record->attributes.get("column_widths", "-"));
        return BuiltBuilder([](std::vector<toolkit::WidgetPtr> children) {
            return toolkit::Row::make({.children = std::move(children)});
        });
    };
    auto record = [](const char* widths, int count) {
        auto parent = std::make_shared<TagData>();
        parent->tag = "row";
        parent->attributes.set("column_widths", widths);
        for (int i = 0; i < count; ++i) {
            auto child = std::make_shared<TagData>();
            child->tag = "text";
            if (i == 1) child->attributes.set("@show", "$mid");
            parent->children.push_back(child);
        }
        return parent;
    };
    auto views = [] {
        return std::vector<toolkit::WidgetPtr>{toolkit::Text::plain("a"), toolkit::Text::plain("b"),
                                               toolkit::Text::plain("c")};
    };
    TalvoWidgetVars::createPageVariable("mid", base::Value(false));
    host_.pumpWidget(RyxShowGate::make({.record = record("1 2 3", 3), .children = views(), .lookup = lookup}));
    host_.pumpWidget(RyxShowGate::make({.record = record("1 2 3 4", 3), .children = views(), .lookup = lookup}));
    EXPECT_EQ(seen, (std::vector<std::string>{"1 3", "1 2 3 4"}));
    // The hidden child stays mounted, offstage.
    EXPECT_TRUE(shows("b"));
    EXPECT_EQ(toolkit::find::byType<toolkit::Offstage>(host_).size(), 1u);
}

TEST_F(ElementBindingsTest, AnEmptyShowIsShownByTheGateAndHiddenByTheElement) {
    show(R"(<column><text>above</text><box @show=""><text>inside</text></box></column>)");
    EXPECT_FALSE(shows("inside"));
    const std::vector<std::string> warnings = warningTexts();
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), "condition: Empty condition"), warnings.end())
        << (warnings.empty() ? "none" : warnings.front());
}

// Behaviour scopes.

TEST_F(ElementBindingsTest, BehaviourScopesSwitchThePeekOffAndOnAgainBelowThem) {
    std::vector<bool> enabled;
    auto probe = [&enabled] {
        return toolkit::Builder::make({.builder = [&enabled](toolkit::BuildContext& context) {
            enabled.push_back(BehaviorScope::enabled(context));
            return toolkit::SizedBox::shrink();
        }});
    };
    host_.pumpWidget(toolkit::Column::make({.children =
                                                {
                                                    probe(),
                                                    BehaviorScope::
                                                        make(
                                                            {.without = {"show-ryx"},
                                                             .with = {},
                                                             .child = toolkit::Column::make({.children =
                                                                                                 {
                                                                                                     probe(),
                                                                                                     BehaviorScope::make(
                                                                                                         {
                                                                                                             .without = {},
                                                                                                             .with = {"show-ryx"},
                                                                                                             .child =
                                                                                                                 probe(),
                                                                                                         }),
                                                                                                 }})}),
                                                }}));
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(BehaviorScope::parseKeys("without Tap_Effect blink"), std::set<std::string>{"tap-effect"});
    EXPECT_EQ(BehaviorKeys::normalize(" Show_Ryx "), "show-ryx");
}

TEST_F(ElementBindingsTest, ALongPressElementKeepsThePeekAwayFromItsInside) {
    show(R"(<column><box @on.longpress="$x = 1"><text>inside</text></box></column>)");
    auto found = toolkit::find::text(host_, "inside");
    ASSERT_FALSE(found.empty());
    EXPECT_FALSE(BehaviorScope::enabled(*found.front().element));
}

// Value binding of form controls, through the change scope a control inside reports to.

class ValueBindingTest : public ElementBindingsTest {
protected:
    const TalvoChangeScope& scope(std::size_t index = 0) {
        auto found = toolkit::find::byType<TalvoChangeScope>(host_);
        EXPECT_GT(found.size(), index);
        return static_cast<const TalvoChangeScope&>(found.at(index).widget());
    }
    /// A control inside the element reports a change.
    void change(std::string_view value, const base::Value& previous, const base::Value& extra = {}) {
        scope().notifyChange(value, previous, extra);
        settleRyxScreen(host_);
    }
};

TEST_F(ValueBindingTest, ASwitchBindsToItsVariableAndReportsChanges) {
    show(R"(<column var-dark="false">
      <switch name="dark" checked="$dark" @on.change="$seen = $event.value">x</switch>
      <text @text="$dark">-</text>
    </column>)");
    TalvoWidgetState* page =
        TalvoWidgetRegistry::pageTops().empty() ? nullptr : TalvoWidgetRegistry::pageTops().front();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(scope().boundVar(), page->getVar("dark"));
    EXPECT_TRUE(shows("false"));
    change("true", base::Value(false));
    EXPECT_TRUE(shows("true"));
    EXPECT_EQ(page->getVar("dark")->value(), base::Value(true));
}

TEST_F(ValueBindingTest, AControlThatNamesItsOwnValueShowsItsOwnValue) {
    show(R"(<column var-v=""><slider name="v" value="$v + 1">x</slider><text @text="v=$v">-</text></column>)");
    const std::vector<std::string> warnings = warningTexts();
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                         "binding: <slider value=\"$v + 1\"> names the control's own value, so it cannot follow it: "
                         "the control shows its own value instead"),
              1);
    change("7", base::Value(0));
    EXPECT_TRUE(shows("v=7"));
}

TEST_F(ValueBindingTest, ComputedValuesFollowTheirExpressions) {
    show(R"(<column var-n="3" var-a="x" var-b="y">
      <checkbox checked="$n == 3">x</checkbox>
      <select value="@{$a}-@{$b}">x</select>
    </column>)");
    ASSERT_TRUE(scope(0).boundVar());
    ASSERT_TRUE(scope(1).boundVar());
    EXPECT_EQ(scope(0).boundVar()->value(), base::Value(true));
    EXPECT_EQ(scope(1).boundVar()->value(), base::Value("x-y"));
    TalvoWidgetState* page = TalvoWidgetRegistry::pageTops().front();
    page->getVar("n")->setValue(base::Value(4));
    page->getVar("b")->setValue(base::Value("z"));
    settleRyxScreen(host_);
    EXPECT_EQ(scope(0).boundVar()->value(), base::Value(false));
    EXPECT_EQ(scope(1).boundVar()->value(), base::Value("x-z"));
}

TEST_F(ValueBindingTest, ARangeSliderWritesItsBothEnds) {
    show(R"(<column var-price_min="0" var-price_max="0">
      <range-slider name="price">x</range-slider>
      <text @text="$price_min to $price_max">-</text>
    </column>)");
    change("1.50-9", base::Value(),
           base::Value::map({{"min", base::Value(std::string("1.50"))}, {"max", base::Value(9)}}));
    EXPECT_TRUE(shows("1.50 to 9")) << host_.dumpRenderTree();
}

} // namespace
} // namespace talvoapps
