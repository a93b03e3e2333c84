// The history through the real window: two edits typed into the code become versions; the History
// tool lists them, reviews the older one in the code area (its diff, its preview, its files dotted,
// no typing taken) and replays them; the History section plays them beside a preview, says what
// one changed, and going back to the middle version puts the file back on disk.

#include "runner/tests/scenarios/sample_road.h"
#include "runner/tests/scenarios/scenario.h"

#include "talvo_core/src/format/ryx_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace {

using scenario::Keyed;
using scenario::Listing;
using scenario::Scenario;
using scenario::startToPetBlue;
namespace fs = std::filesystem;

/// Puts the caret just after `word` in the line of the shown code that holds `marker`, then
/// replaces the word by `with`.
void replaceWord(Scenario& s, const std::string& text, const std::string& marker, const std::string& word,
                 const std::string& with) {
    const std::size_t at = text.find(marker);
    ASSERT_NE(at, std::string::npos) << marker;
    const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    const std::size_t lineEnd = text.find('\n', at);
    const std::size_t wordEnd = text.find(word, at) + word.size();
    ASSERT_TRUE(s.click("editor-code"));
    s.press("ctrl+Home");
    for (int i = 0; i < line; ++i) s.press("Down");
    s.press("End");
    for (std::size_t i = wordEnd; i < lineEnd; ++i) s.press("Left");
    for (std::size_t i = 0; i < word.size(); ++i) s.press("BackSpace");
    s.type(with);
}

/// The History tool's rows, top first.
std::vector<Keyed> rows(const Listing& listing) {
    std::vector<Keyed> found;
    for (const Keyed& keyed : listing.find("history-*"))
        if (keyed.key.size() == std::string("history-").size() + 40) found.push_back(keyed);
    std::sort(found.begin(), found.end(), [](const Keyed& a, const Keyed& b) { return a.rect.top < b.rect.top; });
    return found;
}

TEST(HistoryRoad, VersionsAreListedReviewedReplayedAndGoneBackTo) {
    Scenario s("history", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    startToPetBlue(s);
    ASSERT_TRUE(s.waitForStillness());

    const fs::path home = fs::path("Documents/Talvo Apps/petBlue/home.ryx");
    const fs::path head = fs::path("Documents/Talvo Apps/petBlue/.corvane/history/refs/heads/main");
    ASSERT_TRUE(s.waitFor("the opening's version", [&] { return s.read(head).has_value(); }));
    std::string version = s.read(head).value_or("");
    auto edit = [&](const std::string& marker, const std::string& word, const std::string& with,
                    const std::string& saved) {
        // The words are found in the tidied text the editor shows.
        const std::string text = talvo_core::formatRyxAt(s.read(home).value_or(""), 0).first;
        replaceWord(s, text, marker, word, with);
        ASSERT_TRUE(s.waitFor("the edit to be saved",
                              [&] { return s.read(home).value_or("").find(saved) != std::string::npos; }));
        ASSERT_TRUE(s.waitFor("the edit's version", [&] { return s.read(head).value_or(version) != version; }));
        version = s.read(head).value_or("");
    };
    edit("Good morning, Biscuit</p>", "morning", "evening", "Good evening, Biscuit");
    edit("Sunbeam Seats</p>", "Sunbeam", "Moon", "Moon Seats</p>");

    ASSERT_TRUE(s.click("tool-history"));
    ASSERT_TRUE(s.waitUntil("the versions", [](const Listing& listing) { return rows(listing).size() >= 3; }));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("history_tool");

    // The row below the newest: its review in the code area, its files dotted in the browser.
    const std::vector<Keyed> listed = rows(s.listing());
    ASSERT_GE(listed.size(), 3u);
    ASSERT_TRUE(s.click(listed[1].key));
    ASSERT_TRUE(s.waitForKey("history-done"));
    ASSERT_TRUE(s.waitForKey("review-redline"));
    const std::string moon = s.read(home).value_or("");
    s.type("zz");
    ASSERT_TRUE(s.click("tool-files"));
    ASSERT_TRUE(s.waitForKey("editor-files"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("history_review");
    EXPECT_EQ(s.read(home).value_or(""), moon) << "typing during a review changes nothing";
    ASSERT_TRUE(s.click("history-done"));
    ASSERT_TRUE(s.waitForNoKey("editor-review"));

    ASSERT_TRUE(s.click("tool-history"));
    ASSERT_TRUE(s.waitForKey("history-replay"));
    ASSERT_TRUE(s.click("history-replay"));
    ASSERT_TRUE(s.waitForKey("editor-replay"));
    ASSERT_TRUE(s.waitFor("the replay to type", [&] { return s.listing().has("replay-tab-*"); }));
    // At four times the pace the knob moves on along the timeline as the code is typed.
    ASSERT_TRUE(s.click("replay-speed-4×"));
    auto knob = [&] {
        const std::vector<Keyed> found = s.listing().find("replay-knob");
        return found.empty() ? 0.0 : found.front().rect.left;
    };
    const double start = knob();
    ASSERT_TRUE(s.waitFor("the timeline to move", [&] { return knob() > start + 40; }));
    s.shot("history_replay");
    ASSERT_TRUE(s.click("replay-close"));
    ASSERT_TRUE(s.waitForNoKey("editor-replay"));
    EXPECT_EQ(s.read(home).value_or(""), moon) << "the replay changes no file";

    ASSERT_TRUE(s.click("nav-history"));
    ASSERT_TRUE(s.waitForKey("history-replay-view"));
    ASSERT_TRUE(s.waitForKey("history-preview"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("history_pane");

    ASSERT_TRUE(s.click("replay-changes"));
    ASSERT_TRUE(s.waitForKey("history-changes-summary"));
    ASSERT_TRUE(s.waitForKey("history-file-0"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("history_changes");
    ASSERT_TRUE(s.click("history-changes-close"));
    ASSERT_TRUE(s.waitForNoKey("history-changes-dialog"));

    // A click on the newest version's mark seeks to its start: the code shows the middle version.
    const std::vector<Keyed> marks = s.listing().find("replay-mark-*");
    ASSERT_GE(marks.size(), 3u);
    const Keyed newest = *std::max_element(marks.begin(), marks.end(),
                                           [](const Keyed& a, const Keyed& b) { return a.rect.left < b.rect.left; });
    s.clickAt({newest.rect.left + newest.rect.width() / 2, newest.rect.top + newest.rect.height() / 2});
    ASSERT_TRUE(s.waitForKey("replay-restore"));
    ASSERT_TRUE(s.click("replay-restore"));
    ASSERT_TRUE(s.waitForKey("history-go-back"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("history_go_back_dialog");
    // The question reads in the IDE's appearance: the dialog is drawn on the palette's
    // surface, not white under near-white text.
    const std::optional<toolkit::Rect> title = s.waitForKey("history-go-back-title");
    ASSERT_TRUE(title);
    EXPECT_GE(scenario::inkContrast(s.pixels(), *title), 4.5);
    ASSERT_TRUE(s.click("history-go-back"));
    ASSERT_TRUE(s.waitFor("the file to be the middle version", [&] {
        const std::string now = s.read(home).value_or("");
        return now.find("Good evening, Biscuit") != std::string::npos && now.find("Sunbeam Seats") != std::string::npos;
    }));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("history_after_go_back");
}

} // namespace
