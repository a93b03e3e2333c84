// Texts the window shows whole at a small real size (1280x720): the menus' entries, the phone
// drop-down, the publish error, the rail's version tip, the tabs of five open files with "+"
// beside them, and the code column beside an open side panel and a wide device frame.

#include "runner/tests/scenarios/scenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scenario::Listing;
using scenario::Scenario;

/// Through the terms at a size where they fit, then the window made 1280x720.
void petBlueAt1280(Scenario& s) {
    ASSERT_TRUE(s.agreeToPetBlue(scenario::kOffline));
    ASSERT_TRUE(s.resize({1280, 720}));
}

bool inside(const toolkit::Rect& inner, toolkit::Size window) {
    return inner.left >= 0 && inner.top >= 0 && inner.right <= window.width && inner.bottom <= window.height;
}

// The menus, the phone drop-down, the publish error and the version tip.
TEST(CutTexts, MenusTheDropDownThePublishErrorAndTheVersionTipShowWhole) {
    Scenario s("cut-texts", {.width = 1600, .height = 1000});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    petBlueAt1280(s);
    const toolkit::Size window{1280, 720};

    for (const std::string menu : {"Edit", "Code", "View", "Help"}) {
        ASSERT_TRUE(s.click("menubar-" + menu));
        ASSERT_TRUE(s.waitUntil(menu + " to drop down", [](const Listing& l) { return l.has("menu-*"); }));
        ASSERT_TRUE(s.waitForStillness());
        const Listing listing = s.listing();
        EXPECT_EQ(listing.cut("menu-*"), std::vector<std::string>()) << menu;
        for (const scenario::Keyed& entry : listing.find("menu-*"))
            EXPECT_TRUE(inside(entry.rect, window)) << entry.key;
        if (menu == "Help") {
            EXPECT_TRUE(listing.has("menu-✓ Download Updates in the Background"));
            s.shot("help-menu");
        }
        if (menu == "Code") s.shot("code-menu");
        s.press("Escape");
        ASSERT_TRUE(s.waitForNoKey("menu-*"));
    }

    ASSERT_TRUE(s.click("run-choose"));
    ASSERT_TRUE(s.waitForKey("run-choose-none"));
    ASSERT_TRUE(s.waitForStillness());
    EXPECT_EQ(s.listing().cut("run-choose-none*"), std::vector<std::string>());
    s.shot("phone-drop-down");
    s.press("Escape");
    ASSERT_TRUE(s.waitForNoKey("run-choose-none"));

    const std::optional<toolkit::Rect> version = s.waitForKey("nav-version");
    ASSERT_TRUE(version);
    s.x().moveTo(version->center());
    ASSERT_TRUE(s.waitForKey("tooltip"));
    ASSERT_TRUE(s.waitForStillness()); // the tip has faded in
    const std::optional<toolkit::Rect> tip = s.waitForKey("tooltip");
    ASSERT_TRUE(tip);
    EXPECT_TRUE(inside(*tip, window)) << "the tip at " << tip->left << "," << tip->top << " " << tip->width() << "x"
                                      << tip->height();
    EXPECT_EQ(s.listing().cut("tooltip*"), std::vector<std::string>());
    s.shot("version-tip");
    s.x().moveTo({window.width / 2.0, window.height / 2.0}); // away, so that the tip goes
    ASSERT_TRUE(s.waitForNoKey("tooltip"));

    // Linking a phone meets the closed port: the strip marks the error at its own size.
    ASSERT_TRUE(s.click("publish-preview-toggle"));
    ASSERT_TRUE(s.waitForKey("publish-error"));
    ASSERT_TRUE(s.waitForStillness());
    if (s.listing().has("pairing-dialog")) {
        s.shot("pairing-dialog");
        ASSERT_TRUE(s.click("pairing-close"));
        ASSERT_TRUE(s.waitForNoKey("pairing-dialog"));
    }
    // The strip marks it at its own size, 16 points, drawn at the strip's scale: a narrow column
    // draws the whole strip smaller (to 0.6 at least), its 22-point checkbox with it. The snack bar
    // says the whole sentence.
    const scenario::Keyed mark = s.listing().find("publish-error").front();
    const double stripScale = s.listing().find("publish-preview-toggle").front().rect.height() / 22;
    EXPECT_GE(stripScale, 0.59) << "the strip is drawn smaller than its least scale";
    EXPECT_GE(mark.rect.height(), 16 * stripScale - 1)
        << "the publish mark is " << mark.rect.height() << " high in a strip drawn at " << stripScale;
    EXPECT_TRUE(inside(mark.rect, window));
    const std::optional<toolkit::Rect> snack = s.waitForKey("run-snack");
    ASSERT_TRUE(snack);
    EXPECT_TRUE(inside(*snack, window));
    s.shot("publish-error");
}

// Five files open: each tab shows the start of its name, "+" stays in the window; with the files
// panel open and the desktop sample's wide frame, the code keeps a usable width.
TEST(CutTexts, FiveTabsKeepTheirNamesAndTheCodeKeepsItsWidthBesideAPanelAndAWideFrame) {
    Scenario s("tabs", {.width = 1600, .height = 1000});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    petBlueAt1280(s);
    const toolkit::Size window{1280, 720};

    for (const std::string name : {"preferences", "notifications", "appointments", "medicalrecords"}) {
        ASSERT_TRUE(s.waitForStillness()); // the tabs have settled where "+" stands
        ASSERT_TRUE(s.click("editor-new-file"));
        ASSERT_TRUE(s.waitForKey("new-file-name"));
        ASSERT_TRUE(s.waitForStillness()); // the dialog has come in and its field has the focus
        s.type(name);
        s.press("Return");
        ASSERT_TRUE(s.waitForKey("tab-" + name + ".ryx"));
    }
    ASSERT_TRUE(s.waitForStillness());
    Listing listing = s.listing();
    const auto tabs = listing.find("tab-*");
    std::vector<scenario::Keyed> named;
    for (const scenario::Keyed& tab : tabs)
        if (!tab.key.starts_with("tab-close-")) named.push_back(tab);
    ASSERT_EQ(named.size(), 5u);
    const auto add = listing.find("editor-new-file");
    ASSERT_FALSE(add.empty());
    EXPECT_TRUE(inside(add.front().rect, window));
    for (const scenario::Keyed& tab : named) {
        EXPECT_GE(tab.rect.width(), 70) << tab.key; // the icon and the first letters of the name
        EXPECT_LE(tab.rect.right, add.front().rect.left + 1) << tab.key << " runs under \"+\"";
    }
    s.shot("five-tabs");

    ASSERT_TRUE(s.click("nav-switcher"));
    ASSERT_TRUE(s.click("switcher-app-Console"));
    ASSERT_TRUE(s.waitForKey(s.appKey("Console")));
    ASSERT_TRUE(s.waitForKey("device-body"));
    ASSERT_TRUE(s.waitForStillness());
    if (!s.listing().has("files")) { // the files panel, unless it is open
        ASSERT_TRUE(s.click("tool-files"));
    }
    ASSERT_TRUE(s.waitForKey("files"));
    ASSERT_TRUE(s.waitForStillness());
    listing = s.listing();
    const auto code = listing.find("editor-code");
    ASSERT_FALSE(code.empty());
    const auto panel = listing.find("panel-code");
    ASSERT_FALSE(panel.empty());
    // The code's visible column: the code panel right of the side panel.
    const auto sidebar = listing.find("files");
    ASSERT_FALSE(sidebar.empty());
    const double column = panel.front().rect.right - sidebar.front().rect.right;
    EXPECT_GE(column, 240) << "the code column is " << column << " wide";
    s.shot("panel-and-wide-frame");
}

} // namespace
