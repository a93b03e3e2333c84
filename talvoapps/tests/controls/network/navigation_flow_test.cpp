// Navigation in use: pages served by a loopback server and reached by a tap, a slid-in page
// painted halfway through its transition, watch pages that are swiped away, the places a live
// reload refreshes, the navigations counted for ads, and the pages a portal shows.

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/device/device_info.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/network/context_id_manager.h"
#include "talvoapps/src/controls/network/navigation_manager.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/controls/network/page_transitions.h"
#include "talvoapps/src/tags/builders/compound_builders.h"
#include "talvoapps/src/tags/builders/compound_widgets.h"
#include "talvoapps/src/wearable/wear_screen.h"
#include "talvoapps/tests/assembly/network_test_support.h"
#include "talvoapps/tests/controls/language/warnings_support.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/http.h"
#include "base/loop.h"
#include "base/tests/ended_tasks.h"
#include "base/tests/golden_update.h"
#include "base/tests/test_paths.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/image.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace talvoapps {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

base::Value target(base::ValueMap attributes) {
    base::ValueMap map;
    map.set("attributes", base::Value::map(std::move(attributes)));
    return base::Value::map(std::move(map));
}

base::Value targetFor(std::string url, std::optional<std::string> transition = std::nullopt) {
    base::ValueMap attributes;
    attributes.set("url", base::Value(std::move(url)));
    if (transition) attributes.set("transition", base::Value(*transition));
    return target(std::move(attributes));
}

class NavigationFlowTest : public WarningsTest {
protected:
    void SetUp() override {
        WarningsTest::SetUp();
        NetworkManager::secureStorage().set([this] { return std::static_pointer_cast<RyxSecureStorage>(keyring); });
        NetworkManager::keyringUnlocked().set(
            [](std::chrono::milliseconds) -> base::Task<std::optional<bool>> { co_return true; });
        std::string pattern = (std::filesystem::temp_directory_path() / "navigation-flow-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        host.pumpWidget(toolkit::SizedBox::shrink());
        base::testing::endTestTasks();
        server.close();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    void write(const std::string& name, const std::string& text) {
        ASSERT_TRUE(base::writeFile(folder / name, text).ok());
    }
    /// Runs the app from the test's folder and shows `home` under the engine's page stack.
    void showHome(toolkit::WidgetPtr home) {
        host.pumpWidget(toolkit::Navigator::make({.key = NavigationManager::navigatorKey(), .home = std::move(home)}));
        settleRyxScreen(host);
    }
    toolkit::NavigatorState& stack() { return *NavigationManager::navigatorKey()->currentState(); }
    bool shows(const std::string& text) { return !toolkit::find::text(host, text).empty(); }
    /// Serves the pages by path, each with the markup given.
    void serve(std::map<std::string, std::string> pages) {
        server.route("/", [this, pages](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            requested.push_back(request.path);
            auto it = pages.find(request.path);
            if (it == pages.end()) {
                response.status = 404;
                response.body = "missing";
                return;
            }
            response.contentType = "text/html; charset=utf-8";
            response.body = it->second;
        });
        ASSERT_TRUE(server.listen(0).ok());
        NetworkManager::setBaseUrl(server.baseUrl());
    }

    std::shared_ptr<FakeSecureStorage> keyring = std::make_shared<FakeSecureStorage>();
    fs::path folder;
    base::HttpServer server;
    std::vector<std::string> requested;
    toolkit::HeadlessHost host{{393, 852}, 1};
};

constexpr const char* kIndexPage =
    R"(<column><text>Welcome</text><navigate action="/details.ryx" transition="slide-left"><text>Open details</text></navigate></column>)";
constexpr const char* kDetailsPage =
    R"(<column style="p-4"><h1>Details</h1><text>Served second</text><box style="w-200 h-120 bg-red-500"></box></column>)";

TEST_F(NavigationFlowTest, ATapOnALinkShowsTheServedPageUnderATitledBarAndBackReturns) {
    serve({{"/index.ryx", kIndexPage}, {"/details.ryx", kDetailsPage}});
    RyxFetchRequest first;
    first.url = "/index.ryx";
    first.source = "network";
    // Run on the loop alone: the host's fake clock would run out the request's time limit.
    std::optional<std::string> index;
    base::spawn(
        [](RyxFetchRequest request, std::optional<std::string>& out) -> base::Task<void> {
            out = co_await NetworkManager::fetcher(std::move(request));
        }(std::move(first), index),
        "fetch the first page");
    base::Loop::runUntil([&] { return index.has_value(); }, 5000);
    ASSERT_EQ(index, kIndexPage);
    showHome(AppsProcessor::htmlProcessor(*index));
    ASSERT_TRUE(shows("Welcome"));

    ASSERT_TRUE(tapText(host, "Open details"));
    settleRyxScreen(host);
    EXPECT_EQ(requested, (std::vector<std::string>{"/index.ryx", "/details.ryx"}));
    EXPECT_TRUE(shows("Served second"));
    EXPECT_EQ(toolkit::find::text(host, "Details").size(), 2u); // the bar's title, from the page's h1
    ASSERT_EQ(NavigationManager::pushedPages().size(), 1u);
    EXPECT_EQ(NavigationManager::pushedPages().front()->url, "/details.ryx");
    EXPECT_EQ(NavigationManager::pushedPages().front()->source, std::optional<std::string>("network"));

    std::vector<toolkit::FoundWidget> back = toolkit::find::byKey(host, toolkit::makeKey("back"));
    ASSERT_EQ(back.size(), 1u);
    host.tapAt(back.front().rect.center());
    settleRyxScreen(host);
    EXPECT_FALSE(shows("Served second"));
    EXPECT_TRUE(shows("Welcome"));
}

TEST_F(NavigationFlowTest, ASlidingPageIsPaintedPartWayInOverThePageBelow) {
    serve({{"/index.ryx", kIndexPage}, {"/details.ryx", kDetailsPage}});
    showHome(AppsProcessor::htmlProcessor(kIndexPage));
    ASSERT_TRUE(tapText(host, "Open details"));
    // The fetch and the push, then 60 ms of the 300 ms slide on the fake clock.
    base::Loop::runUntil([] { return base::spawnedCount() == 0; }, 5000);
    base::Loop::runPending();
    ASSERT_EQ(stack().history().size(), 2u);
    host.pump();
    host.pump(60ms);
    const toolkit::Image frame = host.renderToImage();

    // The page's left edge lies between the screen's edges: the home page shows to its left.
    std::vector<toolkit::FoundWidget> served = toolkit::find::text(host, "Served second");
    ASSERT_EQ(served.size(), 1u);
    EXPECT_GT(served.front().rect.left, 60);
    EXPECT_LT(served.front().rect.left, 393 - 60);

    const std::string path =
        std::string(base::testing::sourceDir()) + "/talvoapps/tests/data/golden/navigation_slide_left_midway.png";
    if (base::testing::goldensUpdateRequested() || !fs::exists(path)) {
        ASSERT_TRUE(frame.writePng(path).ok());
        FAIL() << "wrote the golden picture " << path << "; check it and commit it";
    }
    auto golden = toolkit::Image::loadFile(path);
    ASSERT_TRUE(golden.ok()) << golden.error().message;
    const toolkit::ImageDifference difference = toolkit::compareImages(frame, *golden, 8);
    if (difference.differingPixels > 48) {
        (void)frame.writePng(::testing::TempDir() + "navigation_slide_left_midway.actual.png");
        ADD_FAILURE() << difference.differingPixels << " pixels differ from " << path;
    }
}

TEST_F(NavigationFlowTest, AFailingServerShowsTheFailureMarkupUntilAReloadFindsItBack) {
    bool failing = true;
    server.route("/", [&](const base::HttpServerRequest&, base::HttpServerResponse& response) {
        response.status = failing ? 500 : 200;
        response.body = failing ? "down" : "<text>Back up</text>";
    });
    ASSERT_TRUE(server.listen(0).ok());
    NetworkManager::setBaseUrl(server.baseUrl());
    showHome(toolkit::Text::make({.text = "Home"}));
    base::spawn(NavigationManager::navigateTo(targetFor("/flaky.ryx")), "navigate");
    settleRyxScreen(host);
    EXPECT_TRUE(shows("Couldn't load this."));
    EXPECT_TRUE(shows("Try again"));
    ASSERT_EQ(NavigationManager::pushedPages().size(), 1u);

    failing = false;
    std::optional<bool> reloaded;
    base::spawn([](std::optional<bool>& out) -> base::Task<void> { out = co_await NavigationManager::reloadCurrent(); }(
                                                 reloaded),
                "reload");
    base::Loop::runUntil([&] { return reloaded.has_value(); }, 5000);
    EXPECT_EQ(reloaded, true);
    settleRyxScreen(host);
    EXPECT_TRUE(shows("Back up"));
    EXPECT_FALSE(shows("Couldn't load this."));
    EXPECT_EQ(toolkit::find::byKey(host, toolkit::makeKey("reload-1")).size(), 1u);
}

// ---- pages built as screens

/// The render tree of the page on top: the lines under the last route's opacity layer, the indent
/// taken off, so a page reads the same whichever route shows it. A pushed page's fragment frame
/// (the layout builder that sees the screen has bounded room) is left out.
std::string topPageTree(const std::string& dump) {
    std::vector<std::string> lines;
    for (std::string_view line : base::splitAt(dump, '\n')) lines.emplace_back(line);
    std::size_t top = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (base::trimAscii(lines[i]).starts_with("Opacity 0,0 ")) top = i;
    std::size_t first = top + 1;
    if (first < lines.size() && base::trimAscii(lines[first]).starts_with("LayoutBuilder 0,0 ")) ++first;
    if (first >= lines.size()) return {};
    const std::size_t indent = lines[first].find_first_not_of(' ');
    std::string tree;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (lines[i].empty() || lines[i].find_first_not_of(' ') < indent) break;
        tree += lines[i].substr(indent) + "\n";
    }
    return tree;
}

constexpr const char* kOpensDetails =
    R"(<app><screen><main><navigate action="details.ryx"><text>Open details</text></navigate></main></screen></app>)";

/// Opens `details` directly and pushed (as "details.ryx" from a first screen that links to it)
/// and expects the same page tree and pixels; `view` runs its checks on both. Gives the options
/// of the pushed run.
RyxRenderOptions expectPushedAsOpenedDirectly(const fs::path& folder, const std::string& details,
                                              RyxRenderOptions view) {
    EXPECT_TRUE(base::writeFile(folder / "details.ryx", details).ok());
    auto direct = renderRyxScreen({folder.string(), details}, view);
    RyxRenderOptions tapped = view;
    tapped.taps = {"Open details"};
    if (!direct.ok()) {
        ADD_FAILURE() << direct.error().message;
        return tapped;
    }
    auto pushed = renderRyxScreen({folder.string(), kOpensDetails}, tapped);
    if (!pushed.ok()) {
        ADD_FAILURE() << pushed.error().message;
        return tapped;
    }
    EXPECT_NE(topPageTree(direct->renderTree), "");
    EXPECT_EQ(topPageTree(pushed->renderTree), topPageTree(direct->renderTree)) << pushed->renderTree;
    const toolkit::ImageDifference difference = toolkit::compareImages(pushed->image, direct->image, 2);
    EXPECT_EQ(difference.differingPixels, 0) << "up to " << difference.maxDelta;
    return tapped;
}

// A pushed screen is built as the same screen opened first: its app bar, card, field frame and
// button, and a dialog that opens by its id.
TEST_F(NavigationFlowTest, APushedScreenLooksAndBehavesAsTheSameScreenOpenedDirectly) {
    const std::string details = R"(<screen><app-bar title="Details"/><main>
        <card style="p-4 m-4"><h2>Order 42</h2><text>Two pears</text></card>
        <input name="note" label="Note"/>
        <button style="m-4">Save</button>
        <dialog id="confirm" title="Sure?"><text>Really?</text></dialog>
        </main></screen>)";
    RyxRenderOptions tapped =
        expectPushedAsOpenedDirectly(folder, details, {.width = 393, .height = 852, .pixelRatio = 1});

    // The dialog on the pushed page takes its command.
    tapped.beforePaint = [](toolkit::HeadlessHost& host) {
        EXPECT_TRUE(MediaCommandRegistry::dispatch("confirm", "show", std::nullopt));
        settleRyxScreen(host);
        EXPECT_FALSE(toolkit::find::text(host, "Really?").empty());
    };
    ASSERT_TRUE(renderRyxScreen({folder.string(), kOpensDetails}, tapped).ok());
    RyxWarnings::setEnabled(false);
}

/// The fixed "Add" button (bottom 24, right 16) sits in the bottom right corner of the 393 × 852
/// screen, not after the page's flow.
void expectAddInTheBottomRightCorner(toolkit::HeadlessHost& host) {
    std::vector<toolkit::FoundWidget> add = toolkit::find::text(host, "Add");
    ASSERT_EQ(add.size(), 1u);
    EXPECT_GT(add.front().rect.top, 852 - 24 - 80);
    EXPECT_GT(add.front().rect.left, 393 / 2);
}

// A fixed element on a pushed screen floats over the body in the screen's own fixed layer, as on
// the same screen opened first.
TEST_F(NavigationFlowTest, APushedScreenFloatsItsFixedElementsAsTheSameScreenOpenedDirectly) {
    const std::string details = R"(<screen><app-bar title="Details"/><main>
        <box style="h-600 m-4 bg-blue-200"></box><text>Below the box</text>
        <fixed bottom="24" right="16"><button>Add</button></fixed>
        </main></screen>)";
    RyxRenderOptions view{.width = 393, .height = 852, .pixelRatio = 1};
    view.beforePaint = expectAddInTheBottomRightCorner;
    expectPushedAsOpenedDirectly(folder, details, view);
    RyxWarnings::setEnabled(false);
}

// A pushed fragment page has its own fixed layer in its frame, as a screen has: the fixed button
// floats in the bottom right corner over the body, not after the page's flow.
TEST_F(NavigationFlowTest, APushedFragmentFloatsItsFixedElementsOverItsBody) {
    write("list.ryx", R"(<column><box style="h-600 m-4 bg-blue-200"></box><text>Below the box</text>
        <fixed bottom="24" right="16"><button>Add</button></fixed></column>)");
    const std::string home =
        R"(<app><screen><main><navigate action="list.ryx"><text>Open list</text></navigate></main></screen></app>)";
    RyxRenderOptions tapped{.width = 393, .height = 852, .pixelRatio = 1, .keepImage = false};
    tapped.taps = {"Open list"};
    tapped.beforePaint = [](toolkit::HeadlessHost& host) {
        ASSERT_EQ(NavigationManager::pushedPages().size(), 1u);
        expectAddInTheBottomRightCorner(host);
    };
    ASSERT_TRUE(renderRyxScreen({folder.string(), home}, tapped).ok());
    RyxWarnings::setEnabled(false);
}

// A bar item that navigates remembers its place; the same bar on the page it opened takes that
// place again without opening the page a second time.
TEST_F(NavigationFlowTest, ARememberedBarItemThatNavigatesOpensItsPageOnce) {
    const std::string bar = R"(<bottom-navigation-bar>
        <bottom-nav-item label="Home" icon="home" action="navigate:home.ryx"/>
        <bottom-nav-item label="Settings" icon="settings" action="navigate:settings.ryx"/>
        </bottom-navigation-bar>)";
    write("settings.ryx", "<screen><main><text>Settings page</text></main>" + bar + "</screen>");
    const std::string home = "<app><screen><main><text>Home page</text></main>" + bar + "</screen></app>";
    RyxRenderOptions options{.width = 393, .height = 852, .pixelRatio = 1, .keepImage = false};
    options.taps = {"Settings"};
    options.beforePaint = [](toolkit::HeadlessHost& host) {
        EXPECT_EQ(NavigationManager::pushedPages().size(), 1u);
        EXPECT_FALSE(toolkit::find::text(host, "Settings page").empty());
        EXPECT_EQ(CompoundBuilders::rememberedIndex(), 1);
    };
    ASSERT_TRUE(renderRyxScreen({folder.string(), home}, options).ok());
    RyxWarnings::setEnabled(false);
}

// ---- counting for ads

TEST_F(NavigationFlowTest, OnlyNavigationsToNewPagesAreCounted) {
    write("a.ryx", "<text>Page A</text>");
    write("app.ryx", "<app><screen></screen></app>");
    NetworkManager::runFromFiles(folder.string());
    int counted = 0;
    NavigationPages pages = NavigationManager::pages().get();
    pages.onNavigation = [&] { ++counted; };
    auto scoped = NavigationManager::pages().scoped(pages);

    struct Case {
        const char* what;
        std::function<void()> run;
        int counts;
    };
    const std::vector<Case> cases = {
        {"a pushed page", [] { base::runTask(NavigationManager::navigateTo(targetFor("a.ryx"))); }, 1},
        {"a replaced page", [] { base::runTask(NavigationManager::replaceCurrent(targetFor("a.ryx"))); }, 0},
        {"a full app document", [] { base::runTask(NavigationManager::navigateTo(targetFor("app.ryx"))); }, 0},
        // A fetch that fails answers the failure markup, which is shown as the page.
        {"a page whose fetch fails", [] { base::runTask(NavigationManager::navigateTo(targetFor("missing.ryx"))); }, 1},
        {"an inline page", [] { NavigationManager::navigateToWidget(toolkit::Text::make({.text = "inline"})); }, 0},
        {"no address", [] { base::runTask(NavigationManager::navigateTo(target({}))); }, 0},
    };
    showHome(toolkit::Text::make({.text = "Home"}));
    for (const Case& c : cases) {
        counted = 0;
        c.run();
        settleRyxScreen(host);
        EXPECT_EQ(counted, c.counts) << c.what;
    }
    // Without a page stack the page is still loaded and the navigation counted.
    host.pumpWidget(toolkit::SizedBox::shrink());
    counted = 0;
    base::runTask(NavigationManager::navigateTo(targetFor("a.ryx")));
    EXPECT_EQ(counted, 1);
    EXPECT_EQ(NavigationManager::lastLoadedMarkup(), "<text>Page A</text>");
}

// ---- live reload

TEST_F(NavigationFlowTest, MatchesDocumentsByTheirKeys) {
    NetworkManager::runFromFiles("/work/app");
    struct Case {
        const char* reference;
        const char* path;
        bool same;
    };
    for (const Case& c : std::vector<Case>{
             {"file:/work/app/screens/cart.ryx", "screens/cart.ryx", true},
             {"screens/./cart.ryx?tab=2#top", "screens/cart.ryx", true},
             {"/screens/cart.ryx", "/screens/cart.ryx/", true},
             {"screens/list.ryx", "screens/cart.ryx", false},
             {"file:/work/app", "", false},
             {"file:/work/app", "file:/work/app", false}, // an empty key names no document
         })
        EXPECT_EQ(NavigationManager::sameDocument(c.reference, c.path), c.same) << c.reference << " / " << c.path;
}

TEST_F(NavigationFlowTest, ARefetchReloadsEveryPushedPageAndSwapOfTheDocument) {
    write("cart.ryx", "<text>Two pears</text>");
    write("other.ryx", "<text>Other</text>");
    write("part.ryx", "<text>Old part</text>");
    NetworkManager::runFromFiles(folder.string());
    showHome(AppsProcessor::htmlProcessor(
        R"(<column><box id="slot" action="part.ryx" trigger="load" swap="inner"><text>loading</text></box></column>)"));
    ASSERT_TRUE(shows("Old part"));
    base::runTask(NavigationManager::navigateTo(targetFor("cart.ryx", "none")));
    base::runTask(NavigationManager::navigateTo(targetFor("other.ryx", "none")));
    base::runTask(NavigationManager::navigateTo(targetFor("file:/" + (folder / "cart.ryx").string(), "none")));
    settleRyxScreen(host);

    write("cart.ryx", "<text>Three pears</text>");
    write("part.ryx", "<text>New part</text>");
    EXPECT_EQ(base::runTask(NavigationManager::refetch("cart.ryx")), 2);
    EXPECT_EQ(base::runTask(NavigationManager::refetch("part.ryx")), 1);
    EXPECT_EQ(base::runTask(NavigationManager::refetch("")), 0);
    EXPECT_EQ(base::runTask(NavigationManager::refetch("gone.ryx")), 0);
    std::vector<RyxRouteRecordPtr> pages = NavigationManager::pushedPages();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0]->reloads, 1);
    EXPECT_EQ(pages[1]->reloads, 0);
    EXPECT_EQ(pages[2]->reloads, 1);
    settleRyxScreen(host);
    EXPECT_TRUE(shows("Three pears")); // the page on top
    NavigationManager::navigateToRoot();
    settleRyxScreen(host);
    EXPECT_TRUE(shows("New part"));
}

// ---- watch pages

class WatchNavigationTest : public NavigationFlowTest {
protected:
    void SetUp() override {
        NavigationFlowTest::SetUp();
        WearPlatform::setWatchMode(true);
        host.setSize({384, 384}, 1);
    }
    /// Where a page's content rests: inside the round-safe inset of the 384 by 384 screen.
    static constexpr double kRest = 56 + 40;
    WearPageRoute* top() { return dynamic_cast<WearPageRoute*>(stack().history().back().get()); }
    /// A drag rightwards across the page, `steps` frames long.
    void swipe(double distance, int steps) {
        host.dragFrom({40, 200}, {distance, 0}, steps);
        settleRyxScreen(host);
    }
};

TEST_F(WatchNavigationTest, PagesSlideInFromTheRightWithoutAnAppBar) {
    write("a.ryx", "<text>Watch page</text>");
    NetworkManager::runFromFiles(folder.string());
    showHome(toolkit::Text::make({.text = "Home"}));
    base::runTask(NavigationManager::navigateTo(targetFor("a.ryx")));
    ASSERT_NE(top(), nullptr);
    EXPECT_EQ(top()->args.transition, std::nullopt);
    host.pump();
    host.pump(60ms);
    std::vector<toolkit::FoundWidget> text = toolkit::find::text(host, "Watch page");
    ASSERT_EQ(text.size(), 1u);
    EXPECT_GT(text.front().rect.left, kRest); // on its way in from the right
    settleRyxScreen(host);
    EXPECT_LT(toolkit::find::text(host, "Watch page").front().rect.left, kRest);
    EXPECT_TRUE(toolkit::find::byKey(host, toolkit::makeKey("back")).empty());
    EXPECT_EQ(toolkit::find::byType<WearScreen>(host).size(), 1u) << "the pushed page shows in the watch screen";
    // The pushed page can be swiped away; the first page never gets the wrapper.
    EXPECT_EQ(toolkit::find::byType<WearSwipeDismiss>(host).size(), 1u);
}

TEST_F(WatchNavigationTest, ASwipeKeptReturnsToRestAndOneBeyondHalfGoesBack) {
    write("a.ryx", "<text>Watch page</text>");
    NetworkManager::runFromFiles(folder.string());
    showHome(NavigationAwareWidget::make({.child = toolkit::Text::make({.text = "Home"})}));
    base::runTask(NavigationManager::navigateTo(targetFor("a.ryx")));
    settleRyxScreen(host);
    ASSERT_EQ(ContextIdManager::instance().navigationHistory().size(), 2u);

    swipe(80, 40); // slow and short of half the width: kept
    ASSERT_EQ(stack().history().size(), 2u);
    ASSERT_NE(top(), nullptr);
    EXPECT_FALSE(top()->gestureInProgress());
    EXPECT_DOUBLE_EQ(top()->animation()->value(), 1.0);
    EXPECT_LT(toolkit::find::text(host, "Watch page").front().rect.left, kRest);

    swipe(260, 60); // slow, beyond half: dismissed through the navigation
    EXPECT_EQ(stack().history().size(), 1u);
    EXPECT_FALSE(shows("Watch page"));
    EXPECT_EQ(ContextIdManager::instance().navigationHistory().size(), 1u);
}

TEST_F(WatchNavigationTest, SwipeDismissalCanBeTurnedOffByThePageOrTheApp) {
    write("no-swipe.ryx", R"(<screen swipe-dismiss="false"><main><text>Fixed</text></main></screen>)");
    write("a.ryx", "<text>Watch page</text>");
    NetworkManager::runFromFiles(folder.string());
    showHome(toolkit::Text::make({.text = "Home"}));
    base::runTask(NavigationManager::navigateTo(targetFor("no-swipe.ryx")));
    settleRyxScreen(host);
    ASSERT_NE(top(), nullptr);
    EXPECT_FALSE(top()->args.swipeDismiss);
    EXPECT_TRUE(toolkit::find::byType<WearSwipeDismiss>(host).empty());

    TagConfig::instance().customVariables["swipe_dismiss"] = " False ";
    base::runTask(NavigationManager::navigateTo(targetFor("a.ryx")));
    settleRyxScreen(host);
    ASSERT_NE(top(), nullptr);
    EXPECT_FALSE(top()->args.swipeDismiss);
    TagConfig::instance().customVariables["swipe_dismiss"] = "true";
    base::runTask(NavigationManager::navigateTo(targetFor("a.ryx")));
    ASSERT_NE(top(), nullptr);
    EXPECT_TRUE(top()->args.swipeDismiss);
}

// ---- portal pages

TEST_F(NavigationFlowTest, ReadsTheStyleTokensOfThePagesFirstRenderingElement) {
    struct Case {
        const char* markup;
        std::vector<std::string> tokens;
    };
    for (const Case& c : std::vector<Case>{
             {R"(<config primary="#000">x</config>
                 <column style="p-4 bg-white dark:bg-black"><text>a</text></column>)",
              {"p-4", "bg-white", "dark:bg-black"}},
             {R"(<!-- c --> <globals x="1"/> <STYLES>.a{}</styles > <box style="  bg-red  ">)", {"bg-red"}},
             {R"(<box style='bg-red'>)", {}},
             {R"(<config>never closed <box style="bg-red">)", {}},
             {R"(<configs style="bg-red">)", {"bg-red"}}, // not a config element: it renders
             {R"(<box id="a"><column style="bg-red"></column></box>)", {}},
             {R"(<box title="x" style="bg-red p-2" style="bg-blue">)", {"bg-red", "p-2"}},
             {"<box\nstyle=\"a\nb>c\">", {"a", "b>c"}},
             {R"(<box data-x="a>b" style="bg-red">)", {}}, // the start tag ends at its first ">"
             {R"(<box xstyle="bg-red">)", {}},
             {R"(<box style="bg-red>)", {}},
             {R"(<a- style="bg-red">)", {"bg-red"}},
             {R"(<@x style="bg-red">)", {"bg-red"}},
             {R"(<@ style="bg-red">)", {}}, // a name needs a word character
             {R"(<1box style="bg-red">)", {}},
         })
        EXPECT_EQ(NavigationManager::rootBgTokens(c.markup), c.tokens) << c.markup;
}

TEST_F(NavigationFlowTest, APortalFramesFragmentsAndRefusesWholeApps) {
    write("fragment.ryx", R"(<column style="bg-white"><text>Portal page</text></column>)");
    write("main.ryx", R"(<column><box><main><text>Own frame</text></main></box></column>)");
    write("app.ryx", "<!-- whole --><app><screen></screen></app>");
    NetworkManager::runFromFiles(folder.string());

    std::optional<toolkit::WidgetPtr> fragment = base::runTask(NavigationManager::loadPortalPage("fragment.ryx", 48));
    ASSERT_TRUE(fragment && *fragment);
    const auto* framed = dynamic_cast<const PortalFragmentPage*>(fragment->get());
    ASSERT_NE(framed, nullptr);
    EXPECT_EQ(framed->args.rootBackgroundTokens, std::vector<std::string>{"bg-white"});
    EXPECT_EQ(framed->args.topInset, 48);

    // A page with its own `screen` or `main` brings its frame; a name that only begins so does not.
    write("screen.ryx", "<screen\n><text>Own frame</text></screen>");
    write("mainly.ryx", R"(<column><mainly>x</mainly><Main>y</Main></column>)");
    for (auto [file, ownFrame] :
         std::vector<std::pair<std::string, bool>>{{"main.ryx", true}, {"screen.ryx", true}, {"mainly.ryx", false}}) {
        std::optional<toolkit::WidgetPtr> page = base::runTask(NavigationManager::loadPortalPage(file, 0));
        ASSERT_TRUE(page && *page) << file;
        EXPECT_EQ(dynamic_cast<const PortalFragmentPage*>(page->get()) == nullptr, ownFrame) << file;
    }

    EXPECT_EQ(base::runTask(NavigationManager::loadPortalPage("app.ryx", 0)), std::nullopt);
    // The pages are built as screens are, so the made-up tag of "mainly.ryx" is reported.
    EXPECT_EQ(warnings(), (std::vector<std::string>{"tag: Unknown tag <mainly> — rendered as nothing",
                                                    "portal: <portal src=\"app.ryx\"> returned a full <app> "
                                                    "document; a portal shows a page (a fragment, like a navigate: "
                                                    "page)."}));
    EXPECT_TRUE(NavigationManager::lastLoadedMarkup().empty()); // a portal's text is not the last page
}

} // namespace
} // namespace talvoapps
