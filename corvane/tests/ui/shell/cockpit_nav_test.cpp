// The navigation rail: its two widths, the rows and their choices, the app header and its
// switcher, and the folded column.

#include "corvane/ui/shell/cockpit_nav.h"

#include "corvane/tests/tools/host_helpers.h"
#include "corvane/ui/kit/app_monogram.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/menus.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Host for the rail's tests. The callbacks handed to the rail only write into the fields below
// (chosen ids, switched ids, two counters), so a test taps by key and then reads what was
// recorded. Nothing feeds a callback's result back into the rail: a test that wants another state
// changes the arguments itself.
class Rail : public ::testing::Test {
protected:
    CockpitNavArgs args() {
        return {
            .items = {{"build", "Build", "construction"}, {"ship", "Ship", "rocket_launch", "1.0"}},
            .footerItems = {{"accounts", "Accounts", "person"}},
            .selected = "build",
            .onSelect = [this](const std::string& id) { selected.push_back(id); },
            .footer = toolkit::SizedBox::make({.key = toolkit::makeKey("footer"), .height = 30}),
            .compactFooter =
                toolkit::SizedBox::make({.key = toolkit::makeKey("compact-footer"), .width = 20, .height = 20}),
            .onToggleFold = [this] { ++folds; },
        };
    }
    // An empty `recent` is possible, but the tests put the open app in the list too, so one entry
    // means there is no other app to switch to.
    NavContext app(std::vector<std::pair<std::string, std::string>> recent) {
        return {.appName = "Weather",
                .onAllApps = [this] { ++allApps; },
                .recentApps = std::move(recent),
                .onSwitchApp = [this](const std::string& id) { switched.push_back(id); }};
    }
    // The navigator builds its home once, so the rail is rebuilt from `current` on each change.
    void show(CockpitNavArgs a) {
        // Must be set before the first pump or the notification, because the builder reads
        // `current` when it runs, not when it is made.
        current = std::move(a);
        if (!shown) {
            shown = true;
            host.pumpWidget(Talvo::themed(toolkit::Navigator::make(
                {.home = toolkit::ListenableBuilder::make({
                     .listenable = &changes,
                     .builder =
                         [this](toolkit::BuildContext&, const toolkit::WidgetPtr&) {
                             return toolkit::Row::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                                        .children = {CockpitNav::make(current)}});
                         },
                 })})));
        } else {
            changes.notifyListeners();
        }
        // Long enough for the rail's animations to end, so callers can compare exact widths. A
        // test of a half-way state has to notify and pump by itself.
        host.pump(400ms);
    }
    double railWidth() {
        auto found = toolkit::find::byType<CockpitNav>(host);
        return found.at(0).rect.width();
    }
    bool showsText(const std::string& text) { return !toolkit::find::text(host, text).empty(); }

    void tapKey(const std::string& key) { testing::tapKey(host, key, 300ms); }
    bool has(const std::string& key) { return testing::hasKey(host, key); }
    toolkit::HeadlessHost host{{800, 600}};
    base::ChangeNotifier changes;
    CockpitNavArgs current;
    bool shown = false;
    std::vector<std::string> selected;
    std::vector<std::string> switched;
    int folds = 0;
    int allApps = 0;
};

// Rows of the main list and of the footer report through the same `onSelect`, each with its plain
// id: the key "nav-footer-accounts" gives "accounts".
TEST_F(Rail, RowsChooseTheirSectionAndTheStripFolds) {
    show(args());
    EXPECT_EQ(railWidth(), 232);
    EXPECT_TRUE(showsText("Corvane"));
    EXPECT_TRUE(showsText("1.0"));
    tapKey("nav-ship");
    tapKey("nav-footer-accounts");
    EXPECT_EQ(selected, (std::vector<std::string>{"ship", "accounts"}));
    tapKey("panel-strip-Sidebar");
    // The strip only reports the tap. `folded` is still false in the arguments, so the wide footer
    // is expected to be there afterwards.
    EXPECT_EQ(folds, 1);
    EXPECT_TRUE(has("footer"));
}

TEST_F(Rail, FoldingAnimatesTheWidthAndLeavesOnlyTheStripAndTheCompactFooter) {
    show(args());
    CockpitNavArgs folded = args();
    folded.folded = true;
    // Bypasses show(), whose 400 ms would run past the stretch in which the width lies between 232
    // and 40.
    current = folded;
    changes.notifyListeners();
    host.pump(16ms);
    host.pump(100ms);
    EXPECT_GT(railWidth(), 40);
    EXPECT_LT(railWidth(), 232);
    show(folded);
    EXPECT_EQ(railWidth(), 40);
    EXPECT_TRUE(has("panel-strip-Sidebar"));
    EXPECT_TRUE(has("compact-footer"));
    EXPECT_FALSE(has("nav-build"));
    EXPECT_FALSE(has("nav-all-apps-compact")) << "no app is open";

    // The same folded arguments, now with an open app: the compact all-apps button that was absent
    // a moment ago appears and can be tapped.
    folded.app = app({{"w", "Weather"}});
    show(folded);
    tapKey("nav-all-apps-compact");
    EXPECT_EQ(allApps, 1);
}

TEST_F(Rail, AnAppWithNoOtherRecentAppIsNotSwitchable) {
    CockpitNavArgs a = args();
    a.app = app({{"w", "Weather"}});
    show(a);
    EXPECT_TRUE(showsText("RYX app"));
    auto name = toolkit::find::text(host, "Weather");
    ASSERT_FALSE(name.empty());
    // Hovering is half of what turns the subtitle into "Switch app"; the other half, a second
    // recent app, is lacking here.
    host.hoverAt(name[0].rect.center());
    host.pump(300ms);
    EXPECT_TRUE(showsText("RYX app")) << "also while hovered";
    EXPECT_FALSE(has("nav-switcher"));
    host.tapAt(name[0].rect.center());
    host.pump(300ms);
    // An open menu would bring a second "All apps", which is what the switcher test counts on.
    EXPECT_TRUE(toolkit::find::text(host, "All apps").size() == 1) << "only the all-apps row, no switcher";
    tapKey("nav-all-apps");
    tapKey("nav-back");
    // One call from the all-apps row and one from the back button. The earlier tap on the app's
    // name must have added none, as the counter runs over the whole test.
    EXPECT_EQ(allApps, 2);
}

TEST_F(Rail, TheNewHeadSlidesInWhileTheOldFadesInPlace) {
    show(args());
    // The block itself, inside the switcher's subtree that carries its key too.
    auto leftOf = [&](const std::string& key) {
        // The last match is the inner block. A block that is not found counts as -1000, which
        // cannot pass a comparison with 0.
        auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
        return found.empty() ? -1000 : found.back().rect.left;
    };
    struct Step {
        bool open;
        std::string incoming, outgoing;
        double sign; // where the incoming block comes from: right (+) or left (-)
    };
    for (const Step& step :
         {Step{true, "nav-block-app", "nav-block-home", 1}, Step{false, "nav-block-home", "nav-block-app", -1}}) {
        // The first step goes from home into an app, the second back home. The second relies on
        // the state the first leaves behind, so their order matters.
        if (step.open) current.app = app({{"w", "Weather"}});
        else current.app.reset();
        changes.notifyListeners();
        // One frame takes up the change, then 100 ms bring the slide part of the way.
        host.pumpFrame();
        host.pump(100ms);
        EXPECT_EQ(leftOf(step.outgoing), 0) << step.outgoing;
        // The sign lets one check serve both directions: a block at 30 gives 1 * 30, one at -30
        // gives -1 * -30, and both are more than 1.
        EXPECT_GT(step.sign * leftOf(step.incoming), 1) << step.incoming;
        host.pump(400ms);
        EXPECT_EQ(leftOf(step.incoming), 0);
        EXPECT_FALSE(has(step.outgoing));
    }
}

TEST_F(Rail, TheSwitcherListsTheRecentAppsAndAllApps) {
    CockpitNavArgs a = args();
    // Two different ids share the name "Weather". The context names the open app by its name and
    // not by an id, so both entries count as current.
    a.app = app({{"w", "Weather"}, {"n", "Notes"}, {"w2", "Weather"}});
    show(a);
    auto name = toolkit::find::text(host, "Weather");
    host.hoverAt(name[0].rect.center());
    host.pump(300ms);
    EXPECT_TRUE(showsText("Switch app"));
    tapKey("nav-switcher");
    EXPECT_EQ(toolkit::find::text(host, "Notes").size(), 1u);
    // Three recent apps plus the header make 4.
    EXPECT_EQ(toolkit::find::byType<AppMonogram>(host).size(), 4u) << "the header's and one per recent app";
    EXPECT_EQ(toolkit::find::byKey(host, toolkit::makeKey("switcher-current")).size(), 2u)
        << "both apps named like the open one are checked";
    EXPECT_TRUE(toolkit::find::text(host, "✓").empty());
    auto weightOf = [&](const std::string& label) {
        const auto found = toolkit::find::text(host, label);
        // Three outcomes are kept apart: w100 if no such text exists, nullopt if the text sets no
        // weight of its own, otherwise the weight it sets. The header shows "Weather" too, so the
        // loop lets later matches overwrite earlier ones.
        std::optional<toolkit::FontWeight> weight = toolkit::FontWeight::w100; // none found
        for (const auto& entry : toolkit::find::byType<toolkit::Text>(host)) { // the menu's comes last
            const auto& widget = static_cast<const toolkit::Text&>(entry.widget());
            if (widget.args.text == label) weight = widget.args.style.fontWeight;
        }
        return weight;
    };
    EXPECT_EQ(weightOf("Weather"), toolkit::FontWeight::w700);
    EXPECT_EQ(weightOf("Notes"), std::nullopt);
    host.tapAt(toolkit::find::text(host, "Notes")[0].rect.center());
    host.pump(300ms);
    // The callback gets the id "n", not the name shown in the menu.
    EXPECT_EQ(switched, (std::vector<std::string>{"n"}));

    tapKey("nav-switcher");
    auto all = toolkit::find::text(host, "All apps");
    ASSERT_GE(all.size(), 2u);
    // The rail's own row also reads "All apps"; the last match is the menu's entry.
    host.tapAt(all.back().rect.center());
    host.pump(300ms);
    EXPECT_EQ(allApps, 1);
}

TEST_F(Rail, TheActivateKeyOnAFocusedRowChoosesIt) {
    show(args());
    bool moved = false;
    // Tab is pressed until the focus node labelled "nav-ship" has the focus, at most 12 times, so
    // the test does not depend on how many stops come before the row and still ends if it is never
    // reached.
    for (int i = 0; i < 12 && !moved; ++i) {
        host.sendKeyEvent({.type = toolkit::KeyEventType::down, .logicalKey = toolkit::LogicalKeyboardKey::tab});
        host.sendKeyEvent({.type = toolkit::KeyEventType::up, .logicalKey = toolkit::LogicalKeyboardKey::tab});
        host.pump();
        const toolkit::FocusNode* focused = host.focusManager().primaryFocus();
        moved = focused && focused->debugLabel() == "nav-ship";
    }
    ASSERT_TRUE(moved) << "Tab reaches the Ship row";
    host.sendKeyEvent({.type = toolkit::KeyEventType::down, .logicalKey = toolkit::LogicalKeyboardKey::enter});
    host.pump();
    // Key down alone chooses the row, and the rows that Tab passed through on the way chose
    // nothing.
    EXPECT_EQ(selected, (std::vector<std::string>{"ship"}));
}

// Calls the static function directly, without a host. Hovering with one recent app, or two apps
// without hovering, keeps "RYX app"; both together are needed for "Switch app".
TEST(RailSubtitle, ReadsSwitchAppOnlyWhenHoveredAndSwitchable) {
    NavContext one{.appName = "A", .recentApps = {{"a", "A"}}};
    NavContext two{.appName = "A", .recentApps = {{"a", "A"}, {"b", "B"}}};
    EXPECT_EQ(CockpitNav::subtitleFor(one, true), "RYX app");
    EXPECT_EQ(CockpitNav::subtitleFor(two, false), "RYX app");
    EXPECT_EQ(CockpitNav::subtitleFor(two, true), "Switch app");
}

} // namespace
} // namespace corvane
