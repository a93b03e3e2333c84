// An app opened in Build previews with its own styles from its first render, and an edit typed in
// its code shows in the preview with those styles still on it.

#include "runner/tests/scenarios/sample_road.h"
#include "runner/tests/scenarios/scenario.h"

#include "base/files.h"
#include "talvo_core/src/format/ryx_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using scenario::previewScreen;
using scenario::Scenario;
namespace fs = std::filesystem;

// The app's screen is built before the styles that stand beside it.
const std::string kTiles = talvo_core::formatRyx("<app>\n<config bg_color=\"#FEF3C7\"/>\n"
                                                 "<styles tile=\"h-160 w-full bg-green-600 rounded-8\"></styles>\n"
                                                 "<screen>\n<main>\n<text style=\"font-bold\">Tiles</text>\n"
                                                 "<box style=\"tile\"></box>\n</main>\n</screen>\n</app>\n");

constexpr std::uint32_t kTileColour = 0xFF43A047; // green-600, from the app's own style "tile"

TEST(PreviewEdits, AnOpenedAppShowsItsOwnStylesAndKeepsThemThroughAnEdit) {
    Scenario s("preview-edits", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    fs::create_directories(s.home() / "Tiles");
    ASSERT_TRUE(base::writeFile(s.home() / "Tiles/home.ryx", kTiles).ok());
    ASSERT_NO_FATAL_FAILURE(scenario::startToPetBlue(s));
    ASSERT_NO_FATAL_FAILURE(scenario::openFolderInBuild(s, s.home() / "Tiles"));
    const toolkit::Rect screen = previewScreen(s.listing());
    ASSERT_FALSE(screen.isEmpty());
    const std::vector<std::uint32_t> opened = scenario::steadyPreview(s);
    ASSERT_FALSE(opened.empty());
    // The tile takes some 160 of the screen's 852 points, in the app's green.
    const double tiles = scenario::shareOfColour(s.pixels(), screen, kTileColour, 6);
    EXPECT_GT(tiles, 0.1) << "the app's own style does not dress its first render";
    s.shot("opened");

    // The caret to the end of the title's line, before its closing tag, and a word typed there.
    ASSERT_TRUE(s.click("editor-code"));
    s.press("ctrl+Home");
    const std::size_t title = kTiles.find("Tiles</text>");
    ASSERT_NE(title, std::string::npos);
    for (std::size_t at = kTiles.find('\n'); at < title; at = kTiles.find('\n', at + 1)) s.press("Down");
    s.press("End");
    for (int i = 0; i < 7; ++i) s.press("Left");
    s.type(" edited");
    ASSERT_TRUE(s.waitFor("the edit to be saved", [&] {
        const auto text = s.read("Tiles/home.ryx");
        return text && text->find("Tiles edited</text>") != std::string::npos;
    })) << s.read("Tiles/home.ryx").value_or("");
    ASSERT_TRUE(
        s.waitFor("the preview to show the edit", [&] { return scenario::region(s.pixels(), screen) != opened; }));
    ASSERT_FALSE(scenario::steadyPreview(s).empty());
    EXPECT_NEAR(scenario::shareOfColour(s.pixels(), screen, kTileColour, 6), tiles, 0.01)
        << "the edit changed the tile";
    s.shot("edited");
}

} // namespace
