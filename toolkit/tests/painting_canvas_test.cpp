/*
 * Draws small pictures in memory through the toolkit's painting code and checks them by probing
 * pixels or by comparing two images. A probing test reads chosen pixels whose expected colours
 * follow from the geometry. A comparing test draws one scene along two routes, such as cached and
 * direct, sliced and whole, or clipped late and at once, and wants equal or nearly equal results.
 * The lazy clip and lazy clear tests take their drawing as a callback, so one list of cases feeds
 * both routes. Cached copies and pooled pixel buffers outlive a picture, so painting order matters
 * where they are tested.
 */
#include "base/log.h"
#include "base/tests/test_paths.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/painting/box_fit.h"
#include "toolkit/painting/cairo_util.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/decoration_image.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/paragraph.h"
#include "toolkit/painting/path.h"
#include "toolkit/painting/shader.h"
#include "toolkit/painting/svg.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <latch>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace toolkit {
namespace {

// Colours are written 0xAARRGGBB. These three are opaque, so their premultiplied form has the same
// bits and they can be compared directly with Image::pixel(); a translucent colour could not.
constexpr uint32_t kCanvasRed = 0xffff0000, kCanvasBlue = 0xff0000ff, kWhite = 0xffffffff;

// Sums the top byte of each pixel, its alpha. Zero means that nothing was painted, and 25 opaque
// pixels give 25 * 255 = 6375, so one number can catch stray paint anywhere in the picture.
long totalAlpha(const Image& image) {
    long sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += image.pixel(x, y) >> 24;
    return sum;
}

TEST(PaintingCanvas, RoundedBoxWithBorderHasBorderAtEdgeFillInsideAndCutCorners) {
    Image image = Image::create(100, 100);
    {
        Canvas canvas(image);
        BoxDecoration d;
        d.color = Color(kWhite);
        d.border = Border::all(Color(kCanvasBlue), 4);
        d.borderRadius = BorderRadius::circular(20);
        paintBoxDecoration(canvas, Rect::fromLTWH(10, 10, 80, 80), d);
    }
    // The box spans 10 to 90 on both axes and its border lies inside it, so the top stroke covers
    // rows 10 to 13 and the right one columns 86 to 89. Row 15 is therefore already fill.
    EXPECT_EQ(image.pixel(50, 11), kCanvasBlue); // top edge, inside the 4 px stroke
    EXPECT_EQ(image.pixel(88, 50), kCanvasBlue); // right edge
    EXPECT_EQ(image.pixel(50, 50), kWhite);      // middle
    EXPECT_EQ(image.pixel(50, 15), kWhite);      // just inside the stroke
    // The corner circle has its centre at (30, 30) and radius 20. This pixel's centre is 18.5 away
    // on both axes, about 26 in a straight line, so the curve cuts it off although it lies within
    // the square box.
    EXPECT_EQ(image.pixel(11, 11), 0u);          // outside the rounded corner
    EXPECT_EQ(image.pixel(50, 8), 0u);           // outside the box
}

// Probes one pixel for each row of the table, on a white box that spans 20 to 80. The probes sit a
// pixel or two on either side of the box's edge, where the three ways of placing a stroke differ.
TEST(PaintingCanvas, BorderStrokeAlignAndPerSideColours) {
    struct Row {
        const char* name;
        Border border;
        int x, y;
        uint32_t expected;
    };
    // Width 4 outside the left edge at 20 covers columns 16 to 19, so 18 is blue and 21 is fill.
    // Centred on that edge the same width covers 18 to 21, so both probes are blue.
    BorderSide outside{Color(kCanvasBlue), 4, BorderStyle::solid, BorderStrokeAlign::outside};
    BorderSide center{Color(kCanvasBlue), 4, BorderStyle::solid, BorderStrokeAlign::center};
    // Sides that are not set here must draw nothing. Left covers columns 20 to 25 and top covers
    // rows 20 and 21, while column 79, the last one of the box, must still show the white fill.
    Border mixed;
    mixed.left = {Color(kCanvasRed), 6};
    mixed.top = {Color(kCanvasBlue), 2};
    const Row rows[] = {
        {"outside stroke lies outside", Border::fromBorderSide(outside), 18, 50, kCanvasBlue},
        {"outside stroke leaves the fill", Border::fromBorderSide(outside), 21, 50, kWhite},
        {"centre stroke straddles, out", Border::fromBorderSide(center), 18, 50, kCanvasBlue},
        {"centre stroke straddles, in", Border::fromBorderSide(center), 21, 50, kCanvasBlue},
        {"left side colour", mixed, 23, 50, kCanvasRed},
        {"top side colour", mixed, 50, 20, kCanvasBlue},
        {"no right side", mixed, 79, 50, kWhite},
    };
    for (const Row& row : rows) {
        Image image = Image::create(100, 100);
        Canvas canvas(image);
        BoxDecoration d;
        d.color = Color(kWhite);
        d.border = row.border;
        paintBoxDecoration(canvas, Rect::fromLTWH(20, 20, 60, 60), d);
        EXPECT_EQ(image.pixel(row.x, row.y), row.expected) << row.name;
    }
}

TEST(PaintingCanvas, BoxShadowDarkensOutsideTheBoxAndIsReusedFromTheCache) {
    // Builds the same picture from scratch on each call. The image and canvas are new every time,
    // so whatever a second call reuses can only come from state kept outside them.
    auto paint = [] {
        Image image = Image::create(120, 120);
        Canvas canvas(image);
        BoxDecoration d;
        d.color = Color(kWhite);
        // The shadow is the box grown by 2 and moved down by 6, so it spans rows 28 + 6 = 34 to 92
        // + 6 = 98 before blurring. Row 94 lies inside it near its lower edge, and row 26 lies 8
        // pixels above its top, which is why the first must be darker.
        d.boxShadow = {BoxShadow{Color(0xff000000), {0, 6}, 10, 2}};
        paintBoxDecoration(canvas, Rect::fromLTWH(30, 30, 60, 60), d);
        return image;
    };
    Image first = paint();
    EXPECT_EQ(first.pixel(60, 60), kWhite);
    uint32_t below = first.pixel(60, 94);
    EXPECT_GT(below >> 24, 60u) << "shadow under the box";
    EXPECT_LT(below >> 24, 255u) << "blurred, not solid";
    EXPECT_GT(below >> 24, first.pixel(60, 26) >> 24) << "offset downwards";
    EXPECT_EQ(first.pixel(2, 2), 0u);
    // The second call runs after the first has had its chance to fill the cache, so a kept shadow
    // that was placed or coloured differently would show up here as differing pixels.
    EXPECT_EQ(compareImages(first, paint()).differingPixels, 0);
}

// Proves that simultaneous requests for one key share a single build. The builder is held open
// until all six threads have announced themselves, which gives a cache that built per caller the
// time to show it.
TEST(PaintingCanvas, ACachedImageAskedForByManyThreadsAtOnceIsBuiltOnce) {
    cairo_util::ImageCache cache(4, 1u << 20);
    constexpr int kThreads = 6;
    std::latch arrived(kThreads);
    std::atomic<int> builds{0};
    // Every asker is on its way before the first build ends.
    auto build = [&] {
        ++builds;
        // Keeps the build running until the count reaches zero. Without the wait the first build
        // could finish before the other threads start, and they would simply find a finished
        // entry.
        arrived.wait();
        return Image::create(8, 8);
    };
    std::vector<Image> got(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Must come before the cache call. The thread that ends up building waits on this
            // latch inside its own findOrBuild call, so counting down afterwards would leave it
            // waiting for itself.
            arrived.count_down();
            // Threads write to separate elements of a vector that was sized beforehand, so no lock
            // is needed and no element moves while they run.
            got[std::size_t(i)] = cache.findOrBuild("shadow", build);
        });
    // Joining makes the writes to got visible to this thread and ensures that no builder still
    // uses the latch or the counter, which live on this stack frame.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(builds.load(), 1);
    for (const Image& image : got) {
        ASSERT_FALSE(image.isNull());
        // Comparing data pointers rather than pixels tells one shared buffer from equal copies.
        EXPECT_EQ(image.data(), got.front().data()) << "one image shared by all";
    }
    // The builder passed here would return a null image, so getting the first buffer back shows
    // that the entry was found and the builder's result was not used.
    EXPECT_EQ(cache.findOrBuild("shadow", [] { return Image(); }).data(), got.front().data()) << "kept";

    // A failed build is not kept: the next asker tries again.
    EXPECT_TRUE(cache.findOrBuild("failed", [] { return Image(); }).isNull());
    int retries = 0;
    EXPECT_FALSE(cache
                     .findOrBuild("failed",
                                  [&] {
                                      ++retries;
                                      return Image::create(1, 1);
                                  })
                     .isNull());
    EXPECT_EQ(retries, 1);
}

TEST(PaintingCanvas, SlicedShadowMatchesTheBlurOfTheWholeShape) {
    // Long, short and pill-shaped boxes at two pixel ratios: the sliced mask must match a blur of
    // the whole rounded rectangle to within rounding.
    struct Case {
        Rect rect;
        double radius;
        double sigma;
        double scale;
    };
    // The three shapes stress different slices: 160 by 90 leaves long straight parts, height 18
    // with radius 6 leaves just 6 straight units at the sides, and height 40 with radius 20 leaves
    // none, which makes a pill.
    for (const Case& c :
         {Case{Rect::fromLTWH(20, 20, 160, 90), 12, 4, 1}, Case{Rect::fromLTWH(20, 20, 160, 18), 6, 3, 2},
          Case{Rect::fromLTWH(20, 30, 150, 40), 20, 2.5, 3}}) {
        RRect shape = RRect::fromRectXY(c.rect, c.radius, c.radius);
        // Returns the picture together with whether the sliced route was taken. fillBlurredRRect
        // can decline by returning false, and then the shape is blurred whole, so the caller has
        // to check the flag before it trusts the comparison.
        auto paint = [&](bool sliced) {
            Image image = Image::create(int(220 * c.scale), int(140 * c.scale));
            cairo_t* cr = cairo_create(image.cairoSurface());
            cairo_scale(cr, c.scale, c.scale);
            cairo_set_source_rgba(cr, 0, 0, 0, 1);
            // The short circuit matters: with sliced false the fast route is not even tried, done
            // stays false, and the block below draws the reference picture.
            bool done = sliced && cairo_util::fillBlurredRRect(cr, shape, c.sigma);
            if (!done) {
                Path path;
                path.addRRect(shape);
                path.applyTo(cr);
                cairo_util::fillBlurred(cr, c.sigma, false);
            }
            cairo_destroy(cr);
            // The pixels were written through a bare cairo context and not through a Canvas, so
            // the image has to be told that its contents changed before it is compared.
            image.markDirty();
            return std::make_pair(image, done);
        };
        auto [sliced, used] = paint(true);
        // If the sliced route had declined, both pictures would come from the whole blur and the
        // comparison below would pass without testing anything.
        EXPECT_TRUE(used) << c.rect.width() << "x" << c.rect.height();
        auto difference = compareImages(sliced, paint(false).first, 0);
        // Two levels out of 255 are allowed because the two routes round at different steps, which
        // can shift a channel slightly without a visible seam.
        EXPECT_LE(difference.maxDelta, 2) << c.rect.width() << "x" << c.rect.height() << " at " << c.scale;
    }
}

TEST(PaintingCanvas, SlicedShadowOfASolidColourMatchesTheColourThroughTheMask) {
    // A solid colour paints from a tinted copy of the mask; a gradient of that same colour is
    // painted through the mask itself. Both must give the same pixels over a backdrop.
    struct Case {
        Rect rect;
        double radius;
        double sigma;
        double scale;
        uint32_t colour;
    };
    for (const Case& c : {Case{Rect::fromLTWH(20, 20, 160, 90), 12, 4, 1, 0x40000000},
                          Case{Rect::fromLTWH(20, 20, 160, 18), 6, 3, 3, 0x99203080},
                          Case{Rect::fromLTWH(20, 30, 150, 40), 20, 2.5, 2, 0xff102030}}) {
        RRect shape = RRect::fromRectXY(c.rect, c.radius, c.radius);
        Color colour(c.colour);
        auto paint = [&](bool solid, bool backdrop) {
            Image image = Image::create(int(220 * c.scale), int(140 * c.scale));
            cairo_t* cr = cairo_create(image.cairoSurface());
            // The backdrop is itself translucent, at opacity 0.8, so the blend is checked for
            // alpha as well as for colour. Without a backdrop this source is replaced below before
            // anything is painted.
            cairo_set_source_rgba(cr, 0.9, 0.6, 0.3, 0.8);
            if (backdrop) cairo_paint(cr);
            cairo_scale(cr, c.scale, c.scale);
            cairo_pattern_t* source = nullptr;
            if (solid) {
                cairo_util::setColor(cr, colour);
            } else {
                // Both stops carry the same colour, so the gradient looks solid at each point, yet
                // cairo sees a gradient pattern. That is what steers fillBlurredRRect to paint
                // through the mask instead of using a tinted copy.
                source = cairo_pattern_create_linear(0, 0, 220, 0);
                for (double stop : {0.0, 1.0})
                    cairo_pattern_add_color_stop_rgba(source, stop, colour.red() / 255.0, colour.green() / 255.0,
                                                      colour.blue() / 255.0, colour.opacity());
                cairo_set_source(cr, source);
            }
            // Both sources must take the sliced route. There is no whole-shape fallback here, so a
            // refusal would leave the blur out and is reported at once.
            EXPECT_TRUE(cairo_util::fillBlurredRRect(cr, shape, c.sigma));
            // cairo_set_source took its own reference, so dropping this one is correct at any
            // point after that call. The solid branch leaves source null and has nothing to
            // release.
            if (source) cairo_pattern_destroy(source);
            cairo_destroy(cr);
            image.markDirty();
            return image;
        };
        // Alone, every faint pixel of the blur must be there; over a backdrop, within rounding.
        EXPECT_EQ(compareImages(paint(true, false), paint(false, false), 0).differingPixels, 0)
            << c.rect.width() << "x" << c.rect.height() << " at " << c.scale;
        // Over a backdrop one level of difference is accepted, because blending with existing
        // pixels adds another rounding step that the two routes may take differently.
        EXPECT_LE(compareImages(paint(true, true), paint(false, true), 0).maxDelta, 1)
            << c.rect.width() << "x" << c.rect.height() << " at " << c.scale;
    }
}

TEST(PaintingCanvas, OpaqueBoxOverItsShadowLooksTheSameWhenTheHiddenShadowIsSkipped) {
    // The box's own opaque colour hides the shadow under it, so that part is not shaded; the
    // picture must equal shadow-then-box painted in full, edges and corners included.
    struct Case {
        Rect rect;
        // No value means square corners, which is a separate case from a radius of zero in the
        // table and gives the hidden part of the shadow a different outline.
        std::optional<BorderRadius> radius;
        BoxShadow shadow;
        double scale;
    };
    // The rows mix what decides how much shadow is hidden. The first puts its left edge at 20.3 *
    // 3 = 60.9 device pixels, so edge pixels are only partly covered. The last has a spread of -2,
    // so before blurring its shadow is smaller than the box that covers it.
    const Case cases[] = {
        {Rect::fromLTWH(20.3, 20.6, 170, 32), BorderRadius::circular(8), BoxShadow{Color(0x26000000), {0, 1}, 4, 1}, 3},
        {Rect::fromLTWH(20, 20, 170, 90), BorderRadius::circular(16), BoxShadow{Color(0x80000000), {3, 6}, 18, 4}, 1},
        {Rect::fromLTWH(25, 25, 150, 60), std::nullopt, BoxShadow{Color(0x66000000), {0, 2}, 6, 0}, 2},
        {Rect::fromLTWH(25, 25, 150, 20), BorderRadius::circular(10), BoxShadow{Color(0xff000000), {0, 0}, 8, -2}, 1.5},
    };
    for (const Case& c : cases) {
        BoxDecoration d;
        d.color = Color(kWhite);
        d.borderRadius = c.radius;
        d.boxShadow = {c.shadow};
        // With whole set, shadow and background are painted by two separate calls, so the shadow
        // code cannot know what will cover it. The other route hands both to paintBoxDecoration,
        // which is where the hidden part can be skipped.
        auto paint = [&](bool whole) {
            Image image = Image::create(int(220 * c.scale), int(140 * c.scale));
            Canvas canvas(image);
            // An opaque backdrop turns a shadow pixel that was wrongly left out into a visible
            // colour difference, above all along the partly covered edges of the box.
            canvas.drawColor(Color(0xff336699));
            canvas.scale(c.scale, c.scale);
            if (whole) {
                paintBoxShadows(canvas, d.outerShape(c.rect), d.boxShadow);
                paintBoxBackground(canvas, c.rect, d);
            } else {
                // Bypassing the cache makes this a test of direct painting, so a kept raster copy
                // cannot add rounding of its own to a comparison that allows no difference.
                paintBoxDecoration(canvas, c.rect, d, RasterCache::bypass);
            }
            return image;
        };
        auto difference = compareImages(paint(true), paint(false), 0);
        EXPECT_EQ(difference.differingPixels, 0) << c.rect.width() << "x" << c.rect.height() << " at " << c.scale;
    }
}

TEST(PaintingCanvas, ClipsCutDrawing) {
    Image image = Image::create(50, 50);
    Canvas canvas(image);
    canvas.save();
    // The rectangle drawn next is twice as wide as this clip, so the unpainted right half at x =
    // 40 can only be the clip's doing.
    canvas.clipRect(Rect::fromLTWH(0, 0, 25, 50));
    canvas.drawRect(Rect::fromLTWH(0, 0, 50, 50), Paint(Color(kCanvasRed)));
    canvas.restore();
    EXPECT_EQ(image.pixel(10, 10), kCanvasRed);
    EXPECT_EQ(image.pixel(40, 10), 0u);

    canvas.save();
    // Radii of 25 on a 50 by 50 square make a circle around (25, 25). The pixel at (45, 5) has its
    // centre about 28 away, so it lies in the square but outside the circle.
    canvas.clipRRect(RRect::fromRectXY(Rect::fromLTWH(0, 0, 50, 50), 25, 25));
    canvas.drawColor(Color(kCanvasBlue));
    canvas.restore();
    EXPECT_EQ(image.pixel(25, 25), kCanvasBlue);
    EXPECT_EQ(image.pixel(45, 5) >> 24, 0u); // outside the circle
    // Two saves were matched by two restores. A count of zero shows that clipping did not push
    // hidden entries of its own onto the stack.
    EXPECT_EQ(canvas.saveCount(), 0);
}

TEST(PaintingCanvas, LayersApplyGreyscaleOpacityAndModeFilters) {
    struct Row {
        const char* name;
        Paint layer;
        Color expected;
        int tolerance;
    };
    Paint grey;
    // Greyscale weighs red at about 0.2126, so 255 * 0.2126 gives 54 in all three channels, as the
    // first row expects.
    grey.colorFilter = ColorMatrix::greyscale();
    // The colour part of this paint is black and must not tint anything. Its alpha, 0x80 = 128,
    // acts as the opacity of the layer, so opaque red comes out as red with alpha 128.
    Paint half(Color(0x80000000));
    Paint darken;
    // Darken keeps the smaller value per channel: red (255, 0, 0) against grey (128, 128, 128)
    // gives (128, 0, 0).
    darken.modeFilter = ModeColorFilter{Color(0xff808080), BlendMode::darken};
    const Row rows[] = {
        {"greyscale", grey, Color::fromARGB(255, 54, 54, 54), 1},
        {"opacity", half, Color::fromARGB(128, 255, 0, 0), 1},
        {"darken overlay", darken, Color::fromARGB(255, 128, 0, 0), 1},
    };
    for (const Row& row : rows) {
        Image image = Image::create(20, 20);
        Canvas canvas(image);
        canvas.saveLayer(std::nullopt, row.layer);
        // Fills the left half only. The probe at x = 15 reads layer pixels that were left
        // transparent, which is where a filter colour could leak in.
        canvas.drawRect(Rect::fromLTWH(0, 0, 10, 20), Paint(Color(kCanvasRed)));
        canvas.restore();
        Color c = image.colorAt(5, 5);
        EXPECT_NEAR(c.alpha(), row.expected.alpha(), row.tolerance) << row.name;
        EXPECT_NEAR(c.red(), row.expected.red(), row.tolerance) << row.name;
        EXPECT_NEAR(c.green(), row.expected.green(), row.tolerance) << row.name;
        EXPECT_NEAR(c.blue(), row.expected.blue(), row.tolerance) << row.name;
        // Plain darken blending over a transparent destination would leave the filter's opaque
        // grey there, so the filter has to respect the coverage of what was drawn.
        EXPECT_EQ(image.pixel(15, 5), 0u) << row.name << ": transparent pixels stay transparent";
    }
}

// A blur moves coverage around without creating or losing it, so the sum of alpha is the thing to
// hold on to. The box sits 40 pixels from each side of the image, more than three times the
// largest sigma, so hardly any of it spreads off the edge.
TEST(PaintingCanvas, BlurSpreadsButKeepsTotalBrightness) {
    for (double sigma : {1.0, 4.0, 12.0}) {
        Image image = Image::create(120, 120);
        {
            Canvas canvas(image);
            canvas.drawRect(Rect::fromLTWH(40, 40, 40, 40), Paint(Color(kWhite)));
        }
        Image blurred = blurImage(image, sigma, sigma);
        // For the sharp box this is 40 * 40 * 255 = 408000. The ratio below may drift by 2
        // percent, which covers rounding of faint pixels and the little that spreads past the
        // image.
        double before = double(totalAlpha(image));
        EXPECT_NEAR(double(totalAlpha(blurred)) / before, 1.0, 0.02) << sigma;
        EXPECT_GT(blurred.pixel(38, 60) >> 24, 0u) << sigma;
        // Column 41 lies inside the box, whose left edge is at 40, and column 38 outside it. Paint
        // must have moved from the one to the other even at sigma 1.
        EXPECT_LT(blurred.pixel(41, 60) >> 24, 255u) << sigma;
        uint32_t p = blurred.pixel(39, 60);
        // In a premultiplied pixel no colour channel may exceed alpha. Blurring the channels with
        // different rounding would break this and make later blending overflow; red is taken as
        // the sample for a white box.
        EXPECT_LE((p >> 16) & 0xff, p >> 24) << "premultiplied channels stay within alpha";
    }
}

TEST(PaintingCanvas, GradientsPlaceTheirColours) {
    struct Row {
        const char* name;
        std::shared_ptr<Gradient> gradient;
        int x, y;
        Color expected;
    };
    // Runs red to blue over the full 100 pixels. Pixels are sampled at their centres, so column 50
    // lies at 50.5 / 100 = 0.505, which gives red 126 and blue 129.
    auto linear = std::make_shared<LinearGradient>(Alignment::centerLeft(), Alignment::centerRight(),
                                                   std::vector<Color>{Color(kCanvasRed), Color(kCanvasBlue)});
    // Radius 0.5 is a fraction of the 100 pixel square, so 50 pixels. Row 99 is 49.5 below the
    // centre and almost fully blue, and the corner at about 69 is past the end and must clamp to
    // blue.
    auto radial = std::make_shared<RadialGradient>(Alignment::center(), 0.5,
                                                   std::vector<Color>{Color(kWhite), Color(kCanvasBlue)});
    auto sweep =
        std::make_shared<SweepGradient>(Alignment::center(), std::vector<Color>{Color(kCanvasRed), Color(kCanvasBlue)});
    // Red is held from 0 to 0.75, so row 60 at 0.605 is still pure red; evenly spread stops would
    // already have begun to mix in blue there.
    auto stops = std::make_shared<LinearGradient>(
        Alignment::topCenter(), Alignment::bottomCenter(),
        std::vector<Color>{Color(kCanvasRed), Color(kCanvasRed), Color(kCanvasBlue)}, std::vector<double>{0, 0.75, 1});
    // Covers just the left half, so the right half shows the tile mode. Column 51 lies at 51.5 /
    // 50 = 1.03: repeating wraps that to 0.03, near red, while mirroring turns it back to 0.97,
    // near blue.
    auto repeated = std::make_shared<LinearGradient>(Alignment::centerLeft(), Alignment::center(),
                                                     std::vector<Color>{Color(kCanvasRed), Color(kCanvasBlue)},
                                                     std::vector<double>{}, TileMode::repeated);
    auto mirrored = std::make_shared<LinearGradient>(Alignment::centerLeft(), Alignment::center(),
                                                     std::vector<Color>{Color(kCanvasRed), Color(kCanvasBlue)},
                                                     std::vector<double>{}, TileMode::mirror);
    // Sweeps from a quarter turn to a half turn, that is from straight down to straight left with
    // y growing downwards. Pixel (40, 45) lies at about 205 degrees, past the end, and (60, 55) at
    // about 28 degrees, before the start, so they clamp to the last and first colour.
    auto quarter =
        std::make_shared<SweepGradient>(Alignment::center(), std::vector<Color>{Color(kCanvasRed), Color(kCanvasBlue)},
                                        std::vector<double>{}, 1.5707963267948966, 3.141592653589793);
    const Row rows[] = {
        {"repeated starts over", repeated, 51, 50, Color(kCanvasRed)},
        {"mirrored turns back", mirrored, 51, 50, Color(kCanvasBlue)},
        {"mirrored returns to the start", mirrored, 99, 50, Color::fromARGB(255, 250, 0, 5)},
        {"partial sweep clamps after its end", quarter, 40, 45, Color(kCanvasBlue)},
        {"partial sweep clamps before its start", quarter, 60, 55, Color(kCanvasRed)},
        {"linear start", linear, 0, 50, Color(kCanvasRed)},
        {"linear end", linear, 99, 50, Color(kCanvasBlue)},
        {"linear middle", linear, 50, 50, Color::fromARGB(255, 126, 0, 129)},
        {"radial centre", radial, 50, 50, Color(kWhite)},
        {"radial edge", radial, 50, 99, Color(kCanvasBlue)},
        {"radial corner clamps", radial, 1, 1, Color(kCanvasBlue)},
        {"sweep just after start", sweep, 95, 51, Color(kCanvasRed)},
        {"sweep half turn", sweep, 5, 49, Color::fromARGB(255, 128, 0, 127)},
        {"stops hold the first colour", stops, 50, 60, Color(kCanvasRed)},
    };
    for (const Row& row : rows) {
        Image image = Image::create(100, 100);
        Canvas canvas(image);
        Paint p;
        // Alignments are fractions of a box, so the gradient becomes concrete only with this
        // rectangle. It equals the painted area, which lets the table treat pixel positions as
        // percentages.
        p.shader = row.gradient->createShader(Rect::fromLTWH(0, 0, 100, 100));
        canvas.drawRect(Rect::fromLTWH(0, 0, 100, 100), p);
        Color c = image.colorAt(row.x, row.y);
        EXPECT_NEAR(c.red(), row.expected.red(), 8) << row.name;
        EXPECT_NEAR(c.green(), row.expected.green(), 8) << row.name;
        EXPECT_NEAR(c.blue(), row.expected.blue(), 8) << row.name;
    }
}

TEST(PaintingCanvas, PngRoundTripAndImageComparison) {
    Image image = Image::create(16, 8);
    {
        Canvas canvas(image);
        canvas.drawRect(Rect::fromLTWH(0, 0, 8, 8), Paint(Color(kCanvasRed)));
        // A translucent colour is included because PNG stores straight alpha while the image holds
        // premultiplied values. The conversion there and back can lose a level or two, hence the
        // threshold of 2 in the comparison below.
        canvas.drawCircle({12, 4}, 3, Paint(Color(0x800000ff)));
    }
    std::string png = image.encodePng();
    // The first byte of a PNG signature is not a letter, so the readable mark starts at index 1.
    ASSERT_EQ(png.substr(1, 3), "PNG");
    auto decoded = Image::decode(png);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    ImageDifference same = compareImages(image, *decoded, 2);
    EXPECT_EQ(same.differingPixels, 0);
    EXPECT_LE(same.maxDelta, 2);

    // The clone is drawn on afterwards while the original is read again, so a clone that shared
    // its buffer would make both images change together.
    Image other = image.clone();
    {
        Canvas canvas(other);
        // Changes exactly two pixels from red to blue. Red drops from 255 to 0 in them, which
        // gives the two differing pixels and the maximum delta of 255 checked below.
        canvas.drawRect(Rect::fromLTWH(0, 0, 2, 1), Paint(Color(kCanvasBlue)));
    }
    ImageDifference diff = compareImages(image, other);
    EXPECT_EQ(diff.differingPixels, 2);
    EXPECT_EQ(diff.maxDelta, 255);
    EXPECT_EQ(image.pixel(0, 0), kCanvasRed) << "clone does not share pixels";
    // Images of different sizes are not compared by overlap: all 16 * 8 = 128 pixels of the larger
    // image count as differing.
    EXPECT_EQ(compareImages(image, Image::create(3, 3)).differingPixels, 128);

    // Bad bytes and a missing file both have to come back as a failed result that the caller can
    // test, not as an empty image that looks like success.
    EXPECT_FALSE(Image::decode(std::string_view("not an image")).ok());
    EXPECT_FALSE(
        Image::loadFile(std::string(base::testing::sourceDir()) + "/toolkit/tests/data/no-such-image.png").ok());
}

TEST(PaintingCanvas, RgbaBytesAreTheColoursColorAtReads) {
    // Opaque, clear and half-covered pixels, read back un-premultiplied, rows without padding.
    Image image = Image::create(5, 3);
    {
        Canvas canvas(image);
        canvas.drawRect(Rect::fromLTWH(0, 0, 2, 3), Paint(Color(kCanvasRed)));
        // Leaves transparent pixels in column 4 and in the last row, so the picture holds opaque,
        // half covered and empty pixels at once.
        canvas.drawRect(Rect::fromLTWH(2, 0, 2, 2), Paint(Color(0x804080c0)));
    }
    const std::vector<std::uint8_t> rgba = image.toRgba();
    ASSERT_EQ(rgba.size(), std::size_t{5 * 3 * 4});
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Rows follow each other directly, so the pixel at (2, 1) starts at byte (1 * 5 + 2) *
            // 4 = 28. Padding after a row would shift later rows, and the comparison with colorAt
            // would fail from row 1 on.
            const std::uint8_t* p = &rgba[static_cast<std::size_t>((y * 5 + x) * 4)];
            const Color c = image.colorAt(x, y);
            EXPECT_EQ(p[0], c.red()) << x << "," << y;
            EXPECT_EQ(p[1], c.green()) << x << "," << y;
            EXPECT_EQ(p[2], c.blue()) << x << "," << y;
            EXPECT_EQ(p[3], c.alpha()) << x << "," << y;
        }
    }
    EXPECT_EQ(image.colorAt(0, 0).alpha(), 255);
    EXPECT_EQ(image.colorAt(4, 0).alpha(), 0);
    EXPECT_NEAR(image.colorAt(2, 0).alpha(), 0x80, 1);
    // A null image has no pixels to convert and gives an empty buffer, so callers can tell it by
    // size.
    EXPECT_TRUE(Image().toRgba().empty());
}

TEST(PaintingCanvas, ALargeSurfaceMadeAfterAnotherWentStartsTransparent) {
    // Large surfaces reuse the pixels of ones that went before, of their size or a little
    // larger: a new one must not show them.
    const int sizes[][2] = {{600, 400}, {600, 400}, {590, 396}, {610, 404}, {600, 400}};
    // The order of sizes matters. The second round can reuse a buffer of the same size, the third
    // is slightly smaller and can sit in a larger one, and the fourth is bigger than those before
    // it. The last returns to the first size with red buffers left behind.
    for (const auto& [width, height] : sizes) {
        Image image = Image::create(width, height);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.pixel(0, 0), 0u);
        EXPECT_EQ(image.pixel(width - 1, height - 1), 0u);
        // Fills the whole surface with red before it goes away, so that whatever the next round
        // leaves uncleared is easy to see.
        Canvas(image).drawRect(Rect::fromLTWH(0, 0, width, height), Paint(Color(kCanvasRed)));
        // Copying must work on a surface that may sit in a buffer larger than it needs, where the
        // row length in memory need not follow from the width.
        Image copy = image.clone();
        EXPECT_EQ(compareImages(image, copy).differingPixels, 0);
    }
    // Empties the pool, so the next surface cannot start from a kept buffer; a newly made one has
    // to begin transparent as well.
    Image::releasePooledPixels();
    EXPECT_EQ(Image::create(600, 400).pixel(300, 200), 0u);
}

TEST(PaintingCanvas, AViewSharesItsOwnersPixelsAndKeepsThemAlive) {
    Image view;
    {
        Image owner = Image::create(10, 10);
        Canvas(owner).drawRect(Rect::fromLTWH(3, 4, 1, 1), Paint(Color(kCanvasRed)));
        // The numbers are left, top, right and bottom in the owner. The right edge is cut from 14
        // to 10, so the view is 10 - 2 = 8 wide and 8 - 3 = 5 high, and owner pixel (3, 4) becomes
        // view pixel (1, 1).
        view = Image::view(owner, 2, 3, 14, 8); // clamped on the right
        ASSERT_FALSE(view.isNull());
        EXPECT_EQ(view.width(), 8);
        EXPECT_EQ(view.height(), 5);
        EXPECT_EQ(view.pixel(1, 1), kCanvasRed);
        // Owner pixel (9, 7) is (7, 4) in the view. It is painted after the view was made, so
        // seeing it there rules out a copy taken at that moment.
        Canvas(owner).drawRect(Rect::fromLTWH(9, 7, 1, 1), Paint(Color(kCanvasBlue)));
        EXPECT_EQ(view.pixel(7, 4), kCanvasBlue) << "a later write shows";
        // The view would start at column 10, one past the last column of the owner, so clamping
        // leaves no width and the result is a null image.
        EXPECT_TRUE(Image::view(owner, 10, 0, 12, 5).isNull()) << "nothing left";
        EXPECT_TRUE(Image::view(Image(), 0, 0, 5, 5).isNull());
    }
    // The owner went out of scope at the brace above. The view must hold the pixels by itself, or
    // this read would touch freed memory.
    EXPECT_EQ(view.pixel(1, 1), kCanvasRed) << "the owner gone, its pixels stay";
}

// Source is the part of the input that gets shown and destination is the size it is shown at. For
// 200 by 100 into 50 by 50, contain scales by the smaller ratio, 50 / 200 = 0.25, and gives 50 by
// 25. Cover scales by the larger one, 0.5, so only 50 / 0.5 = 100 of the width is shown.
TEST(PaintingCanvas, BoxFitSizes) {
    struct Row {
        BoxFit fit;
        Size input, output, source, destination;
    };
    // The two scaleDown rows show its two sides: a larger input shrinks as with contain, and a 20
    // by 10 input keeps its size instead of growing. The last row has no width, so both results
    // must be empty and no ratio may be taken from it.
    const Row rows[] = {
        {BoxFit::fill, {200, 100}, {50, 50}, {200, 100}, {50, 50}},
        {BoxFit::contain, {200, 100}, {50, 50}, {200, 100}, {50, 25}},
        {BoxFit::cover, {200, 100}, {50, 50}, {100, 100}, {50, 50}},
        {BoxFit::fitWidth, {200, 100}, {50, 50}, {200, 100}, {50, 25}},
        {BoxFit::fitHeight, {200, 100}, {50, 50}, {100, 100}, {50, 50}},
        {BoxFit::none, {200, 100}, {50, 50}, {50, 50}, {50, 50}},
        {BoxFit::scaleDown, {200, 100}, {50, 50}, {200, 100}, {50, 25}},
        {BoxFit::scaleDown, {20, 10}, {50, 50}, {20, 10}, {20, 10}},
        {BoxFit::contain, {0, 10}, {50, 50}, {0, 0}, {0, 0}},
    };
    for (const Row& row : rows) {
        FittedSizes f = applyBoxFit(row.fit, row.input, row.output);
        EXPECT_EQ(f.source, row.source) << int(row.fit);
        EXPECT_EQ(f.destination, row.destination) << int(row.fit);
    }
}

TEST(PaintingCanvas, PaintImageFitsAndAligns) {
    // Two pixels, red on the left and blue on the right, are enough to tell from one probed colour
    // which part of the source landed where.
    Image source = Image::create(2, 1);
    {
        Canvas canvas(source);
        canvas.drawRect(Rect::fromLTWH(0, 0, 1, 1), Paint(Color(kCanvasRed)));
        canvas.drawRect(Rect::fromLTWH(1, 0, 1, 1), Paint(Color(kCanvasBlue)));
    }
    struct Row {
        const char* name;
        BoxFit fit;
        Alignment alignment;
        int x, y;
        uint32_t expected;
    };
    // Contain scales by 20 to 40 by 20, so centring leaves bands of 10 rows above and below, and
    // top alignment puts the picture in rows 0 to 19. Cover scales by 40 to 80 by 40, and with
    // left alignment only the red pixel is in view.
    const Row rows[] = {
        {"contain leaves bands", BoxFit::contain, Alignment::center(), 10, 2, 0},
        {"contain centre left half", BoxFit::contain, Alignment::center(), 5, 20, kCanvasRed},
        {"contain top alignment", BoxFit::contain, Alignment::topCenter(), 35, 5, kCanvasBlue},
        {"cover fills", BoxFit::cover, Alignment::centerLeft(), 10, 2, kCanvasRed},
        {"fill stretches", BoxFit::fill, Alignment::center(), 35, 38, kCanvasBlue},
    };
    for (const Row& row : rows) {
        Image target = Image::create(40, 40);
        Canvas canvas(target);
        PaintImageOptions o;
        o.fit = row.fit;
        o.alignment = row.alignment;
        // Without filtering, the edge between the two source pixels stays hard. Smoothing an image
        // enlarged this much would mix red and blue and spoil the exact comparison.
        o.filterQuality = FilterQuality::none;
        paintImage(canvas, Rect::fromLTWH(0, 0, 40, 40), source, o);
        EXPECT_EQ(target.pixel(row.x, row.y), row.expected) << row.name;
    }
}

TEST(PaintingCanvas, SvgRendersAtTheAskedSize) {
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">)"
                            R"(<circle cx="5" cy="5" r="4" fill="#ff0000"/></svg>)";
    auto size = svgIntrinsicSize(svg);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, (Size{10, 10}));
    // Renders for 40 by 40 units at two pixels per unit, so the image is 80 wide. The circle's
    // centre moves to pixel (40, 40) with radius 4 * 8 = 32, which leaves the corner at (2, 2)
    // empty.
    auto image = renderSvg(svg, {40, 40}, 2);
    ASSERT_TRUE(image.ok()) << image.error().message;
    EXPECT_EQ(image->width(), 80);
    EXPECT_EQ(image->pixel(40, 40), kCanvasRed);
    EXPECT_EQ(image->pixel(2, 2), 0u);
    EXPECT_FALSE(renderSvg("<svg", {10, 10}).ok());
    // A size without width leaves nothing to render into and is reported as an error, even though
    // the document itself is valid.
    EXPECT_FALSE(renderSvg(svg, {0, 10}).ok());
}

TEST(PaintingCanvas, PathsFillByRuleAndMaskBlurSoftensEdges) {
    Path ring;
    ring.addOval(Rect::fromLTWH(0, 0, 40, 40));
    ring.addOval(Rect::fromLTWH(10, 10, 20, 20));
    // Under this rule a point inside an even number of outlines is outside. (20, 20) lies in both
    // ovals and so in the hole, while (5, 20) lies in the outer one alone.
    ring.setFillType(PathFillType::evenOdd);
    EXPECT_TRUE(ring.contains({5, 20}));
    EXPECT_FALSE(ring.contains({20, 20}));
    Rect b = ring.getBounds();
    EXPECT_NEAR(b.right, 40, 1e-9);

    Image image = Image::create(60, 60);
    Canvas canvas(image);
    Paint soft{Color(kCanvasRed)};
    // Softens the coverage of the shape itself. Two pixels outside the left edge some paint must
    // show and one pixel inside it must be less than full, but the middle is 10 away, over three
    // sigma, and stays opaque.
    soft.maskBlurSigma = 3;
    canvas.drawRect(Rect::fromLTWH(20, 20, 20, 20), soft);
    EXPECT_GT(image.pixel(18, 30) >> 24, 0u);
    EXPECT_LT(image.pixel(21, 30) >> 24, 255u);
    EXPECT_EQ(image.pixel(30, 30) >> 24, 255u);
}

// A blurred rounded rectangle (a shadow) is drawn from the kept sliced mask; it must look like the
// same shape blurred whole as a path, at 1× and 2×, and painting it again gives the same pixels.
TEST(PaintingCanvas, ABlurredRoundedRectangleMatchesTheSameShapeBlurredAsAPath) {
    const RRect shape = RRect::fromRectAndRadius(Rect::fromLTWH(30, 30, 140, 90), Radius::circular(18));
    for (const double scale : {1.0, 2.0}) {
        // The same shape and paint go in both times. The branch merely decides whether the canvas
        // is told that this is a rounded rectangle or receives a general path, for which it has no
        // such knowledge.
        auto paint = [&](bool asPath) {
            Image image = Image::create(int(200 * scale), int(160 * scale));
            Canvas canvas(image);
            canvas.scale(scale, scale);
            Paint shadow{Color(0x80000000)};
            shadow.maskBlurSigma = 12;
            if (asPath) {
                Path path;
                path.addRRect(shape);
                canvas.drawPath(path, shadow);
            } else {
                canvas.drawRRect(shape, shadow);
            }
            return image;
        };
        const Image sliced = paint(false);
        const Image whole = paint(true);
        EXPECT_EQ(compareImages(sliced, whole, 3).differingPixels, 0) << "at " << scale << "x";
        // Here the sliced route is held against itself with no tolerance, since a second painting
        // from the kept mask has no reason to round differently.
        EXPECT_EQ(compareImages(paint(false), sliced, 0).differingPixels, 0);
        // Guards the two comparisons above, which would also succeed if both routes had painted
        // nothing.
        EXPECT_GT(totalAlpha(sliced), 0);
    }
}

} // namespace
} // namespace toolkit

namespace toolkit {
namespace {

TEST(PaintingCanvas, CachedDecorationsMatchDirectPaintingAtAnyPosition) {
    BoxDecoration d;
    d.color = Color(0xfff0f0f0);
    d.border = Border::all(Color(0xff2196f3), 1.5);
    d.borderRadius = BorderRadius::circular(6);
    d.boxShadow = {BoxShadow{Color(0x60000000), {1, 3}, 6, 1}};
    struct Row {
        double scale;
        Offset at;
    };
    // The positions are chosen to miss whole device pixels in some rows: 10.25 at scale 1 stays
    // fractional, and 7.375 at scale 2 lands on 14.75. A kept copy must hold for such offsets as
    // well.
    const Row rows[] = {{1, {10, 10}}, {1, {10.25, 20.5}}, {2, {7.375, 3.125}}, {1.5, {4, 4}}};
    for (const Row& row : rows) {
        auto paint = [&](RasterCache cache) {
            Image image = Image::create(160, 120);
            Canvas canvas(image);
            canvas.scale(row.scale, row.scale);
            paintBoxDecoration(canvas, Rect::fromLTWH(row.at.dx, row.at.dy, 40, 30), d, cache);
            // Painting the same decoration again at the same place lets the second call find what
            // the first one kept. Both routes paint twice, so the translucent shadow builds up
            // equally in the two pictures.
            paintBoxDecoration(canvas, Rect::fromLTWH(row.at.dx, row.at.dy, 40, 30), d, cache);
            return image;
        };
        ImageDifference diff = compareImages(paint(RasterCache::use), paint(RasterCache::bypass), 8);
        EXPECT_EQ(diff.differingPixels, 0) << row.scale << " max " << diff.maxDelta;
    }
}

TEST(PaintingCanvas, CachedGradientDecorationsMatchDirectPaintingEachAfterTheOther) {
    // Rounded squares that differ only in their gradient, each painted through the cache after
    // the others: a copy kept for one gradient must never stand in for another.
    const Color a(0xffe53935), b(0xff1e88e5);
    // The entries are near misses of one another: swapped colours, another direction, other stops,
    // another kind of gradient. A cache key that left out one of these properties would make two
    // of them collide.
    std::vector<std::shared_ptr<const Gradient>> gradients = {
        std::make_shared<LinearGradient>(Alignment::topLeft(), Alignment::bottomRight(), std::vector<Color>{a, b}),
        std::make_shared<LinearGradient>(Alignment::topLeft(), Alignment::bottomRight(), std::vector<Color>{b, a}),
        std::make_shared<LinearGradient>(Alignment::topCenter(), Alignment::bottomCenter(), std::vector<Color>{a, b}),
        std::make_shared<LinearGradient>(Alignment::topLeft(), Alignment::bottomRight(), std::vector<Color>{a, b},
                                         std::vector<double>{0.4, 0.6}),
        std::make_shared<RadialGradient>(Alignment::center(), 0.5, std::vector<Color>{a, b}),
        std::make_shared<SweepGradient>(Alignment::center(), std::vector<Color>{a, b}),
    };
    auto paint = [](const std::shared_ptr<const Gradient>& gradient, Size size, RasterCache cache) {
        // No plain colour is set, so the gradient is the sole fill and a wrong copy cannot hide
        // behind anything else.
        BoxDecoration d{.gradient = gradient, .borderRadius = BorderRadius::circular(8)};
        Image image = Image::create(80, 80);
        Canvas canvas(image);
        paintBoxDecoration(canvas, Rect::fromLTWH(10.5, 12, size.width, size.height), d, cache);
        return image;
    };
    // The second size is not square, which changes what a corner to corner or round gradient looks
    // like, so a copy kept for the square must not be stretched or reused for it.
    for (Size size : {Size{40, 40}, Size{56, 40}})
        for (std::size_t i = 0; i < gradients.size(); ++i) {
            const Image direct = paint(gradients[i], size, RasterCache::bypass);
            // The first pass may have to make the copy and the second may find it, so both
            // building and reuse are held against the same directly painted picture.
            for (int pass = 0; pass < 2; ++pass) {
                ImageDifference diff = compareImages(paint(gradients[i], size, RasterCache::use), direct, 8);
                EXPECT_EQ(diff.differingPixels, 0) << "gradient " << i << " at " << size.width << " pass " << pass;
            }
        }
}

} // namespace
} // namespace toolkit

namespace toolkit {
namespace {

TEST(PaintingCanvas, BackdropBlurSoftensOnlyInsideItsClip) {
    Image image = Image::create(80, 40);
    Canvas canvas(image);
    canvas.drawRect(Rect::fromLTWH(0, 0, 40, 40), Paint(Color(kCanvasRed)));
    canvas.drawRect(Rect::fromLTWH(40, 0, 40, 40), Paint(Color(kCanvasBlue)));
    canvas.save();
    // The clip and the blur cover the same area, columns 20 to 59 and rows 0 to 19, with the red
    // and blue edge running through its middle at 40. The probes at row 30 lie under it, on both
    // sides of that edge.
    canvas.clipRRect(RRect::fromRectXY(Rect::fromLTWH(20, 0, 40, 20), 4, 4));
    canvas.backdropBlur(Rect::fromLTWH(20, 0, 40, 20), 4);
    canvas.restore();
    Color edge = image.colorAt(40, 10);
    // Just right of the edge the original colour is pure blue. With sigma 4 a good share of red
    // must arrive there, and blue must keep a similar share.
    EXPECT_GT(edge.red(), 60);
    EXPECT_GT(edge.blue(), 60) << "colours mix across the edge inside the area";
    EXPECT_EQ(image.pixel(40, 30), kCanvasBlue) << "below the area nothing changes";
    EXPECT_EQ(image.pixel(39, 30), kCanvasRed);
    EXPECT_EQ(image.colorAt(22, 10).alpha(), 255) << "clamped edges keep the area opaque";
}

TEST(PaintingCanvas, DecodesTheUsualImageFormats) {
    // A 1×1 GIF with one red pixel.
    const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 1, 0, 1, 0,    0x80, 0, 0,    0xff, 0,
                                 0,    0,    0,    0,    0x21, 0xf9, 4, 0, 0, 0,    0,    0, 0x2c, 0,    0,
                                 0,    0,    1,    0,    1,    0,    0, 2, 2, 0x44, 1,    0, 0x3b};
    auto decoded = Image::decode(std::span<const uint8_t>(gif, sizeof gif));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(decoded->width(), 1);
    EXPECT_EQ(decoded->pixel(0, 0), kCanvasRed);

    // JPEG and WebP written by gdk-pixbuf's own savers decode to the same colour.
    for (const char* format : {"jpeg", "webp"}) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 8, 8);
        // The fill value is read as red, green, blue and alpha, unlike the alpha-first colours
        // used elsewhere here, so this is (0x20, 0x40, 0xc0). The pixbuf has no alpha channel, so
        // the last byte has no effect.
        gdk_pixbuf_fill(pixbuf, 0x2040c0ff);
        gchar* buffer = nullptr;
        gsize size = 0;
        // The first null pointer asks for no error details and the second one ends the list of
        // save options, so both are needed.
        bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, nullptr);
        // Released before the check below, so that skipping a format does not leak the pixbuf.
        g_object_unref(pixbuf);
        if (!saved) continue; // no saver for this format on this machine
        auto image = Image::decode(std::string_view(buffer, size));
        // The encoded bytes are freed before the image is read, so decoding has to have finished
        // its work with them by then.
        g_free(buffer);
        ASSERT_TRUE(image.ok()) << format << ": " << image.error().message;
        Color c = image->colorAt(4, 4);
        // Both formats are lossy by default and may shift a flat colour by a few levels, so the
        // check allows 6 in each channel.
        EXPECT_NEAR(c.red(), 0x20, 6) << format;
        EXPECT_NEAR(c.green(), 0x40, 6) << format;
        EXPECT_NEAR(c.blue(), 0xc0, 6) << format;
    }

    // A truncated PNG is an error, not a crash.
    Image image = Image::create(4, 4);
    std::string png = image.encodePng();
    EXPECT_FALSE(Image::decode(std::string_view(png).substr(0, png.size() / 2)).ok());
    EXPECT_TRUE(Image::decode(png).ok());
}

} // namespace
} // namespace toolkit

namespace toolkit {
namespace {

// Applies each matrix to one straight, not premultiplied, colour and allows a rounding error of 1
// per channel. Many rows sit at the ends of a parameter, where the result is easy to work out:
// zero saturation, zero contrast, a full turn of hue.
TEST(PaintingColorMatrix, StandardMatricesAndComposition) {
    struct Row {
        const char* name;
        ColorMatrix matrix;
        Color input, expected;
    };
    // In a.compose(b), b runs first: invert after brightness 0 turns black into white, and the
    // other order ends in black. For plain invert, 0x10 = 16 becomes 255 - 16 = 239. Green in
    // greyscale is 255 * 0.7152, about 182.
    const Row rows[] = {
        {"identity", ColorMatrix::identity(), Color(0x80123456), Color(0x80123456)},
        {"greyscale of red", ColorMatrix::greyscale(), Color(0xffff0000), Color::fromARGB(255, 54, 54, 54)},
        {"saturation 0 is greyscale", ColorMatrix::saturation(0), Color(0xff00ff00),
         Color::fromARGB(255, 182, 182, 182)},
        {"invert", ColorMatrix::invert(), Color(0xff102030), Color::fromARGB(255, 239, 223, 207)},
        {"half invert is mid grey", ColorMatrix::invert(0.5), Color(0xff000000), Color::fromARGB(255, 128, 128, 128)},
        {"contrast 0 is mid grey", ColorMatrix::contrast(0), Color(0xffff0000), Color::fromARGB(255, 128, 128, 128)},
        {"brightness", ColorMatrix::brightness(0.5), Color(0xff8040ff), Color::fromARGB(255, 64, 32, 128)},
        {"hue 360 is identity", ColorMatrix::hueRotate(360), Color(0xff336699), Color(0xff336699)},
        {"opacity keeps colour", ColorMatrix::opacity(0.5), Color(0xffff0000), Color::fromARGB(128, 255, 0, 0)},
        {"invert after brightness", ColorMatrix::invert().compose(ColorMatrix::brightness(0)), Color(0xff123456),
         Color(0xffffffff)},
        {"brightness after invert", ColorMatrix::brightness(0).compose(ColorMatrix::invert()), Color(0xff123456),
         Color(0xff000000)},
    };
    for (const Row& row : rows) {
        Color c = row.matrix.apply(row.input);
        EXPECT_NEAR(c.alpha(), row.expected.alpha(), 1) << row.name;
        EXPECT_NEAR(c.red(), row.expected.red(), 1) << row.name;
        EXPECT_NEAR(c.green(), row.expected.green(), 1) << row.name;
        EXPECT_NEAR(c.blue(), row.expected.blue(), 1) << row.name;
    }
}

} // namespace
} // namespace toolkit

namespace toolkit {
namespace {

// Hands the canvas values that have no usable geometry. Cairo keeps the first error of a context
// for good, even through a restore, so one singular matrix let through would silence all later
// drawing; the square drawn afterwards shows that this did not happen.
TEST(PaintingCanvas, BadGeometryDrawsNothingAndLeavesTheCanvasUsable) {
    const double nan = std::nan("");
    struct Row {
        const char* name;
        std::function<void(Canvas&)> hostile;
    };
    const Row rows[] = {
        {"zero scale", [](Canvas& c) { c.scale(0, 0); }},
        {"NaN translate", [nan](Canvas& c) { c.translate(nan, 1); }},
        {"singular matrix", [](Canvas& c) { c.transform(Matrix4::diagonal3Values(0, 1)); }},
        {"NaN rect", [nan](Canvas& c) { c.drawRect(Rect::fromLTWH(nan, 0, 10, 10), Paint(Color(kCanvasRed))); }},
        {"huge blur",
         [](Canvas& c) {
             Paint p{Color(kCanvasRed)};
             p.maskBlurSigma = 1e12;
             c.drawRect(Rect::fromLTWH(0, 0, 10, 10), p);
         }},
        {"NaN blur",
         [nan](Canvas& c) {
             Paint p{Color(kCanvasRed)};
             p.maskBlurSigma = nan;
             c.drawRect(Rect::fromLTWH(100, 100, 10, 10), p);
         }},
        {"empty image",
         [](Canvas& c) { c.drawImageRect(Image(), Rect::fromLTWH(0, 0, 1, 1), Rect::fromLTWH(0, 0, 5, 5)); }},
    };
    for (const Row& row : rows) {
        Image image = Image::create(20, 20);
        Canvas canvas(image);
        canvas.save();
        row.hostile(canvas);
        // Drawn while the bad state may still be in force. What it leaves behind is not checked,
        // since it depends on the row; it only has to do no harm.
        canvas.drawRect(Rect::fromLTWH(0, 0, 20, 20), Paint(Color(kCanvasBlue)));
        canvas.restore();
        // Back at the outer state this must land at its plain coordinates, so restoring has to
        // bring back the transform as well as keep the context working.
        canvas.drawRect(Rect::fromLTWH(15, 15, 5, 5), Paint(Color(kCanvasRed)));
        EXPECT_EQ(image.pixel(17, 17), kCanvasRed) << row.name << ": drawing works after restore";
    }
    Image big = Image::create(50, 50);
    {
        Canvas canvas(big);
        canvas.drawRect(Rect::fromLTWH(10, 10, 10, 10), Paint(Color(kCanvasRed)));
    }
    // A sigma this large cannot be turned into a real kernel size. The call must still return,
    // with an image of the original size.
    Image flat = blurImage(big, 1e9, 1e9);
    EXPECT_EQ(flat.width(), 50);
    Image none;
    // A canvas on a null image accepts drawing and drops it. The image must stay null, so no
    // surface may be made for it behind the caller's back.
    Canvas onNothing(none);
    onNothing.drawRect(Rect::fromLTWH(0, 0, 5, 5), Paint(Color(kCanvasRed)));
    EXPECT_TRUE(none.isNull());
}

} // namespace
} // namespace toolkit

namespace toolkit {
namespace {

// The counterpart to bad geometry: finite or infinite values that are too large for a surface or
// for Cairo's fixed-point coordinates. The canvas must refuse them, and drawing inside a refused
// layer or transform has to vanish instead of landing on the target.
TEST(PaintingCanvas, LayersAndTransformsPastWhatASurfaceHoldsDrawNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    Paint grey;
    grey.colorFilter = ColorMatrix::greyscale();
    BoxDecoration shadowed;
    shadowed.color = Color(kCanvasBlue);
    shadowed.borderRadius = BorderRadius::circular(4);
    shadowed.boxShadow = {BoxShadow{Color(0x80000000), {0, 2}, 6, 1}};
    struct Row {
        const char* name;
        // Opens what is refused and draws a blue square where it would show.
        std::function<void(Canvas&)> draw;
    };
    // Several rows would be visible if drawn. With a scale of 2^31, the side of 1e-8 becomes about
    // 21 device pixels and would fill the target, and the shift of -3e9 is undone by the
    // rectangle's own offset. An empty picture is thus evidence of the refusal.
    const Row rows[] = {
        {"layer bounds not finite",
         [&](Canvas& c) {
             c.saveLayer(Rect::fromLTWH(0, 0, inf, 20), grey);
             c.drawRect(Rect::fromLTWH(0, 0, 20, 20), Paint(Color(kCanvasBlue)));
         }},
        {"layer bounds past Cairo's coordinates",
         [&](Canvas& c) {
             c.saveLayer(Rect::fromLTWH(-1e12, 0, 2e12, 20), grey);
             c.drawRect(Rect::fromLTWH(0, 0, 20, 20), Paint(Color(kCanvasBlue)));
         }},
        {"a scale of 2^31 around a layer",
         [&](Canvas& c) {
             c.scale(2147483648.0, 2147483648.0);
             c.saveLayer(std::nullopt, grey);
             c.drawRect(Rect::fromLTWH(0, 0, 1e-8, 1e-8), Paint(Color(kCanvasBlue)));
         }},
        {"a transform moving 3e9 away and drawing back",
         [&](Canvas& c) {
             c.transform(Matrix4::translationValues(0, -3e9, 0));
             c.saveLayer(std::nullopt, grey);
             c.drawRect(Rect::fromLTWH(0, 3e9, 20, 20), Paint(Color(kCanvasBlue)));
         }},
        {"text beyond what fonts render",
         [&](Canvas& c) {
             // Scale 100 times font size 1000 asks for glyphs 100000 device pixels tall. The
             // laid-out width is infinite too, so the text stays on one line.
             c.scale(100, 100);
             TextStyle huge;
             huge.fontSize = 1000;
             huge.color = Color(kCanvasBlue);
             auto p = Paragraph::create(TextSpan("M", huge));
             p->layout(std::numeric_limits<double>::infinity());
             c.drawParagraph(*p, {-1, -1});
         }},
        {"a blurred shape far past Cairo's coordinates",
         [&](Canvas& c) {
             Paint blurred{Color(kCanvasBlue)};
             blurred.maskBlurSigma = 2;
             c.drawRect(Rect::fromLTWH(1e12, 1e12, 20, 20), blurred);
         }},
        {"a box shadow far past Cairo's coordinates",
         [&](Canvas& c) { paintBoxDecoration(c, Rect::fromLTWH(1e12, 1e12, 20, 20), shadowed); }},
        {"a backdrop blur of a huge sigma", [&](Canvas& c) { c.backdropBlur(Rect::fromLTWH(0, 0, 20, 20), 1e12); }},
    };
    for (const Row& row : rows) {
        Image image = Image::create(20, 20);
        Canvas canvas(image);
        canvas.save();
        row.draw(canvas);
        // The rows leave their layers open, and the number of entries differs between them.
        // Unwinding to zero closes whatever was opened, including refused layers, together with
        // the save above.
        canvas.restoreToCount(0);
        EXPECT_EQ(totalAlpha(image), 0) << row.name << ": nothing painted";
        canvas.drawRect(Rect::fromLTWH(15, 15, 5, 5), Paint(Color(kCanvasRed)));
        EXPECT_EQ(image.pixel(17, 17), kCanvasRed) << row.name << ": drawing works after restore";
    }

    // Far moves that drawings come back from are drawn; boxes are judged where they land.
    Image image = Image::create(20, 20);
    Canvas canvas(image);
    // The shift alone is far out of range, but a box at y = 5e7 lands back on row 0 and can be
    // placed. A box at y = 0 lands at -5e7 and cannot. With the scale of 1000 the y becomes 5e10
    // before the shift, which then no longer brings it back.
    canvas.translate(0, -5e7);
    EXPECT_TRUE(canvas.canPlace(Rect::fromLTWH(0, 5e7, 20, 20), Matrix4::identity()));
    EXPECT_FALSE(canvas.canPlace(Rect::fromLTWH(0, 0, 20, 20), Matrix4::identity()));
    EXPECT_FALSE(canvas.canPlace(Rect::fromLTWH(0, 5e7, 20, 20), Matrix4::diagonal3Values(1000, 1000)));
    canvas.drawRect(Rect::fromLTWH(0, 5e7, 20, 20), Paint(Color(kCanvasBlue)));
    EXPECT_EQ(image.pixel(10, 10), kCanvasBlue);
}

TEST(PaintingCanvas, ALayerThatCannotBeHadIsLeftOutAndSaidOnce) {
    // On a target without bounds a layer would be endless: refused, twice, with one line.
    base::LogCapture log;
    // Null extents make the recording surface unbounded, so a layer without bounds of its own has
    // nothing to take its size from.
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cairo_t* cr = cairo_create(recording);
    {
        Canvas canvas(cr);
        Paint grey;
        grey.colorFilter = ColorMatrix::greyscale();
        for (int i = 0; i < 2; ++i) {
            // Goes round twice so that a message printed per refusal would show up twice in the
            // captured log. The rectangle between saveLayer and restore belongs to the refused
            // layer and must be dropped with it.
            canvas.saveLayer(std::nullopt, grey);
            canvas.drawRect(Rect::fromLTWH(0, 0, 10, 10), Paint(Color(kCanvasBlue)));
            canvas.restore();
        }
        // Drawn outside the refused layers, so it has to be recorded as usual and appear in the
        // replay.
        canvas.drawRect(Rect::fromLTWH(10, 0, 10, 10), Paint(Color(kCanvasRed)));
    }
    // Checked before the context is destroyed: the refusal must be the canvas's own decision and
    // must not leave cairo in an error state.
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    Image image = Image::create(20, 10);
    cairo_t* replay = cairo_create(image.cairoSurface());
    // A recording surface has no pixels to probe, so it is played back onto an ordinary image. It
    // can be destroyed only after that, as the replay reads from it.
    cairo_set_source_surface(replay, recording, 0, 0);
    cairo_paint(replay);
    cairo_destroy(replay);
    cairo_surface_destroy(recording);
    image.markDirty();
    EXPECT_EQ(image.pixel(5, 5), 0u);
    EXPECT_EQ(image.pixel(15, 5), kCanvasRed);
    int said = 0;
    for (const std::string& line : log.lines()) said += line.find("[Canvas]") != std::string::npos;
    // The bound is at most one, so a run with no such line passes too; what is excluded is a line
    // for each refusal.
    EXPECT_LE(said, 1);
}

TEST(PaintingCanvas, AContextInErrorIsLeftAloneByLayersFiltersAndBlurs) {
    // Cairo hands out inert surfaces from a context in error; writing to them crashed.
    Image image = Image::create(20, 20);
    cairo_t* cr = cairo_create(image.cairoSurface());
    Canvas canvas(cr);
    canvas.drawRect(Rect::fromLTWH(0, 0, 20, 20), Paint(Color(kCanvasBlue)));
    cairo_restore(canvas.raw()); // a restore without a save: the context is in error from here
    ASSERT_NE(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    Paint grey;
    grey.colorFilter = ColorMatrix::greyscale();
    Paint blurred;
    blurred.imageBlurSigma = 3;
    Paint darken;
    darken.modeFilter = ModeColorFilter{Color(0xff808080), BlendMode::darken};
    // The three paints each need a different intermediate step: a colour matrix, a blur of the
    // layer and a blend with a colour. Each is used once for a layer and, apart from the blur,
    // once more directly on a rectangle.
    for (const Paint& layer : {grey, blurred, darken}) {
        canvas.saveLayer(std::nullopt, layer);
        canvas.drawRect(Rect::fromLTWH(0, 0, 10, 10), Paint(Color(kCanvasRed)));
        canvas.restore();
        Paint filtered{Color(kCanvasRed)};
        filtered.colorFilter = layer.colorFilter;
        filtered.modeFilter = layer.modeFilter;
        canvas.drawRect(Rect::fromLTWH(0, 0, 10, 10), filtered);
    }
    canvas.backdropBlur(Rect::fromLTWH(0, 0, 20, 20), 2);
    cairo_destroy(cr);
    // The blue was painted before the error. The red rectangles that followed must have had no
    // effect, and none of the calls may have written into the pixels by another way.
    EXPECT_EQ(image.pixel(5, 5), kCanvasBlue) << "what was painted before stays";
}

TEST(PaintingCanvas, ShadowBlurStylesChooseInsideOrOutside) {
    struct Row {
        BlurStyle style;
        bool inside;  // shadow colour visible near the middle of the box
        bool outside; // shadow colour visible just outside the box
    };
    const Row rows[] = {
        {BlurStyle::normal, true, true},
        {BlurStyle::solid, true, true},
        {BlurStyle::outer, false, true},
        {BlurStyle::inner, false, false},
    };
    for (const Row& row : rows) {
        Image image = Image::create(100, 100);
        Canvas canvas(image);
        // Paints the shadow without the box, so what shows in the middle is the shadow's own. With
        // no offset and no spread, the shape's edge lies exactly at 30 to 70.
        paintBoxShadows(canvas, RRect::fromRect(Rect::fromLTWH(30, 30, 40, 40)),
                        {BoxShadow{Color(0xff000000), {}, 8, 0, row.style}});
        // The shift binds tighter than the comparison, so this reads alpha and tests it against
        // 200. Row 27 in the next check is three pixels above the box, where an outward blur must
        // leave more than 20.
        EXPECT_EQ(image.pixel(50, 50) >> 24 > 200, row.inside) << int(row.style);
        EXPECT_EQ(image.pixel(50, 27) >> 24 > 20, row.outside) << int(row.style);
        if (row.style == BlurStyle::inner) {
            // The middle and outside probes both expect nothing for this style, which an unpainted
            // shadow would also satisfy. Row 31, just inside the edge, proves that something was
            // drawn.
            EXPECT_GT(image.pixel(50, 31) >> 24, 20u) << "inner shadow along the inside of the edge";
            EXPECT_EQ(image.pixel(50, 27) >> 24, 0u);
        }
        if (row.style == BlurStyle::solid) {
            // Tells solid from normal, as the two agree on the other probes: solid stays fully
            // opaque right up to the edge, where a normal blur has already faded.
            EXPECT_EQ(image.pixel(50, 31) >> 24, 255u);
        }
    }
}

// A rounded clip applied lazily must leave the same pixels as the same shape clipped at once.
// The card sits at fractional device positions (ratio 3) over an opaque backdrop, so every edge
// pixel it cuts shows any difference in coverage.
struct LazyClipCase {
    const char* name;
    std::function<void(Canvas&)> draw;
};

// The corners are deliberately unequal, with one elliptical and one square, so code that assumes a
// single radius fails. At ratio 3 the left edge lies at 12.9 and the top at 15.3 device pixels,
// which leaves partly covered pixels along both.
const RRect kCard = RRect::fromRectAndCorners(Rect::fromLTRB(4.3, 5.1, 35.7, 34.6), Radius{8, 8}, Radius{5, 9},
                                              Radius{8, 8}, Radius{0, 0});

// Makes a paragraph that is ready to draw: layout has to run before drawParagraph. The width of
// 200 is far more than these short texts need, so they stay on one line.
std::unique_ptr<Paragraph> label(double fontSize, bool italic, const std::string& text = "Wg") {
    ParagraphStyle s;
    s.textStyle.fontFamily = "Liberation Sans";
    s.textStyle.fontSize = fontSize;
    if (italic) s.textStyle.fontStyle = FontStyle::italic;
    auto p = Paragraph::create(TextSpan(text), s);
    p->layout(200);
    return p;
}

// Draws one card scene. clipRRect may hold the clip back until a drawing needs it, while the same
// shape given as a path is clipped straight away and serves as the reference. The image is 120
// pixels at scale 3, so drawings work in a space of 40 by 40.
Image paintCard(const std::function<void(Canvas&)>& draw, bool lazy, const RRect& card = kCard) {
    Image image = Image::create(120, 120);
    Canvas canvas(image);
    canvas.scale(3, 3);
    canvas.drawRect(Rect::fromLTWH(0, 0, 40, 40), Paint(Color(0xff808080)));
    canvas.save();
    if (lazy) {
        canvas.clipRRect(card);
    } else {
        Path shape;
        shape.addRRect(card);
        canvas.clipPath(shape);
    }
    draw(canvas);
    canvas.restore();
    // Drawn after the clip is gone: must not be clipped by it.
    canvas.drawRect(Rect::fromLTWH(0, 38, 40, 2), Paint(Color(kCanvasBlue)));
    return image;
}

// Runs each drawing through both clips and allows no difference. The cases vary whether a drawing
// reaches a corner, merely crosses a straight edge or stays clear, since that decides if and how a
// held-back clip has to be applied.
TEST(PaintingCanvasLazyClip, LeavesTheSamePixelsAsClippingAtOnce) {
    Paint red{Color(kCanvasRed)};
    Paint translucent{Color(0x8000ff00)};
    Paint stroke{Color(kCanvasBlue)};
    stroke.style = PaintingStyle::stroke;
    stroke.strokeWidth = 3;
    auto small = label(10, false);
    auto big = label(24, true);
    // Its glyphs keep clear of the edges; its shadow, cast far up, crosses the top edge.
    ParagraphStyle castUp;
    castUp.textStyle.fontFamily = "Liberation Sans";
    castUp.textStyle.fontSize = 9;
    castUp.textStyle.shadows = std::vector<Shadow>{Shadow{Color(0xff000000), {0, -12}, 0}};
    auto shadowed = Paragraph::create(TextSpan("A"), castUp);
    shadowed->layout(100);
    // A copy one image pixel per device pixel (a cached decoration's), half transparent at its rim.
    Image chip = Image::create(30, 24);
    {
        Canvas c(chip);
        c.drawRRect(RRect::fromRectXY(Rect::fromLTWH(0.5, 0.5, 29, 23), 6, 6), Paint(Color(0xc0ff8000)));
    }
    // The top-left curve has its centre at (12.3, 13.1) and radius 8. The square at (8, 9) has its
    // far corner about 5.9 away and stays inside; the one at (6, 7) is about 8.8 away and is cut.
    // The cross is the part between the corners, such as x from 14 to 26.
    const LazyClipCase cases[] = {
        {"a device-pixel copy inside the cross, then a full cover",
         [&](Canvas& c) {
             c.drawDevicePixels(chip, {14.2, 13.1}, Rect::fromLTWH(14, 13, 11, 9));
             c.drawRect(Rect::fromLTWH(0, 0, 40, 40), translucent);
         }},
        {"a device-pixel copy over a corner, then drawings clear of it",
         [&](Canvas& c) {
             c.drawDevicePixels(chip, {3.6, 4.4}, Rect::fromLTWH(3, 4, 11, 9));
             c.drawRect(Rect::fromLTWH(14, 12, 12, 10), translucent);
             c.drawParagraph(*small, {14, 14});
         }},
        {"inside the cross", [&](Canvas& c) { c.drawRect(Rect::fromLTWH(14, 12, 12, 10), red); }},
        {"touching a corner", [&](Canvas& c) { c.drawRect(Rect::fromLTWH(5, 6, 10, 10), red); }},
        {"in a corner, inside its curve", [&](Canvas& c) { c.drawRect(Rect::fromLTWH(8, 9, 4, 4), red); }},
        {"in a corner, just past its curve", [&](Canvas& c) { c.drawRect(Rect::fromLTWH(6, 7, 4, 4), red); }},
        {"a corner reached, then drawings clear of it and a full cover",
         [&](Canvas& c) {
             // The first drawing needs the corner cut and the second does not, while the full
             // cover needs it again. Applying the clip twice would thin the edge pixels a second
             // time and show up as a difference.
             c.drawRect(Rect::fromLTWH(5, 6, 10, 10), red);
             c.drawRect(Rect::fromLTWH(14, 12, 12, 10), translucent);
             c.drawRect(Rect::fromLTWH(0, 0, 40, 40), translucent);
         }},
        {"past a straight edge", [&](Canvas& c) { c.drawRect(Rect::fromLTWH(-5, 16, 60, 6), translucent); }},
        {"a full cover", [&](Canvas& c) { c.drawRect(Rect::fromLTWH(0, 0, 40, 40), translucent); }},
        {"a paragraph near a corner",
         [&](Canvas& c) {
             c.drawParagraph(*big, {5, 4});
         }},
        {"a paragraph inside",
         [&](Canvas& c) {
             c.drawParagraph(*small, {14, 14});
         }},
        {"a paragraph's shadow past an edge",
         [&](Canvas& c) {
             c.drawParagraph(*shadowed, {16, 12});
         }},
        {"a stroke near an edge",
         [&](Canvas& c) {
             c.drawLine({5, 15}, {5, 25}, stroke);
         }},
        {"a stroked rounded box", [&](Canvas& c) { c.drawRRect(kCard.deflate(1), stroke); }},
        {"a blurred shape near an edge",
         [&](Canvas& c) {
             Paint blurred{Color(kCanvasRed)};
             blurred.maskBlurSigma = 2;
             c.drawCircle({20, 9}, 3, blurred);
         }},
        {"a nested clip made inside a save",
         [&](Canvas& c) {
             // The inner clip goes away with the restore but the card's clip has to survive it, so
             // the last full cover must be cut by the card alone.
             c.save();
             c.clipRRect(RRect::fromRectXY(Rect::fromLTRB(10.2, 10.4, 30.1, 28.9), 6, 6));
             c.drawRect(Rect::fromLTWH(10, 10, 8, 8), red);
             c.restore();
             c.drawRect(Rect::fromLTWH(0, 0, 40, 40), translucent);
         }},
        {"applied inside a save, needed again after it",
         [&](Canvas& c) {
             // A clip applied within a save is undone by the restore. The canvas has to notice
             // that the card's clip is pending once more, or the cover that follows would spill
             // over the corners.
             c.save();
             c.drawRect(Rect::fromLTWH(30, 5, 8, 8), red);
             c.restore();
             c.drawRect(Rect::fromLTWH(0, 0, 40, 40), translucent);
         }},
        {"a transform after the clip",
         [&](Canvas& c) {
             // The clip was set before these moves and stays where it was. If it is applied late,
             // it must use the transform from the time of the clip call and not the rotated one in
             // force when the drawing arrives.
             c.translate(20, 20);
             c.rotate(0.6);
             c.drawRect(Rect::fromLTWH(-4, -22, 8, 8), red);
             c.scale(2, 2);
             c.drawRect(Rect::fromLTWH(-2, -2, 4, 4), translucent);
         }},
        {"a layer inside the clip",
         [&](Canvas& c) {
             Paint half{Color(0x80000000)};
             c.saveLayer(std::nullopt, half);
             c.drawRect(Rect::fromLTWH(0, 0, 40, 40), red);
             c.restore();
         }},
        {"a grouped fill that replaces the clip",
         [&](Canvas& c) {
             Paint replace{Color(kCanvasRed)};
             // The src mode replaces pixels instead of blending, and the filter needs a group to
             // work in. Skipping the clip because the small square is clear of the corners must
             // not change which pixels get replaced.
             replace.blendMode = BlendMode::src;
             replace.modeFilter = ModeColorFilter{Color(kCanvasBlue), BlendMode::srcIn};
             c.drawRect(Rect::fromLTWH(15, 15, 5, 5), replace);
         }},
        {"an unbounded blend mode",
         [&](Canvas& c) {
             // This mode can clear the target outside the drawn shape as far as the clip reaches.
             // The square lies in the middle, but its effect goes up to the card's edge, so the
             // clip must be applied whatever the size of the drawing.
             Paint in{Color(kCanvasRed)};
             in.blendMode = BlendMode::srcIn;
             c.drawRect(Rect::fromLTWH(15, 15, 5, 5), in);
         }},
    };
    for (const LazyClipCase& row : cases) {
        Image eager = paintCard(row.draw, false);
        Image lazy = paintCard(row.draw, true);
        ImageDifference d = compareImages(eager, lazy);
        EXPECT_EQ(d.differingPixels, 0) << row.name << " (max delta " << d.maxDelta << ")";
    }
}

TEST(PaintingCanvasLazyClip, ACopyWhoseShapeKeepsClearLeavesTheClipsForTheDrawingsTheyChange) {
    // A cached chip's copy whose box reaches a corner though its rounded shape keeps clear of it
    // draws without the clip; what is drawn after it must still be clipped as at once, glyphs
    // placed half-way between device pixels among them.
    Image chip = Image::create(30, 24);
    {
        Canvas c(chip);
        c.drawRRect(RRect::fromRectXY(Rect::fromLTWH(0.5, 0.5, 29, 23), 6, 6), Paint(Color(0xc0ff8000)));
    }
    // At ratio 3 the copy lands on device pixel (45, 42), in the middle of the card: its shape in
    // user space, and a box that reaches the card's corners.
    const Offset at{15.1, 14.2};
    const RRect shape = RRect::fromRectXY(Rect::fromLTWH(45.5 / 3, 42.5 / 3, 29.0 / 3, 23.0 / 3), 2, 2);
    // Grown by 12, the box runs from about 3.2 and 2.2, past the card's left edge at 4.3 and top
    // at 5.1. Judged by this box the copy would need the clip; judged by its shape it does not.
    const Rect reach = shape.outerRect().inflate(12);
    Paint translucent{Color(0x8000ff00)};
    Paint red{Color(kCanvasRed)};
    auto small = label(6, false, "+");
    // Painted from its glyphs, as a recording plays it.
    small->prepareGlyphs();
    auto copy = [&](Canvas& c) { c.drawDevicePixels(chip, at, reach, shape); };
    const LazyClipCase cases[] = {
        {"the copy alone", copy},
        {"then a full cover",
         [&](Canvas& c) {
             copy(c);
             c.drawRect(Rect::fromLTWH(0, 0, 40, 40), translucent);
         }},
        {"then a drawing clear of the corners",
         [&](Canvas& c) {
             copy(c);
             c.drawRect(Rect::fromLTWH(14, 12, 12, 10), translucent);
         }},
        {"inside a save, then a full cover after it",
         [&](Canvas& c) {
             // Whatever the canvas noted about clips while the copy was drawn is put back by the
             // restore. The full cover afterwards must still find the card's clip waiting.
             c.save();
             copy(c);
             c.restore();
             c.drawRect(Rect::fromLTWH(0, 0, 40, 40), translucent);
         }},
        {"then a nested clip and a drawing in its corner",
         [&](Canvas& c) {
             copy(c);
             c.save();
             c.clipRRect(RRect::fromRectXY(Rect::fromLTRB(10.2, 10.4, 30.1, 28.9), 6, 6));
             c.drawRect(Rect::fromLTWH(10, 10, 8, 8), red);
             c.restore();
         }},
        {"under a clip already applied",
         [&](Canvas& c) {
             // This rectangle reaches a corner, so the card's clip is in force before the copy
             // comes. The second clip is still new at that point, and the copy has to work with
             // one of each kind.
             c.drawRect(Rect::fromLTWH(5, 6, 10, 10), red);
             c.clipRRect(RRect::fromRectXY(Rect::fromLTRB(4.9, 5.5, 30.1, 28.9), 3, 3));
             copy(c);
         }},
    };
    for (const LazyClipCase& row : cases) {
        ImageDifference d = compareImages(paintCard(row.draw, false), paintCard(row.draw, true));
        EXPECT_EQ(d.differingPixels, 0) << row.name << " (max delta " << d.maxDelta << ")";
    }
    // At ratio 3 these positions fall on whole pixels, as 15 * 3 = 45, on halves, as 15.5 * 3 =
    // 46.5, and in between. A clip left in a different state could change how glyphs are placed,
    // which the small plus sign would show.
    for (double x : {15.0, 15.5, 16.1, 18.5}) {
        for (double y : {13.5, 14.2, 17.0}) {
            auto draw = [&](Canvas& c) {
                copy(c);
                c.drawParagraph(*small, {x, y});
            };
            ImageDifference d = compareImages(paintCard(draw, false), paintCard(draw, true));
            EXPECT_EQ(d.differingPixels, 0) << "text at " << x << ", " << y;
        }
    }
}

TEST(PaintingCanvasLazyClip, TextAllAroundTheCornersMatches) {
    // Glyph ink reaches past the laid-out box (italics, descenders): runs swept across every
    // corner and edge must still be clipped as the rounded shape clips them.
    auto upright = label(11, false, "jgW|");
    auto slanted = label(18, true, "fjQ");
    // Right-aligned in a width of its own, with a blurred shadow cast away from the text.
    ParagraphStyle style;
    style.textAlign = TextAlign::right;
    style.textStyle.fontFamily = "Liberation Sans";
    style.textStyle.fontSize = 9;
    style.textStyle.shadows = std::vector<Shadow>{Shadow{Color(0xff000000), {2, -10}, 1}};
    auto shadowed = Paragraph::create(TextSpan("Ay"), style);
    // Right alignment in a width of 30 puts the ink far from the paragraph's origin, so bounds
    // worked out from the left edge and the text width would look in the wrong place.
    shadowed->layout(30);
    // One run per picture: a run that reaches a corner applies the clip for all after it.
    for (const Paragraph* run : {upright.get(), slanted.get(), shadowed.get()}) {
        // The sweep starts left of the card and above it and ends near its right and lower edges,
        // so runs are cut from different sides, and some may miss the curves altogether.
        for (double x : {-12.0, -2.0, 3.5, 12.0, 28.5}) {
            for (double y : {-3.0, 3.0, 14.0, 29.5}) {
                auto draw = [&](Canvas& c) { c.drawParagraph(*run, {x, y}); };
                ImageDifference d = compareImages(paintCard(draw, false), paintCard(draw, true));
                EXPECT_EQ(d.differingPixels, 0) << run->plainText() << " at " << x << ", " << y;
            }
        }
    }
}

TEST(PaintingCanvasLazyClip, GlyphsInAPillsEndAreCutOnlyWhereTheyReachTheCurve) {
    // A short run's box pokes past the curve of a pill's end while its strokes may keep inside
    // it: the outline decides, and the picture must still match clipping at once.
    const RRect pill = RRect::fromRectXY(Rect::fromLTRB(2.2, 6.1, 38.4, 21.4), 7.65, 7.65);
    auto glyphs = label(12, false, "oO");
    // The first four positions put the round letters in or across the left end and the last two
    // near the right end, so the outlines come close to the curve from inside as well as crossing
    // it.
    for (double x : {1.0, 2.5, 4.0, 6.0, 22.0, 25.5}) {
        for (double y : {3.5, 6.5, 8.0, 10.5}) {
            auto draw = [&](Canvas& c) { c.drawParagraph(*glyphs, {x, y}); };
            ImageDifference d = compareImages(paintCard(draw, false, pill), paintCard(draw, true, pill));
            EXPECT_EQ(d.differingPixels, 0) << "at " << x << ", " << y;
        }
    }
}

TEST(PaintingCanvasLazyClip, ClipBoundsAndRawContextAreExact) {
    Image image = Image::create(120, 120);
    Canvas canvas(image);
    canvas.scale(3, 3);
    canvas.clipRRect(kCard);
    // The bounds may be rounded outwards to whole device pixels, which is at most 1/3 of a unit at
    // this scale. They must not be smaller than the card, or drawing that is still visible could
    // be skipped.
    Rect bounds = canvas.getLocalClipBounds();
    EXPECT_LE(bounds.left, kCard.left);
    EXPECT_GE(bounds.left, kCard.left - 1.0 / 3);
    EXPECT_GE(bounds.right, kCard.right);
    EXPECT_LE(bounds.right, kCard.right + 1.0 / 3);
    // Code painting through the context sees the rounded clip.
    cairo_t* cr = canvas.raw();
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    EXPECT_EQ(image.pixel(14, 16), 0u) << "outside the top-left corner";
    EXPECT_EQ(image.pixel(60, 60), kCanvasRed);
}

// The lazy clear: a surface holding old pixels, painted through a canvas told to clear first,
// must end as if it had been cleared before the drawing.
struct LazyClearCase {
    const char* name;
    std::function<void(Canvas&)> draw;
};

// Starts both routes from a surface full of an old colour. For keep, the image is cleared up
// front, which gives the expected picture. For clearFirst the old pixels stay, and the canvas has
// to clear them itself or prove that they get covered.
Image paintOver(uint32_t old, TargetPixels pixels, const std::function<void(Canvas&)>& draw) {
    Image image = Image::create(90, 60);
    {
        Canvas fill(image);
        // The src mode writes the colour as it is, so the surface holds just that colour even if
        // it is translucent.
        fill.drawColor(Color(old), BlendMode::src);
    }
    if (pixels == TargetPixels::keep) image.clear();
    Canvas canvas(image, pixels);
    canvas.scale(3, 3);
    draw(canvas);
    return image;
}

// The clear can be dropped if the first drawing covers the target with opaque paint, and must
// happen before anything else. The target is 30 by 20 units at scale 3, and the old red would show
// wherever a case is judged wrongly.
TEST(PaintingCanvasLazyClear, ClearsBeforeAnythingButAnOpaqueFullCover) {
    const Rect full = Rect::fromLTWH(0, 0, 30, 20);
    Paint opaque{Color(kCanvasBlue)};
    Paint translucent{Color(0x800000ff)};
    // Most rows nearly cover the target. The one that is a pixel short leaves a single transparent
    // row, and the rotated one, though grown by 2, misses the corner at (30, 0) because the turn
    // moves its edge there by about 3.
    const LazyClearCase cases[] = {
        {"no drawing", [](Canvas&) {}},
        {"an opaque full cover, then more",
         [&](Canvas& c) {
             c.drawRect(full.inflate(1), opaque);
             c.drawRect(Rect::fromLTWH(2, 2, 5, 5), translucent);
         }},
        {"two opaque full covers, the second under a clip of the whole target",
         [&](Canvas& c) {
             // A second full cover could make the first one needless. After the shift by -3 the
             // grown rectangle spans rows -6 to 20, so it still covers the whole target, and the
             // clip of full size takes nothing away.
             c.drawRect(full, opaque);
             c.clipRect(full);
             c.translate(0, -3);
             c.drawRect(full.inflate(3), Paint(Color(0xff00ff00)));
             c.drawRect(Rect::fromLTWH(2, 2, 5, 5), translucent);
         }},
        {"an opaque full cover, then a narrower clip and a small rect",
         [&](Canvas& c) {
             c.drawColor(Color(kCanvasBlue));
             c.clipRect(Rect::fromLTWH(1, 1, 10, 10));
             c.drawRect(Rect::fromLTWH(0, 0, 6, 6), translucent);
         }},
        {"an opaque full cover, then one under a narrower clip",
         [&](Canvas& c) {
             // The second cover is opaque and large but reaches only the clipped part. Dropping
             // the first one in its favour would lose the blue around the clip.
             c.drawPaint(opaque);
             c.clipRect(Rect::fromLTWH(1, 1, 10, 10));
             c.drawRect(full, Paint(Color(0xff00ff00)));
         }},
        {"an opaque drawColor", [&](Canvas& c) { c.drawColor(Color(kCanvasBlue)); }},
        {"an opaque drawPaint", [&](Canvas& c) { c.drawPaint(opaque); }},
        {"a small rect", [&](Canvas& c) { c.drawRect(Rect::fromLTWH(2, 2, 5, 5), opaque); }},
        {"a translucent full rect", [&](Canvas& c) { c.drawRect(full, translucent); }},
        {"a full rect one device pixel short",
         [&](Canvas& c) { c.drawRect(Rect::fromLTRB(0, 0, 30, 20 - 1.0 / 3), opaque); }},
        {"a full rect under a clip",
         [&](Canvas& c) {
             c.clipRect(Rect::fromLTWH(1, 1, 20, 10));
             c.drawRect(full, opaque);
         }},
        {"a full rect under a clip since restored",
         [&](Canvas& c) {
             // The clip is gone by the time the cover is drawn, so the decision must rest on the
             // clip in force then and not on whether one was ever set.
             c.save();
             c.clipRRect(RRect::fromRectXY(full, 4, 4));
             c.restore();
             c.drawRect(full, opaque);
         }},
        {"a rotated full rect",
         [&](Canvas& c) {
             c.rotate(0.1);
             c.drawRect(full.inflate(2), opaque);
         }},
        {"a blurred full rect",
         [&](Canvas& c) {
             Paint blurred = opaque;
             // Blurring fades the rim, which lies one unit outside the target, so pixels near the
             // border are less than opaque and need a cleared surface beneath them.
             blurred.maskBlurSigma = 1;
             c.drawRect(full.inflate(1), blurred);
         }},
        {"a layer first",
         [&](Canvas& c) {
             // The cover is opaque within the layer, but the layer itself is laid down at half
             // opacity. Counting it as a cover of the target would let the old red shine through.
             c.saveLayer(std::nullopt, Paint(Color(0x80000000)));
             c.drawRect(full, opaque);
             c.restore();
         }},
        {"the raw context first",
         [&](Canvas& c) {
             // The canvas cannot see what is done with the raw context, so the clear has to happen
             // before it is handed out.
             cairo_t* cr = c.raw();
             cairo_rectangle(cr, 2, 2, 5, 5);
             cairo_set_source_rgb(cr, 0, 1, 0);
             cairo_fill(cr);
         }},
    };
    for (const LazyClearCase& row : cases) {
        Image expected = paintOver(kCanvasRed, TargetPixels::keep, row.draw);
        Image lazy = paintOver(kCanvasRed, TargetPixels::clearFirst, row.draw);
        ImageDifference d = compareImages(expected, lazy);
        EXPECT_EQ(d.differingPixels, 0) << row.name;
    }
}

TEST(PaintingCanvasLazyClear, AnUnclearedImageKeepsAReusedBuffersPixels) {
    // Large enough for the buffer pool: the next surface of that size reuses the buffer as is.
    // The pool starts empty, so that no buffer another test left there is the one reused.
    Image::releasePooledPixels();
    {
        // Ends its life at the closing brace with every pixel red, which puts a buffer with known
        // contents into the empty pool for the next surface to take.
        Image old = Image::create(401, 299);
        Canvas canvas(old);
        canvas.drawColor(Color(kCanvasRed));
    }
    Image reused = Image::createUncleared(401, 299);
    // Stops the test if the buffer did not come back. With a blank buffer the checks below would
    // pass without showing that the canvas cleared anything.
    ASSERT_EQ(reused.pixel(5, 5), kCanvasRed) << "the buffer came back uncleared";
    {
        Canvas canvas(reused, TargetPixels::clearFirst);
        canvas.drawRect(Rect::fromLTWH(10, 10, 5, 5), Paint(Color(kCanvasBlue)));
    }
    EXPECT_EQ(reused.pixel(12, 12), kCanvasBlue);
    // The blue square has 5 * 5 = 25 opaque pixels, so the alpha sum must be 25 * 255 = 6375. A
    // single red pixel left over would raise it.
    EXPECT_EQ(totalAlpha(reused), 25 * 255) << "nothing of the old pixels shows";
}

} // namespace
} // namespace toolkit
