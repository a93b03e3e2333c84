// The charts, paths and pictures in the live preview, driven through the real window: a screen of
// a line chart, a bar chart, pixels, a QR code, a path, a lottie, a picture from a loopback server,
// a colour picker, a popover and a zoom. Each shows in its colour; clicking a point of the line
// chart brings up its value bubble; zxing reads the QR code out of the screenshot. The shots are
// copied to build/charts/.

#include "runner/tests/scenarios/loopback_folder.h"
#include "runner/tests/scenarios/sample_road.h"

#include "talvoapps/tests/charts/pictures/qr_reading.h"

#include "base/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

using scenario::Listing;
using scenario::LoopbackFolder;
using scenario::previewScreen;
using scenario::Scenario;
using scenario::shownApp;
namespace fs = std::filesystem;

// The colours are opaque ARGB, and the low six digits repeat what the screen draws: kLine is the
// chart's #E91E63 with FF in front. The nine differ from one another, because the test tells the
// elements apart by colour alone. A colour changed here has to change in the markup too.
constexpr std::uint32_t kLine = 0xFFE91E63;
constexpr std::uint32_t kBars = 0xFF43A047;
constexpr std::uint32_t kCells = 0xFF795548;
constexpr std::uint32_t kPath = 0xFFFFC107;
// Matches the fill [1,0,0,1] in kSquare: full red, no green or blue, opaque.
constexpr std::uint32_t kLottie = 0xFFFF0000;
constexpr std::uint32_t kPicture = 0xFF673AB7;
constexpr std::uint32_t kSwatch = 0xFF009688;
// This one and kZoomed have no hex twin in the markup; they stand for the style classes
// bg-cyan-500 and bg-lime-500.
constexpr std::uint32_t kPopover = 0xFF00BCD4;
constexpr std::uint32_t kZoomed = 0xFFCDDC39;
// Goes into a quoted attribute unescaped, so it must hold no double quote. The decoded text is
// compared with this same constant.
const std::string kQrValue = "https://example.test/join?code=corvane-84";

// The picture's address is known only once the server runs, so it is passed in. The lottie's
// source is a bare file name, for which the test writes square.json beside home.ryx.
std::string screenOf(const std::string& pictureUrl) {
    return R"(<app>
  <config primary_color="#3949AB" bg_color="#FFFFFF"/>
  <screen>
    <main>
      <column style="p-8 gap-6">
        <chart data="3,7,4,9,6" color="#E91E63" height="110" labels="Mon,Tue,Wed,Thu,Fri"/>
        <row style="gap-8">
          <box style="w-150"><chart type="bar" data="3,5,2" color="#43A047" height="90"/></box>
          <box style="w-60"><pixels data="0110/1001/1111/1001" color="#795548"/></box>
          <qr value=")" +
           kQrValue + R"(" size="120"/>
        </row>
        <row style="gap-8">
          <path d="M5 35 L20 5 L35 35 Z" fill="#FFC107" viewbox="0 0 40 40" style="w-60 h-60"/>
          <lottie src="square.json" width="60" height="60"/>
          <img src=")" +
           pictureUrl + R"(" width="60" height="60"/>
        </row>
        <row style="gap-8">
          <color-picker mode="palette" palette="#FF5722,#009688,#3F51B5"/>
          <box id="dot" style="w-24 h-24 bg-gray-400 rounded-full"></box>
          <popover anchor="#dot" placement="right" open="true" arrow dismiss="none" style="bg-cyan-500 p-8">
            <text>Pick</text>
          </popover>
        </row>
        <zoom double-tap="2" style="h-60"><box style="h-60 bg-lime-500"></box></zoom>
      </column>
    </main>
  </screen>
</app>
)";
}

/// A 100 × 50 Lottie document of a red square.
const std::string kSquare = R"({"v":"5.5.2","fr":30,"ip":0,"op":30,"w":100,"h":50,"ddd":0,"assets":[],
  "layers":[{"ddd":0,"ind":1,"ty":4,"nm":"square","sr":1,"ip":0,"op":30,"st":0,"bm":0,"ao":0,
    "ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[50,25,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},
    "shapes":[{"ty":"gr","nm":"g","it":[
      {"ty":"rc","d":1,"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0},"s":{"a":0,"k":[40,40]}},
      {"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100},"r":1},
      {"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}]}]})";

// Errors land in an unused code rather than an exception, so a failed copy can't fail the test. A
// shot of the same name from an earlier run is replaced.
void keepChartShot(const fs::path& shot) {
    const fs::path folder = Scenario::outputFolder().parent_path() / "charts";
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    fs::copy_file(shot, folder / shot.filename(), fs::copy_options::overwrite_existing, ignored);
}

TEST(Charts, EveryElementShowsTheChartAnswersAClickAndTheCodeScans) {
    Scenario s("charts", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    const fs::path pictures = s.home() / "served";
    fs::create_directories(pictures);
    ASSERT_TRUE(base::writeFile(pictures / "index.ryx", "<text>served</text>").ok());
    // The mask drops the alpha byte: 0xFF673AB7 becomes 0x673AB7.
    ASSERT_TRUE(base::writeFile(pictures / "pic.png", scenario::solidPng(kPicture & 0xFFFFFF, 64)).ok());
    LoopbackFolder server(pictures);
    ASSERT_FALSE(server.base().empty()) << "the loopback file server did not start";

    const fs::path app = s.home() / "Charts";
    fs::create_directories(app);
    ASSERT_TRUE(base::writeFile(app / "square.json", kSquare).ok());
    ASSERT_TRUE(base::writeFile(app / "home.ryx", screenOf(server.base() + "/pic.png")).ok());
    // A fatal assertion inside a helper returns only from that helper; this wrapper makes the test
    // stop as well.
    ASSERT_NO_FATAL_FAILURE(scenario::startToPetBlue(s));
    // Taken before the handover, so that the wait below can tell the new app from the sample
    // already on show.
    const std::string sample = shownApp(s.listing());
    ASSERT_EQ(s.handOver({app.string()}), 0);
    ASSERT_TRUE(s.waitUntil("the charts page to open", [&](const Listing& listing) {
        const std::string shown = shownApp(listing);
        return !shown.empty() && shown != sample && listing.has("device-body");
    }));
    const toolkit::Rect screen = previewScreen(s.listing());
    ASSERT_FALSE(screen.isEmpty());
    // Shot before the wait for the picture, so a run in which it never arrives still leaves an
    // image of the page.
    keepChartShot(s.shot("first"));
    ASSERT_TRUE(s.waitFor("the picture from the loopback server",
                          [&] { return scenario::shareOfColour(s.pixels(), screen, kPicture, 12) > 0.001; }));
    ASSERT_TRUE(s.waitForStillness());
    // One snapshot serves the colour checks, the QR reading and the search for the line, so all of
    // them judge the same frame.
    auto pixels = s.pixels();
    keepChartShot(s.shot("opened"));
    struct Shown {
        const char* what;
        std::uint32_t colour;
    };
    // EXPECT lets the loop go on, so one run names each element that is missing.
    for (const Shown& shown : {Shown{"line chart", kLine},
                               {"bar chart", kBars},
                               {"pixels", kCells},
                               {"path", kPath},
                               {"lottie", kLottie},
                               {"picture", kPicture},
                               {"swatch", kSwatch},
                               {"popover", kPopover},
                               {"zoom", kZoomed}})
        EXPECT_GT(scenario::shareOfColour(pixels, screen, shown.colour, 12), 0.0005) << shown.what << " does not show";

    // zxing reads the code out of the screenshot.
    std::optional<std::string> read =
        talvoapps::testing::readQr(pixels.width, pixels.height, [&pixels](int x, int y) { return pixels.at(x, y); });
    // If no code was read, the empty optional simply compares unequal.
    EXPECT_EQ(read, kQrValue);

    // A click on the line chart's fourth point (Thu) brings up the value bubble in its colour.
    const auto line = scenario::boundsOfColour(pixels, screen, kLine, 12);
    ASSERT_TRUE(line);
    // The line's share before the click, the baseline for the bubble.
    const double before = scenario::shareOfColour(pixels, screen, kLine, 12);
    // Five points evenly spread over the line's width sit at 0, 0.25, 0.5, 0.75 and 1, so the
    // fourth is at 0.75: with left 20 and width 300, x is 245. The height is the middle of the
    // line's bounds, not the point's own.
    s.clickAt({line->left + line->width() * 0.75, line->center().dy});
    // The bubble adds to the line's colour: from a share of 0.010 it has to pass 0.013.
    ASSERT_TRUE(s.waitFor("the value bubble",
                          [&] { return scenario::shareOfColour(s.pixels(), screen, kLine, 12) > before * 1.3; }));
    ASSERT_TRUE(s.waitForStillness());
    keepChartShot(s.shot("bubble"));
}

} // namespace
