// The pages an app opens show in the preview: a click on a navigate element of the previewed app
// brings its page up inside the device, over the screen it was opened from, under the app's theme.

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

const std::string kHome = R"(<app>
  <config bg_color="#FEF3C7"/>
  <screen>
    <main>
      <navigate action="details.ryx">
        <box style="h-200 w-full bg-indigo-600 p-16"><text style="text-white font-bold">Open the details</text></box>
      </navigate>
    </main>
  </screen>
</app>
)";

const std::string kDetails = R"(<column style="p-16"><text style="font-bold">Details</text>
  <box style="h-300 w-full bg-orange-600"></box>
</column>
)";

constexpr std::uint32_t kLinkColour = 0xFF3949AB;    // indigo-600
constexpr std::uint32_t kPageColour = 0xFFFB8C00;    // orange-600
constexpr std::uint32_t kAppBackground = 0xFFFEF3C7; // the app's own, from its config

TEST(PreviewPages, ANavigateInThePreviewOpensItsPageInsideTheDevice) {
    Scenario s("preview-pages", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    fs::create_directories(s.home() / "Walks");
    ASSERT_TRUE(base::writeFile(s.home() / "Walks/home.ryx", kHome).ok());
    ASSERT_TRUE(base::writeFile(s.home() / "Walks/details.ryx", kDetails).ok());
    ASSERT_NO_FATAL_FAILURE(scenario::startToPetBlue(s));
    ASSERT_NO_FATAL_FAILURE(scenario::openFolderInBuild(s, s.home() / "Walks"));
    const toolkit::Rect screen = previewScreen(s.listing());
    ASSERT_FALSE(screen.isEmpty());
    ASSERT_FALSE(scenario::steadyPreview(s).empty());
    const auto home = s.pixels();
    const auto link = scenario::boundsOfColour(home, screen, kLinkColour, 6);
    ASSERT_TRUE(link) << "the navigate box does not show in the preview";
    s.shot("home");

    s.clickAt(link->center());
    ASSERT_TRUE(s.waitFor("the details page to show in the device",
                          [&] { return scenario::shareOfColour(s.pixels(), screen, kPageColour, 6) > 0.05; }));
    ASSERT_FALSE(scenario::steadyPreview(s).empty());
    const auto page = s.pixels();
    EXPECT_LT(scenario::shareOfColour(page, *link, kLinkColour, 6), 0.5) << "the page does not cover the screen";
    // The page's bar keeps clear of the device's status bar, as the first screen does: its colour
    // reaches down past the status bar's inset (59 of the 852 points) to the bottom of its 56-point
    // row, some 13 % of the screen's height, where the bar alone would end within the top 7 %.
    const double column = screen.left + screen.width() * 0.8; // beside the camera's cut-out
    const std::uint32_t bar = page.at(int(column), int(screen.top + screen.height() * 0.03));
    const auto barColumn =
        scenario::boundsOfColour(page, toolkit::Rect::fromLTWH(column, screen.top, 1, screen.height() * 0.3), bar, 6);
    ASSERT_TRUE(barColumn);
    EXPECT_GT((barColumn->bottom - screen.top) / screen.height(), 0.09) << "the bar sits under the status bar";
    // The page builds under the app's theme, as its first screen does: below its orange box (which
    // ends some 450 of the 852 points down) it shows the app's background, not the program's.
    const toolkit::Rect below = toolkit::Rect::fromLTRB(screen.left, screen.top + screen.height() * 0.62, screen.right,
                                                        screen.top + screen.height() * 0.9);
    EXPECT_GT(scenario::shareOfColour(page, below, kAppBackground, 6), 0.9) << "the page is not under the app's theme";
    s.shot("details");
}

} // namespace
