// The screen scaffolding tags on a headless host: the screen's insets, the bottom bar's items and
// activation, the drawers, the tab bar's fetches, the pickers' texts, the flip card, and the
// readings they publish.

#include "talvoapps/src/tags/builders/compound_builders.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/controls/device/device_actions.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/id_readings.h"
#include "talvoapps/src/controls/element/ryx_focus.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/tags/builders/bottom_nav_notch.h"
#include "talvoapps/src/tags/builders/compound_shared.h"
#include "talvoapps/src/tags/builders/compound_widgets.h"
#include "talvoapps/src/tags/builders/scaffold_registries.h"
#include "talvoapps/tests/assembly/network_test_support.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/http.h"
#include "base/task.h"
#include "toolkit/controls/tab_bar.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/focus/shortcuts.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace talvoapps {
namespace {

using namespace toolkit;

// Runs markup through the real content processor and shows the result on a phone-sized host. Tests
// then look at texts, widgets or published readings; the variables live in registries outside the
// host and can be read after a page has gone. The host is 393 wide, which the drawer tests use to
// work out the panel's width.
class ScaffoldTags : public ::testing::Test {
protected:
    // Stands in for the program's own frame around a page. The padding replaces the host's safe
    // area, and the theme sits above the navigator so that pages and dialogs pushed later inherit
    // it too. It reads the current host's media data, so call it after a host has been replaced,
    // not before.
    WidgetPtr framed(WidgetPtr page, EdgeInsets padding, bool dark) {
        MediaQueryData data = hostPtr->mediaQueryData();
        data.padding = padding;
        ThemeData theme = AppsProcessor::ryxTheme(dark ? Brightness::dark : Brightness::light);
        return MediaQuery::make(
            {.data = data, .child = Theme::make({.data = theme, .child = Navigator::make({.home = page})})});
    }

    // The brightness is set on both the platform and the theme, so code that asks either gets the
    // same answer. The two pumps after the first frame let work that a page puts off until after
    // its first frame reach the screen; a test that needs the very first frame has to pump by
    // itself.
    void show(std::string_view markup, EdgeInsets padding = {}, bool dark = false) {
        freshHost();
        hostPtr->setPlatformBrightness(dark ? Brightness::dark : Brightness::light);
        WidgetPtr page = base::runTask(AppsProcessor::processContent(std::string(markup)));
        hostPtr->pumpWidget(framed(page, padding, dark));
        hostPtr->pump();
        hostPtr->pump();
    }

    /// The global rectangle of the first laid-out text that reads so (empty when none).
    Rect textRect(const std::string& text) {
        // The same text may also be found in parts that were built but not laid out, so those are
        // passed over. The match is on the whole text, not on a part of it.
        for (const FoundWidget& found : find::text(*hostPtr, text))
            if (found.box && found.box->hasSize()) return found.rect;
        return {};
    }
    // Tests for a laid-out size, not for a place within the window: a line scrolled out of view
    // still counts as shown as long as it stays laid out.
    bool shows(const std::string& text) { return !textRect(text).isEmpty(); }

    /// The session's secure storage and keyring answer at once, so the first request waits for nothing.
    static void answerTheKeyringAtOnce() {
        // The closure holds the storage by value, so the same object serves each request and
        // outlives this function. Both settings belong to the network manager and not to a host,
        // so call this before the page is shown and its first request can start.
        auto storage = std::make_shared<FakeSecureStorage>();
        NetworkManager::secureStorage().set([storage] { return std::static_pointer_cast<RyxSecureStorage>(storage); });
        NetworkManager::keyringUnlocked().set(
            [](std::chrono::milliseconds) -> base::Task<std::optional<bool>> { co_return true; });
    }

    // A key that nobody has published gives a default value instead of failing, so a missing
    // reading shows up as an unequal comparison in the test.
    static base::Value reading(const std::string& key) {
        RyxVariablePtr notifier = MediaStateRegistry::get(key);
        return notifier ? notifier->value() : base::Value();
    }
    // Gives -1 when no page has published a position, which keeps "at the top" apart from "never
    // reported".
    static double scrollY() {
        const auto& variables = TalvoWidgetVars::pageVariables();
        auto found = variables.find("scroll.y");
        return found == variables.end() ? -1 : found->second->value().asDouble();
    }

    /// A host of its own for each page shown: a navigator keeps the first page it was given.
    void freshHost() {
        // The old host goes first: a host is the process's one scheduler while it lives.
        hostPtr.reset();
        hostPtr = std::make_unique<HeadlessHost>(Size{393, 852});
    }

    // Ready from the start, so a test that builds its widgets by hand can pump without calling the
    // show helper first.
    std::unique_ptr<HeadlessHost> hostPtr = std::make_unique<HeadlessHost>(Size{393, 852});
    int shown_ = 0;
};

// ---- The screen -----------------------------------------------------------------------------

TEST_F(ScaffoldTags, TheScrollContentIsPaddedClearOfTheBarsAndTheSafeArea) {
    struct Case {
        const char* parts;
        double top;
        double bottom;
    };
    // The safe area is 24 above and 34 below. A transparent app bar floats over the content, so
    // its 56 are added: 24 + 56 = 80. An opaque one takes its own space and the inset with it,
    // which leaves 0. The bottom bar's 72 are added to the inset below: 72 + 34 = 106.
    const Case cases[] = {
        {"<main><p>a</p></main>", 24, 34},
        {"<app-bar transparent=\"true\"><text>T</text></app-bar><main><p>a</p></main>", 80, 34},
        {"<app-bar><text>T</text></app-bar><main><p>a</p></main>", 0, 34},
        {"<main><p>a</p></main><bottom-navigation-bar height=\"72\"><bottom-nav-item label=\"A\"/>"
         "</bottom-navigation-bar>",
         24, 106},
    };
    for (const Case& c : cases) {
        show(std::string("<screen>") + c.parts + "</screen>", {.top = 24, .bottom = 34});
        // The padding is read from the list's own arguments rather than from the position of the
        // text, so the spacing of the paragraph inside cannot blur the numbers.
        auto lists = find::byType<ListView>(*hostPtr);
        ASSERT_EQ(lists.size(), 1u) << c.parts;
        const EdgeInsets& padding = static_cast<const ListView&>(lists.front().widget()).args.padding;
        EXPECT_EQ(padding.top, c.top) << c.parts;
        EXPECT_EQ(padding.bottom, c.bottom) << c.parts;
    }
}

TEST(ScaffoldBackgroundTokens, ABackgroundTokenIsBgAndMoreAfterAnyConditions) {
    struct Case {
        const char* token;
        bool background;
    };
    // Conditions are peeled off at each colon: "md:hover:bg-#fff" loses "md" and "hover" and
    // leaves a background. A condition starts with a small letter and may hold digits and hyphens,
    // so "Dark:" and an empty one before the colon fail. Something has to follow "bg-", and a
    // space ends the match.
    const Case cases[] = {
        {"bg-red-500", true},   {"dark:bg-black", true}, {"md:hover:bg-#fff", true}, {"bg-", false},
        {"p-2", false},         {"Dark:bg-red", false},  {"dark-2:bg-x", true},      {"dark:", false},
        {"dark bg-red", false}, {":bg-red", false},      {"x:p-2", false},
    };
    for (const Case& c : cases) EXPECT_EQ(CompoundShared::isBackgroundToken(c.token), c.background) << c.token;
}

TEST_F(ScaffoldTags, TheStatusStripFollowsTheSettingOrTheBackgroundsBrightness) {
    struct Case {
        const char* screen;
        std::optional<bool> lightIcons;
    };
    // With no setting the icons contrast with the background: light on gray-900, dark on the
    // default. An explicit setting wins over the background and is read without regard to case or
    // outer spaces, as "DARK " shows. An opaque app bar covers the area itself, so no strip is
    // built and the value stays empty.
    const Case cases[] = {
        {"<screen bg_color=\"gray-900\"><main><p>a</p></main></screen>", true},
        {"<screen bg_color=\"gray-900\" status_bar=\"DARK \"><main><p>a</p></main></screen>", false},
        {"<screen><main><p>a</p></main></screen>", false},
        {"<screen><app-bar><text>T</text></app-bar><main><p>a</p></main></screen>", std::nullopt},
    };
    for (const Case& c : cases) {
        show(c.screen, {.top = 24});
        auto strips = find::byType<StatusBarStrip>(*hostPtr);
        std::optional<bool> shown;
        if (!strips.empty()) shown = static_cast<const StatusBarStrip&>(strips.front().widget()).args.lightIcons;
        EXPECT_EQ(shown, c.lightIcons) << c.screen;
    }
}

TEST_F(ScaffoldTags, AutoscrollRunsAtItsSpeedAndWaitsOverContentThatCannotScroll) {
    std::string filler;
    for (int i = 0; i < 40; ++i) filler += "<p style=\"h-40\">Line " + std::to_string(i) + "</p>";
    show("<screen autoscroll-speed=\"50\" autoscroll-delay=\"1\"><main>" + filler + "</main></screen>");
    // At 900 ms the delay of one second has not run out, so nothing may have moved. Three seconds
    // later 3.9 have passed, of which 2.9 were spent scrolling: 2.9 * 50 = 145. The tolerance of
    // 10 takes up the frames around the start.
    hostPtr->pump(std::chrono::milliseconds(900));
    EXPECT_EQ(scrollY(), 0);
    hostPtr->pump(std::chrono::seconds(3));
    EXPECT_NEAR(scrollY(), 145, 10);

    // A looping autoscroll over a page that cannot scroll tries again every 500 ms, frames settle.
    show("<screen autoscroll-speed=\"50\" autoscroll-loop=\"true\"><main><p>Short</p></main></screen>");
    hostPtr->pump(std::chrono::seconds(2));
    EXPECT_EQ(scrollY(), 0);
    EXPECT_TRUE(hostPtr->pumpAndSettle().ok());
}

TEST_F(ScaffoldTags, AnAppShowsItsLastScreenWithTheNotificationOverIt) {
    // Of two screens the later one is shown, and a paragraph lying beside them in the app is
    // dropped. The config element is there to show that it does not count as content either.
    show("<app><config bg_color=\"#FAFAFA\"/><screen><main><p>First</p></main></screen>"
         "<screen><main><p>Second</p></main></screen><notification><p>Note</p></notification><p>Other</p></app>");
    EXPECT_FALSE(shows("First"));
    EXPECT_TRUE(shows("Second"));
    // A notification is a device-only element: the preview gives it a placeholder of no size.
    EXPECT_FALSE(shows("Note"));
    EXPECT_FALSE(shows("Other"));
}

TEST_F(ScaffoldTags, TwoFloatingButtonsStandInOneColumnTwelveApart) {
    show("<screen><main><p>Body</p><fab icon=\"add\" id=\"one\" label=\"A\"/><fab icon=\"edit\" id=\"two\" "
         "label=\"B\"/></main>"
         "</screen>");
    // The buttons register themselves while the page is built, so both have to be in the shared
    // registry by now. Their order in the markup is the order in the column, which puts A above B.
    EXPECT_EQ(FabRegistry::instance().fabs().size(), 2u);
    Rect a = textRect("A"), b = textRect("B");
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_LT(a.top, b.top);
}

// ---- The bottom bar -------------------------------------------------------------------------

TEST_F(ScaffoldTags, TheBarInjectsWhatEachItemDrawsAndKeepsTheActionToItself) {
    // The two items differ on purpose: the first leaves the target and the labels to the bar, the
    // second sets its own. That shows a bar's value fills a gap but does not replace what the item
    // says.
    TagDataPtr first = TagData::element(
        "bottom-nav-item", {{"label", "Home"}, {"label-style", "font-bold"}, {"action", "/home"}, {"trigger", "load"}});
    TagDataPtr second = TagData::element(
        "bottom-nav-item", {{"label", "Find"}, {"selected", "true"}, {"target", "#side"}, {"labels", "all"}});
    TagDataPtr bar = TagData::element("bottom-navigation-bar",
                                      {{"selected_color", "red"},
                                       {"font_weight", "bold"},
                                       {"font_size", "11"},
                                       {"labels", "selected"},
                                       {"indicator", "pill"},
                                       {"target", "#main"},
                                       {"padding", "10,12"}},
                                      {first, second});
    std::vector<TagDataPtr> rendered;
    // Takes the place of the normal child renderer and keeps each record the bar hands on, so the
    // test can see the attributes an item would be drawn with. The small box gives the bar
    // something to lay out.
    ChildRenderer capture = [&](const TagDataPtr& record, int, int) {
        rendered.push_back(record);
        return SizedBox::make({.height = 10});
    };
    hostPtr->pumpWidget(framed(CompoundBuilders::buildBottomNavigationBar(bar, 0, 1, capture)({}), {}, false));
    ASSERT_GE(rendered.size(), 2u);
    // The bar may render its items in more than one build, so the last two records are read, which
    // belong to the latest pass in item order.
    const TagAttributes& home = rendered[rendered.size() - 2]->attributes;
    const TagAttributes& find = rendered.back()->attributes;
    struct Case {
        const TagAttributes& item;
        const char* key;
        std::optional<std::string> value;
    };
    // Values arrive as text, so the colour red becomes the decimal form of its 32-bit value, and a
    // padding of "10,12" is split into "10.0" vertical and "12.0" horizontal. The key
    // "label-style" comes through as "label_style". Action and trigger have to be missing, because
    // the bar handles the tap itself and an item that kept them would act a second time.
    const Case cases[] = {
        {home, "selected", "false"},
        {find, "selected", "true"},
        {home, "selected_color", std::to_string(0xFFF44336u)},
        {home, "font_size", "11"},
        {home, "label_style", "font-bold"},
        {home, "labels", "selected"},
        {find, "labels", "all"},
        {home, "font_weight", "bold"},
        {home, "icon_size", "24.0"},
        {home, "indicator", "pill"},
        {home, "target", "#main"},
        {find, "target", "#side"},
        {home, "pad_v", "10.0"},
        {home, "pad_h", "12.0"},
        {home, "action", std::nullopt},
        {home, "trigger", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string* value = nullptr;
        for (const auto& [key, text] : c.item)
            if (key == c.key) value = &text;
        EXPECT_EQ(value ? std::optional<std::string>(*value) : std::nullopt, c.value) << c.key;
    }
}

TEST_F(ScaffoldTags, BarAndStripHeights) {
    struct Case {
        const char* markup;
        double height;
    };
    // Heights are given without the bottom inset of 34, which the check adds back: the pill bar
    // measures 80 + 34 = 114, and an explicit height replaces the 80. A third padding number sets
    // the bottom spacing outright, so that bar takes no inset and measures 64 alone.
    const Case bars[] = {
        {"<bottom-navigation-bar indicator=\"pill\"><bottom-nav-item label=\"A\"/></bottom-navigation-bar>", 80},
        {"<bottom-navigation-bar indicator=\"pill\" height=\"70\"><bottom-nav-item "
         "label=\"A\"/></bottom-navigation-bar>",
         70},
        {"<bottom-navigation-bar notch=\"circle\"><bottom-nav-item label=\"A\"/>"
         "<bottom-nav-item label=\"B\" raised=\"true\" lift=\"30\"/></bottom-navigation-bar>",
         96},
        {"<bottom-navigation-bar padding=\"10,12,4\"><bottom-nav-item label=\"A\"/></bottom-navigation-bar>", 64},
    };
    for (const Case& c : bars) {
        WidgetPtr bar = base::runTask(AppsProcessor::processContent(c.markup));
        freshHost();
        // The box of 390 has a width but no height, so it takes the bar's height. Its unusual
        // width is also how the loop below recognises it among the boxes the bar builds for
        // itself; the host is 393 wide.
        hostPtr->pumpWidget(framed(
            Align::make({.alignment = Alignment::topLeft(), .child = SizedBox::make({.width = 390, .child = bar})}),
            {.bottom = 34}, false));
        hostPtr->pump();
        Rect rect;
        for (const FoundWidget& found : find::byType<SizedBox>(*hostPtr))
            if (static_cast<const SizedBox&>(found.widget()).args.width == 390) rect = found.rect;
        EXPECT_EQ(rect.height(), c.height + (std::string(c.markup).find("10,12,4") == std::string::npos ? 34 : 0))
            << c.markup;
    }
    struct TabCase {
        const char* height;
        std::optional<double> tabHeight;
    };
    // A height small enough for a strip sets the strip: 40 gives tabs of 38, and 10 is raised to
    // the least height, 16. At 300 the value no longer describes the strip, so the tab height
    // stays unset.
    const TabCase tabs[] = {{"40", 38}, {"10", 16}, {"300", std::nullopt}};
    for (const TabCase& c : tabs) {
        show(std::string("<tab-bar height=\"") + c.height +
             "\"><tab label=\"One\"><p>1</p></tab>"
             "<tab label=\"Two\"><p>2</p></tab></tab-bar>");
        auto strips = find::byType<TabBar>(*hostPtr);
        ASSERT_EQ(strips.size(), 1u);
        EXPECT_EQ(static_cast<const TabBar&>(strips.front().widget()).args.tabHeight, c.tabHeight) << c.height;
    }
}

// The notch belongs to the plain bar: the dock is a floating styled container and draws none,
// though its raised item keeps its lift.
TEST_F(ScaffoldTags, OnlyThePlainBarDrawsTheNotchRoundItsRaisedItem) {
    struct Case {
        const char* variant;
        bool notched;
    };
    const Case cases[] = {{"plain", true}, {"dock", false}};
    for (const Case& c : cases) {
        show(std::string("<screen><main><text>Body</text></main><bottom-navigation-bar notch=\"circle\" variant=\"") +
             c.variant +
             "\"><bottom-nav-item label=\"A\"/><bottom-nav-item label=\"B\" icon=\"add\" raised=\"true\" lift=\"30\"/>"
             "</bottom-navigation-bar></screen>");
        // The raised face reports its place after a frame; the notch is painted in the next.
        hostPtr->pump();
        hostPtr->pump();
        EXPECT_EQ(find::byType<BottomNavNotchScope>(*hostPtr).size(), c.notched ? 1u : 0u) << c.variant;
        // A page may hold custom paints for other purposes, so each one's painter is examined and
        // only notch painters are counted.
        std::size_t painters = 0;
        for (const FoundWidget& found : find::byType<CustomPaint>(*hostPtr))
            if (dynamic_cast<const NotchPainter*>(static_cast<const CustomPaint&>(found.widget()).args.painter.get()))
                ++painters;
        EXPECT_EQ(painters, c.notched ? 1u : 0u) << c.variant;
        // The raised item has to be there in both variants; leaving out the notch must not take
        // the item with it.
        EXPECT_TRUE(shows("B")) << c.variant;
    }
}

TEST_F(ScaffoldTags, ABarTapSwapsTheItemIntoMainPublishesItAndScrollsToTheTop) {
    std::string filler;
    for (int i = 0; i < 40; ++i) filler += "<p style=\"h-40\">Line " + std::to_string(i) + "</p>";
    show("<screen><main>" + filler +
         "</main><bottom-navigation-bar id=\"nav\">"
         "<bottom-nav-item label=\"Home\" icon=\"home\"><p>Home page</p></bottom-nav-item>"
         "<bottom-nav-item label=\"Search\" icon=\"search\"><p>Search page</p></bottom-nav-item>"
         "</bottom-navigation-bar></screen>");
    // The bar publishes its starting selection without waiting for a tap.
    EXPECT_EQ(reading("nav.index"), base::Value(std::int64_t{0}));
    // The page is scrolled down first; otherwise the position of 0 checked at the end would prove
    // nothing about the jump to the top.
    hostPtr->dragFrom({200, 500}, {0, -300}, 10);
    hostPtr->pump(std::chrono::seconds(1));
    EXPECT_GT(scrollY(), 0);

    Rect search = textRect("Search");
    ASSERT_FALSE(search.isEmpty());
    hostPtr->tapAt(search.center());
    // Counts the ripples alive in the tree by their debug name, and is called twice to see the
    // ripple both running and gone.
    auto ripples = [&] {
        return find::where(*hostPtr, [](const Element& e) { return e.widget().debugName() == "CustomRipple"; }).size();
    };
    hostPtr->pump(std::chrono::milliseconds(200));
    EXPECT_EQ(ripples(), 1u);
    hostPtr->pump(std::chrono::milliseconds(200));
    hostPtr->pump();
    EXPECT_EQ(ripples(), 0u) << "the ripple lasts 400 ms";
    // Leaves time for the swap after the ripple. From here on the item's content stands in the
    // main part, and the selection shows in three places that have to agree: the two readings and
    // the remembered index.
    hostPtr->pump(std::chrono::milliseconds(400));
    EXPECT_TRUE(shows("Search page"));
    EXPECT_FALSE(shows("Line 0"));
    EXPECT_EQ(reading("nav.index"), base::Value(std::int64_t{1}));
    EXPECT_EQ(reading("nav.label"), base::Value("Search"));
    EXPECT_EQ(CompoundBuilders::rememberedIndex(), 1);
    EXPECT_EQ(scrollY(), 0);
}

// Restoring the remembered item used to run the item's swap again in every bar it built, so a swap
// that brings a bar of its own replayed once per bar, without end for a page that rebuilds itself.
TEST_F(ScaffoldTags, ARestoredItemReplaysOnceAndTheBarsItBuildsTakeTheSelectionOnly) {
    show("<screen><main><p>Start</p></main><bottom-navigation-bar>"
         "<bottom-nav-item label=\"A\"><p>A page</p></bottom-nav-item>"
         "<bottom-nav-item label=\"B\"><p>Level 1</p><bottom-navigation-bar>"
         "  <bottom-nav-item label=\"A1\"><p>x</p></bottom-nav-item>"
         "  <bottom-nav-item label=\"B1\"><p>Level 2</p><bottom-navigation-bar>"
         "    <bottom-nav-item label=\"A2\"><p>y</p></bottom-nav-item>"
         "    <bottom-nav-item label=\"B2\"><p>Level 3</p></bottom-nav-item>"
         "  </bottom-navigation-bar></bottom-nav-item>"
         "</bottom-navigation-bar></bottom-nav-item></bottom-navigation-bar></screen>");
    // Tapping B swaps in Level 1 with a bar of its own, which restores the remembered index 1 and
    // so replays B1, bringing Level 2. The bar that comes with Level 2 marks B2 as selected but
    // does not run it, so Level 3 stays away. Ten pumps give a longer chain ample time to show
    // itself.
    hostPtr->tapAt(textRect("B").center());
    for (int i = 0; i < 10; ++i) hostPtr->pump(std::chrono::milliseconds(100));
    EXPECT_TRUE(shows("Level 2"));
    EXPECT_FALSE(shows("Level 3"));
    // Settling has to succeed: bars that kept rebuilding each other would ask for frames without
    // end.
    EXPECT_TRUE(hostPtr->pumpAndSettle().ok());

    // A new app starts from its own selection.
    CompoundBuilders::clearRememberedIndex();
    EXPECT_EQ(CompoundBuilders::rememberedIndex(), std::nullopt);
}

// ---- Drawers --------------------------------------------------------------------------------

TEST_F(ScaffoldTags, TheSlideDrawerOpensFromTheMenuButtonAndSettlesByWhereItIsLetGo) {
    show("<screen><app-bar leading_icon=\"menu\"><text>Title</text></app-bar>"
         "<drawer-left mode=\"slide\"><p>Menu</p></drawer-left><main><p>Body</p></main></screen>");
    double closed = textRect("Body").left;
    // The panel covers three quarters of the width, 294.75, and the body moves by that much when
    // it opens. The tap before the first check lands on the menu button at the left of the app
    // bar.
    double panel = 0.75 * 393;
    hostPtr->tapAt({24, 28});
    hostPtr->pump(std::chrono::milliseconds(300));
    EXPECT_NEAR(textRect("Body").left, closed + panel, 1);
    EXPECT_TRUE(shows("Menu"));

    // Slow drags (under 300 px/s) back to 60 % and then to 40 % of the panel.
    hostPtr->dragFrom({300, 400}, {-0.4 * panel, 0}, 80);
    hostPtr->pump(std::chrono::milliseconds(300));
    EXPECT_NEAR(textRect("Body").left, closed + panel, 1);
    // This drag ends with the panel at 40 % and so below half, where it closes; the one before
    // ended at 60 % and sprang back open. Both move about 1.5 pixels per frame, slow enough for
    // the position alone to decide.
    hostPtr->dragFrom({300, 400}, {-0.6 * panel, 0}, 120);
    hostPtr->pump(std::chrono::milliseconds(300));
    EXPECT_NEAR(textRect("Body").left, closed, 1);
}

TEST_F(ScaffoldTags, AFastFlingClosesTheSlideDrawerFromWhereverItIsLetGo) {
    show("<screen><app-bar leading_icon=\"menu\"><text>Title</text></app-bar>"
         "<drawer-left mode=\"slide\"><p>Menu</p></drawer-left><main><p>Body</p></main></screen>");
    double closed = textRect("Body").left;
    double panel = 0.75 * 393;
    hostPtr->tapAt({24, 28});
    hostPtr->pump(std::chrono::milliseconds(300));
    ASSERT_NEAR(textRect("Body").left, closed + panel, 1);
    // A fifth of the panel in three frames: far over 300 px/s, though it stops short of half way.
    hostPtr->dragFrom({300, 400}, {-0.2 * panel, 0}, 3);
    // The drag covers about 59 pixels, some 20 per frame, and leaves the panel 80 % open. By
    // position alone it would open again, so a body back in its closed place proves that speed is
    // looked at first.
    hostPtr->pump(std::chrono::milliseconds(300));
    EXPECT_NEAR(textRect("Body").left, closed, 1);
}

TEST_F(ScaffoldTags, DrawersTakeCommandsByTheirId) {
    show("<screen><main><p>Body</p><drawer-right id=\"side\" mode=\"slide\"><p>Side</p></drawer-right>"
         "<drawer-left id=\"nav\"><p>Nav</p></drawer-left></main></screen>");
    double closed = textRect("Body").left;
    double panel = 0.75 * 393;
    struct Step {
        const char* id;
        const char* verb;
        double bodyLeft;
        bool navShown;
    };
    // The steps run on one page and build on each other, so their order matters: a toggle opens or
    // closes depending on the step before. The right drawer moves the body to the left, hence the
    // minus. The drawer "nav" has no slide mode and lies over the body, so the body stays put and
    // the text Nav tells whether it is open.
    const Step steps[] = {
        {"side", "open", closed - panel, false},   {"side", "hide", closed, false},
        {"side", "toggle", closed - panel, false}, {"side", "toggle", closed, false},
        {"side", "spin", closed, false},           {"nav", "toggle", closed, true},
        {"nav", "close", closed, false},
    };
    for (const Step& step : steps) {
        // The dispatch answers true once the id is known, even for the unknown verb "spin", which
        // then changes nothing.
        EXPECT_TRUE(MediaCommandRegistry::dispatch(step.id, step.verb, std::nullopt)) << step.id;
        // Two pumps in a row: the first carries the command's animation forward, the second gives
        // a drawer that is built or removed afterwards its own time.
        hostPtr->pump(std::chrono::milliseconds(400));
        hostPtr->pump(std::chrono::milliseconds(400));
        EXPECT_NEAR(textRect("Body").left, step.bodyLeft, 1) << step.id << " " << step.verb;
        EXPECT_EQ(shows("Nav"), step.navShown) << step.id << " " << step.verb;
    }
}

// A screen pushed over another takes the drawer ids it shares; once it goes, the screen below
// answers to them again.
TEST_F(ScaffoldTags, DrawerCommandsReachTheScreenBelowOnceTheOneOnTopGoes) {
    show("<screen><main><p>Body</p><drawer-right id=\"side\" mode=\"slide\"><p>Side</p></drawer-right>"
         "</main></screen>");
    double closed = textRect("Body").left;
    double panel = 0.75 * 393;
    NavigatorState* navigator = nullptr;
    // The navigator's state is reached through its element, since the page was built from markup
    // and the test holds no handle of its own to push a route with.
    if (auto found = find::byType<Navigator>(*hostPtr); !found.empty())
        if (auto* element = dynamic_cast<StatefulElement*>(found.front().element))
            navigator = dynamic_cast<NavigatorState*>(element->state());
    ASSERT_NE(navigator, nullptr);
    navigator->push(PageRoute::make({.builder = [](BuildContext&) {
        return AppsProcessor::htmlProcessor("<screen><main><p>Top</p><drawer-right id=\"side\" mode=\"slide\">"
                                            "<p>Top side</p></drawer-right></main></screen>");
    }}));
    settleRyxScreen(*hostPtr);
    EXPECT_TRUE(MediaCommandRegistry::dispatch("side", "open", std::nullopt));
    settleRyxScreen(*hostPtr);
    EXPECT_NEAR(textRect("Top").left, closed - panel, 1) << "the screen on top takes the command";
    navigator->pop();
    settleRyxScreen(*hostPtr);
    ASSERT_FALSE(shows("Top"));
    // The command given while the other screen was on top must not have opened this screen's
    // drawer as well. The next dispatch uses the same id and now reaches this one.
    EXPECT_NEAR(textRect("Body").left, closed, 1);
    EXPECT_TRUE(MediaCommandRegistry::dispatch("side", "open", std::nullopt));
    settleRyxScreen(*hostPtr);
    EXPECT_NEAR(textRect("Body").left, closed - panel, 1);
}

// ---- Tab bar ---------------------------------------------------------------------------------

TEST_F(ScaffoldTags, ATabTapFetchesItsActionOnceAndASwipeDoesNot) {
    answerTheKeyringAtOnce();
    base::HttpServer server;
    int fetches = 0;
    server.route("/two", [&](const base::HttpServerRequest&, base::HttpServerResponse& response) {
        ++fetches;
        response.contentType = "text/html";
        response.body = "<p>Fetched two</p>";
    });
    ASSERT_TRUE(server.listen(0).ok());
    // The port is known only once the server listens, so the address is set after that and before
    // the page is shown. The closing slash lets the relative action "two" resolve to the route
    // "/two".
    NetworkManager::baseUrl = server.baseUrl() + "/";
    show("<tab-bar id=\"tabs\" height=\"400\"><tab label=\"One\"><p>Inline one</p></tab>"
         "<tab label=\"Two\" action=\"two\"><p>Inline two</p></tab></tab-bar>");
    EXPECT_EQ(reading("tabs.index"), base::Value(std::int64_t{0}));

    // A swipe across the content neither changes the tab nor asks the server; choosing a tab takes
    // a tap on its label.
    hostPtr->dragFrom({300, 200}, {-250, 0}, 10);
    settleRyxScreen(*hostPtr);
    EXPECT_EQ(fetches, 0);
    EXPECT_EQ(reading("tabs.index"), base::Value(std::int64_t{0}));

    // Tab Two is visited twice, yet the counter has to stay at one: the second visit shows what
    // the first one fetched. The answer has also taken the place of the inline content.
    for (const char* tab : {"One", "Two", "One", "Two"}) {
        hostPtr->tapAt(textRect(tab).center());
        settleRyxScreen(*hostPtr);
    }
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(reading("tabs.index"), base::Value(std::int64_t{1}));
    EXPECT_EQ(reading("tabs.label"), base::Value("Two"));
    EXPECT_EQ(reading("tabs.event"), base::Value("tab"));
    EXPECT_TRUE(shows("Fetched two"));
    server.close();
}

// The rail fetches a "load" item after the first frame, a "revealed" one when it is first picked
// and a "click" one when it is picked, each once.
TEST_F(ScaffoldTags, RailItemsFetchByTheirTrigger) {
    answerTheKeyringAtOnce();
    base::HttpServer server;
    // An entry comes into being when its route is first asked, so comparing the whole map also
    // proves that the names missing from it were never requested.
    std::map<std::string, int> fetches;
    for (const char* name : {"loaded", "revealed", "clicked"})
        server.route(std::string("/") + name,
                     [&fetches, name](const base::HttpServerRequest&, base::HttpServerResponse& response) {
                         // The name is captured by value because the loop variable is gone by the
                         // time a request comes in; the map is captured by reference and has to
                         // outlive the server.
                         ++fetches[name];
                         response.contentType = "text/html";
                         response.body = std::string("<p>Fetched ") + name + "</p>";
                     });
    ASSERT_TRUE(server.listen(0).ok());
    NetworkManager::baseUrl = server.baseUrl() + "/";
    show("<navigation-rail id=\"rail\" label-type=\"all\">"
         "<rail-item icon=\"home\" label=\"Start\"><p>Start page</p></rail-item>"
         "<rail-item icon=\"star\" label=\"Loaded\" action=\"loaded\" trigger=\"load\"><p>x</p></rail-item>"
         "<rail-item icon=\"search\" label=\"Revealed\" action=\"revealed\" trigger=\"revealed\"><p>y</p>"
         "</rail-item>"
         "<rail-item icon=\"mail\" label=\"Clicked\" action=\"clicked\"><p>z</p></rail-item>"
         "</navigation-rail>");
    settleRyxScreen(*hostPtr);
    EXPECT_EQ(fetches, (std::map<std::string, int>{{"loaded", 1}}));
    EXPECT_TRUE(shows("Start page"));
    // Each item with an action is picked, two of them twice, and the loaded one after its content
    // is already there. The totals below stay at one each, so neither a second visit nor the first
    // visit to a loaded item asks again.
    for (const char* item : {"Revealed", "Clicked", "Revealed", "Loaded", "Clicked"}) {
        hostPtr->tapAt(textRect(item).center());
        settleRyxScreen(*hostPtr);
    }
    EXPECT_EQ(fetches, (std::map<std::string, int>{{"clicked", 1}, {"loaded", 1}, {"revealed", 1}}));
    EXPECT_EQ(reading("rail.label"), base::Value("Clicked"));
    EXPECT_TRUE(shows("Fetched clicked"));
    server.close();
}

// A pull on the screen's scroll view fetches the main part's action again and swaps the answer in.
TEST_F(ScaffoldTags, PullToRefreshFetchesTheMainPartAgain) {
    answerTheKeyringAtOnce();
    base::HttpServer server;
    int fetches = 0;
    server.route("/news", [&](const base::HttpServerRequest&, base::HttpServerResponse& response) {
        // The counter goes into the answer, so the text on the page tells which request it came
        // from.
        ++fetches;
        response.contentType = "text/html";
        response.body = "<p>Fresh news " + std::to_string(fetches) + "</p>";
    });
    ASSERT_TRUE(server.listen(0).ok());
    NetworkManager::baseUrl = server.baseUrl() + "/";
    // The click trigger keeps the main part from fetching when it appears, so the single request
    // counted later can come only from the pull.
    show("<screen><main action=\"news\" trigger=\"click\"><p>Old news</p></main></screen>");
    settleRyxScreen(*hostPtr);
    ASSERT_TRUE(shows("Old news"));
    ASSERT_EQ(fetches, 0);
    ASSERT_NE(hostPtr->dumpWidgetTree().find("RefreshIndicator"), std::string::npos);
    // A slow pull of 300 pixels from near the top, where the page cannot scroll any further back,
    // carries the indicator past the point at which it refreshes.
    hostPtr->dragFrom({200, 200}, {0, 300}, 30);
    settleRyxScreen(*hostPtr);
    EXPECT_EQ(fetches, 1);
    EXPECT_TRUE(shows("Fresh news 1"));
    EXPECT_FALSE(shows("Old news"));
    server.close();
}

// A tab of sixty or more plain children builds ten by the first frame and the rest over the next
// frames; fewer, or a sticky header among them (the sections need every child), build at once.
TEST_F(ScaffoldTags, ATabOfSixtyPlainChildrenBuildsThemAFewPerFrame) {
    struct Case {
        int rows;
        bool sticky;
        std::size_t firstFrame;
    };
    // The number of rows includes the sticky header, and the last value is how many children the
    // first frame builds. Sixty is the first count that is spread over frames and 59 the last that
    // is not; the sticky row of sixty shows that a header switches the spreading off.
    for (const Case& c : {Case{60, false, 10}, Case{59, false, 59}, Case{60, true, 60}, Case{200, false, 10}}) {
        std::string rows;
        if (c.sticky) rows += "<sticky><p>Header</p></sticky>";
        for (int i = 0; i < c.rows - (c.sticky ? 1 : 0); ++i) rows += "<p>row " + std::to_string(i) + "</p>";
        freshHost();
        WidgetPtr page = base::runTask(AppsProcessor::processContent(
            "<tab-bar height=\"600\"><tab label=\"One\">" + rows + "</tab><tab label=\"Two\"></tab></tab-bar>"));
        // Pumps directly instead of using the show helper, whose extra frames would already build
        // more of the children and hide the count of the first one.
        hostPtr->pumpWidget(framed(page, {}, false));
        // The header's text does not contain "row ", so it is taken off: sixty children with a
        // sticky one among them show 59 rows.
        std::size_t expected = c.firstFrame - (c.sticky ? 1 : 0);
        EXPECT_EQ(find::textContaining(*hostPtr, "row ").size(), expected) << c.rows << (c.sticky ? " sticky" : "");
        // Once the frames settle, all the rows have to be there, however few the first frame had.
        ASSERT_TRUE(hostPtr->pumpAndSettle().ok());
        EXPECT_EQ(find::textContaining(*hostPtr, "row ").size(), static_cast<std::size_t>(c.rows - (c.sticky ? 1 : 0)))
            << c.rows;
        EXPECT_TRUE(shows("row 0")) << c.rows;
    }
}

TEST_F(ScaffoldTags, BarItemsTakeKeyboardFocusWithARingAndActivateOnEnter) {
    freshHost();
    WidgetPtr page = base::runTask(
        AppsProcessor::processContent("<screen><main><p>Start</p></main><bottom-navigation-bar id=\"nav\">"
                                      "<bottom-nav-item label=\"Home\"><p>Home page</p></bottom-nav-item>"
                                      "<bottom-nav-item label=\"Search\"><p>Search page</p></bottom-nav-item>"
                                      "</bottom-navigation-bar></screen>"));
    // The program's window maps Enter to activation, as here.
    hostPtr->pumpWidget(Shortcuts::make({.shortcuts = defaultAppShortcuts(), .child = framed(page, {}, false)}));
    hostPtr->pump();
    std::vector<FoundWidget> focusables = find::byType<RyxFocusable>(*hostPtr);
    ASSERT_EQ(focusables.size(), 2u);
    // One focusable part belongs to each bar item, and both ask for the same corner radius for
    // their ring.
    for (const FoundWidget& found : focusables)
        EXPECT_EQ(static_cast<const RyxFocusable&>(found.widget()).args.ringRadius, 16);
    // In the traditional mode focus is highlighted the way a keyboard user expects; without it the
    // ring might not be drawn on a touch platform.
    hostPtr->focusManager().setHighlightMode(FocusHighlightMode::traditional);
    // The first Tab reaches Home and the second Search, so Enter has to pick index 1. A frame
    // after each key lets the focus move before the next one is sent.
    for (LogicalKeyboardKey key : {LogicalKeyboardKey::tab, LogicalKeyboardKey::tab, LogicalKeyboardKey::enter}) {
        hostPtr->sendKeyEvent(KeyEvent::down(key));
        hostPtr->sendKeyEvent(KeyEvent::up(key));
        hostPtr->pump();
    }
    hostPtr->pump(std::chrono::milliseconds(400));
    EXPECT_EQ(reading("nav.index"), base::Value(std::int64_t{1}));
    EXPECT_TRUE(shows("Search page"));
    EXPECT_NE(hostPtr->dumpRenderTree().find("CustomPaint"), std::string::npos) << "the focus ring";
}

TEST_F(ScaffoldTags, ALongPressOnABarItemPeeksAtTheItemAndTheBar) {
    // The same press is made with the setting off and on, so the checks below can compare each
    // outcome with the flag.
    for (bool on : {false, true}) {
        show(std::string("<app><config show_ryx=\"") + (on ? "longpress" : "none") +
             "\"></config><screen><main><p>Start</p></main><bottom-navigation-bar>"
             "<bottom-nav-item label=\"Home\"></bottom-nav-item>"
             "<bottom-nav-item label=\"Search\"></bottom-nav-item>"
             "</bottom-navigation-bar></screen></app>");
        // Replaces the device's package query with a fixed answer, so the line of name, version
        // and build under the pages can be compared word for word. It is set after the page is
        // shown and before the press that asks for it.
        DeviceActions::host().get().packageInfo = []() -> base::Task<std::optional<PackageInfo>> {
            co_return PackageInfo{.name = "Corvane", .version = "0.1.0", .build = "42"};
        };
        Rect search = textRect("Search");
        ASSERT_FALSE(search.isEmpty());
        // Down and up are sent by hand with 700 ms between them, long enough to count as a long
        // press. Both carry the same pointer number, which is what ties them into one gesture.
        PointerDownEvent down;
        down.pointer = 41;
        down.deviceKind = PointerDeviceKind::touch;
        down.position = search.center();
        hostPtr->dispatchPointer(down);
        hostPtr->pump(std::chrono::milliseconds(700));
        PointerUpEvent up;
        up.pointer = 41;
        up.deviceKind = PointerDeviceKind::touch;
        up.position = search.center();
        hostPtr->dispatchPointer(up);
        ASSERT_TRUE(hostPtr->pumpAndSettle().ok());
        Rect item = textRect("<bottom-nav-item>");
        Rect bar = textRect("<bottom-navigation-bar>");
        // With the setting on, the item and the bar that holds it each get a tab, the item's to
        // the left. The screen around them gets none, as the last check shows.
        EXPECT_EQ(!item.isEmpty(), on);
        EXPECT_EQ(!bar.isEmpty(), on);
        if (on) {
            EXPECT_LT(item.left, bar.left) << "the item's tab comes first";
        }
        EXPECT_EQ(shows("Corvane 0.1.0 (42)"), on) << "the program's line below the pages";
        EXPECT_FALSE(shows("<screen>"));
    }
}

// ---- Colour words, pickers, flip card --------------------------------------------------------

TEST_F(ScaffoldTags, ColourWordsFollowTheBrightness) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> light;
        std::optional<std::uint32_t> dark;
    };
    // The last word that applies wins: "red blue" is blue, and "white dark:black" turns black in
    // the dark. In "dark:black white" the plain white comes later and so wins in both modes. Blank
    // text and unknown words give no colour at all.
    const Case cases[] = {
        {"red blue", 0xFF2196F3, 0xFF2196F3},          {"white dark:black", 0xFFFFFFFF, 0xFF000000},
        {"dark:black white", 0xFFFFFFFF, 0xFFFFFFFF},  {"   ", std::nullopt, std::nullopt},
        {"nothing-known", std::nullopt, std::nullopt},
    };
    for (bool dark : {false, true}) {
        std::vector<std::optional<std::uint32_t>> seen;
        freshHost();
        hostPtr->setPlatformBrightness(dark ? Brightness::dark : Brightness::light);
        hostPtr->pumpWidget(
            framed(Builder::make({.builder =
                                      [&](BuildContext& context) {
                                          // The builder may run more than once, so the list starts
                                          // afresh each time; otherwise its positions would no
                                          // longer match the rows.
                                          seen.clear();
                                          for (const Case& c : cases) {
                                              auto colour = CompoundBuilders::parseThemedColor(context, c.text);
                                              seen.push_back(colour ? std::optional(colour->value) : std::nullopt);
                                          }
                                          return SizedBox::shrink();
                                      }}),
                   {}, dark));
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(seen[i], dark ? cases[i].dark : cases[i].light) << cases[i].text << (dark ? " dark" : " light");
    }
    // The plain parser takes one bare word and knows no context, so a condition or a second word
    // gives no colour, unlike the themed one above.
    EXPECT_EQ(CompoundBuilders::parseColor("dark:red"), std::nullopt);
    EXPECT_EQ(CompoundBuilders::parseColor("red blue"), std::nullopt);
    EXPECT_EQ(CompoundBuilders::parseColor("red")->value, 0xFFF44336u);
}

TEST_F(ScaffoldTags, PickersShowAndPublishTheirValues) {
    show("<column><time-picker id=\"t\" value=\"7:5\"/><time-picker id=\"u\" value=\"730\"/>"
         "<date-picker id=\"d\" value=\"2025-03-03\"/><date-picker id=\"e\" value=\"junk\"/></column>");
    // Hours and minutes are padded to two digits, so "7:5" reads 07:05. Without a colon "730" is
    // not taken for half past seven but falls back to 00:00.
    EXPECT_TRUE(shows("07:05"));
    EXPECT_TRUE(shows("00:00"));
    EXPECT_TRUE(shows("2025-03-03"));
    struct Case {
        const char* key;
        base::Value value;
    };
    // The parts are published as whole numbers and the combined value as text. A date that cannot
    // be read leaves its value and its parts as empty text, so a page bound to them shows nothing
    // instead of a wrong day.
    const Case cases[] = {
        {"t.value", base::Value("07:05")},
        {"t.hour", base::Value(std::int64_t{7})},
        {"t.minute", base::Value(std::int64_t{5})},
        {"u.value", base::Value("00:00")},
        {"d.value", base::Value("2025-03-03")},
        {"d.year", base::Value(std::int64_t{2025})},
        {"d.month", base::Value(std::int64_t{3})},
        {"e.value", base::Value("")},
        {"e.day", base::Value("")},
    };
    for (const Case& c : cases) EXPECT_EQ(reading(c.key), c.value) << c.key;
    EXPECT_EQ(CompoundBuilders::timeText(9, 5), "09:05");
}

// A date picked in the dialog is published and, the field's url holding "*", navigated to with
// the date in its place.
TEST_F(ScaffoldTags, ADatePickPublishesTheDateAndNavigatesWithIt) {
    answerTheKeyringAtOnce();
    base::HttpServer server;
    std::vector<std::string> paths;
    // The route holds the finished date, so the request is answered here only if the star in the
    // field's url was replaced by the picked day in the form year-month-day.
    server.route("/day/2025-03-03", [&](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
        paths.push_back(request.path);
        response.contentType = "text/html";
        response.body = "<p>The third</p>";
    });
    ASSERT_TRUE(server.listen(0).ok());
    NetworkManager::baseUrl = server.baseUrl() + "/";
    show("<column><date-picker id=\"d\" value=\"2025-03-01\" url=\"day/*\"/></column>");
    hostPtr->tapAt(textRect("2025-03-01").center());
    settleRyxScreen(*hostPtr);
    // The day is looked up by its whole text, so "3" does not match 13 or 30. The dialog opens on
    // the field's month, which makes this the third of March 2025.
    Rect third = textRect("3");
    ASSERT_FALSE(third.isEmpty());
    hostPtr->tapAt(third.center());
    hostPtr->pump();
    hostPtr->tapAt(textRect("OK").center());
    settleRyxScreen(*hostPtr);
    EXPECT_EQ(reading("d.value"), base::Value("2025-03-03"));
    EXPECT_EQ(reading("d.day"), base::Value(std::int64_t{3}));
    // Comparing the list and not just its last entry also shows that the pick led to a single
    // request.
    EXPECT_EQ(paths, std::vector<std::string>{"/day/2025-03-03"});
    server.close();
}

TEST(FlipCardMath, AxesAndSwipeAngles) {
    struct Axis {
        const char* direction;
        double x, y;
    };
    // The pair is the axis the card turns about: left and right use the vertical one with opposite
    // signs, up and down the horizontal one. Degrees name the same directions, with 0 as up, 90 as
    // right, 180 as down and 270 as left. Names are case-sensitive, so "Right" falls back to left
    // just as "junk" does.
    const Axis axes[] = {{"left", 0, 1}, {"right", 0, -1}, {"up", -1, 0}, {"down", 1, 0}, {"90", 0, -1},
                         {"0", -1, 0},   {"180", 1, 0},    {"270", 0, 1}, {"junk", 0, 1}, {"Right", 0, 1}};
    for (const Axis& a : axes) {
        auto axis = CompoundBuilders::flipAxisOf(a.direction);
        EXPECT_NEAR(axis[0], a.x, 1e-9) << a.direction;
        EXPECT_NEAR(axis[1], a.y, 1e-9) << a.direction;
    }
    struct Swipe {
        double vx, vy;
        int angle;
    };
    // Angles run clockwise from straight up, and y grows downwards, so (0, -300) is 0 and (300, 0)
    // is 90. The last row leans a hair to the left of up: about 359.8 degrees, which rounds to 360
    // and is not wrapped round to 0.
    const Swipe swipes[] = {{0, -300, 0}, {300, 0, 90}, {0, 300, 180}, {-300, 0, 270}, {-1, -300, 360}};
    for (const Swipe& s : swipes) EXPECT_EQ(CompoundBuilders::swipeAngleOf(s.vx, s.vy), s.angle) << s.vx << "," << s.vy;
}

TEST_F(ScaffoldTags, AFlipCardTurnsByTapAndByCommand) {
    show("<flip-card id=\"card\"><p>Front</p><p>Back</p></flip-card>");
    EXPECT_TRUE(shows("Front"));
    hostPtr->tapAt(textRect("Front").center());
    // The pump of 700 ms covers the whole turn, so the side facing away is no longer shown and the
    // check on the front can be strict.
    hostPtr->pump(std::chrono::milliseconds(700));
    EXPECT_TRUE(shows("Back"));
    EXPECT_FALSE(shows("Front"));
    EXPECT_EQ(reading("card.event"), base::Value("flip"));
    // The same turn by command brings the front back: "flip" goes to the other side rather than
    // always to the back.
    EXPECT_TRUE(MediaCommandRegistry::dispatch("card", "flip", std::nullopt));
    hostPtr->pump(std::chrono::milliseconds(700));
    EXPECT_TRUE(shows("Front"));
}

TEST_F(ScaffoldTags, AFlipCardTurnsBySwipeAndByKey) {
    show("<column><flip-card id=\"swiped\" flip-on=\"swipe\"><p>Swipe front</p><p>Swipe back</p></flip-card>"
         "<flip-card id=\"keyed\"><p>Key front</p><p>Key back</p></flip-card></column>");
    // The angle is published as 0 before any swipe, so a page can bind to it from the start.
    EXPECT_EQ(reading("swiped.swipe_angle"), base::Value(std::int64_t{0}));
    Rect front = textRect("Swipe front");
    ASSERT_FALSE(front.isEmpty());
    hostPtr->dragFrom(front.center(), {120, 0}, 4);
    hostPtr->pump(std::chrono::milliseconds(700));
    EXPECT_TRUE(shows("Swipe back"));
    EXPECT_EQ(reading("swiped.swipe_angle"), base::Value(std::int64_t{90}));
    // The finger moved 120 pixels, yet the reading is above 300: it holds the speed of the swipe,
    // not its length.
    EXPECT_GT(reading("swiped.swipe_dx").asInt(), 300);

    // Tab to the second card (the first is focusable too), then Enter.
    hostPtr->focusManager().setHighlightMode(FocusHighlightMode::traditional);
    for (LogicalKeyboardKey key : {LogicalKeyboardKey::tab, LogicalKeyboardKey::tab, LogicalKeyboardKey::enter}) {
        hostPtr->sendKeyEvent(KeyEvent::down(key));
        hostPtr->sendKeyEvent(KeyEvent::up(key));
        hostPtr->pump();
    }
    hostPtr->pump(std::chrono::milliseconds(700));
    EXPECT_TRUE(shows("Key back"));
    // The first card still shows its back, so Enter reached the second card alone.
    EXPECT_TRUE(shows("Swipe back"));
}

// A flip-depth of 0 divided by zero in the perspective; a negative speed or delay made no sense.
TEST_F(ScaffoldTags, AFlipCardReadsADepthOfZeroAsTheDefaultAndNegativeTimesAsNone) {
    show("<column><flip-card id=\"card\" flip-depth=\"0\" flip-speed=\"-5\" flip-delay=\"-100\"><p>Front</p>"
         "<p>Back</p></flip-card><flip-card id=\"slow\" flip-depth=\"-3\"><p>Ahead</p><p>Behind</p></flip-card>"
         "</column>");
    // With the negative speed and delay taken as zero, one plain frame is enough to finish the
    // turn.
    EXPECT_TRUE(MediaCommandRegistry::dispatch("card", "flip", std::nullopt));
    hostPtr->pump();
    EXPECT_TRUE(shows("Back"));
    // The second card keeps the usual speed and is looked at 150 ms into its turn, while its
    // perspective can still be read from the matrix. Its negative depth has to fall back to the
    // default just as the zero does.
    hostPtr->tapAt(textRect("Ahead").center());
    hostPtr->pump(std::chrono::milliseconds(150));
    bool sawPerspective = false;
    for (const FoundWidget& found : find::byType<Transform>(*hostPtr)) {
        const Matrix4& m = static_cast<const Transform&>(found.widget()).args.transform;
        // A division by zero would leave an infinity or a NaN in the matrix, so each entry of each
        // transform on the page is checked, not just the perspective.
        for (double entry : m.storage()) EXPECT_TRUE(std::isfinite(entry));
        // The perspective of 1 / 800 times the turn's cosine in the depth row.
        if (m.entry(3, 2) != 0) {
            EXPECT_GT(m.entry(3, 2), 0);
            EXPECT_LE(m.entry(3, 2), 1.0 / 800 + 1e-12);
            sawPerspective = true;
        }
    }
    // Guards against a loop that found no turning card and so checked nothing about the
    // perspective.
    EXPECT_TRUE(sawPerspective);
}

// ---- Portal fragment page --------------------------------------------------------------------

TEST_F(ScaffoldTags, AFragmentPageInAPortalColoursItsTopStripWithItsOwnBackground) {
    struct Case {
        std::vector<std::string> tokens;
        bool dark;
        std::optional<std::uint32_t> strip;
    };
    // The page picks its background from its own tokens by the rule for themed colours: the dark
    // one applies only in the dark and then wins over the plain white before it. Without a
    // background token there is no strip to colour.
    const Case cases[] = {
        {{"p-4", "bg-white", "dark:bg-black"}, false, 0xFFFFFFFF},
        {{"p-4", "bg-white", "dark:bg-black"}, true, 0xFF000000},
        {{"p-4"}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        freshHost();
        hostPtr->setPlatformBrightness(c.dark ? Brightness::dark : Brightness::light);
        hostPtr->pumpWidget(
            framed(PortalFragmentPage::make(
                       {.rootBackgroundTokens = c.tokens, .topInset = 48, .child = SizedBox::make({.height = 100})}),
                   {.top = 24}, c.dark));
        std::optional<std::uint32_t> strip;
        // The strip is recognised by its height, the page's top inset of 48 plus the safe area of
        // 24, which makes 72.
        for (const FoundWidget& found : find::byType<ColoredBox>(*hostPtr))
            if (found.rect.height() == 72) strip = static_cast<const ColoredBox&>(found.widget()).args.color.value;
        EXPECT_EQ(strip, c.strip) << c.tokens.size() << (c.dark ? " dark" : " light");
    }
}

// ---- Readings ---------------------------------------------------------------------------------

class Publisher final : public RyxIdReadings {
public:
    // A bare owner of readings with a fixed id, so the rules for publishing can be tried without
    // building a widget. No id stands for an element that was given none.
    explicit Publisher(std::optional<std::string> id) : id_(std::move(id)) {}
    std::optional<std::string> readingsId() const override { return id_; }

private:
    std::optional<std::string> id_;
};

TEST_F(ScaffoldTags, ReadingsFallBackToTheirFirstValueWhenWithdrawn) {
    {
        Publisher wizard("wizard");
        // The first value published becomes the one the variable returns to after it is withdrawn,
        // so 2 is remembered here and not the later 3.
        wizard.publishReading("index", base::Value(std::int64_t{2}));
        RyxVariablePtr index = MediaStateRegistry::get("wizard.index");
        ASSERT_TRUE(index);
        int notified = 0;
        index->addListener([&] { ++notified; });
        wizard.publishReading("index", base::Value(std::int64_t{3}));
        wizard.publishReading("index", base::Value(std::int64_t{3}));
        // Two publications follow but the listener runs once, since setting the same 3 again is no
        // change.
        EXPECT_EQ(notified, 1);
        EXPECT_EQ(index->value(), base::Value(std::int64_t{3}));
        wizard.unpublishReadings();
        EXPECT_EQ(index->value(), base::Value(std::int64_t{2}));
    }
    // An element without an id publishes nothing; the older of two sharing an id leaves them alone.
    Publisher none(std::nullopt);
    none.publishReading("index", base::Value(std::int64_t{1}));
    EXPECT_TRUE(none.publishedKeys().empty());
    Publisher older("dup"), newer("dup");
    older.publishReading("open", base::Value(false));
    newer.publishReading("open", base::Value(true));
    older.unpublishReadings();
    // The newer owner published last and holds the key, so the older one's withdrawal must not
    // reset it to false.
    EXPECT_EQ(reading("dup.open"), base::Value(true));

    // The carousel publishes through the same readings: after paging on, it falls back to the page
    // it started on, not to the last page it showed.
    show("<carousel id=\"slides\" initial-page=\"1\"><p>One</p><p>Two</p><p>Three</p></carousel>");
    EXPECT_EQ(reading("slides.index"), base::Value(std::int64_t{1}));
    hostPtr->dragFrom({300, textRect("Two").center().dy}, {-250, 0}, 10);
    hostPtr->pump(std::chrono::seconds(1));
    EXPECT_EQ(reading("slides.index"), base::Value(std::int64_t{2}));
    // Replacing the host tears the carousel down, which withdraws its readings. The registry
    // outlives the host, so the variable can still be read and shows page 1 again.
    freshHost();
    EXPECT_EQ(reading("slides.index"), base::Value(std::int64_t{1}));
}

} // namespace
} // namespace talvoapps
