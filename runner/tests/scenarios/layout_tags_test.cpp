// The engine's layout tags in the live preview, driven through the real window: an app whose
// screen has a parallax header, a snap row, sticky sections, dismissible rows, a fixed button and
// a notched bottom bar. A drag over the snap row settles on a card's start; wheel steps over the
// drawn device scroll the content, and the fixed button keeps its place on the device's screen
// while the content under it moves.

#include "runner/tests/scenarios/sample_road.h"

#include "base/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using scenario::Listing;
using scenario::previewScreen;
using scenario::region;
using scenario::Scenario;
using scenario::shownApp;
using scenario::steadyPreview;
namespace fs = std::filesystem;

const std::string kTrails = R"(<app>
  <config primary_color="#3949AB" bg_color="#F5F6FA"/>
  <screen>
    <main>
      <box parallax="half" style="h-160 w-full bg-indigo-600 p-16">
        <column>
          <text style="font-xl font-bold text-white">Trails</text>
          <text style="text-indigo-100">Pick a walk for the weekend</text>
        </column>
      </box>
      <row style="overflow-x-auto snap-x scroll-pl-16 gap-12 px-16 py-12">
        <card style="snap-start w-240 h-100 p-12 bg-white rounded-lg"><text style="font-bold">Ridge loop</text></card>
        <card style="snap-start w-240 h-100 p-12 bg-white rounded-lg"><text style="font-bold">River path</text></card>
        <card style="snap-start w-240 h-100 p-12 bg-white rounded-lg"><text style="font-bold">Old mill</text></card>
      </row>
      <sticky style="bg-white px-16 py-12"><text style="font-bold">North</text>
        <sticky style="bg-gray-100 px-16 py-8"><text>Short walks</text></sticky>
        <box style="p-16"><text>Beacon hill, 3 km</text></box>
        <sticky style="bg-gray-100 px-16 py-8"><text>Long walks</text></sticky>
        <box style="p-16"><text>Moor crossing, 14 km</text></box>
      </sticky>
      <dismissible>
        <background style="bg-red-500 p-16"><text style="text-white">Remove</text></background>
        <box style="p-16 bg-white"><text>Saved: Coast walk</text></box>
      </dismissible>
      <dismissible>
        <background style="bg-red-500 p-16"><text style="text-white">Remove</text></background>
        <box style="p-16 bg-white"><text>Saved: Forest track</text></box>
      </dismissible>
      <box style="h-800"/>
      <button style="fixed bottom-20 right-20 bg-orange-600 text-white rounded-full px-16 py-12">Plan</button>
    </main>
    <bottom-navigation-bar notch="circle" selected_color="indigo-600" background_color="white" style="bg-white border-t border-gray-300">
      <bottom-nav-item icon="map" label="Map" selected="true"/>
      <bottom-nav-item icon="add" label="New" raised="true" lift="24" raised-color="indigo-600"/>
      <bottom-nav-item icon="person" label="Me"/>
    </bottom-navigation-bar>
  </screen>
</app>
)";

/// The header's indigo-600 and the fixed button's orange-600.
constexpr std::uint32_t kIndigo = 0xFF3949AB;
constexpr std::uint32_t kOrange = 0xFFFB8C00;

/// A card shown whole is 240 points wide, more than this many pixels at any zoom of the preview;
/// the cards the screen's edges cut show less of themselves than this.
constexpr double kWholeCard = 150;

/// The smallest rectangle holding every pixel of `rect` within a few steps of `argb`, or none.
std::optional<toolkit::Rect> boundsOf(const scenario::XDisplay::Pixels& pixels, const toolkit::Rect& rect,
                                      std::uint32_t argb) {
    return scenario::boundsOfColour(pixels, rect, argb, 6);
}

std::string describe(const toolkit::Rect& r) {
    return std::to_string(int(r.left)) + "," + std::to_string(int(r.top)) + " " + std::to_string(int(r.width())) + "x" +
           std::to_string(int(r.height()));
}

/// Where the runs of white at least `width` long start along row `y` of `rect`: the cards the row
/// shows whole (the bezel's bright edge and cards cut by the screen's edges are shorter).
std::vector<int> cardStarts(const scenario::XDisplay::Pixels& pixels, const toolkit::Rect& rect, int y, double width) {
    std::vector<int> starts;
    int from = -1;
    for (int x = int(rect.left); x <= int(rect.right); ++x) {
        // The page's own background, #F5F6FA, is darker than this in every channel.
        const std::uint32_t c = x < int(rect.right) ? pixels.at(x, y) : 0;
        const bool white = (c & 0xFF) >= 0xFC && ((c >> 8) & 0xFF) >= 0xFC && ((c >> 16) & 0xFF) >= 0xFC;
        if (white && from < 0) from = x;
        if (!white && from >= 0) {
            if (x - from >= width) starts.push_back(from);
            from = -1;
        }
    }
    return starts;
}

std::string join(const std::vector<int>& values) {
    std::string text;
    for (int v : values) text += (text.empty() ? "" : ", ") + std::to_string(v);
    return text;
}

/// What the preview shows once the app is open and still.
struct Opened {
    toolkit::Rect screen;
    toolkit::Rect device;
    scenario::XDisplay::Pixels first;
    toolkit::Rect button;
    toolkit::Rect header;
};

/// Through the first start to the phone sample; then the folder "Trails" under HOME, handed to the
/// running window, opens in Build with its preview. Its first look is shot as "opened".
void openTrails(Scenario& s, Opened& o) {
    fs::create_directories(s.home() / "Trails");
    ASSERT_TRUE(base::writeFile(s.home() / "Trails/home.ryx", kTrails).ok());
    ASSERT_NO_FATAL_FAILURE(scenario::startToPetBlue(s));
    const std::string sample = shownApp(s.listing());
    ASSERT_EQ(s.handOver({(s.home() / "Trails").string()}), 0);
    ASSERT_TRUE(s.waitUntil("the folder to open", [&](const Listing& listing) {
        const std::string app = shownApp(listing);
        return !app.empty() && app != sample && listing.has("device-body");
    }));
    ASSERT_TRUE(s.waitForStillness());
    o.screen = previewScreen(s.listing());
    ASSERT_FALSE(o.screen.isEmpty());
    const std::vector<std::uint32_t> opened = steadyPreview(s);
    ASSERT_FALSE(opened.empty());
    o.first = s.pixels();
    const auto& pixels = o.first;
    s.shot("opened");
    const auto button = boundsOf(pixels, o.screen, kOrange);
    ASSERT_TRUE(button) << "the fixed button does not show in the preview";
    // The bar's raised item and selected icon are indigo too: the header is looked for above them.
    const toolkit::Rect upperHalf =
        toolkit::Rect::fromLTWH(o.screen.left, o.screen.top, o.screen.width(), o.screen.height() / 2);
    const auto header = boundsOf(pixels, upperHalf, kIndigo);
    ASSERT_TRUE(header) << "the header does not show in the preview";
    // The button stands at the bottom right of the screen, the header at its top.
    EXPECT_GT(button->center().dx, o.screen.center().dx);
    EXPECT_GT(button->center().dy, o.screen.center().dy);
    EXPECT_LT(header->top, o.screen.top + o.screen.height() / 4);

    o.button = *button;
    o.header = *header;
    o.device = s.listing().find("device-body").front().rect;
}

// Wheel steps over the device scroll the screen's content; the fixed button stays where it was
// on the device's screen, and the header that scrolled off takes its indigo with it.
TEST(LayoutTags, TheFixedButtonStaysWhileTheContentScrolls) {
    Scenario s("layout-tags-fixed", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    Opened o;
    ASSERT_NO_FATAL_FAILURE(openTrails(s, o));
    const toolkit::Rect& screen = o.screen;
    const std::vector<std::uint32_t> beforeWheel = region(o.first, screen);
    s.x().wheel(screen.center(), 5);
    ASSERT_TRUE(s.waitFor("the content to scroll", [&] { return region(s.pixels(), screen) != beforeWheel; }));
    ASSERT_FALSE(steadyPreview(s).empty());
    const auto pixels = s.pixels();
    s.shot("scrolled");
    const auto stayed = boundsOf(pixels, screen, kOrange);
    ASSERT_TRUE(stayed) << "the fixed button went with the content";
    EXPECT_TRUE(*stayed == o.button) << "the fixed button moved on the device's screen from " << describe(o.button)
                                     << " to " << describe(*stayed);
    // The header's indigo went up with the content: less of it in the screen's upper third.
    const toolkit::Rect upper = toolkit::Rect::fromLTWH(screen.left, screen.top, screen.width(), screen.height() / 3);
    EXPECT_LT(scenario::shareOfColour(pixels, upper, kIndigo, 6), scenario::shareOfColour(o.first, upper, kIndigo, 6))
        << "the content did not scroll under the button";
}

// A drag of two thirds of a card over the snap row, let go slowly, settles with the second card
// where the first began. Off until the row's padding stops counting twice: the card comes to rest
// that padding further in.
TEST(LayoutTags, TheSnapRowSettlesOnACardStart) {
    Scenario s("layout-tags-snap", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    Opened o;
    ASSERT_NO_FATAL_FAILURE(openTrails(s, o));
    const toolkit::Rect& screen = o.screen;
    const toolkit::Rect& device = o.device;
    const auto& first = o.first;
    const toolkit::Rect* header = &o.header;
    // The cards are found as runs of white along a line
    // through their middles, which no text crosses.
    const double scale = header->height() / 160.0;
    const int rowY = int(header->bottom + (12 + 50) * scale);
    const toolkit::Rect band =
        toolkit::Rect::fromLTRB(screen.left, header->bottom, screen.right, header->bottom + 124 * scale);
    const std::vector<int> starts = cardStarts(first, device, rowY, kWholeCard);
    ASSERT_FALSE(starts.empty()) << "the snap row's cards do not show in the preview";
    const int snapAt = starts.front();
    const std::vector<std::uint32_t> rowBefore = region(first, band);
    s.x().drag({snapAt + 200 * scale, double(rowY)}, {snapAt + 40 * scale, double(rowY)});
    ASSERT_TRUE(s.waitFor("the row to move", [&] { return region(s.pixels(), band) != rowBefore; }));
    ASSERT_TRUE(s.waitForStillness());
    ASSERT_FALSE(steadyPreview(s).empty());
    const auto snapped = s.pixels();
    s.shot("snapped");
    const std::vector<int> after = cardStarts(snapped, device, rowY, kWholeCard);
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](int x) { return std::abs(x - snapAt) <= 1; }))
        << "no card came to rest where the first began (x " << snapAt << "); cards start at " << join(after);
    EXPECT_NE(region(snapped, band), rowBefore) << "the row went back to its first card";
}

/// Where the first near-white pixel stands along the middle row of `rect` (its text), or none.
std::optional<int> firstWhiteAlong(const scenario::XDisplay::Pixels& pixels, const toolkit::Rect& rect, int y) {
    for (int x = int(rect.left); x < int(rect.right); ++x) {
        const std::uint32_t c = pixels.at(x, y);
        if ((c & 0xFF) >= 0xE0 && ((c >> 8) & 0xFF) >= 0xE0 && ((c >> 16) & 0xFF) >= 0xE0) return x;
    }
    return std::nullopt;
}

// At the top of the page the parallax header is drawn in its own box: its title starts at the
// header's padding, not cut at the screen's left edge. Wheel steps move the sticky sections until
// one sub-header pushes the other, and a row swiped to the left goes, the rows below moving up.
// The notched bar's raised item stands in the middle of the bar. Each step is shot.
TEST(LayoutTags, TheHeaderTheStickyPushAndASwipedRow) {
    Scenario s("layout-tags-rows", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    Opened o;
    ASSERT_NO_FATAL_FAILURE(openTrails(s, o));
    const toolkit::Rect& screen = o.screen;
    // The header found over the whole device, corners and all: it spans the screen's width.
    const toolkit::Rect deviceTop =
        toolkit::Rect::fromLTRB(o.device.left, o.device.top, o.device.right, o.device.center().dy);
    const auto header = boundsOf(o.first, deviceTop, kIndigo);
    ASSERT_TRUE(header);
    const double scale = header->width() / 393.0;
    // "Trails" stands 16 in from the header's left edge; a header drawn enlarged and centred starts
    // it at the screen's edge, cut. Along every row of the title the first white is that far in.
    std::optional<int> titleLeft;
    for (int y = int(header->top); y < int(header->top + 70 * scale); ++y) {
        const auto white = firstWhiteAlong(o.first, *header, y);
        if (white && (!titleLeft || *white < *titleLeft)) titleLeft = white;
    }
    ASSERT_TRUE(titleLeft) << "the header's title does not show";
    EXPECT_GE(*titleLeft - header->left, 12 * scale) << "the title is cut at the left edge";
    // The raised item: an indigo disc standing in the middle third of the bar's strip, over its top.
    const toolkit::Rect bar =
        toolkit::Rect::fromLTRB(screen.left + screen.width() / 3, screen.bottom - screen.height() / 5,
                                screen.right - screen.width() / 3, screen.bottom);
    const auto raised = boundsOf(o.first, bar, kIndigo);
    ASSERT_TRUE(raised) << "the raised item does not show";
    EXPECT_NEAR(raised->center().dx, header->center().dx, 6 * scale) << "the raised item is off the bar's middle";
    EXPECT_NEAR(raised->width(), raised->height(), 3 * scale) << "the raised item is no disc";

    // A row swiped to the left goes, and the row below takes its place.
    const double rowY = header->top + 554 * scale;
    const toolkit::Rect rows = toolkit::Rect::fromLTRB(screen.left, rowY - 60 * scale, screen.right, rowY + 60 * scale);
    const std::vector<std::uint32_t> rowsBefore = region(o.first, rows);
    s.x().drag({screen.left + 330 * scale, rowY}, {screen.left + 40 * scale, rowY});
    ASSERT_TRUE(s.waitFor("the row to move", [&] { return region(s.pixels(), rows) != rowsBefore; }));
    ASSERT_TRUE(s.waitForStillness());
    ASSERT_FALSE(steadyPreview(s).empty());
    const auto swiped = s.pixels();
    s.shot("swiped");
    EXPECT_NE(region(swiped, rows), rowsBefore);

    // Wheel steps scroll the page: the header lags behind its content, the section header pins,
    // and the second sub-header pushes the first out of the band under it.
    const std::pair<int, const char*> moves[] = {{2, "scrolled"}, {5, "sticky-pinned"}, {1, "sticky-push"}};
    for (const auto& [notches, label] : moves) {
        const std::vector<std::uint32_t> before = region(s.pixels(), screen);
        s.x().wheel(screen.center(), notches);
        ASSERT_TRUE(s.waitFor("the content to scroll", [&] { return region(s.pixels(), screen) != before; }));
        ASSERT_TRUE(s.waitForStillness());
        ASSERT_FALSE(steadyPreview(s).empty());
        s.shot(label);
    }
}

} // namespace
