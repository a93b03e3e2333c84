// The dialogs and pages a new user meets read in both appearances: "Get the Android player", and
// the Marketplace page in its "Couldn't load this" state (offline). Each is drawn on the ground of
// the IDE's appearance, and its title and text stand out from it by a contrast of 4.5 to 1 at
// least, measured from the screen's pixels.

#include "runner/tests/scenarios/scenario.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using scenario::Scenario;

constexpr double kReadable = 4.5;

class DarkPages : public ::testing::TestWithParam<const char*> {};

TEST_P(DarkPages, TheAndroidPlayerDialogAndTheMarketplaceReadInTheAppearance) {
    const std::string appearance = GetParam();
    const bool dark = appearance == "dark";
    Scenario s("pages-" + appearance, {.width = 1600, .height = 1000});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    scenario::chooseAppearance(s, appearance);
    ASSERT_TRUE(s.agreeToPetBlue(scenario::kOffline));
    ASSERT_TRUE(s.resize({1280, 720}));

    ASSERT_TRUE(s.click("nav-run"));
    ASSERT_TRUE(s.click("get-player-android"));
    ASSERT_TRUE(s.waitForKey("get-player-title"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("get-player");
    {
        const scenario::XDisplay::Pixels pixels = s.pixels();
        for (const std::string key : {"get-player-title", "get-player-text"}) {
            const std::optional<toolkit::Rect> text = s.waitForKey(key);
            ASSERT_TRUE(text);
            EXPECT_GE(scenario::inkContrast(pixels, *text), kReadable) << key;
            const double ground = scenario::brightness(pixels, *text);
            EXPECT_TRUE(dark ? ground < 110 : ground > 150) << key << " on a ground of brightness " << ground;
        }
    }
    ASSERT_TRUE(s.click("get-player-not-now"));
    ASSERT_TRUE(s.waitForNoKey("get-player-title"));

    ASSERT_TRUE(s.click("nav-market"));
    ASSERT_TRUE(s.waitForKey("market-page-*"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("market");
    const std::optional<toolkit::Rect> page = s.waitForKey("market-page-*");
    ASSERT_TRUE(page);
    const scenario::XDisplay::Pixels pixels = s.pixels();
    // The words in the middle of the page ("Couldn't load this." and "Try again").
    const toolkit::Rect words = toolkit::Rect::fromCenter(page->center(), 240, 120);
    EXPECT_GE(scenario::inkContrast(pixels, words), kReadable);
    const double ground = scenario::brightness(pixels, *page);
    EXPECT_TRUE(dark ? ground < 110 : ground > 150) << "the page's ground has a brightness of " << ground;
}

INSTANTIATE_TEST_SUITE_P(Appearances, DarkPages, ::testing::Values("light", "dark"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
