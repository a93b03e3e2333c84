// The Tags tool through the real window: the search finds the tags whose names or descriptions hold
// "app", resting on "app-bar" shows its hint card, and a click puts the app bar into the open
// screen as its first child, saved to the file.

#include "runner/tests/scenarios/sample_road.h"
#include "runner/tests/scenarios/scenario.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using scenario::Listing;
using scenario::Scenario;
using scenario::startToPetBlue;
namespace fs = std::filesystem;

TEST(TagsRoad, SearchHintAndInsertTheAppBar) {
    Scenario s("tags", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    startToPetBlue(s);
    ASSERT_TRUE(s.waitForStillness());
    if (!s.listing().has("tag-search")) ASSERT_TRUE(s.click("tool-tags"));
    ASSERT_TRUE(s.click("tag-search"));
    s.type("app");
    ASSERT_TRUE(s.waitUntil("the tiles that match app", [](const Listing& listing) {
        return listing.has("tag-app-bar") && listing.has("tag-rate-app") && !listing.has("tag-group-Notes");
    }));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("tag_search");

    const auto bar = s.waitForKey("tag-app-bar");
    ASSERT_TRUE(bar);
    s.x().moveTo(bar->center());
    const auto card = s.waitForKey("tag-hint");
    ASSERT_TRUE(card);
    EXPECT_NEAR(card->top, bar->bottom + 10, 1) << "the card stands 10 px below the tile";
    ASSERT_TRUE(s.waitForStillness());
    s.shot("tag_hint");

    const fs::path home = fs::path("Documents/Talvo Apps/petBlue/home.ryx");
    s.clickAt(bar->center());
    ASSERT_TRUE(s.waitForNoKey("tag-hint"));
    ASSERT_TRUE(s.waitFor("the app bar in the saved screen", [&] {
        const std::string text = s.read(home).value_or("");
        const std::size_t screen = text.find("<screen");
        const std::size_t open = screen == std::string::npos ? screen : text.find('>', screen);
        const std::size_t next = open == std::string::npos ? open : text.find('<', open);
        return next != std::string::npos && text.compare(next, 8, "<app-bar") == 0;
    }));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("tag_inserted");
}

} // namespace
