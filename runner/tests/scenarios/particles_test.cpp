// The particles element in the live preview, driven through the real window: snow falls over a
// dark screen and an orange box bursts confetti. The effect never holds still, so the scenario
// waits on the state each effect names in its key ("particles-party:alive") rather than on a still
// window. With the desktop's animations off (GTK's "gtk-enable-animations") the snow is one still
// frame. The shots are copied to build/particles/.

#include "runner/tests/scenarios/sample_road.h"

#include "base/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

using scenario::Listing;
using scenario::previewScreen;
using scenario::Scenario;
using scenario::shownApp;
namespace fs = std::filesystem;

const std::string kSnow = R"(<app>
  <screen>
    <main>
      <stack style="bg-slate-900">
        <particles id="snow" preset="snow" count="300" height="640"></particles>
        <particles id="party" preset="confetti" count="0" autostart="false" height="640"></particles>
        <column style="p-16">
          <box style="w-96 h-48 bg-orange-500" @click="#party.burst:200"></box>
        </column>
      </stack>
    </main>
  </screen>
</app>
)";

constexpr std::uint32_t kBurstOrange = 0xFFFF9800;

/// The share of the rectangle's pixels in a strong colour: the confetti and the orange button (snow
/// is white, the background dark).
double colourfulShare(const scenario::XDisplay::Pixels& pixels, const toolkit::Rect& rect) {
    int colourful = 0, all = 0;
    for (int y = int(rect.top); y < int(rect.bottom) && y < pixels.height; ++y)
        for (int x = int(rect.left); x < int(rect.right) && x < pixels.width; ++x) {
            const std::uint32_t p = pixels.at(x, y);
            const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
            ++all;
            if (std::max({r, g, b}) - std::min({r, g, b}) > 90) ++colourful;
        }
    return all ? double(colourful) / all : 0;
}

/// Opens the snow app in the preview of a started program.
void openSnow(Scenario& s) {
    fs::create_directories(s.home() / "Snow");
    ASSERT_TRUE(base::writeFile(s.home() / "Snow/home.ryx", kSnow).ok());
    ASSERT_NO_FATAL_FAILURE(scenario::startToPetBlue(s));
    const std::string sample = shownApp(s.listing());
    ASSERT_EQ(s.handOver({(s.home() / "Snow").string()}), 0);
    ASSERT_TRUE(s.waitUntil("the snow to open", [&](const Listing& listing) {
        const std::string app = shownApp(listing);
        return !app.empty() && app != sample && listing.has("particles-snow:*");
    }));
}

TEST(Particles, SnowFallsAndAButtonBurstsConfetti) {
    Scenario s("particles", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    ASSERT_NO_FATAL_FAILURE(openSnow(s));
    ASSERT_TRUE(s.waitUntil("the snow to fall", [](const Listing& listing) {
        return listing.has("particles-snow:alive") && listing.has("particles-party:idle");
    }));
    scenario::keepShotIn(s.shotMoving("snow"), "particles");
    const toolkit::Rect screen = previewScreen(s.listing());
    ASSERT_FALSE(screen.isEmpty());
    const auto button = scenario::boundsOfColour(s.pixels(), screen, kBurstOrange, 6);
    ASSERT_TRUE(button) << "the burst button does not show";
    const double calm = colourfulShare(s.pixels(), screen);
    s.clickAt(button->center());
    ASSERT_TRUE(
        s.waitUntil("the confetti", [](const Listing& listing) { return listing.has("particles-party:alive"); }));
    // Mid-burst: the pieces have flown up into the screen.
    ASSERT_TRUE(s.waitFor("the confetti to fly", [&] { return colourfulShare(s.pixels(), screen) > calm + 0.002; }));
    scenario::keepShotIn(s.shotMoving("burst"), "particles");
    ASSERT_TRUE(s.waitUntil("the confetti to settle",
                            [](const Listing& listing) { return listing.has("particles-party:idle"); }));
}

TEST(Particles, WithAnimationsOffTheSnowIsAStillFrame) {
    Scenario s("particles-still", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    fs::create_directories(s.home() / ".config/gtk-3.0");
    ASSERT_TRUE(
        base::writeFile(s.home() / ".config/gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=false\n").ok());
    ASSERT_NO_FATAL_FAILURE(openSnow(s));
    ASSERT_TRUE(
        s.waitUntil("the still snow", [](const Listing& listing) { return listing.has("particles-snow:still"); }));
    ASSERT_TRUE(s.waitForStillness()) << "nothing moves";
    scenario::keepShotIn(s.shot("still"), "particles");
}

} // namespace
