// The Tags tool through the real window: the search finds the tags whose names or descriptions hold
// "app", resting on "app-bar" shows its hint card, and a click puts the app bar into the open
// screen as its first child, saved to the file. Then the greeting's two lines become a tag of the
// user's own: made, named, saved, inserted into the app (its file in tags/ named by the entry
// file's <config tags>), shared through the registry's loopback fake, another one added by its
// code, and both listed among the tags the app uses (the section's "+" menu photographed open).
// Last, a new tag from the template, its preview photographed.

#include "runner/tests/scenarios/sample_road.h"
#include "runner/tests/scenarios/scenario.h"

#include "base/files.h"
#include "corvane/tests/tools/registry_fake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

using scenario::Listing;
using scenario::Scenario;
using scenario::startToPetBlue;
namespace fs = std::filesystem;

/// A paired account's token in the HOME's secret store, so that sharing may ask the registry.
void pairAccount(const fs::path& home) {
    const fs::path folder = home / ".talvo";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    // {"token":"scenario-token","email":""} in base64, under the account's entry.
    const std::string file = (folder / "credentials.json").string();
    ASSERT_TRUE(base::writeFileAtomic(
                    file, R"({"talvo_cli.talvoapps": "eyJ0b2tlbiI6InNjZW5hcmlvLXRva2VuIiwiZW1haWwiOiIifQ=="})")
                    .ok());
    ::chmod(file.c_str(), 0600);
}

/// Whether a file of the user's components store holds `text`.
bool storeHolds(const fs::path& home, const std::string& text) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(home / ".local/share", error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file() || it->path().string().find("components") == std::string::npos) continue;
        if (base::readFile(it->path().string()).valueOr("").find(text) != std::string::npos) return true;
    }
    return false;
}

/// The lowest row of the sample's navy (#010059) in the preview's device, or none.
std::optional<double> navyEnd(Scenario& s) {
    const auto device = s.listing().find("device-body");
    if (device.empty()) return std::nullopt;
    const std::optional<toolkit::Rect> navy = scenario::boundsOfColour(s.pixels(), device.front().rect, 0xFF010059, 6);
    if (!navy) return std::nullopt;
    return navy->bottom;
}

TEST(TagsRoad, SearchHintAndInsertTheAppBar) {
    corvane::testing::RegistryFake fake;
    ASSERT_FALSE(fake.base().empty()) << "python3 and the registry fake start";
    Scenario s("tags", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    pairAccount(s.home());
    ASSERT_TRUE(s.agreeToPetBlue({{"TALVO_SITE", fake.base()}}));
    ASSERT_TRUE(s.waitForStillness());
    if (!s.listing().has("tag-search")) {
        ASSERT_TRUE(s.click("tool-tags"));
    }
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
    s.shot("app_bar_inserted");
    // Where the greeting's navy band ends in the preview while the greeting is plain markup.
    const std::optional<double> greetingEnd = navyEnd(s);
    ASSERT_TRUE(greetingEnd);

    // The greeting's two lines, selected from the start of the first to the start of the third.
    const std::string text = s.read(home).value_or("");
    const std::size_t greeting = text.find("<p style=\"font-size-30 font-light");
    ASSERT_NE(greeting, std::string::npos);
    const int line = static_cast<int>(std::count(text.begin(), text.begin() + greeting, '\n'));
    const auto code = s.waitForKey("editor-code");
    ASSERT_TRUE(code);
    s.clickAt({code->left + 40, code->top + 20});
    s.press("ctrl+Home");
    for (int i = 0; i < line; ++i) s.press("Down");
    s.press("Home");
    s.press("Home");
    s.press("shift+Down");
    s.press("shift+Down");
    const double lineHeight = 13 * 1.45;
    s.x().click({code->left + 140, code->top + 14 + (line + 0.5) * lineHeight}, 3);
    ASSERT_TRUE(s.click("editor-make-tag"));
    ASSERT_TRUE(s.waitForKey("tag-editor-name"));
    ASSERT_TRUE(s.waitForStillness()); // the new tab laid out and its preview drawn before the click
    ASSERT_TRUE(s.click("tag-editor-name"));
    s.press("ctrl+a");
    s.type("pet-greeting");
    // Every typed key laid out (the tab's title follows the name) before Save is clicked where it
    // stands then.
    ASSERT_TRUE(s.waitForStillness());
    ASSERT_TRUE(s.click("tag-editor-save"));
    ASSERT_TRUE(s.waitFor("the tag in the user's store", [&] { return storeHolds(s.home(), "pet-greeting"); }));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("tag_editor");

    // Insert: the instance in home.ryx, the definition in tags/, named by <config tags>.
    ASSERT_TRUE(s.click("tag-editor-insert"));
    const fs::path app = fs::path("Documents/Talvo Apps/petBlue");
    ASSERT_TRUE(s.waitFor("the tag file and the entry file's <config tags>", [&] {
        return s.read(app / "tags/pet-greeting.ryx").has_value() &&
               s.read(home).value_or("").find("tags=\"/tags/pet-greeting.ryx\"") != std::string::npos &&
               s.read(home).value_or("").find("<pet-greeting") != std::string::npos;
    }));
    ASSERT_TRUE(s.waitForKey("editor-snack"));
    // The preview draws the instance from the new tag file: the greeting's band is as tall again.
    ASSERT_TRUE(s.waitFor("the greeting drawn by its tag in the preview", [&] {
        const std::optional<double> end = navyEnd(s);
        return end && *end >= *greetingEnd - 4;
    }));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("tag_inserted");

    // Share…: the fake gives the tag a code and the sheet shows it with its link.
    ASSERT_TRUE(s.click("tab-tag-*"));
    ASSERT_TRUE(s.click("tag-editor-share"));
    ASSERT_TRUE(s.waitForKey("component-code"));
    ASSERT_TRUE(s.waitForKey("component-link"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("share_sheet");
    ASSERT_TRUE(s.click("component-share-done"));
    ASSERT_TRUE(s.waitForNoKey("component-code"));

    // Add by Code…: another code the fake knows adds its tile.
    ASSERT_TRUE(s.click("tab-home.ryx"));
    if (s.listing().has("tag-search-clear")) {
        ASSERT_TRUE(s.click("tag-search-clear"));
    }
    ASSERT_TRUE(s.click("component-add"));
    ASSERT_TRUE(s.click("component-add-by-code"));
    ASSERT_TRUE(s.waitForKey("component-code-field"));
    s.type("rex42");
    s.press("Return");
    ASSERT_TRUE(s.waitForKey("component-found-name"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("add_sheet");
    ASSERT_TRUE(s.click("component-add-yes"));
    ASSERT_TRUE(s.waitForKey("component-Rex banner"));
    ASSERT_TRUE(s.waitForNoKey("component-code-field"));
    ASSERT_TRUE(s.waitForStillness());

    // Tags This App Uses…: the tag file and the shared tags; the "+" menu in the user-tag screens' look.
    ASSERT_TRUE(s.click("component-add"));
    ASSERT_TRUE(s.waitForKey("tags-config"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("tag_menu");
    ASSERT_TRUE(s.click("tags-config"));
    ASSERT_TRUE(s.waitUntil("the tag file and the shared tag listed", [](const Listing& listing) {
        return listing.has("tags-config-/tags/pet-greeting.ryx") && listing.has("tags-config-talvo:*");
    }));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("tags_config");
    ASSERT_TRUE(s.click("tags-config-cancel"));

    // + ▸ New Tag…: a tab with the template, its preview showing the title prop's value.
    ASSERT_TRUE(s.waitForNoKey("tags-config-cancel"));
    ASSERT_TRUE(s.click("component-add"));
    ASSERT_TRUE(s.waitForKey("component-new"));
    ASSERT_TRUE(s.click("component-new"));
    ASSERT_TRUE(s.waitUntil("a new tag's tab", [](const Listing& listing) {
        return listing.has("tag-editor-name") && !listing.has("component-new");
    }));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("new_tag");
}

} // namespace
