// The History section through the real window: an edit typed into the code becomes a version, the
// section lists it with what it changed, and going back to the version before it puts the file
// back on disk.

#include "runner/tests/scenarios/sample_road.h"
#include "runner/tests/scenarios/scenario.h"

#include "talvo_core/src/format/ryx_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

using scenario::Listing;
using scenario::Scenario;
using scenario::startToPetBlue;
namespace fs = std::filesystem;

TEST(HistoryRoad, AnEditBecomesAVersionWithItsDiffAndGoingBackRestoresTheFile) {
    Scenario s("history", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    startToPetBlue(s);
    ASSERT_TRUE(s.waitForStillness());

    const fs::path home = fs::path("Documents/Talvo Apps/petBlue/home.ryx");
    const fs::path head = fs::path("Documents/Talvo Apps/petBlue/.corvane/history/refs/heads/main");
    const std::string original = s.read(home).value_or("");
    ASSERT_TRUE(s.waitFor("the opening's version", [&] { return s.read(head).has_value(); }));
    const std::string before = s.read(head).value_or("");

    // The caret goes to the end of the greeting's words, found in the tidied text the editor shows.
    const std::string text = talvo_core::formatRyxAt(original, 0).first;
    const std::size_t greeting = text.find("Good morning, Biscuit</p>");
    ASSERT_NE(greeting, std::string::npos);
    const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(greeting), '\n');
    ASSERT_TRUE(s.click("editor-code"));
    s.press("ctrl+Home");
    for (int i = 0; i < line; ++i) s.press("Down");
    s.press("End");
    for (int i = 0; i < 4; ++i) s.press("Left"); // before "</p>"
    s.type(" and Rex");
    ASSERT_TRUE(s.waitFor("the edit to be saved", [&] {
        return s.read(home).value_or("").find("Good morning, Biscuit and Rex</p>") != std::string::npos;
    }));
    ASSERT_TRUE(s.waitFor("the edit's version", [&] { return s.read(head).value_or(before) != before; }));

    ASSERT_TRUE(s.click("nav-history"));
    ASSERT_TRUE(s.waitUntil("the two newest versions", [](const Listing& listing) {
        return listing.has("history-row-1") && listing.has("history-restore-1") && !listing.has("history-restore-0");
    }));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("history_pane");

    ASSERT_TRUE(s.click("history-changes-0"));
    ASSERT_TRUE(s.waitForKey("history-changes-summary"));
    ASSERT_TRUE(s.waitForKey("history-file-0"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("history_changes");
    ASSERT_TRUE(s.click("history-changes-close"));
    ASSERT_TRUE(s.waitForNoKey("history-changes-dialog"));

    ASSERT_TRUE(s.click("history-restore-1"));
    ASSERT_TRUE(s.waitForKey("history-go-back"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("history_go_back");
    ASSERT_TRUE(s.click("history-go-back"));
    ASSERT_TRUE(s.waitFor("the file to be what it was", [&] {
        const std::string now = s.read(home).value_or("");
        return now.find("Good morning, Biscuit</p>") != std::string::npos && now.find("and Rex") == std::string::npos;
    }));
    // The older version is now the current one: the newer row offers the way back to it.
    ASSERT_TRUE(s.waitUntil("the version gone back to as the current one", [](const Listing& listing) {
        return listing.has("history-restore-0") && !listing.has("history-restore-1");
    }));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("history_after_go_back");
}

} // namespace
