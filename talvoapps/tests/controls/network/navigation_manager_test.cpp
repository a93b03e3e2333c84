#include "talvoapps/src/controls/network/navigation_manager.h"

#include "talvoapps/src/controls/network/context_id_manager.h"
#include "talvoapps/src/controls/network/network_manager.h"

#include "base/files.h"
#include "base/tests/ended_tasks.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace talvoapps {
namespace {

namespace fs = std::filesystem;

class NavigationManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/navigation-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        base::testing::endTestTasks();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    static base::Value target(base::ValueMap attributes) {
        base::ValueMap map;
        map.set("attributes", base::Value::map(std::move(attributes)));
        return base::Value::map(std::move(map));
    }
    fs::path folder;
};

TEST_F(NavigationManagerTest, ResolvesTransitionNamesAndDurations) {
    struct Case {
        std::optional<std::string_view> name;
        std::optional<std::string> resolved;
    };
    for (const Case& c : std::vector<Case>{{" Slide-Left ", "slide-left"},
                                           {"shader-ripple", "fade"},
                                           {"zoom", std::nullopt},
                                           {"none", "none"},
                                           {"  ", std::nullopt},
                                           {std::nullopt, std::nullopt}})
        EXPECT_EQ(PageTransitions::resolve(c.name), c.resolved) << c.name.value_or("(none)");
    EXPECT_EQ(PageTransitions::duration("abc"), std::chrono::milliseconds(300));
    EXPECT_EQ(PageTransitions::duration(std::nullopt), std::chrono::milliseconds(300));
    EXPECT_EQ(PageTransitions::duration("0"), std::chrono::milliseconds(0));
    EXPECT_EQ(PageTransitions::duration(" 1200 "), std::chrono::milliseconds(1200));
}

TEST_F(NavigationManagerTest, RecognisesFullAppDocuments) {
    struct Case {
        std::string_view text;
        bool full;
    };
    for (const Case& c : std::vector<Case>{
             {"<!-- a -->\n<!DOCTYPE html> <APP>", true},
             {"<app/>", true},
             {" \t\v<app\n>", true},
             {"<!----><!doctype><App>", true},
             {"<!-- a --> x --> <app>", true}, // the comment may close at its later mark
             {"<application>", false},
             {"<box><app></app></box>", false},
             {"<app", false},
             {"<!--><app>", false}, // "<!--" and "-->" may not share their dashes
             {"<!-- never closed <app>", false},
             {"<!doctype html <app>", false},
             {"x <app>", false},
         })
        EXPECT_EQ(NavigationManager::isFullAppDocument(c.text), c.full) << c.text;
}

TEST_F(NavigationManagerTest, TakesTitlesFromTheFirstHeading) {
    EXPECT_EQ(NavigationManager::titleFor("  Shop ", "<box><h1>x</h1></box>"), "Shop");
    EXPECT_EQ(NavigationManager::titleFor(std::nullopt, "<box><h1>My   cart</h1></box>"), "My cart");
    EXPECT_EQ(NavigationManager::titleFor(std::nullopt, "<h1>My cart</h1>"), "");
    EXPECT_EQ(NavigationManager::titleFor(std::nullopt, "<box><h1>Hi $name</h1></box>"), "");
    EXPECT_EQ(NavigationManager::titleFor(std::nullopt, "   "), "");
}

TEST_F(NavigationManagerTest, ReadsHeadersScreensAndSwipes) {
    EXPECT_TRUE(NavigationManager::pageBringsHeader("<header>h</header>"));
    EXPECT_FALSE(NavigationManager::pageBringsHeader("<box>h</box>"));
    EXPECT_TRUE(NavigationManager::pageIsScreen("<screen></screen>"));
    EXPECT_TRUE(NavigationManager::screenSaysNoSwipe("<screen swipe_dismiss=\"FALSE\"></screen>"));
    EXPECT_TRUE(
        NavigationManager::screenSaysNoSwipe("<screen swipe-dismiss=\"false\" swipe_dismiss=\"true\"></screen>"));
    EXPECT_FALSE(NavigationManager::screenSaysNoSwipe("<screen></screen>"));
}

TEST_F(NavigationManagerTest, KeysDocumentsByTheirPath) {
    EXPECT_EQ(NavigationManager::documentKey("file:/screens/./a/../cart.ryx?x=1#top"), "screens/cart.ryx");
    NetworkManager::runFromFiles("/work/app");
    EXPECT_EQ(NavigationManager::documentKey("file:/work/app/screens/cart.ryx"), "screens/cart.ryx");
    EXPECT_EQ(NavigationManager::documentKey("file:/work/app"), "");
}

TEST_F(NavigationManagerTest, PushesATitledPageGoesBackAndReloads) {
    ASSERT_TRUE(base::writeFile(folder / "cart.ryx", "<box><h1>My cart</h1><text>Two pears</text></box>").ok());
    NetworkManager::runFromFiles(folder.string());
    toolkit::HeadlessHost host({393, 852}, 1);
    host.pumpWidget(toolkit::Navigator::make(
        {.key = NavigationManager::navigatorKey(),
         .home = NavigationAwareWidget::make({.child = toolkit::Text::make({.text = "Home"})})}));
    host.pump();
    EXPECT_FALSE(base::runTask(NavigationManager::reloadCurrent())); // the first page has no record

    base::ValueMap attributes;
    attributes.set("url", base::Value("cart.ryx"));
    attributes.set("transition", base::Value("slide-left"));
    base::runTask(NavigationManager::navigateTo(target(std::move(attributes))));
    host.pump(std::chrono::milliseconds(400));
    EXPECT_EQ(toolkit::find::text(host, "My cart").size(), 2u); // the app bar's title and the heading
    EXPECT_EQ(toolkit::find::text(host, "Two pears").size(), 1u);
    ASSERT_EQ(NavigationManager::pushedPages().size(), 1u);
    EXPECT_EQ(ContextIdManager::instance().navigationHistory().size(), 2u);

    EXPECT_TRUE(base::runTask(NavigationManager::reloadCurrent()));
    host.pump();
    EXPECT_EQ(toolkit::find::byKey(host, toolkit::makeKey("reload-1")).size(), 1u);

    std::vector<toolkit::FoundWidget> back = toolkit::find::byKey(host, toolkit::makeKey("back"));
    ASSERT_EQ(back.size(), 1u);
    host.tapAt(back.front().rect.center());
    host.pump(std::chrono::milliseconds(400));
    EXPECT_TRUE(toolkit::find::text(host, "Two pears").empty());
    EXPECT_EQ(toolkit::find::text(host, "Home").size(), 1u);
    EXPECT_TRUE(NavigationManager::pushedPages().empty());
    EXPECT_EQ(ContextIdManager::instance().navigationHistory().size(), 1u);
}

TEST_F(NavigationManagerTest, APageThatFailsToBuildShowsTheLoadErrorWhoseRetryNavigatesAgain) {
    ASSERT_TRUE(base::writeFile(folder / "late.ryx", "<text>Arrived</text>").ok());
    NetworkManager::runFromFiles(folder.string());
    NavigationPages pages = NavigationManager::pages().get();
    bool broken = true;
    NavigationPages failing = pages;
    failing.build = [&](std::string_view text, const std::shared_ptr<RyxFetcher>& fetcher) -> toolkit::WidgetPtr {
        if (broken) throw std::runtime_error("the page did not build");
        return pages.build(text, fetcher);
    };
    auto scoped = NavigationManager::pages().scoped(failing);
    toolkit::HeadlessHost host({393, 852}, 1);
    host.pumpWidget(toolkit::Navigator::make(
        {.key = NavigationManager::navigatorKey(), .home = toolkit::Text::make({.text = "Home"})}));
    base::ValueMap attributes;
    attributes.set("url", base::Value("late.ryx"));
    attributes.set("title", base::Value("Late"));
    base::runTask(NavigationManager::navigateTo(target(std::move(attributes))));
    host.pump(std::chrono::milliseconds(400));
    EXPECT_EQ(toolkit::find::text(host, "Couldn't load this page.").size(), 1u);
    EXPECT_EQ(toolkit::find::text(host, "Late").size(), 1u);
    EXPECT_TRUE(NavigationManager::pushedPages().empty());
    std::vector<toolkit::FoundWidget> retry = toolkit::find::text(host, "Try again");
    ASSERT_EQ(retry.size(), 1u);

    broken = false;
    host.tapAt(retry.front().rect.center());
    host.pump(std::chrono::milliseconds(400));
    host.pump(std::chrono::milliseconds(400));
    EXPECT_EQ(toolkit::find::text(host, "Arrived").size(), 1u);
    EXPECT_TRUE(toolkit::find::text(host, "Couldn't load this page.").empty());
    EXPECT_EQ(NavigationManager::pushedPages().size(), 1u);
}

TEST_F(NavigationManagerTest, ReplacesTheTopPageAndReturnsToTheFirst) {
    ASSERT_TRUE(base::writeFile(folder / "a.ryx", "<text>Page A</text>").ok());
    ASSERT_TRUE(base::writeFile(folder / "b.ryx", "<text>Page B</text>").ok());
    NetworkManager::runFromFiles(folder.string());
    toolkit::HeadlessHost host({393, 852}, 1);
    host.pumpWidget(toolkit::Navigator::make(
        {.key = NavigationManager::navigatorKey(), .home = toolkit::Text::make({.text = "Home"})}));
    auto go = [&](std::string url, bool replace) {
        base::ValueMap attributes;
        attributes.set("url", base::Value(std::move(url)));
        attributes.set("transition", base::Value("none"));
        base::runTask(replace ? NavigationManager::replaceCurrent(target(std::move(attributes)))
                              : NavigationManager::navigateTo(target(std::move(attributes))));
        host.pump(std::chrono::milliseconds(400));
    };
    go("a.ryx", false);
    go("b.ryx", true);
    EXPECT_TRUE(toolkit::find::text(host, "Page A").empty());
    EXPECT_EQ(toolkit::find::text(host, "Page B").size(), 1u);
    ASSERT_EQ(NavigationManager::pushedPages().size(), 1u);
    EXPECT_EQ(NavigationManager::pushedPages().front()->url, "b.ryx");
    base::runTask(NavigationManager::replaceCurrent(target({}))); // no address: nothing
    go("a.ryx", false);
    NavigationManager::navigateToRoot();
    host.pump(std::chrono::milliseconds(400));
    EXPECT_EQ(toolkit::find::text(host, "Home").size(), 1u);
    EXPECT_TRUE(NavigationManager::pushedPages().empty());
}

TEST_F(NavigationManagerTest, ATargetWithoutAnAddressShowsTheInvalidLinkPage) {
    toolkit::HeadlessHost host({393, 852}, 1);
    host.pumpWidget(toolkit::Navigator::make(
        {.key = NavigationManager::navigatorKey(), .home = toolkit::Text::make({.text = "Home"})}));
    base::runTask(NavigationManager::navigateTo(target({})));
    host.pump(std::chrono::milliseconds(400));
    EXPECT_EQ(toolkit::find::text(host, "Invalid Link").size(), 1u);
    EXPECT_EQ(toolkit::find::text(host, "No URL provided for navigation.").size(), 1u);
}

} // namespace
} // namespace talvoapps
