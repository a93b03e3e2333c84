// The camera tags in the live preview, through the real window: an app whose screen holds a
// camera and a QR scanner. This desktop offers apps no camera, so the preview shows both as the
// boxes of device-only elements, each of the element's height, and the rest lays out around them.

#include "runner/tests/scenarios/sample_road.h"

#include "base/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using scenario::Listing;
using scenario::Scenario;
using scenario::shownApp;
namespace fs = std::filesystem;

const std::string kCamera = R"(<app>
  <config primary_color="#3949AB" bg_color="#FAFAFA"/>
  <screen>
    <main>
      <column style="p-16 gap-12">
        <text style="text-lg bold">Capture</text>
        <camera id="cam" overlay="crosshair" style="h-240"></camera>
        <scanner id="qr" cooldown="2s"></scanner>
        <text>Scanned: @{$qr.value}</text>
      </column>
    </main>
  </screen>
</app>
)";

TEST(CameraTags, TheCameraAndScannerShowAsDeviceOnlyBoxes) {
    Scenario s("camera-tags", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    const fs::path app = s.home() / "Capture";
    fs::create_directories(app);
    ASSERT_TRUE(base::writeFile(app / "home.ryx", kCamera).ok());

    ASSERT_NO_FATAL_FAILURE(scenario::startToPetBlue(s));
    const std::string sample = shownApp(s.listing());
    ASSERT_EQ(s.handOver({app.string()}), 0);
    ASSERT_TRUE(s.waitUntil("the capture page to open", [&](const Listing& listing) {
        const std::string shown = shownApp(listing);
        return !shown.empty() && shown != sample && listing.has("native-placeholder-camera") &&
               listing.has("native-placeholder-scanner");
    }));
    ASSERT_TRUE(s.waitForStillness());
    const toolkit::Rect camera = s.listing().find("native-placeholder-camera").front().rect;
    const toolkit::Rect scanner = s.listing().find("native-placeholder-scanner").front().rect;
    EXPECT_LT(camera.bottom, scanner.top) << "the scanner lays out below the camera";
    scenario::keepShotIn(s.shot("placeholders"), "camera");
}

} // namespace
