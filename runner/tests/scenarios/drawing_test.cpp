// The drawing surface in the live preview, driven through the real window: an app with a 1200 ×
// 900 two-layer canvas and buttons that send it commands. A drag draws a stroke; undo takes it
// back; after a colour change the next stroke is blue; the wheel zooms the canvas; a rectangle
// selection filled red shows red only inside the rectangle. The shots are copied to build/drawing/.

#include "runner/tests/scenarios/sample_road.h"

#include "base/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace {

using scenario::Listing;
using scenario::previewScreen;
using scenario::region;
using scenario::Scenario;
using scenario::shownApp;
using scenario::steadyPreview;
namespace fs = std::filesystem;

const std::string kSketch = R"(<app>
  <screen>
    <main>
      <column>
        <row style="gap-8 p-8">
          <box style="w-64 h-40 bg-teal-500" @click="#pad.undo"></box>
          <box style="w-64 h-40 bg-purple-500" @click="#pad.pen.color:blue"></box>
          <box style="w-64 h-40 bg-orange-500" @click="#pad.select.rect:600,450,300,200"></box>
          <box style="w-64 h-40 bg-lime-500" @click="#pad.selection.fill:red"></box>
        </row>
        <canvas id="pad" canvas-width="1200" canvas-height="900" layers="2" background="#FFF8E1"
                colors="black,blue,red" widths="24,48"/>
      </column>
    </main>
  </screen>
</app>
)";

constexpr std::uint32_t kDrawTeal = 0xFF009688;
constexpr std::uint32_t kPurple = 0xFF9C27B0;
constexpr std::uint32_t kDrawOrange = 0xFFFF9800;
constexpr std::uint32_t kLime = 0xFFCDDC39;
constexpr std::uint32_t kPaper = 0xFFFFF8E1;
constexpr std::uint32_t kInk = 0xFF000000;
constexpr std::uint32_t kBlue = 0xFF2196F3;
constexpr std::uint32_t kRed = 0xFFF44336;

/// Where a 1200 × 900 document shows: the canvas area is the paper above the 48-point toolbar (the
/// phone is 393 points wide), and the document fits its width and stands centred in it.
toolkit::Rect documentIn(const toolkit::Rect& paper, const toolkit::Rect& screen) {
    const double toolbar = 48 * screen.width() / 393.0;
    const double scale = paper.width() / 1200.0;
    const double areaMiddle = paper.top + (paper.height() - toolbar) / 2;
    return toolkit::Rect::fromLTWH(paper.left, areaMiddle - 450 * scale, paper.width(), 900 * scale);
}

/// Hands the app in the home folder's `folder` to the running IDE and waits until its preview shows
/// and holds still.
void openApp(Scenario& s, const char* folder) {
    const std::string before = shownApp(s.listing());
    ASSERT_EQ(s.handOver({(s.home() / folder).string()}), 0);
    ASSERT_TRUE(s.waitUntil("the folder to open", [&](const Listing& listing) {
        const std::string app = shownApp(listing);
        return !app.empty() && app != before && listing.has("device-body");
    }));
    ASSERT_TRUE(s.waitForStillness());
}

TEST(Drawing, StrokesUndoColourZoomAndAFilledSelection) {
    Scenario s("drawing", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    fs::create_directories(s.home() / "Sketch");
    ASSERT_TRUE(base::writeFile(s.home() / "Sketch/home.ryx", kSketch).ok());
    ASSERT_NO_FATAL_FAILURE(scenario::startToPetBlue(s));
    ASSERT_NO_FATAL_FAILURE(openApp(s, "Sketch"));
    const toolkit::Rect screen = previewScreen(s.listing());
    ASSERT_FALSE(screen.isEmpty());
    ASSERT_FALSE(steadyPreview(s).empty());
    auto pixels = s.pixels();
    scenario::keepShotIn(s.shot("opened"), "drawing");
    const auto paper = scenario::boundsOfColour(pixels, screen, kPaper, 4);
    ASSERT_TRUE(paper) << "the canvas does not show in the preview";
    const auto undo = scenario::boundsOfColour(pixels, screen, kDrawTeal, 6);
    const auto blue = scenario::boundsOfColour(pixels, screen, kPurple, 6);
    const auto select = scenario::boundsOfColour(pixels, screen, kDrawOrange, 6);
    const auto fill = scenario::boundsOfColour(pixels, screen, kLime, 6);
    ASSERT_TRUE(undo && blue && select && fill) << "the command buttons do not show";
    const double scale = paper->width() / 1200.0;
    const toolkit::Rect canvas = documentIn(*paper, screen);
    const double y = canvas.top + canvas.height() * 0.3;

    s.x().drag({canvas.left + canvas.width() * 0.15, y}, {canvas.left + canvas.width() * 0.85, y}, 16, 16, 80);
    ASSERT_TRUE(
        s.waitFor("the stroke to show", [&] { return scenario::shareOfColour(s.pixels(), canvas, kInk, 24) > 0.002; }));
    ASSERT_FALSE(steadyPreview(s).empty());
    scenario::keepShotIn(s.shot("stroke"), "drawing");

    s.clickAt(undo->center());
    ASSERT_TRUE(s.waitFor("undo to take the stroke back",
                          [&] { return scenario::shareOfColour(s.pixels(), canvas, kInk, 24) < 0.0005; }));
    scenario::keepShotIn(s.shot("undone"), "drawing");

    s.clickAt(blue->center());
    ASSERT_TRUE(s.waitForStillness());
    s.x().drag({canvas.left + canvas.width() * 0.15, y}, {canvas.left + canvas.width() * 0.85, y + 20}, 16, 16, 80);
    ASSERT_TRUE(
        s.waitFor("a blue stroke", [&] { return scenario::shareOfColour(s.pixels(), canvas, kBlue, 24) > 0.002; }));
    scenario::keepShotIn(s.shot("blue"), "drawing");

    const double blueBefore = scenario::shareOfColour(s.pixels(), canvas, kBlue, 24);
    s.x().wheel({canvas.left + canvas.width() * 0.5, y}, -3);
    ASSERT_TRUE(s.waitFor("the wheel to zoom in",
                          [&] { return scenario::shareOfColour(s.pixels(), canvas, kBlue, 24) > blueBefore * 1.4; }));
    ASSERT_FALSE(steadyPreview(s).empty());
    scenario::keepShotIn(s.shot("zoomed"), "drawing");
    s.x().wheel({canvas.left + canvas.width() * 0.5, y}, 6);
    ASSERT_TRUE(s.waitForStillness());

    // The rectangle 600,450 300 × 200 of the document, in the view.
    const toolkit::Rect filled =
        toolkit::Rect::fromLTWH(canvas.left + 600 * scale, canvas.top + 450 * scale, 300 * scale, 200 * scale);
    // Once the selection is made its ants keep moving, and on a loaded machine the window may never
    // be seen standing still again: the fill waits for the selection's outline to show instead.
    const auto unselected = scenario::region(s.pixels(), filled.inflate(3));
    s.clickAt(select->center());
    ASSERT_TRUE(s.waitFor("the selection to show",
                          [&] { return scenario::region(s.pixels(), filled.inflate(3)) != unselected; }));
    s.clickAt(fill->center());
    ASSERT_TRUE(s.waitFor("the selection to fill red",
                          [&] { return scenario::shareOfColour(s.pixels(), filled.deflate(4), kRed, 24) > 0.9; }));
    // The selection's ants keep moving, so the preview never holds still here; the fill is read as it is.
    pixels = s.pixels();
    scenario::keepShotIn(s.shotMoving("filled"), "drawing");
    const toolkit::Rect left =
        toolkit::Rect::fromLTWH(canvas.left + 4, canvas.top + 450 * scale, 500 * scale, 200 * scale);
    EXPECT_LT(scenario::shareOfColour(pixels, left, kRed, 24), 0.01) << "red reached outside the selection";
}

const std::string kKept = R"(<app>
  <screen>
    <main>
      <column>
        <row style="gap-8 p-8">
          <box style="w-64 h-40 bg-teal-500" @click="#keep.undo"></box>
          <box style="w-64 h-40 bg-purple-500" @click="#keep.pen.color:blue"></box>
          <box style="w-64 h-40 bg-orange-500" @click="#keep.fill"></box>
        </row>
        <canvas id="keep" persist canvas-width="1200" canvas-height="900" background="#FFF8E1"
                colors="black,blue" widths="24"/>
      </column>
    </main>
  </screen>
</app>
)";

const std::string kOther = R"(<app><screen><main><box style="w-64 h-64 bg-lime-500"></box></main></screen></app>
)";

TEST(Drawing, AKeptDrawingComesBackWithItsUndoAfterThePreviewCloses) {
    Scenario s("drawing-kept", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    fs::create_directories(s.home() / "Kept");
    fs::create_directories(s.home() / "Other");
    ASSERT_TRUE(base::writeFile(s.home() / "Kept/home.ryx", kKept).ok());
    ASSERT_TRUE(base::writeFile(s.home() / "Other/home.ryx", kOther).ok());
    ASSERT_NO_FATAL_FAILURE(scenario::startToPetBlue(s));
    ASSERT_NO_FATAL_FAILURE(openApp(s, "Kept"));
    const toolkit::Rect screen = previewScreen(s.listing());
    auto pixels = s.pixels();
    const auto paper = scenario::boundsOfColour(pixels, screen, kPaper, 4);
    const auto undo = scenario::boundsOfColour(pixels, screen, kDrawTeal, 6);
    const auto blue = scenario::boundsOfColour(pixels, screen, kPurple, 6);
    const auto fill = scenario::boundsOfColour(pixels, screen, kDrawOrange, 6);
    ASSERT_TRUE(paper && undo && blue && fill) << "the canvas or its buttons do not show";
    const toolkit::Rect canvas = documentIn(*paper, screen);
    const double y = canvas.top + canvas.height() * 0.5;

    // A line across the whole canvas parts it in two; the fill takes the lower part.
    s.x().drag({canvas.left - 4, y}, {canvas.right + 4, y}, 20, 16, 80);
    ASSERT_TRUE(
        s.waitFor("the stroke to show", [&] { return scenario::shareOfColour(s.pixels(), canvas, kInk, 24) > 0.01; }));
    s.clickAt(blue->center());
    s.clickAt(fill->center());
    ASSERT_TRUE(s.waitForStillness());
    s.clickAt({canvas.center().dx, canvas.top + canvas.height() * 0.8});
    ASSERT_TRUE(
        s.waitFor("the fill to show", [&] { return scenario::shareOfColour(s.pixels(), canvas, kBlue, 24) > 0.3; }));
    scenario::keepShotIn(s.shot("kept-filled"), "drawing");
    // Another app's run drops the drawing from memory; coming back reads it from its store.
    ASSERT_NO_FATAL_FAILURE(openApp(s, "Other"));
    ASSERT_NO_FATAL_FAILURE(openApp(s, "Kept"));
    ASSERT_TRUE(s.waitFor("the drawing to come back", [&] {
        pixels = s.pixels();
        return scenario::shareOfColour(pixels, canvas, kBlue, 24) > 0.3 &&
               scenario::shareOfColour(pixels, canvas, kInk, 24) > 0.01;
    }));
    scenario::keepShotIn(s.shot("kept-reopened"), "drawing");
    s.clickAt(undo->center());
    ASSERT_TRUE(s.waitFor("undo to take the fill back from the store", [&] {
        pixels = s.pixels();
        return scenario::shareOfColour(pixels, canvas, kBlue, 24) < 0.01 &&
               scenario::shareOfColour(pixels, canvas, kInk, 24) > 0.01;
    }));
    scenario::keepShotIn(s.shot("kept-undone"), "drawing");
}

const std::string kToolApp = R"(<app>
  <screen>
    <main>
      <column>
        <row style="gap-8 p-8">
          <box style="w-64 h-40 bg-teal-500" @click="#pad.tool:boxes"></box>
          <text>Tool @{$pad.tool}, undo @{$pad.canundo}</text>
        </row>
        <canvas id="pad" canvas-width="1200" canvas-height="900" background="#FFF8E1" tools="tools/boxes.ryx"/>
      </column>
    </main>
  </screen>
</app>
)";

// A tool of the project's own: a tap on the canvas selects a rectangle and fills it green. The
// text beside the button changes with the fill, which wakes the wait for the green (it looks again
// when the window's layout changes).
const std::string kBoxesTool = R"(<canvas-tool name="boxes" label="Boxes">
  <box style="w-full h-full" @click="#pad.select.rect:300,200,600,400; #pad.selection.fill:green"></box>
</canvas-tool>
)";

constexpr std::uint32_t kGreen = 0xFF4CAF50;

TEST(Drawing, AMarkupToolFromTheProjectDraws) {
    Scenario s("drawing-tool", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    fs::create_directories(s.home() / "Boxes/tools");
    ASSERT_TRUE(base::writeFile(s.home() / "Boxes/home.ryx", kToolApp).ok());
    ASSERT_TRUE(base::writeFile(s.home() / "Boxes/tools/boxes.ryx", kBoxesTool).ok());
    ASSERT_NO_FATAL_FAILURE(scenario::startToPetBlue(s));
    ASSERT_NO_FATAL_FAILURE(openApp(s, "Boxes"));
    const toolkit::Rect screen = previewScreen(s.listing());
    auto pixels = s.pixels();
    const auto paper = scenario::boundsOfColour(pixels, screen, kPaper, 4);
    const auto choose = scenario::boundsOfColour(pixels, screen, kDrawTeal, 6);
    ASSERT_TRUE(paper && choose) << "the canvas or its button does not show";
    const toolkit::Rect canvas = documentIn(*paper, screen);
    const double scale = paper->width() / 1200.0;

    // The text beside the button names the tool: once it changes, the tool is chosen. The
    // window's stillness alone could be seen before the click arrived.
    const toolkit::Rect named = toolkit::Rect::fromLTRB(choose->right, choose->top, screen.right, choose->bottom);
    const auto before = scenario::region(pixels, named);
    s.clickAt(choose->center());
    ASSERT_TRUE(s.waitFor("the tool to be chosen", [&] { return scenario::region(s.pixels(), named) != before; }));
    ASSERT_TRUE(s.waitForStillness());
    s.clickAt({canvas.left + canvas.width() * 0.2, canvas.top + canvas.height() * 0.8});
    // The rectangle 300,200 600 × 400 of the document, in the view.
    const toolkit::Rect boxed =
        toolkit::Rect::fromLTWH(canvas.left + 300 * scale, canvas.top + 200 * scale, 600 * scale, 400 * scale);
    ASSERT_TRUE(s.waitFor("the tool to fill its rectangle green",
                          [&] { return scenario::shareOfColour(s.pixels(), boxed.deflate(4), kGreen, 24) > 0.9; }));
    pixels = s.pixels();
    scenario::keepShotIn(s.shotMoving("tool-drew"), "drawing");
    const toolkit::Rect below =
        toolkit::Rect::fromLTWH(canvas.left + 4, canvas.top + 650 * scale, canvas.width() - 8, 200 * scale);
    EXPECT_LT(scenario::shareOfColour(pixels, below, kGreen, 24), 0.01) << "green reached outside the rectangle";
}

} // namespace
