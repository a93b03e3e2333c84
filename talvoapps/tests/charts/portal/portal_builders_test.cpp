// The portal element over a page served from files: its closed glass look, the waves it sends to
// the ripple layer, the opening and closing times, its commands and reading, and what happens when
// its page route goes without the closing animation (removed, or the portal itself disposed).

#include "talvoapps/src/charts/portal/portal_builders.h"

#include "talvoapps/src/charts/glass/glass_window.h"
#include "talvoapps/src/controls/device/reduced_motion.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/tests/controls/language/warnings_support.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/files.h"
#include "base/log.h"
#include "base/tests/ended_tasks.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PortalTest : public WarningsTest {
protected:
    void SetUp() override {
        WarningsTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "portal-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        ASSERT_TRUE(
            base::writeFile(folder / "page.ryx", R"(<column style="bg-white"><text>Portal page</text></column>)").ok());
        NetworkManager::runFromFiles(folder.string());
        MediaCommandRegistry::registerHandler(
            "fx",
            [this](const std::string& verb, const std::optional<std::string>& argument) {
                if (verb == "ripple") waves.push_back(argument.value_or(""));
            },
            this);
    }
    void TearDown() override {
        host.pumpWidget(toolkit::SizedBox::shrink());
        MediaCommandRegistry::unregisterHandler("fx", this);
        base::testing::endTestTasks();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    /// A 393 × 220 portal centred on the screen (y 316 to 536), under a navigator.
    void show(TagAttributes attributes) {
        if (!attributes.contains("id")) attributes.set("id", "p");
        if (!attributes.contains("src")) attributes.set("src", "page.ryx");
        auto record = std::make_shared<TagData>();
        record->tag = "portal";
        record->attributes = std::move(attributes);
        toolkit::WidgetPtr portal = PortalBuilders::buildPortal(record, 0, 1, {})({});
        toolkit::WidgetPtr home = toolkit::ValueListenableBuilder<bool>::make(
            {.valueListenable = &present,
             .builder = [portal](toolkit::BuildContext&, const bool& shown, const toolkit::WidgetPtr&) {
                 return toolkit::Center::make({.child = toolkit::SizedBox::make(
                                                   {.width = 393, .height = 220, .child = shown ? portal : nullptr})});
             }});
        host.pumpWidget(toolkit::Navigator::make({.key = navigatorKey, .home = home}));
        settleRyxScreen(host);
    }
    /// Takes the portal and its navigator away.
    void reset() {
        host.pumpWidget(toolkit::SizedBox::shrink());
        waves.clear();
    }
    toolkit::NavigatorState& navigator() { return *navigatorKey->currentState(); }
    void advance(std::chrono::milliseconds time) {
        for (auto at = 0ms; at < time; at += 10ms) host.pump(10ms);
    }
    void command(const std::string& verb) {
        MediaCommandRegistry::dispatch("p", verb, std::nullopt);
        host.pump();
    }
    std::optional<bool> open() {
        RyxVariablePtr reading = MediaStateRegistry::get("p.open");
        if (!reading || !reading->value().isBool()) return std::nullopt;
        return reading->value().asBool();
    }
    toolkit::TransitionRoute* route() {
        if (navigator().history().size() < 2) return nullptr;
        return dynamic_cast<toolkit::TransitionRoute*>(navigator().history().back().get());
    }
    RenderGlassWindow* closedGlass() {
        std::vector<toolkit::RenderBox*> found = host.findRenderObjects(
            [](const toolkit::RenderBox& box) { return box.debugName() == "RenderGlassWindow"; });
        return found.empty() ? nullptr : static_cast<RenderGlassWindow*>(found.front());
    }
    int pagesShown() { return static_cast<int>(toolkit::find::text(host, "Portal page").size()); }

    toolkit::HeadlessHost host{{393, 852}, 1};
    std::shared_ptr<toolkit::GlobalKey<toolkit::NavigatorState>> navigatorKey =
        toolkit::makeGlobalKey<toolkit::NavigatorState>("pages");
    base::ValueNotifier<bool> present{true};
    fs::path folder;
    std::vector<std::string> waves;
};

TEST_F(PortalTest, TheClosedWindowShowsThePageThroughTheStylesGlass) {
    show({{"style", "h-220 rounded-3xl blur-10 dim-20"}});
    EXPECT_EQ(pagesShown(), 1);
    RenderGlassWindow* glass = closedGlass();
    ASSERT_NE(glass, nullptr) << host.dumpRenderTree();
    EXPECT_DOUBLE_EQ(glass->look().radius, 35);
    EXPECT_DOUBLE_EQ(glass->look().blur, 10);
    EXPECT_DOUBLE_EQ(glass->look().dim, 0.2);
    EXPECT_DOUBLE_EQ(glass->look().rim, 10) << "the rim's default";
    EXPECT_EQ(open(), false);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(PortalTest, ATapSendsThreeWavesFromWhereItWentDown) {
    show({});
    host.tapAt({187.4, 402.6});
    host.pump();
    EXPECT_TRUE(waves.empty()) << "even the first wave waits for its timer";
    advance(450ms);
    EXPECT_EQ(waves, std::vector<std::string>(3, "187,403,60.0,170.0,180.0,3.289"));
    EXPECT_EQ(open(), true);
}

TEST_F(PortalTest, WaveSettingsAreClampedAndNoneSendsNoWaves) {
    struct Case {
        TagAttributes attributes;
        std::size_t count;
        std::string text;
    };
    const std::vector<Case> cases{
        {{{"ripples", "9"}, {"ripple-gap", "0"}}, 6, "197,426,60.0,170.0,180.0,3.289"},
        {{{"ripples", "0"}}, 0, ""},
        {{{"effect", "none"}}, 0, ""},
        {{{"effect", "Zoom, ripple"}, {"ripples", "1"}, {"ripple-size", "12"}, {"ripple-life", "100"}},
         1,
         "197,426,12.0,170.0,180.0,0.576"},
    };
    for (const Case& c : cases) {
        show(c.attributes);
        command("open");
        advance(1300ms);
        ASSERT_EQ(waves.size(), c.count);
        if (c.count) {
            EXPECT_EQ(waves.front(), c.text) << "from the box's centre";
        }
        reset();
    }
}

TEST_F(PortalTest, DurationsAreRoundedAndClamped) {
    struct Case {
        std::string duration;
        int openMs, closeMs;
    };
    for (const Case& c : std::vector<Case>{{"10", 150, 150},
                                           {"99999", 6000, 3900},
                                           {"900ms", 900, 585},
                                           {"1e999", 6000, 3900},
                                           {"", 1600, 1040},
                                           {"soon", 1600, 1040}}) {
        show({{"duration", c.duration}});
        command("open");
        ASSERT_NE(route(), nullptr) << c.duration;
        EXPECT_EQ(route()->transitionDuration(), std::chrono::milliseconds(c.openMs)) << c.duration;
        EXPECT_EQ(route()->reverseTransitionDuration(), std::chrono::milliseconds(c.closeMs)) << c.duration;
        reset();
    }
}

TEST_F(PortalTest, ItOpensAndClosesInTheRouteAndTheReadingFollows) {
    show({{"close", "top-left"}});
    command("open");
    EXPECT_EQ(open(), true);
    advance(1700ms);
    EXPECT_EQ(pagesShown(), 1) << "the same page, moved into the route";
    ASSERT_FALSE(toolkit::find::byKey(host, toolkit::makeKey(std::string("portal-close"))).empty());
    command("toggle");
    advance(1000ms);
    EXPECT_EQ(open(), true) << "still closing at 1000 of 1040 ms";
    advance(100ms);
    EXPECT_EQ(open(), false);
    EXPECT_EQ(route(), nullptr);
    EXPECT_EQ(pagesShown(), 1) << "back in the window";
    command("close");
    EXPECT_EQ(open(), false);
}

TEST_F(PortalTest, ARouteRemovedBelowAnotherPageCountsAsClosed) {
    show({});
    command("open");
    advance(1700ms);
    navigator().push(
        toolkit::PageRoute::make({.builder = [](toolkit::BuildContext&) { return toolkit::SizedBox::expand(); }}));
    advance(400ms);
    command("close");
    EXPECT_EQ(open(), false) << "no closing animation runs, so it is closed at once";
    EXPECT_EQ(navigator().history().size(), 2U);
    advance(20ms);
    EXPECT_EQ(pagesShown(), 1);
    command("open");
    EXPECT_EQ(open(), true) << "and it opens again";
}

TEST_F(PortalTest, DisposalWhileOpenTakesTheRouteAwayAtOnce) {
    show({});
    command("open");
    advance(1700ms);
    ASSERT_NE(route(), nullptr);
    present.setValue(false);
    host.pump();
    EXPECT_EQ(navigator().history().size(), 1U) << "no route left open";
    advance(20ms);
    EXPECT_EQ(pagesShown(), 0);
    EXPECT_NE(open(), true);
    present.setValue(true);
    host.pump();
    settleRyxScreen(host);
    EXPECT_EQ(pagesShown(), 1) << "a new portal loads and shows its page";
}

TEST_F(PortalTest, AnOpenAskedForWhileLoadingWaitsForThePageAndACloseCancelsIt) {
    auto record = std::make_shared<TagData>();
    record->tag = "portal";
    record->attributes = {{"id", "p"}, {"src", "page.ryx"}};
    for (bool cancel : {false, true}) {
        host.pumpWidget(
            toolkit::Navigator::make({.key = navigatorKey, .home = PortalBuilders::buildPortal(record, 0, 1, {})({})}));
        command("open");
        if (cancel) command("close");
        settleRyxScreen(host);
        EXPECT_EQ(open(), !cancel) << cancel;
        host.pumpWidget(toolkit::SizedBox::shrink());
    }
}

TEST_F(PortalTest, ReducedMotionFadesWithoutWaves) {
    auto still = ReducedMotion::source().scoped({.read = [] { return true; }, .observe = [](std::function<void()>) {}});
    show({{"style", "press:scale-95"}});
    command("open");
    ASSERT_NE(route(), nullptr);
    EXPECT_EQ(route()->transitionDuration(), 200ms);
    EXPECT_EQ(route()->reverseTransitionDuration(), 200ms);
    advance(500ms);
    EXPECT_TRUE(waves.empty());
}

TEST_F(PortalTest, PagesThatCannotShowSayWhy) {
    ASSERT_TRUE(base::writeFile(folder / "app.ryx", "<app><screen></screen></app>").ok());
    struct Case {
        std::string src, shown, warning;
    };
    for (const Case& c : std::vector<Case>{
             {"", "<portal> needs src=", "portal: <portal> needs src=."},
             {"app.ryx", "app.ryx is a full app, not a page", ""},
         }) {
        RyxWarnings::clear();
        show({{"src", c.src}});
        EXPECT_FALSE(toolkit::find::text(host, c.shown).empty()) << c.src << "\n" << host.dumpRenderTree();
        if (!c.warning.empty()) {
            ASSERT_FALSE(warnings().empty()) << c.src;
            EXPECT_EQ(warnings().front().substr(0, c.warning.size()), c.warning);
        }
        command("open");
        EXPECT_EQ(route(), nullptr) << c.src;
        reset();
    }
}

TEST(PortalWaves, TheTextRoundsTheOriginAndKeepsOneDecimal) {
    EXPECT_EQ(PortalBuilders::waveText({187.4, 402.6}, 60, 170, 180, 1.4), "187,403,60.0,170.0,180.0,3.289");
    EXPECT_EQ(PortalBuilders::waveText({-0.6, 0}, 12.5, 0.25, 1e6, 8), "-1,0,12.5,0.25,1000000.0,0.576");
}

// In a scrolling page a portal's height is left open: it takes the page's height there, and what
// follows it lies below it (an infinite box pushed the whole page out of sight).
TEST(PortalInAPage, TakesThePageHeightWhereItsHeightIsOpen) {
    base::LogCapture quiet;
    auto result = renderRyxScreen({".", "<app><screen><main><portal/><p>after</p></main></screen></app>"},
                                  {.keepImage = false, .paint = false});
    ASSERT_TRUE(result.ok());
    const std::string& tree = result.value().renderTree;
    EXPECT_EQ(tree.find("inf"), std::string::npos) << tree;
    EXPECT_NE(tree.find("Paragraph 0,852 393x16.3 \"after\""), std::string::npos) << tree;
}

} // namespace
} // namespace talvoapps
