// The menu bar and the places it leads to, through the real window: the Code and View entries
// after switching apps, Open Recent, the licence page and its way back, a manual update check
// and the feedback drawer, each of which answers.

#include "runner/tests/scenarios/scenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scenario::Listing;
using scenario::Scenario;

/// Opens the menu `title` of the bar and waits for its entry `entry` (enabled), and for the menu to
/// have settled: a menu still growing in has not taken the keyboard yet.
bool openMenu(Scenario& s, const std::string& title, const std::string& entry) {
    return s.click("menubar-" + title) && s.waitForKey("menu-" + entry).has_value() && s.waitForStillness();
}

/// Closes the open menu with Escape, once the menu stands still (the state in which it has the keys).
bool closeMenu(Scenario& s) {
    if (!s.waitForStillness()) return false;
    s.press("Escape");
    return s.waitForNoKey("menu-*");
}

// After switching apps the editor of the new app has the focus: its Code and View entries are
// enabled, and no entry's text is cut. Open Recent holds no library app.
TEST(Menus, CodeAndViewFollowTheEditorAfterSwitchingAppsAndOpenRecentHoldsNoLibraryApp) {
    Scenario s("menus", {.width = 1600, .height = 1000});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    ASSERT_TRUE(s.agreeToPetBlue(scenario::kOffline));
    ASSERT_TRUE(s.click("nav-switcher"));
    ASSERT_TRUE(s.click("switcher-app-Atlas"));
    ASSERT_TRUE(s.waitForKey(s.appKey("Atlas")));
    ASSERT_TRUE(s.waitForKey("device-body"));
    ASSERT_TRUE(s.click("editor-code"));

    ASSERT_TRUE(openMenu(s, "Code", "Tidy"));
    for (const std::string entry : {"Comment / Uncomment", "Indent", "Select Next Occurrence", "Run"})
        EXPECT_TRUE(s.listing().has("menu-" + entry)) << entry << " is disabled";
    EXPECT_EQ(s.listing().cut("menu-*"), std::vector<std::string>());
    s.shot("code-menu");
    ASSERT_TRUE(closeMenu(s));

    ASSERT_TRUE(openMenu(s, "View", "Bigger Code"));
    EXPECT_TRUE(s.listing().has("menu-Hide Preview"));
    EXPECT_EQ(s.listing().cut("menu-*"), std::vector<std::string>());
    ASSERT_TRUE(closeMenu(s));

    ASSERT_TRUE(openMenu(s, "File", "Open Recent"));
    ASSERT_TRUE(s.click("menu-Open Recent"));
    // Only linked folders are listed; the library's own apps are on the apps grid.
    ASSERT_TRUE(s.waitForKey("menu-Nothing opened yet-disabled"));
    EXPECT_FALSE(s.listing().has("menu-Atlas — ~/Documents/Talvo Apps/Atlas"));
    EXPECT_EQ(s.listing().cut("menu-*"), std::vector<std::string>());
    s.shot("open-recent");
}

// Help's entries each answer: the licence page lists the notices and has a way back (its button
// and Escape), a manual update check says what it found, and the Feedback buttons open the drawer.
TEST(Menus, LicensesUpdatesAndFeedbackEachAnswerAndLeadBack) {
    Scenario s("help", {.width = 1600, .height = 1000});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    ASSERT_TRUE(s.agreeToPetBlue(scenario::kOffline));

    ASSERT_TRUE(openMenu(s, "Help", "Licenses…"));
    EXPECT_EQ(s.listing().cut("menu-*"), std::vector<std::string>());
    s.shot("help-menu");
    ASSERT_TRUE(s.click("menu-Licenses…"));
    ASSERT_TRUE(s.waitForKey("licenses-page"));
    for (const std::string notice : {"license-llama.cpp", "license-JetBrains Mono"})
        EXPECT_TRUE(s.waitForKey(notice)) << notice;
    ASSERT_TRUE(s.waitForStillness());
    s.shot("licenses");
    ASSERT_TRUE(s.scroll("licenses-page", 80));
    ASSERT_TRUE(s.waitForKey("license-Qwen models"));
    ASSERT_TRUE(s.click("licenses-back"));
    ASSERT_TRUE(s.waitForNoKey("licenses-page"));
    ASSERT_TRUE(s.waitForKey("editor-code"));
    ASSERT_TRUE(openMenu(s, "Help", "Licenses…"));
    ASSERT_TRUE(s.click("menu-Licenses…"));
    ASSERT_TRUE(s.waitForKey("licenses-page"));
    s.press("Escape");
    ASSERT_TRUE(s.waitForNoKey("licenses-page"));

    ASSERT_TRUE(openMenu(s, "Help", "Check for Updates…"));
    ASSERT_TRUE(s.click("menu-Check for Updates…"));
    ASSERT_TRUE(s.waitForKey("update-answer"));
    s.shot("update-answer");
    ASSERT_TRUE(s.click("update-answer-ok"));
    ASSERT_TRUE(s.waitForNoKey("update-answer"));

    ASSERT_TRUE(s.click("editor-feedback"));
    ASSERT_TRUE(s.waitForKey("feedback-text"));
    ASSERT_TRUE(s.waitForKey("feedback-thread"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("feedback-drawer");
    ASSERT_TRUE(s.click("feedback-close"));
    ASSERT_TRUE(s.waitForNoKey("feedback-drawer"));
    ASSERT_TRUE(s.click("nav-feedback"));
    ASSERT_TRUE(s.waitForKey("feedback-drawer"));
    ASSERT_TRUE(s.waitForStillness()); // the drawer has slid in: its close button stands still
    ASSERT_TRUE(s.click("feedback-close"));
    ASSERT_TRUE(s.waitForNoKey("feedback-drawer"));
}

} // namespace
