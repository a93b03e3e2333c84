// A long page in the preview: a screen whose content is a column of some three hundred rows, with
// loops, conditions and user-tag instances among them. Its top shows at once; wheel steps over the
// device scroll it down to the rows built after the first frame, and the marker row far down the
// page comes into view with its text and colour. A row typed in the editor at the page's end
// shows there once the preview is scrolled down to it.

#include "runner/tests/scenarios/sample_road.h"
#include "runner/tests/scenarios/scenario.h"

#include "base/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

using scenario::previewScreen;
using scenario::Scenario;
namespace fs = std::filesystem;

constexpr std::uint32_t kHeaderColour = 0xFF3949AB; // indigo-600
constexpr std::uint32_t kMarkerColour = 0xFF00897B; // teal-600
constexpr std::uint32_t kTypedColour = 0xFFFFB300;  // amber-600
constexpr int kRows = 300;
constexpr int kMarkerRow = 240;

/// One row of the page; its kind follows from its number, as a long generated page's would.
std::string row(int n) {
    const std::string i = std::to_string(n);
    if (n == kMarkerRow)
        return "<box style=\"h-160 w-full bg-teal-600 p-16\"><text style=\"text-white font-bold\">Marker " + i +
               "</text></box>\n";
    switch (n % 4) {
    case 0: return "<p style=\"text-sm text-gray-700\">Paragraph " + i + " with <b>bold</b> words.</p>\n";
    case 1: return "<@for each=\"j in 1 to 2\"><row style=\"gap-2\"><text>Row " + i + "</text></row></@for>\n";
    case 2: return "<note-card title=\"Card " + i + "\"></note-card>\n";
    default: return "<@if test=\"$count > 1\"><text>Shown " + i + "</text><@else><text>Hidden " + i + "</text></@if>\n";
    }
}

std::string longPage() {
    std::string text = "<app>\n<globals count=\"3\"></globals>\n"
                       "<tag name=\"note-card\" title=\"\"><card style=\"p-8 rounded-12 bg-white\">"
                       "<text style=\"font-bold\">$title</text></card></tag>\n"
                       "<screen>\n<main>\n<column style=\"p-4 gap-2\">\n"
                       "<box style=\"h-120 w-full bg-indigo-600 p-16\"><text style=\"text-white font-bold\">Long "
                       "page</text></box>\n";
    for (int n = 0; n < kRows; ++n) text += row(n);
    return text + "</column>\n</main>\n</screen>\n</app>\n";
}

/// The long page opened in the build view, its preview steady.
void openLongPage(Scenario& s) {
    fs::create_directories(s.home() / "Pages");
    ASSERT_TRUE(base::writeFile(s.home() / "Pages/home.ryx", longPage()).ok());
    ASSERT_NO_FATAL_FAILURE(scenario::startToPetBlue(s));
    ASSERT_NO_FATAL_FAILURE(scenario::openFolderInBuild(s, s.home() / "Pages"));
    ASSERT_FALSE(previewScreen(s.listing()).isEmpty());
    ASSERT_FALSE(scenario::steadyPreview(s).empty());
}

/// Wheel steps over `screen`, at most `steps`, until `colour` (the colour of `what`) covers some
/// of it; each step moves the content.
void scrollUntil(Scenario& s, const toolkit::Rect& screen, std::uint32_t colour, int steps, const std::string& what) {
    bool reached = false;
    for (int step = 0; step < steps && !reached; ++step) {
        const std::vector<std::uint32_t> before = scenario::region(s.pixels(), screen);
        s.x().wheel(screen.center(), 5);
        ASSERT_TRUE(s.waitFor("the content to scroll", [&] { return scenario::region(s.pixels(), screen) != before; }))
            << "the page stopped scrolling after " << step << " steps, before " << what;
        reached = scenario::shareOfColour(s.pixels(), screen, colour, 6) > 0.05;
    }
    ASSERT_TRUE(reached) << what << " never came into view";
}

TEST(LongDocument, ThePreviewScrollsALongPageDownToItsLaterRows) {
    Scenario s("long-document", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    ASSERT_NO_FATAL_FAILURE(openLongPage(s));
    const toolkit::Rect screen = previewScreen(s.listing());
    const auto top = s.pixels();
    s.shot("top");
    // The page's top shows its header; the marker row is far below the screen.
    EXPECT_GT(scenario::shareOfColour(top, screen, kHeaderColour, 6), 0.02) << "the page's header does not show";
    EXPECT_EQ(scenario::shareOfColour(top, screen, kMarkerColour, 6), 0) << "the marker row shows before scrolling";

    // Wheel steps until the marker row comes up; each step moves the content.
    ASSERT_NO_FATAL_FAILURE(scrollUntil(s, screen, kMarkerColour, 200, "its marker row"));
    ASSERT_FALSE(scenario::steadyPreview(s).empty());
    const auto marker = s.pixels();
    s.shot("marker");
    EXPECT_EQ(scenario::shareOfColour(marker, screen, kHeaderColour, 6), 0) << "the header still shows far down";
    const auto band = scenario::boundsOfColour(marker, screen, kMarkerColour, 6);
    ASSERT_TRUE(band);
    // The marker spans the column's width, inside the screen.
    EXPECT_GT(band->width(), screen.width() * 0.8);
}

TEST(LongDocument, ARowTypedAtTheEndOfALongPageShowsThereInThePreview) {
    Scenario s("long-document-edit", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    ASSERT_NO_FATAL_FAILURE(openLongPage(s));
    const toolkit::Rect screen = previewScreen(s.listing());
    const auto code = s.listing().find("editor-code");
    ASSERT_FALSE(code.empty());
    // A new row after the page's last one (the editor shows the page formatted, its last row's
    // lines ending five lines above the file's end).
    s.clickAt({code.front().rect.left + 200, code.front().rect.top + 100});
    s.press("ctrl+End");
    for (int line = 0; line < 5; ++line) s.press("Up");
    s.press("End");
    s.press("Return");
    // The editor closes the tag once "</" is typed; were it not to, the name is typed too.
    s.type("<box style=\"h-160 w-full bg-amber-600\"></");
    const std::string opened = "bg-amber-600\"></";
    ASSERT_TRUE(s.waitFor("the row to be saved",
                          [&] { return s.read("Pages/home.ryx").value_or("").find(opened) != std::string::npos; }));
    if (s.read("Pages/home.ryx").value_or("").find(opened + "box>") == std::string::npos) s.type("box>");
    ASSERT_TRUE(s.waitFor("the closed row to be saved", [&] {
        return s.read("Pages/home.ryx").value_or("").find(opened + "box>") != std::string::npos;
    }));
    ASSERT_FALSE(scenario::steadyPreview(s).empty());
    s.shot("typed");
    EXPECT_EQ(scenario::shareOfColour(s.pixels(), screen, kTypedColour, 6), 0) << "the typed row shows at the top";

    // Wheel steps down the page until the typed row comes up, the rows before it built as well.
    ASSERT_NO_FATAL_FAILURE(scrollUntil(s, screen, kTypedColour, 400, "the typed row"));
    ASSERT_FALSE(scenario::steadyPreview(s).empty());
    const auto end = s.pixels();
    s.shot("typed-row");
    const auto band = scenario::boundsOfColour(end, screen, kTypedColour, 6);
    ASSERT_TRUE(band);
    EXPECT_GT(band->width(), screen.width() * 0.8);
    EXPECT_EQ(scenario::shareOfColour(end, screen, kHeaderColour, 6), 0) << "the header still shows at the end";
}

} // namespace
