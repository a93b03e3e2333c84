// The portal and the water in the live preview, through the real window: an app whose screen holds
// a portal onto an orange page and a water box. A click on the portal opens its page (the close
// button shows) and the close button puts it back; a click on the water sends a ring across it.
// The shots are copied to build/portal/.

#include "runner/tests/scenarios/sample_road.h"

#include "base/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using scenario::Listing;
using scenario::previewScreen;
using scenario::Scenario;
using scenario::shownApp;
namespace fs = std::filesystem;

constexpr std::uint32_t kPage = 0xFFFF9800;  // orange-500, the portal's page
constexpr std::uint32_t kWater = 0xFF009688; // teal-500, under the water

const std::string kScreen = R"(<app>
  <config primary_color="#3949AB" bg_color="#FAFAFA"/>
  <screen>
    <main>
      <column style="p-16 gap-12">
        <text style="text-lg bold">Portal and water</text>
        <portal id="door" src="page.ryx" close="top-left" duration="600" style="h-220 rounded-3xl blur-10 dim-20"/>
        <water id="pool" intensity="0.6"><box style="w-361 h-200 bg-teal-500 p-16"><text>Under water</text></box></water>
      </column>
    </main>
  </screen>
</app>
)";

const std::string kPageMarkup = R"(<column style="bg-orange-500 p-24 gap-8">
  <text style="text-2xl bold">Inside the portal</text>
  <text>The same live page, open.</text>
</column>
)";

TEST(Portal, ThePortalOpensAndClosesAndTheWaterRings) {
    Scenario s("portal", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    const fs::path app = s.home() / "Portal";
    fs::create_directories(app);
    ASSERT_TRUE(base::writeFile(app / "home.ryx", kScreen).ok());
    ASSERT_TRUE(base::writeFile(app / "page.ryx", kPageMarkup).ok());

    ASSERT_NO_FATAL_FAILURE(scenario::startToPetBlue(s));
    const std::string sample = shownApp(s.listing());
    ASSERT_EQ(s.handOver({app.string()}), 0);
    ASSERT_TRUE(s.waitUntil("the portal page to open", [&](const Listing& listing) {
        const std::string shown = shownApp(listing);
        return !shown.empty() && shown != sample && listing.has("device-body");
    }));
    const toolkit::Rect screen = previewScreen(s.listing());
    ASSERT_FALSE(screen.isEmpty());
    // The water moves every frame, so the window never stands still: each step waits for what it
    // shows instead.
    ASSERT_TRUE(s.waitFor("the water", [&] { return scenario::shareOfColour(s.pixels(), screen, kWater, 24) > 0.05; }));
    scenario::keepShotIn(s.shotMoving("closed"), "portal");

    // The portal's box lies below the title: 16 px of padding, the title and a 12 px gap.
    const double scale = screen.width() / 393;
    const toolkit::Offset portal{screen.center().dx, screen.top + (16 + 28 + 12 + 110) * scale};
    s.clickAt(portal);
    ASSERT_TRUE(s.waitUntil("the open page's close button",
                            [](const Listing& listing) { return listing.has("portal-close"); }));
    // The page opens over the device's screen: its orange column, as tall as its text, fills the
    // top of the screen.
    ASSERT_TRUE(s.waitFor("the open page to stop growing", [&, last = 0.0]() mutable {
        const double share = scenario::shareOfColour(s.pixels(), screen, kPage, 12);
        const bool grown = share > 0.12 && share == last;
        last = share;
        return grown;
    }));
    scenario::keepShotIn(s.shotMoving("open"), "portal");

    s.clickAt(s.listing().find("portal-close").front().rect.center());
    ASSERT_TRUE(
        s.waitUntil("the portal to close", [](const Listing& listing) { return !listing.has("portal-close"); }));
    ASSERT_TRUE(s.waitFor("the open page to go", [&] {
        return scenario::shareOfColour(s.pixels(), toolkit::Rect::fromLTWH(0, 0, 1920, 1080), kPage, 12) < 0.001;
    }));
    scenario::keepShotIn(s.shotMoving("closed-again"), "portal");

    const std::optional<toolkit::Rect> water = scenario::boundsOfColour(s.pixels(), screen, kWater, 24);
    ASSERT_TRUE(water);
    const double before = scenario::shareOfColour(s.pixels(), *water, kWater, 24);
    s.clickAt(water->center());
    // The ring bends the picture where it passes: less of the box keeps its exact colour.
    ASSERT_TRUE(s.waitFor("the ring",
                          [&] { return scenario::shareOfColour(s.pixels(), *water, kWater, 24) < before * 0.985; }));
    scenario::keepShotIn(s.shotMoving("ring"), "portal");
}

} // namespace
