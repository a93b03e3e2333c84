// The camera tags and the map in the live preview, through the real window: an app whose screen
// holds a camera, a QR scanner and a map over tiles from a loopback file server. This desktop
// offers apps no camera, so the camera and the scanner show their own placeholders ("The camera
// isn't available on Linux"), each in its place, and the rest lays out around them; the map shows
// its tiles, and a drag moves them. The shots are copied to build/camera/ and build/map/.

#include "runner/tests/scenarios/loopback_folder.h"
#include "runner/tests/scenarios/sample_road.h"

#include "base/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using scenario::Listing;
using scenario::LoopbackFolder;
using scenario::Scenario;
using scenario::shownApp;
namespace fs = std::filesystem;

/// The tile just south-east of the map's centre, so its top-left corner marks the centre.
constexpr std::uint32_t kMarkTile = 0xFFE53935;
constexpr std::uint32_t kLightTile = 0xFFB3E5FC;
constexpr std::uint32_t kDarkTile = 0xFF4FC3F7;

std::string captureScreenOf(const std::string& tiles) {
    return R"(<app>
  <config primary_color="#3949AB" bg_color="#FAFAFA"/>
  <screen>
    <main>
      <column style="p-16 gap-12">
        <text style="text-lg bold">Capture</text>
        <camera id="cam" overlay="crosshair" style="h-160"></camera>
        <scanner id="qr" cooldown="2s" style="h-120"></scanner>
        <map id="m" lat="0" lng="0" zoom="3" height="260" tile-url=")" +
           tiles + R"(/{z}/{x}/{y}.png" attribution-text="Test tiles">
          <pin lat="10" lng="-20" label="Here" color="#1E88E5"/>
        </map>
      </column>
    </main>
  </screen>
</app>
)";
}

/// Every tile of zoom 3 in a checker of two blues, the one at column 4, row 4 red.
void writeTiles(const fs::path& folder) {
    const std::string light = scenario::solidPng(kLightTile & 0xFFFFFF, 256),
                      dark = scenario::solidPng(kDarkTile & 0xFFFFFF, 256),
                      mark = scenario::solidPng(kMarkTile & 0xFFFFFF, 256);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            const fs::path tile = folder / "3" / std::to_string(x) / (std::to_string(y) + ".png");
            fs::create_directories(tile.parent_path());
            ASSERT_TRUE(base::writeFile(tile, x == 4 && y == 4 ? mark : (x + y) % 2 ? dark : light).ok());
        }
}

TEST(CameraTags, ThePlaceholdersShowAndTheMapDragsOverLoopbackTiles) {
    Scenario s("camera-tags", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    const fs::path served = s.home() / "tiles";
    ASSERT_NO_FATAL_FAILURE(writeTiles(served));
    LoopbackFolder server(served);
    ASSERT_FALSE(server.base().empty()) << "the loopback file server did not start";
    const fs::path app = s.home() / "Capture";
    fs::create_directories(app);
    ASSERT_TRUE(base::writeFile(app / "home.ryx", captureScreenOf(server.base())).ok());

    ASSERT_NO_FATAL_FAILURE(scenario::startToPetBlue(s));
    const std::string sample = shownApp(s.listing());
    ASSERT_EQ(s.handOver({app.string()}), 0);
    ASSERT_TRUE(s.waitUntil("the capture page to open", [&](const Listing& listing) {
        const std::string shown = shownApp(listing);
        return !shown.empty() && shown != sample && listing.has("camera-message") && listing.has("scanner-message") &&
               listing.has("map-view");
    }));
    ASSERT_TRUE(s.waitForStillness());
    EXPECT_FALSE(s.listing().has("native-placeholder-camera")) << "the preview's device box stands in front";
    const toolkit::Rect camera = s.listing().find("camera-message").front().rect;
    const toolkit::Rect scanner = s.listing().find("scanner-message").front().rect;
    const toolkit::Rect map = s.listing().find("map-view").front().rect;
    EXPECT_LT(camera.bottom, scanner.top) << "the scanner lays out below the camera";
    EXPECT_LT(scanner.bottom, map.top) << "the map lays out below the scanner";
    scenario::keepShotIn(s.shot("placeholders"), "camera");

    // The tiles arrive from the loopback server; the red one starts at the map's centre.
    ASSERT_TRUE(s.waitFor("the tiles from the loopback server",
                          [&] { return scenario::shareOfColour(s.pixels(), map, kMarkTile, 12) > 0.02; }));
    ASSERT_TRUE(s.waitForStillness());
    const std::optional<toolkit::Rect> before = scenario::boundsOfColour(s.pixels(), map, kMarkTile, 12);
    ASSERT_TRUE(before);
    EXPECT_NEAR(before->left, map.center().dx, 4);
    EXPECT_GT(scenario::shareOfColour(s.pixels(), map, kDarkTile, 12), 0.05);
    scenario::keepShotIn(s.shot("map"), "map");

    // A drag to the left and up carries the red tile with it; held still before it lets go, the
    // map does not glide on.
    const toolkit::Offset from = map.center() + toolkit::Offset{map.width() / 4, map.height() / 4};
    s.x().drag(from, from - toolkit::Offset{120, 60});
    ASSERT_TRUE(s.waitFor("the map to follow the drag", [&] {
        std::optional<toolkit::Rect> moved = scenario::boundsOfColour(s.pixels(), map, kMarkTile, 12);
        return moved && moved->left < before->left - 60;
    }));
    ASSERT_TRUE(s.waitForStillness());
    // Shot first: a map that glided on has carried the red tile off, and the shot shows where.
    scenario::keepShotIn(s.shot("map-dragged"), "map");
    const std::optional<toolkit::Rect> after = scenario::boundsOfColour(s.pixels(), map, kMarkTile, 12);
    ASSERT_TRUE(after) << "the red tile left the map: it glided on after the drag";
    EXPECT_NEAR(after->left, before->left - 120, 30);
    EXPECT_NEAR(after->top, before->top - 60, 30);
}

} // namespace
