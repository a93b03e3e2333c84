// The glass window through the headless host: its clip, veil and rim, where it is hit, the band
// drawn from the page boundary by the rim program (and the lines alone without it), the page
// pinned to the screen behind it, and the covering scale.

#include "talvoapps/src/charts/glass/glass_rim_program.h"
#include "talvoapps/src/charts/glass/glass_window.h"
#include "talvoapps/src/controls/transitions/shader_programs.h"

#include "base/log.h"
#include "base/notifier.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

using toolkit::Color;
using toolkit::Rect;
using toolkit::WidgetPtr;

constexpr Color kRed{0xffff0000};
constexpr Color kBlue{0xff0000ff};
constexpr Color kWhite{0xffffffff};

WidgetPtr box(Color color, double width, double height) {
    return toolkit::SizedBox::make(
        {.width = width, .height = height, .child = toolkit::ColoredBox::make({.color = color})});
}

WidgetPtr at(double left, double top, double width, double height, WidgetPtr child) {
    return toolkit::Positioned::make(
        {.left = left, .top = top, .width = width, .height = height, .child = std::move(child)});
}

WidgetPtr stack(toolkit::WidgetList children) { return toolkit::Stack::make({.children = std::move(children)}); }

/// A page red on the left of x = 100 and blue on its right.
WidgetPtr splitPage() {
    // The two halves are exactly 100 wide and meet without a gap, so a pixel's colour tells which
    // side of the split it shows, and a shift of the page shows as red where blue is expected or
    // the other way round.
    return stack({at(0, 0, 100, 200, box(kRed, 100, 200)), at(100, 0, 100, 200, box(kBlue, 100, 200))});
}

// Both hooks reset the shared shader state and install the program again, because one test below
// takes the program's asset away. Doing it on the way in as well means a test here does not depend
// on which one ran before it.
class GlassWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        GlassShader::forget();
        GlassRimProgram::install();
    }
    void TearDown() override {
        GlassShader::forget();
        GlassRimProgram::install();
    }

    // Renders the whole screen anew for each call, so the pixel shows the tree as last pumped.
    // Loops over many pixels should keep one image instead.
    Color pixel(int x, int y) { return host.renderToImage().colorAt(x, y); }
    // Searches the live tree on each call and gives null when no window is in it. Tests ask again
    // after pumping rather than keep the pointer, since a new tree may have destroyed the render
    // object.
    RenderGlassWindow* window() {
        auto found = host.findRenderObjects(
            [](const toolkit::RenderBox& b) { return dynamic_cast<const RenderGlassWindow*>(&b) != nullptr; });
        return found.empty() ? nullptr : static_cast<RenderGlassWindow*>(found.front());
    }
    /// A white square of 100 in a glass window at (50, 50) on black.
    void showWindow(GlassLook look) {
        // The window covers 50 to 150 both ways on the 200 screen. So (100, 100) is its centre,
        // (50, 100) lies on its left edge half-way down, clear of the corners, and whatever is
        // black is outside it or not painted.
        host.pumpWidget(toolkit::ColoredBox::make(
            {.color = Color(0xff000000),
             .child = stack({at(50, 50, 100, 100,
                                GlassWindow::make({.look = std::move(look), .child = box(kWhite, 100, 100)}))})}));
    }

    // As large as splitPage(), so a page pinned to the screen's origin fills the screen and its
    // own coordinates can be read as screen coordinates.
    toolkit::HeadlessHost host{{200, 200}};
};

TEST_F(GlassWindowTest, TheRimDrawsFromHalfAPixelOn) {
    struct Case {
        double rim;
        bool drawn;
    };
    // 0.4 and 0.5 lie on either side of the threshold, and 0.5 itself already draws. The look has
    // no link, so even the rim of 6 has no page to draw a band from, and drewBand() stays false
    // while its lines are visible.
    for (const Case& c : std::vector<Case>{{0.4, false}, {0.5, true}, {6, true}}) {
        showWindow({.rim = c.rim, .rimColor = kRed, .rimInnerColor = kBlue});
        // No page boundary: the two stroked lines, the outer one 0.75 inside the edge.
        EXPECT_EQ(pixel(50, 100) != kWhite, c.drawn) << "rim " << c.rim;
        EXPECT_FALSE(window()->drewBand());
    }
}

TEST_F(GlassWindowTest, VeilsAndBlursStartPastTheirThresholds) {
    struct Case {
        double blur, dim;
        int red; // of the white square's centre
        bool composited;
    };
    // The first case sits under both thresholds and must leave the white untouched. A dim of 0.5
    // takes half of 255, which is 127.5, hence 128 give or take one. The blur of 2 leaves the
    // centre at 255 because the white reaches 50 pixels from it on every side, so nothing darker
    // is mixed in.
    for (const Case& c : std::vector<Case>{{0.05, 0.001, 255, false}, {0, 0.5, 255 - 127, false}, {2, 0, 255, true}}) {
        showWindow({.blur = c.blur, .dim = c.dim});
        EXPECT_NEAR(pixel(100, 100).red(), c.red, 1) << c.blur << " " << c.dim;
        EXPECT_EQ(window()->needsCompositing(), c.composited) << c.blur;
    }
    // The window's own blur is left unset here, so it is the band's blur that asks for
    // compositing.
    showWindow({.rim = 4, .rimBlur = 1});
    EXPECT_TRUE(window()->needsCompositing()) << "a blurred band";
    // The twenty values are all zero: that filters are set is enough for the window to need
    // compositing. Just the flag is read here, no pixel.
    showWindow({.filters = std::array<double, 20>{}});
    EXPECT_TRUE(window()->needsCompositing()) << "filters";
}

TEST_F(GlassWindowTest, TheRoundedCornerIsNoHitAndAnEmptyWindowPaintsNothing) {
    // With a radius of 30 the corner's circle is centred on (80, 80). The point (52, 52) lies 28
    // away from it both ways, about 39.6 in all, so it is inside the window's bounds but outside
    // its rounded shape.
    showWindow({.radius = 30});
    EXPECT_TRUE(host.hitTest({100, 100}).path().size() > 0);
    const auto corner = host.hitTest({52, 52});
    // Other boxes may still be hit at the corner, so the test looks for the window among the
    // targets instead of asking for an empty path.
    EXPECT_TRUE(std::none_of(corner.path().begin(), corner.path().end(),
                             [&](const toolkit::HitTestEntry& e) { return e.target == window(); }));
    EXPECT_EQ(pixel(51, 51), Color(0xff000000)) << "clipped to the rounded shape";

    // Left and right are both 40, so the rect has a height but no width and counts as empty. The
    // child's centre, which would be white, stays the black of the background.
    showWindow({.rect = Rect{40, 10, 40, 90}});
    EXPECT_EQ(pixel(100, 100), Color(0xff000000)) << "not even the child";
}

TEST_F(GlassWindowTest, ThePinnedPageStaysOnTheScreenBehindTheWindow) {
    // The window over x 80..120 shows the page's split at x = 100, where it lies on the screen.
    host.pumpWidget(stack(
        {at(80, 80, 40, 40, GlassWindow::make({.look = {}, .child = ScreenPinned::make({.child = splitPage()})}))}));
    // Placed at the window's own corner the page would split at 80 + 100 = 180, and x = 110 would
    // still be red. Blue there shows that the page is laid from the screen's origin.
    EXPECT_EQ(pixel(90, 100), kRed);
    EXPECT_EQ(pixel(110, 100), kBlue);
    // This tree has no background, so what the window does not cover stays fully transparent. The
    // page is 200 wide, and it is the window's clip that keeps it from showing at x = 60.
    EXPECT_EQ(pixel(60, 100), Color(0)) << "outside the window";

    // Scrolling moves the window down the screen and the page stays.
    auto controller = std::make_shared<toolkit::ScrollController>();
    // This page is split across at y = 60 instead of down the middle, because the window is now
    // going to move vertically.
    WidgetPtr page = stack({at(0, 0, 200, 60, box(kRed, 200, 60)), at(0, 60, 200, 140, box(kBlue, 200, 140))});
    // The column is 50 + 40 + 400 = 490 high in a viewport of 200. That leaves 290 to scroll, so
    // the jump to 30 below is carried out in full.
    host.pumpWidget(toolkit::SingleChildScrollView::make(
        {.controller = controller,
         .child = toolkit::Column::make(
             {.children = {
                  toolkit::SizedBox::make({.height = 50}),
                  toolkit::SizedBox::make({.width = 40,
                                           .height = 40,
                                           .child = GlassWindow::make({.child = ScreenPinned::make({.child = page})})}),
                  toolkit::SizedBox::make({.height = 400})}})}));
    // Before scrolling the window covers y 50 to 90, and the page's split at 60 falls inside it:
    // 55 is above the split and 85 below.
    EXPECT_EQ(pixel(100, 55), kRed);
    EXPECT_EQ(pixel(100, 85), kBlue);
    // The window moves up to y 20 to 60, which is all red on a page that stays put. Had the page
    // moved along, its red would end at 60 - 30 = 30 and y = 55 would be blue.
    controller->jumpTo(30);
    host.pump();
    EXPECT_EQ(pixel(100, 25), kRed);
    EXPECT_EQ(pixel(100, 55), kRed) << "the page did not move with the window";
}

TEST_F(GlassWindowTest, TheBandIsDrawnFromThePageBoundaryUnderTheWindow) {
    // The link is the one thing the window's look and the boundary share: the boundary enters
    // itself there and the window finds it through it. The test holds its own reference, so it can
    // still read the link when the tree is gone.
    auto link = std::make_shared<PortalLink>();
    auto scene = [&](double rim) {
        return stack(
            {at(50, 50, 100, 100,
                GlassWindow::make({.look = {.radius = 20,
                                            .rim = rim,
                                            .rimZoom = 1.4,
                                            .rimColor = kWhite,
                                            .rimInnerColor = kWhite,
                                            .rimDim = 0.3,
                                            .link = link},
                                   .child = ScreenPinned::make(
                                       {.child = PortalBoundary::make({.link = link, .child = splitPage()})})}))});
    };
    host.pumpWidget(scene(12));
    // The band needs this pointer, so the test stops here rather than fail later with less to go
    // on.
    ASSERT_NE(link->boundary, nullptr) << "the boundary is known to its link while attached";
    // The page paints into its own image from its second unchanged paint on, and the window
    // follows its paints.
    for (int i = 0; i < 3; ++i) {
        // Nothing in the tree changes between these frames, so the repaint has to be asked for;
        // pumping alone would not bring the paints the band waits for.
        window()->markNeedsPaint();
        host.pump();
    }
    EXPECT_TRUE(window()->drewBand());
    // Magnified across the band: near the left edge the band shows red from closer to the centre,
    // veiled by a third; the centre is the page as it is.
    const Color band = pixel(53, 100);
    // x = 53 lies 3 pixels inside the left edge, within the rim of 12. A dim of 0.3 leaves the red
    // at about 255 × 0.7 = 178. The wide bounds allow for light from the lines and still tell a
    // veiled page from black and from the plain red of 255.
    EXPECT_GT(band.red(), 100);
    EXPECT_LT(band.red(), 250);
    // Ten pixels either side of the split and far from the rim, the page must be neither magnified
    // nor veiled, so the colours are compared exactly.
    EXPECT_EQ(pixel(100 - 10, 100), kRed);
    EXPECT_EQ(pixel(100 + 10, 100), kBlue);

    // The link and its boundary are still there; the rim under half a pixel alone turns the band
    // off.
    host.pumpWidget(scene(0.4));
    EXPECT_FALSE(window()->drewBand());
    // Dropping the tree detaches the boundary. The link outlives it in this test, so its pointer
    // has to be cleared or it would point to a destroyed object.
    host.pumpWidget(toolkit::SizedBox::make({}));
    EXPECT_EQ(link->boundary, nullptr);
}

TEST_F(GlassWindowTest, TheBandIsDrawnAgainOnlyWhenThePageOrTheLookChanges) {
    auto link = std::make_shared<PortalLink>();
    // Setting this rebuilds the page below the boundary without pumping a new scene, so the window
    // gets no new look and can learn of the change only through the boundary.
    base::ValueNotifier<bool> green{false};
    auto scene = [&](double rim) {
        WidgetPtr page = toolkit::ValueListenableBuilder<bool>::make(
            {.valueListenable = &green, .builder = [](toolkit::BuildContext&, const bool& isGreen, const WidgetPtr&) {
                 return box(isGreen ? Color(0xff00ff00) : kRed, 200, 200);
             }});
        return stack({at(50, 50, 100, 100,
                         GlassWindow::make({.look = {.radius = 20,
                                                     .blur = 2,
                                                     .rim = rim,
                                                     .rimZoom = 1.4,
                                                     .rimColor = kWhite,
                                                     .rimInnerColor = kWhite,
                                                     .link = link},
                                            .child = ScreenPinned::make(
                                                {.child = PortalBoundary::make({.link = link, .child = page})})}))});
    };
    auto settle = [&] {
        // More frames than the page needs to get into an image of its own and the window to follow
        // it, so that what comes after compares settled pictures and not steps on the way.
        for (int i = 0; i < 4; ++i) {
            window()->markNeedsPaint();
            host.pump();
        }
    };
    host.pumpWidget(scene(12));
    settle();
    ASSERT_TRUE(window()->drewBand());
    // Cloned to give the test pixels of its own, to be compared with renders made later.
    const toolkit::Image first = host.renderToImage().clone();
    settle();
    EXPECT_TRUE(window()->drewBand()) << "the band kept is still drawn";
    // The test cannot see whether the band was worked out again, only that with an unchanged page
    // and look the picture is the same to the last pixel.
    EXPECT_EQ(toolkit::compareImages(first, host.renderToImage()).differingPixels, 0);

    green.setValue(true);
    settle();
    // x = 54 is 4 pixels inside the edge, within the rim of 12. It was drawn from a red page
    // before, so much green together with little red means that nothing of the old band is left.
    EXPECT_GT(pixel(54, 100).green(), 100) << "the band follows the page";
    EXPECT_LT(pixel(54, 100).red(), 60);
    host.pumpWidget(scene(6));
    settle();
    EXPECT_GT(toolkit::compareImages(first, host.renderToImage()).differingPixels, 0) << "a narrower rim";
}

TEST_F(GlassWindowTest, AWatchedBoundaryMayLeaveWhileTheWindowStays) {
    auto link = std::make_shared<PortalLink>();
    // Both forms give the window the same look and link for the same rim. Going from one to the
    // other therefore changes just the child, and the window has to notice by itself that its
    // boundary has gone.
    auto scene = [&](bool withBoundary, double rim) {
        WidgetPtr page = splitPage();
        if (withBoundary) page = PortalBoundary::make({.link = link, .child = page});
        return stack({at(50, 50, 100, 100,
                         GlassWindow::make({.look = {.rim = rim, .rimColor = kWhite, .link = link}, .child = page}))});
    };
    host.pumpWidget(scene(true, 8));
    for (int i = 0; i < 3; ++i) {
        window()->markNeedsPaint();
        host.pump();
    }
    // The window must really be drawing from the boundary at this point, or taking the boundary
    // away would prove nothing.
    ASSERT_TRUE(window()->drewBand());
    host.pumpWidget(scene(false, 8)); // the watched boundary is destroyed
    EXPECT_FALSE(window()->drewBand());
    EXPECT_EQ(link->boundary, nullptr);
    host.pumpWidget(scene(false, 0)); // stops watching
    // The new boundary enters itself in the same link the old one left. Its page has no image yet,
    // so the band again takes a few paints to appear.
    host.pumpWidget(scene(true, 8));
    for (int i = 0; i < 3; ++i) {
        window()->markNeedsPaint();
        host.pump();
    }
    EXPECT_TRUE(window()->drewBand()) << "a new boundary is watched";
}

TEST_F(GlassWindowTest, WithoutTheProgramTheRimIsItsLinesAndTheLineIsLoggedOnce) {
    // Affects the whole process, not just this host; the fixture's TearDown installs the program
    // again for the tests that follow.
    ShaderAssets::remove(GlassRimProgram::kAsset);
    GlassShader::forget();
    // Opened before the first window is pumped, since the line is written when the program is
    // first missed.
    base::LogCapture log;
    auto link = std::make_shared<PortalLink>();
    // Each round builds a window and drops it again. A note kept in the window would give one line
    // per round, so a count of 1 shows that the window's end does not reset it.
    for (int i = 0; i < 2; ++i) {
        host.pumpWidget(
            stack({at(50, 50, 100, 100,
                      GlassWindow::make({.look = {.rim = 8, .rimColor = kRed, .link = link},
                                         .child = PortalBoundary::make({.link = link, .child = splitPage()})}))}));
        host.pump();
        host.pumpWidget(toolkit::SizedBox::make({}));
    }
    const std::vector<std::string> lines = log.lines();
    // The whole text is compared, so a change of its wording has to be made here as well.
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "[portal] glass_rim shader not found: the rim draws its lines only"), 1);
}

TEST(GlassRimProgramTest, TheBandAndLinesLeaveTheCentreAsItIs) {
    toolkit::Image page = toolkit::Image::create(100, 100);
    std::fill_n(reinterpret_cast<std::uint32_t*>(page.data()), 100 * 100, 0xff00ff00u);
    // The pixels were written straight into memory, so the image has to be told that its contents
    // changed.
    page.markDirty();
    for (float pass : {0.0F, 1.0F}) {
        ShaderFrame frame;
        // The program reads these by position: width, height, radius and rim come first, the outer
        // line's red starts at index 5 and the inner line's blue at 9, then come the pass and last
        // the veil of a half. Pass 0 draws the band, pass 1 the lines.
        frame.floats = {100, 100, 10, 12, 1.5, 1, 0, 0, 1, 0, 0, 1, 1, pass, 0.5};
        frame.samplers = {{.image = &page}};
        toolkit::Image target = toolkit::Image::create(200, 200); // at pixel ratio 2
        GlassRimProgram().paint(frame, target);
        EXPECT_EQ(target.colorAt(100, 100), Color(0)) << "the centre, pass " << pass;
        if (pass == 0) {
            // At two pixels to the unit, x = 8 is about 4 units in, inside the rim of 12. Half of
            // 255 is 127.5, hence 128 give or take one.
            const Color veiled = target.colorAt(8, 100);
            EXPECT_EQ(veiled.alpha(), 255);
            EXPECT_NEAR(veiled.green(), 128, 1) << "the page veiled by half";
        } else {
            // The middle of pixel 1 is 1.5 / 2 = 0.75 units inside the edge, where the outer line
            // runs. Pixel 24 in the same way lies at 12.25, on the inner line.
            EXPECT_EQ(target.colorAt(1, 100).red(), 255) << "the outer line";
            EXPECT_GT(target.colorAt(24, 100).blue(), 150) << "the inner line, 12 inside";
            EXPECT_EQ(target.colorAt(60, 100), Color(0)) << "the band between the lines";
        }
    }
}

/// A 600 × 1000 page whose red follows x and blue follows y.
toolkit::Image gradientPage() {
    toolkit::Image page = toolkit::Image::create(600, 1000);
    // Red steps by 7 from one column to the next and wraps, as at x = 37 where 259 becomes 3. Blue
    // steps by 1 per row. Neighbours therefore differ both ways, and a reading that is off by one
    // pixel changes the result.
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 600; ++x)
            reinterpret_cast<std::uint32_t*>(page.data() + static_cast<std::ptrdiff_t>(y) * page.stride())[x] =
                0xff000000u | static_cast<std::uint32_t>((x * 7) & 0xff) << 16 | static_cast<std::uint32_t>(y & 0xff);
    page.markDirty();
    return page;
}

TEST(GlassBandBlurTest, BlurringAlongTheEdgesGivesTheWholeBandsBlur) {
    // The band of a 300 × 500 window at pixel ratio 2, its reach and corner as the window
    // works them out; the same target blurred again with a smaller and a larger blur, so what
    // the last blur left inside must be cleared.
    const toolkit::Image page = gradientPage();
    struct Case {
        float width, height, radius, rim;
        double sigma;
    };
    // Kept outside the loop on purpose: each case blurs into what the case before left here, as a
    // window does when its blur changes.
    toolkit::Image out = toolkit::Image::create(600, 1000);
    // Starts as the whole image. Each call is given the area the last one returned, so the two
    // variables belong together and have to be carried on as a pair.
    PixelArea clear{0, 0, 600, 1000};
    // The blur goes down to 1.5, up to 30, down to 8 and up to 90, so both directions occur. The
    // radius of 150 is half the width, which makes the rounded corners meet at the top and bottom.
    for (const Case& c : std::vector<Case>{{300, 500, 40, 14, 12},
                                           {300, 500, 40, 14, 4},
                                           {300, 500, 20, 10, 1.5},
                                           {300, 500, 40, 14, 30},
                                           {300, 500, 150, 14, 8},
                                           {300, 500, 40, 14, 90}}) {
        ShaderFrame frame;
        frame.floats = {c.width, c.height, c.radius, c.rim, 1.35F, 1, 1, 1, 0.5F, 1, 1, 1, 0.3F, 0, 0.1F};
        frame.samplers = {{.image = &page}};
        toolkit::Image band = toolkit::Image::create(600, 1000);
        GlassRimProgram().paint(frame, band);
        // Copied before any blur: the band itself has to reach blurAlongEdges() unblurred, while
        // this copy is blurred whole as the measure.
        toolkit::Image whole = band.clone();
        toolkit::blurImageInPlace(whole, c.sigma, c.sigma, true);
        // The factor 2 is the pixel ratio, 600 pixels for 300 units, and the 1 added covers a
        // pixel cut by the edge. A rim of 14 gives 29 across; with a radius of 40 the strip at top
        // and bottom is 81, as it must hold the whole corner.
        const int across = static_cast<int>(std::ceil(c.rim * 2)) + 1;
        const int down = static_cast<int>(std::ceil(std::max(std::min(c.radius, c.height / 2), c.rim) * 2)) + 1;
        const int reach = toolkit::blurReach(c.sigma);
        clear = blurAlongEdges(band, out, c.sigma, across, down, reach, clear);
        const toolkit::ImageDifference off = toolkit::compareImages(out, whole);
        EXPECT_EQ(off.differingPixels, 0)
            << "sigma " << c.sigma << " radius " << c.radius << ", at most " << off.maxDelta;
    }
}

TEST(GlassBandBlurTest, DrawingAlongTheEdgesGivesTheWholeImagesPixels) {
    // The band and lines of a 300 × 500 window drawn over a page through its rounded clip, at
    // pixel ratios and places that put its edges between device pixels, and the blurred band:
    // drawn along its edges, every pixel is as drawn whole.
    const toolkit::Image page = gradientPage();
    struct Case {
        double ratio, left, top;
        float pass;
        double sigma; // of the band's blur; 0 none
    };
    // The first case lies on whole device pixels, 10 × 2 and 20 × 2. The others do not: 10.3 × 2
    // is 20.6 and 5.5 × 1.5 is 8.25, so there an edge shares its pixels with the page beneath.
    for (const Case& c : std::vector<Case>{{2, 10, 20, 0, 0},
                                           {2, 10.3, 20.7, 0, 0},
                                           {1, 3.6, 1.25, 1, 0},
                                           {3, 7.33, 4.1, 1, 0},
                                           {2, 0.4, 0.9, 0, 12},
                                           {1.5, 5.5, 2.2, 0, 5}}) {
        const float width = 300, height = 500, radius = 40, rim = 14;
        ShaderFrame frame;
        frame.floats = {width, height, radius, rim, 1.35F, 1, 1, 1, 0.8F, 1, 1, 1, 0.4F, c.pass, 0.1F};
        frame.samplers = {{.image = &page}};
        const int pw = static_cast<int>(std::ceil(width * c.ratio)), ph = static_cast<int>(std::ceil(height * c.ratio));
        toolkit::Image band = toolkit::Image::create(pw, ph);
        GlassRimProgram().paint(frame, band);
        // The inner line runs along the rim's inner edge and reaches a little past it, so the pass
        // that draws the lines gets one unit more than the band.
        const double across = rim + (c.pass >= 0.5F ? 1 : 0);
        // The width here is how far the strips reach in from the sides, the height how far from
        // top and bottom. At ratio 2 the band gives 14 × 600 / 300 + 1 = 29 and 40 × 1000 / 500 +
        // 1 = 81.
        PixelArea edges{0, 0, static_cast<int>(std::ceil(across * pw / width)) + 1,
                        static_cast<int>(std::ceil(std::max<double>(radius, across) * ph / height)) + 1};
        // Blurring carries colour further inwards, so the strips grow by the blur's reach. Without
        // that the faint inner part would be missing from the picture drawn along the edges.
        if (c.sigma > 0) {
            toolkit::blurImageInPlace(band, c.sigma, c.sigma, true);
            edges.width += toolkit::blurReach(c.sigma);
            edges.height += toolkit::blurReach(c.sigma);
        }
        const Rect placed = Rect::fromLTWH(c.left, c.top, width, height);
        // Builds the same picture twice from nothing: page, scale and clip are equal, and only the
        // last draw differs. A differing pixel can then come only from drawing in strips, such as
        // a seam where two of them meet.
        auto draw = [&](bool alongEdges) {
            const int side = static_cast<int>(std::ceil(520 * c.ratio));
            toolkit::Image target = toolkit::Image::create(side, side);
            toolkit::Canvas canvas(target);
            canvas.scale(c.ratio, c.ratio);
            canvas.drawImageRect(page, Rect::fromLTWH(0, 0, 600, 1000), Rect::fromLTWH(0, 0, 520, 520));
            canvas.clipRRect(toolkit::RRect::fromRectAndRadius(placed, toolkit::Radius{radius, radius}));
            if (alongEdges) drawAlongEdges(canvas, band, placed, edges);
            else canvas.drawImageRect(band, Rect::fromLTWH(0, 0, pw, ph), placed);
            return target;
        };
        const toolkit::ImageDifference off = toolkit::compareImages(draw(true), draw(false));
        EXPECT_EQ(off.differingPixels, 0) << "ratio " << c.ratio << " at " << c.left << ", " << c.top << " pass "
                                          << c.pass << " blur " << c.sigma << ": at most " << off.maxDelta;
    }
}

TEST(CoveringScaleTest, TheSmallestScaleThatStillCoversTheWindow) {
    struct Case {
        Rect window;
        double k, expected;
    };
    const toolkit::Size screen{400, 800};
    // A window of 100 in the middle of a 400 × 800 screen needs 100 / 400 = 0.25 across and 100 /
    // 800 = 0.125 down. The larger counts, so 0.2 is raised to 0.25 while 0.5 stays. The window at
    // the screen's left edge allows no shrinking at all, and a k of 3 is held at 1.
    for (const Case& c : std::vector<Case>{{Rect::fromLTWH(150, 350, 100, 100), 0.5, 0.5},
                                           {Rect::fromLTWH(150, 350, 100, 100), 0.2, 0.25},
                                           {Rect::fromLTWH(0, 250, 200, 100), 0.5, 1},
                                           {Rect::fromLTWH(150, 350, 100, 100), 1, 1},
                                           {Rect::fromLTWH(150, 350, 100, 100), 3, 1}})
        EXPECT_DOUBLE_EQ(coveringScale(c.window, screen, c.k), c.expected) << c.window.left << " k " << c.k;
}

} // namespace
} // namespace talvoapps
