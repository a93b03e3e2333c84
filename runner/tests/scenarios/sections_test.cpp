// Every section of the window, and the store kit's pages, at the default size (1280x720) and at
// 1920x1080, in the light and the dark appearance: no text of the program's own is cut where the
// design does not end it with an ellipsis on purpose, and none is drawn under the readable size.
// The app's own screen in the preview is the app's text at the device's scale, not the program's,
// and is left out. Whatever frame the preview draws, the code keeps a usable column.

#include "runner/tests/scenarios/scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using scenario::Listing;
using scenario::Scenario;
using scenario::TextRun;

struct Look {
    const char* name;
    toolkit::Size size;
    const char* appearance; ///< as the preferences name it
};

constexpr Look kLooks[] = {
    {"1280x720_light", {1280, 720}, "light"},
    {"1280x720_dark", {1280, 720}, "dark"},
    {"1920x1080_light", {1920, 1080}, "light"},
    {"1920x1080_dark", {1920, 1080}, "dark"},
};

/// The rail's sections: the key of their row, and a key their page shows.
struct Section {
    const char* row;
    const char* page;
};
constexpr Section kSections[] = {
    {"nav-build", "editor-code"},         {"nav-run", "deploy-source"},        {"nav-ship", "ship-upload"},
    {"nav-history", "history-*"},         {"nav-settings", "app-settings"},    {"nav-market", "market"},
    {"nav-footer-stores", "store-guide"}, {"nav-footer-accounts", "accounts"},
};

/// Texts the design ends with an ellipsis where they meet their box, by the key around them: an
/// app's or a file's name in a list of fixed width. Empty today: each cut is a fault.
constexpr const char* kCutOnPurpose[] = {""};

bool cutOnPurpose(const TextRun& run) {
    return std::any_of(std::begin(kCutOnPurpose), std::end(kCutOnPurpose),
                       [&](const char* key) { return *key && run.key == key; });
}

bool insidePreview(const Listing& listing, const TextRun& run) {
    if (run.key.starts_with("files-") || run.key.starts_with("page-")) return true; // the app run from its files
    const toolkit::Offset middle = run.rect.center();
    for (const scenario::Keyed& device : listing.find("device-body")) {
        const toolkit::Rect& body = device.rect;
        if (middle.dx >= body.left && middle.dx <= body.right && middle.dy >= body.top && middle.dy <= body.bottom)
            return true;
    }
    return false;
}

/// The runs of the listing that break the rules, one line each.
std::vector<std::string> faults(const Listing& listing) {
    std::vector<std::string> found;
    for (const TextRun& run : listing.runs) {
        if (insidePreview(listing, run)) continue;
        if (run.cut && !cutOnPurpose(run)) found.push_back("cut in " + run.key + ": \"" + run.text + "\"");
        if (run.drawnSize < 11 - 0.05)
            found.push_back("drawn at " + std::to_string(run.drawnSize) + " px in " + run.key + ": \"" + run.text +
                            "\"");
    }
    return found;
}

class Sections : public ::testing::TestWithParam<Look> {};

TEST_P(Sections, EverySectionShowsItsTextsWholeAndReadable) {
    const Look& look = GetParam();
    Scenario s(std::string("sections-") + look.name, {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    scenario::chooseAppearance(s, look.appearance);
    ASSERT_TRUE(s.agreeToPetBlue(scenario::kOffline));
    if (look.size.width != 1920) ASSERT_TRUE(s.resize(look.size));

    for (const Section& section : kSections) {
        ASSERT_TRUE(s.click(section.row)) << section.row;
        ASSERT_TRUE(s.waitForKey(section.page)) << section.row;
        ASSERT_TRUE(s.waitForStillness());
        const Listing listing = s.listing();
        EXPECT_EQ(faults(listing), std::vector<std::string>()) << section.row << " at " << look.name;
        s.shot(std::string(section.row).substr(4));
    }

    // The store kit's pages, from the Ship section.
    ASSERT_TRUE(s.click("nav-ship"));
    ASSERT_TRUE(s.click("store-kit-open"));
    ASSERT_TRUE(s.waitForKey("store-kit"));
    for (const std::string tab : {"icons", "graphic", "listing", "shots", "app-info", "upload", "review"}) {
        ASSERT_TRUE(s.click("store-kit-tab-" + tab));
        ASSERT_TRUE(s.waitForKey("store-kit-page-" + tab));
        ASSERT_TRUE(s.waitForStillness());
        EXPECT_EQ(faults(s.listing()), std::vector<std::string>()) << "the store kit's " << tab << " at " << look.name;
        s.shot("store-kit-" + tab);
    }
}

// Whatever frame the preview draws, the code keeps a column of 480 at 1280x720 beside the open side
// panel: the preview gives way, not the code.
TEST(Sections, TheCodeKeepsItsColumnWhateverFrameThePreviewDraws) {
    Scenario s("code-column", {.width = 1600, .height = 1000});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    ASSERT_TRUE(s.agreeToPetBlue(scenario::kOffline));
    ASSERT_TRUE(s.resize({1280, 720}));
    ASSERT_TRUE(s.waitForStillness());
    if (!s.listing().has("component-add")) ASSERT_TRUE(s.click("tool-tags")); // the side panel open
    ASSERT_TRUE(s.waitForKey("component-add"));
    for (const std::string device : {"Pixel Watch", "Apple Watch 45mm", "MacBook Air 13", "Pixel 8"}) {
        ASSERT_TRUE(s.waitForStillness());
        ASSERT_TRUE(s.click("preview-device"));
        ASSERT_TRUE(s.waitForKey("device-item-" + device));
        ASSERT_TRUE(s.waitForStillness());
        ASSERT_TRUE(s.click("device-item-" + device));
        ASSERT_TRUE(s.waitForNoKey("device-item-" + device));
        ASSERT_TRUE(s.waitForStillness());
        const Listing listing = s.listing();
        const std::vector<scenario::Keyed> code = listing.find("editor-code");
        ASSERT_FALSE(code.empty()) << device;
        EXPECT_GE(code.front().rect.width(), 480) << device;
        EXPECT_EQ(faults(listing), std::vector<std::string>()) << device;
        s.shot(device);
    }
}

// A new tag's editor at 1280x720: its name field stands inside the editor's pane, and its texts show
// whole.
TEST(Sections, TheTagEditorKeepsItsNameFieldInsideItsPane) {
    Scenario s("tag-editor", {.width = 1600, .height = 1000});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    ASSERT_TRUE(s.agreeToPetBlue(scenario::kOffline));
    ASSERT_TRUE(s.resize({1280, 720}));
    ASSERT_TRUE(s.waitForStillness());
    if (!s.listing().has("component-add")) ASSERT_TRUE(s.click("tool-tags"));
    ASSERT_TRUE(s.waitForKey("component-add"));
    ASSERT_TRUE(s.waitForStillness()); // the side panel has opened
    ASSERT_TRUE(s.click("component-add"));
    ASSERT_TRUE(s.waitForKey("component-new"));
    ASSERT_TRUE(s.waitForStillness()); // the menu has dropped down
    ASSERT_TRUE(s.click("component-new"));
    ASSERT_TRUE(s.waitForKey("tag-editor-name"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("new-tag");
    const Listing listing = s.listing();
    const scenario::Keyed name = listing.find("tag-editor-name").front();
    const std::vector<scenario::Keyed> pane = listing.find("panel-code");
    ASSERT_FALSE(pane.empty());
    EXPECT_GE(name.rect.left, pane.front().rect.left);
    EXPECT_LE(name.rect.right, pane.front().rect.right) << "the name field ends at " << name.rect.right;
    EXPECT_GE(name.rect.top, pane.front().rect.top);
    EXPECT_LE(name.rect.bottom, pane.front().rect.bottom);
    // The new tag's tab shares the strip with the file's and stands before "+", not past its end.
    const std::vector<scenario::Keyed> tagTab = listing.find("tab-tag-*");
    const std::vector<scenario::Keyed> add = listing.find("editor-new-file");
    ASSERT_EQ(tagTab.size(), 1u);
    ASSERT_FALSE(add.empty());
    EXPECT_LE(tagTab.front().rect.right, add.front().rect.left + 1) << "the tag's tab runs under \"+\"";
    EXPECT_EQ(faults(listing), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Looks, Sections, ::testing::ValuesIn(kLooks),
                         [](const ::testing::TestParamInfo<Look>& info) { return std::string(info.param.name); });

} // namespace
