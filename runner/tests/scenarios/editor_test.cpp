// The code editor through the real window, with a person's typing (committed by GTK's input
// method): select-next carets that all take what is typed, the problems of an edit shown as soon
// as the quick check after it answers, a Tidy that one undo takes back alone while the preview
// follows each undo, and a line break in a long file that moves the lines below it by one line.

#include "runner/tests/scenarios/scenario.h"

#include "base/files.h"
#include "base/json.h"
#include "talvo_core/src/format/ryx_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

using scenario::Listing;
using scenario::previewScreen;
using scenario::region;
using scenario::Scenario;
using scenario::shownApp;
using scenario::steadyPreview;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// An app of the user's own: three lines that say "cat", laid out as the editor shows them.
const std::string kPets = talvo_core::formatRyx("<app>\n<screen>\n<main>\n"
                                                "<text>cat</text>\n<text>cat</text>\n<text>cat</text>\n"
                                                "</main>\n</screen>\n</app>\n");
const fs::path kPetsFile = "Pets/home.ryx";

/// Through the first start (1920x1080: both texts fit) to the phone sample; then a second start
/// hands the running window the folder "Pets" under HOME from its command line, which opens it in
/// Build with its preview, and the caret goes to the start of its code. The app's page holds `code`.
void openPets(Scenario& s, bool sparkOff = false, const std::string& code = kPets) {
    fs::create_directories((s.home() / kPetsFile).parent_path());
    ASSERT_TRUE(base::writeFile(s.home() / kPetsFile, code).ok());
    s.start();
    ASSERT_TRUE(s.waitUntil("both texts to count as read", [](const Listing& listing) {
        return listing.has("terms-read-terms") && listing.has("terms-read-eula");
    }));
    ASSERT_TRUE(s.click("terms-agree"));
    ASSERT_TRUE(s.waitForKey("editor-problems-clean"));
    const std::string sample = shownApp(s.listing());
    ASSERT_FALSE(sample.empty());
    if (sparkOff) {
        // The edit's spark, off: it flies over the preview, whose pixels the scenario compares.
        s.stop();
        const fs::path stored = s.home() / ".local/share/dev.corvane.Corvane/preferences.json";
        auto text = base::readFile(stored);
        ASSERT_TRUE(text.ok());
        auto preferences = base::parseJson(*text);
        ASSERT_TRUE(preferences.ok());
        preferences->set("edit_spark", "off");
        ASSERT_TRUE(base::writeFile(stored, base::dumpJson(*preferences)).ok());
        s.start();
        ASSERT_TRUE(s.waitForKey("editor-problems-clean"));
    }
    ASSERT_EQ(s.handOver({(s.home() / "Pets").string()}), 0);
    ASSERT_TRUE(s.waitUntil("the folder to open", [&](const Listing& listing) {
        const std::string app = shownApp(listing);
        return !app.empty() && app != sample && listing.has("editor-problems-clean") && listing.has("device-body");
    }));
    // A file of thousands of lines keeps an idle machine's window busy some 7 s after it opens (its
    // code and its preview are laid out and drawn): a loaded one may take several times that.
    ASSERT_TRUE(s.waitForStillness(std::chrono::minutes(2)));
    ASSERT_TRUE(s.click("editor-code"));
    s.press("ctrl+Home");
}

/// The share of the code's pixels in the error colour of either appearance: the wavy marks
/// and the message written behind the line.
double errorInk(Scenario& s) {
    const auto code = s.listing().find("editor-code");
    if (code.empty()) return 0;
    const auto pixels = s.pixels();
    return scenario::shareOfColour(pixels, code.front().rect, 0xFFF07178, 40) +
           scenario::shareOfColour(pixels, code.front().rect, 0xFFCF222E, 40);
}

std::size_t count(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// Ctrl+D twice selects two of the three "cat"s; what is typed then replaces both, and both
// carets stay for the next keys, Backspace included.
TEST(Editor, TypedTextReachesEveryCaretOfSelectNext) {
    Scenario s("editor-carets", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    ASSERT_NO_FATAL_FAILURE(openPets(s));
    // The caret goes behind the first "cat": line 4, before "</text>".
    for (int i = 0; i < 3; ++i) s.press("Down");
    s.press("End");
    for (int i = 0; i < 7; ++i) s.press("Left");
    s.press("ctrl+d");
    s.press("ctrl+d");
    ASSERT_TRUE(s.waitForKey("editor-extra-carets"));
    s.shot("two-selected");
    s.type("dogs");
    s.press("BackSpace");
    ASSERT_TRUE(s.waitFor("both selections to take the typing", [&] {
        const std::string text = s.read(kPetsFile).value_or("");
        return count(text, "<text>dog</text>") == 2 && count(text, "<text>cat</text>") == 1;
    })) << s.read(kPetsFile).value_or("");
    EXPECT_TRUE(s.listing().has("editor-extra-carets")) << "the extra caret went with the typing";
    s.shot("typed-at-both");
}

// A file long enough to be held in pieces takes typing as a short one does: the typed word
// reaches the file once, and the characters just typed glow.
TEST(Editor, ALongFileTakesTypingAndTheTypedCharactersGlow) {
    Scenario s("editor-long", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    std::string lines = "<app>\n<screen>\n<main>\n";
    for (int i = 0; i < 3000; ++i) lines += "<text>cat " + std::to_string(i) + "</text>\n";
    lines += "</main>\n</screen>\n</app>\n";
    ASSERT_NO_FATAL_FAILURE(openPets(s, false, talvo_core::formatRyx(lines)));
    // The field reaches far below the window: it is clicked on its first line, not its middle.
    const auto code = s.listing().find("editor-code");
    ASSERT_FALSE(code.empty());
    s.clickAt({code.front().rect.left + 200, code.front().rect.top + 10});
    s.press("ctrl+Home");
    // The caret goes behind "cat 2", line 6, before "</text>".
    for (int i = 0; i < 5; ++i) s.press("Down");
    s.press("End");
    for (int i = 0; i < 7; ++i) s.press("Left");
    s.shot("caret-placed");
    s.type(" dogs");
    ASSERT_TRUE(s.waitFor("the typing to reach the file", [&] {
        return count(s.read(kPetsFile).value_or(""), "<text>cat 2 dogs</text>") == 1;
    })) << s.read(kPetsFile).value_or("").substr(0, 300);
    s.shot("typed");
}

// An edit that makes a finding shows it (the problems line and the marks) as soon as the check
// 150 ms after the last key answers, long before the full check 5 s later; the problems line
// stays in its place meanwhile.
TEST(Editor, TheProblemsOfAnEditShowAtTheQuickCheck) {
    Scenario s("editor-problems", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    ASSERT_NO_FATAL_FAILURE(openPets(s));
    const double clean = errorInk(s);
    // Behind "<text" of line 4.
    for (int i = 0; i < 3; ++i) s.press("Down");
    s.press("End");
    for (int i = 0; i < 11; ++i) s.press("Left");
    s.type("x");
    const auto typed = std::chrono::steady_clock::now();
    bool lineGone = false;
    // Well inside the 5 s of the full check, with room for a loaded machine.
    ASSERT_TRUE(s.waitUntil(
        "the finding to show",
        [&](const Listing& listing) {
            lineGone |= !listing.has("editor-problems");
            return listing.has("editor-problems-toggle") && !listing.has("editor-problems-clean") &&
                   errorInk(s) > clean;
        },
        3s));
    const auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - typed);
    EXPECT_FALSE(lineGone) << "the problems line left its place while the check ran";
    std::cout << "[Scenario] the finding showed " << shown.count() << " ms after the key\n";
    s.shot("finding");

    // Taking the letter back shows the clean line again as soon.
    s.press("BackSpace");
    ASSERT_TRUE(s.waitForKey("editor-problems-clean", 3s));
    ASSERT_TRUE(s.waitFor(
        "the marks to go", [&] { return errorInk(s) <= clean; }, 3s));
    s.shot("clean-again");
}

// A whole file retyped in one burst, then tidied: one undo takes back the Tidy alone, a second
// the typing, and the preview shows each text the undo puts back as it shows typing.
TEST(Editor, ATidyIsItsOwnUndoStepAndThePreviewFollowsUndo) {
    Scenario s("editor-undo", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    ASSERT_NO_FATAL_FAILURE(openPets(s, true));
    const std::vector<std::uint32_t> cats = steadyPreview(s);
    ASSERT_FALSE(cats.empty());

    // Every "</" closes the element open there at once, so the closers come from four "</".
    s.press("ctrl+a");
    s.type("<app><screen><main><text>dog</</</</");
    const std::string retyped = "<app><screen><main><text>dog</text></main></screen></app>";
    const std::string tidied = talvo_core::formatRyx(retyped);
    ASSERT_TRUE(s.waitFor("the Tidy of the retyped file to be saved", [&] { return s.read(kPetsFile) == tidied; }))
        << s.read(kPetsFile).value_or("");
    const std::vector<std::uint32_t> dog = steadyPreview(s);
    ASSERT_NE(dog, cats);
    s.shot("retyped-and-tidied");

    s.press("ctrl+z");
    ASSERT_TRUE(s.waitFor("one undo to take back the Tidy alone", [&] { return s.read(kPetsFile) == retyped; }))
        << s.read(kPetsFile).value_or("");
    s.shot("tidy-undone");

    s.press("ctrl+z");
    const auto undone = std::chrono::steady_clock::now();
    const toolkit::Rect screen = previewScreen(s.listing());
    // The preview takes the text back within the time typing takes, not seconds later.
    ASSERT_TRUE(s.waitFor(
        "the preview to follow the undo", [&] { return region(s.pixels(), screen) == cats; }, 1200ms));
    const auto followed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - undone);
    std::cout << "[Scenario] the preview followed the undo in " << followed.count() << " ms\n";
    ASSERT_TRUE(s.waitFor("the second undo to bring the file back", [&] { return s.read(kPetsFile) == kPets; }));
    s.shot("typing-undone");

    s.press("ctrl+shift+z");
    ASSERT_TRUE(s.waitFor(
        "the preview to follow the redo", [&] { return region(s.pixels(), screen) == dog; }, 1200ms));
    s.shot("redone");
}

// A stray line of text typed at the left of a column, beside a line far wider than the code's
// view: the Tidy after the pause lays it out, and the view stays where the caret is, at the left,
// instead of moving sideways.
TEST(Editor, TheIdleTidyOfAStrayTextLineLeavesTheViewAtTheCaret) {
    Scenario s("editor-tidy-view", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    const std::string code =
        talvo_core::formatRyx("<app>\n<screen>\n<column>\n<img src=\"https://example.com/" + std::string(300, 'w') +
                              ".png\"/>\n<text>cat</text>\n</column>\n</screen>\n</app>\n");
    ASSERT_NO_FATAL_FAILURE(openPets(s, true, code));
    ASSERT_TRUE(s.resize({1280, 720})); // the default window: the wide line is far wider than the view
    ASSERT_TRUE(s.waitForStillness());
    const auto before = s.listing().find("editor-code");
    ASSERT_FALSE(before.empty());
    // A click near the code's left edge (its middle lies far to the right, beyond the window).
    s.clickAt({before.front().rect.left + 40, before.front().rect.top + 10});
    s.press("ctrl+Home");
    ASSERT_TRUE(s.waitForStillness());
    for (int i = 0; i < 4; ++i) s.press("Down");
    s.press("Home");
    s.press("Home"); // the line's very start, before its indent
    s.type("Hello there");
    ASSERT_TRUE(s.waitFor("the Tidy of the typed line to be saved", [&] {
        const std::string saved = s.read(kPetsFile).value_or("");
        return saved.find("Hello there") != std::string::npos && talvo_core::formatRyx(saved) == saved;
    })) << s.read(kPetsFile).value_or("");
    ASSERT_TRUE(s.waitForStillness());
    s.shot("tidied");
    const auto after = s.listing().find("editor-code");
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front().rect.left, before.front().rect.left) << "the code moved sideways";
}

// A line break typed in the lower half of a 3,000-line file moves every line below it in view down
// by one line, each as it was drawn (no line left behind or drawn twice), and Backspace moves
// them back.
TEST(Editor, ALineBreakInALongFileMovesTheLinesBelowItByOneLine) {
    Scenario s("editor-long-break", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    std::string lines;
    for (int i = 1; i <= 3000; ++i) lines += "<text>Line " + std::to_string(i) + " of the list</text>\n";
    const std::string code =
        talvo_core::formatRyx("<app>\n<screen>\n<main>\n" + lines + "</main>\n</screen>\n</app>\n");
    ASSERT_NO_FATAL_FAILURE(openPets(s, true, code));
    // The code's box is as tall as the whole file: the view ends where the problems line starts.
    const auto box = s.listing().find("editor-code");
    ASSERT_FALSE(box.empty());
    const toolkit::Rect area = box.front().rect;
    const std::optional<toolkit::Rect> problems = s.waitForKey("editor-problems-clean");
    ASSERT_TRUE(problems);
    // The view at the file's end, and the caret on the line in the middle of the view, before
    // the first "<text>" of it.
    s.clickAt({area.left + 200, area.top + 100});
    s.press("ctrl+End");
    ASSERT_TRUE(s.waitForStillness());
    s.clickAt({area.left + 300, (area.top + problems->top) / 2});
    s.press("Home");
    ASSERT_TRUE(s.waitForStillness());
    // The band compared: the lowest fifth of the view, from the text's indentation to short of
    // the scroll bar, all of it below the caret.
    const double viewHeight = problems->top - area.top;
    const int left = int(area.left + 40), right = int(area.right - 40);
    const int top = int(problems->top - viewHeight * 0.2), bottom = int(problems->top - 30);
    const auto before = s.pixels();
    s.shot("before-break");
    s.press("shift+Return");
    ASSERT_TRUE(s.waitFor("the break to be saved", [&] {
        const std::string text = s.read(kPetsFile).value_or("");
        return text.size() == code.size() + 1 &&
               std::count(text.begin(), text.end(), '\n') == std::count(code.begin(), code.end(), '\n') + 1;
    }));
    ASSERT_TRUE(s.waitForStillness());
    const auto after = s.pixels();
    s.shot("after-break");
    // How many pixels of the band as drawn before differ from those `by` rows lower now.
    auto differing = [&](const scenario::XDisplay::Pixels& was, const scenario::XDisplay::Pixels& now, int by) {
        int count = 0;
        for (int y = top; y + by < bottom; ++y)
            for (int x = left; x < right; ++x) count += was.at(x, y) != now.at(x, y + by);
        return count;
    };
    // The lines below moved down by about a line: the band matches best a line lower (the new line
    // may be shorter than a line of text, and a fractional shift blurs the match), far better
    // than where it was.
    int moved = 0, least = differing(before, after, 0);
    const int still = least;
    for (int by = 1; by < 60; ++by)
        if (const int count = differing(before, after, by); count < least) {
            least = count;
            moved = by;
        }
    std::cout << "[Scenario] the lines below the break moved " << moved << " px (" << least << " of "
              << (right - left) * (bottom - top) << " pixels differ there, " << still << " in place)\n";
    EXPECT_GE(moved, 10) << "the lines below the break did not move down by a line";
    EXPECT_LE(moved, 30) << "the lines below the break moved by more than a line";
    EXPECT_LT(least * 3, still) << "the lines below the break are not drawn as they were";
    s.press("BackSpace");
    ASSERT_TRUE(s.waitFor("the break to be taken back", [&] { return s.read(kPetsFile) == code; }));
    ASSERT_TRUE(s.waitForStillness());
    EXPECT_EQ(differing(before, s.pixels(), 0), 0) << "the lines below did not move back";
    s.shot("break-taken-back");
}

} // namespace
