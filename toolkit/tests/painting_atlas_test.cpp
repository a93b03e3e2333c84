#include "toolkit/painting/canvas.h"
#include "toolkit/painting/display_list.h"
#include "toolkit/painting/image.h"
#include "toolkit/tests/painting_test_support.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace toolkit {
namespace {

// Two 16 × 16 cells: opaque white on the left, opaque green on the right.
Image twoCells() {
    Image atlas = Image::create(32, 16);
    Canvas canvas(atlas);
    canvas.drawRect(Rect::fromLTWH(0, 0, 16, 16), Paint(Color(0xFFFFFFFF)));
    canvas.drawRect(Rect::fromLTWH(16, 0, 16, 16), Paint(Color(0xFF00FF00)));
    return atlas;
}

struct Sprites {
    std::vector<float> transforms, rects;
    std::vector<std::uint32_t> colors;
    void add(float a, float b, float tx, float ty, int cell, std::uint32_t color) {
        transforms.insert(transforms.end(), {a, b, tx, ty});
        rects.insert(rects.end(), {float(16 * cell), 0, float(16 * cell + 16), 16});
        colors.push_back(color);
    }
};

Image drawn(const Sprites& sprites, BlendMode mode = BlendMode::srcOver) {
    static const Image atlas = twoCells();
    Image target = Image::create(64, 64);
    Canvas canvas(target);
    canvas.drawColor(Color(0xFF000000));
    canvas.drawAtlas(atlas, sprites.transforms, sprites.rects, sprites.colors, mode, FilterQuality::none);
    return target;
}

TEST(PaintingAtlas, SpritesAreTintedTurnedAndScaled) {
    Sprites sprites;
    sprites.add(1, 0, 2, 2, 0, 0xFFFF0000);   // red at (2, 2), 16 px
    sprites.add(2, 0, 30, 2, 1, 0xFFFFFFFF);  // green cell as it is, 32 px
    sprites.add(0, 1, 18, 40, 0, 0x800000FF); // turned a quarter: covers x 2..18, y 40..56
    Image image = drawn(sprites);
    EXPECT_EQ(image.pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(image.pixel(20, 10), 0xFF000000u);
    EXPECT_EQ(image.pixel(45, 20), 0xFF00FF00u);
    EXPECT_EQ(image.pixel(10, 48) & 0xFF, 0x80u);
    EXPECT_EQ(image.pixel(22, 48), 0xFF000000u);
}

TEST(PaintingAtlas, SpritesThatCannotShowDrawNothing) {
    const float nan = std::nanf("");
    Sprites sprites;
    sprites.add(0, 0, 10, 10, 0, 0xFFFFFFFF);   // zero scale
    sprites.add(nan, 0, 10, 10, 0, 0xFFFFFFFF); // not finite
    sprites.add(1, 0, INFINITY, 10, 0, 0xFFFFFFFF);
    sprites.add(1, 0, 10, 10, 0, 0x00FFFFFF); // transparent
    Image image = drawn(sprites);
    for (int y = 0; y < 64; y += 3)
        for (int x = 0; x < 64; x += 3) ASSERT_EQ(image.pixel(x, y), 0xFF000000u) << x << "," << y;
    // A count beyond the shortest span draws what the spans hold.
    Sprites one;
    one.add(1, 0, 2, 2, 0, 0xFFFFFFFF);
    one.colors.push_back(0xFFFFFFFF);
    EXPECT_EQ(drawn(one).pixel(10, 10), 0xFFFFFFFFu);
}

TEST(PaintingAtlas, PlusAddsAndRecordingsPlayTheSame) {
    Sprites sprites;
    sprites.add(1, 0, 2, 2, 0, 0x80FFFFFF);
    sprites.add(1, 0, 2, 2, 0, 0x80FFFFFF);
    std::uint32_t over = drawn(sprites).pixel(8, 8) & 0xFF;
    std::uint32_t plus = drawn(sprites, BlendMode::plus).pixel(8, 8) & 0xFF;
    EXPECT_NEAR(double(over), 192, 2);
    EXPECT_NEAR(double(plus), 255, 2);

    static const Image atlas = twoCells();
    Sprites many;
    for (int k = 0; k < 40; ++k)
        many.add(0.5f + 0.02f * k, 0.3f, float(k % 8) * 7, float(k / 8) * 11, k % 2, 0xC0FFFFFF);
    Image direct = Image::create(64, 64);
    {
        Canvas canvas(direct);
        canvas.drawAtlas(atlas, many.transforms, many.rects, many.colors);
    }
    DisplayList list;
    cairo_rectangle_t extents{0, 0, 64, 64};
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
    cairo_t* cr = cairo_create(recording);
    {
        Canvas canvas(cr, list);
        canvas.drawAtlas(atlas, many.transforms, many.rects, many.colors);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(recording);
    ASSERT_TRUE(list.isComplete());
    DisplayList::setMaxThreads(4);
    Image banded = Image::create(64, 64);
    list.playInBands(
        banded, [](cairo_t*) {}, TargetPixels::clearFirst);
    DisplayList::setMaxThreads(0);
    int worst = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(int((direct.pixel(x, y) >> shift) & 0xFF) -
                                                 int((banded.pixel(x, y) >> shift) & 0xFF)));
    EXPECT_LE(worst, 2);
}

// A round 16 × 16 cell: a disc with soft edges, as particles use.
Image roundCell() {
    Image atlas = Image::create(16, 16);
    Canvas canvas(atlas);
    canvas.drawCircle(Offset(8, 8), 7, Paint(Color(0xFFFFFFFF)));
    return atlas;
}

int worstDifference(const Image& a, const Image& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst,
                                 std::abs(int((a.pixel(x, y) >> shift) & 0xFF) - int((b.pixel(x, y) >> shift) & 0xFF)));
    return worst;
}

// Small upright sprites are stamped; placed on whole device pixels they match cairo's drawing of
// the same sprites (turned by a hair, which cairo alone draws), at a device scale of 2, in a clip,
// tinted or not, blended over or added, at once or in bands.
TEST(PaintingAtlas, StampedSpritesMatchTheGeneralDrawing) {
    static const Image atlas = roundCell();
    struct Row {
        const char* name;
        std::uint32_t color;
        BlendMode mode;
        bool banded;
    };
    const std::vector<Row> rows = {
        {"white", 0xFFFFFFFF, BlendMode::srcOver, false}, {"tinted", 0xFF3080F0, BlendMode::srcOver, false},
        {"faint", 0x60FFFFFF, BlendMode::srcOver, false}, {"faint tint", 0x90F04020, BlendMode::srcOver, false},
        {"added", 0x80F0A040, BlendMode::plus, false},    {"banded", 0xC0FFFFFF, BlendMode::srcOver, true},
    };
    for (const Row& row : rows) {
        auto paint = [&](float turn) {
            Sprites sprites;
            // Sides of 4 to 14 device pixels (0.125 to 0.4375 of the cell at scale 2), centres on
            // whole pixels, some across the clip's edges.
            for (int k = 0; k < 60; ++k) {
                const float scale = 0.125f * float(1 + k % 4);
                const float side = 16 * scale; // logical
                const float cx = float(3 + (k * 7) % 58) * 0.5f, cy = float(2 + (k * 13) % 60) * 0.5f;
                sprites.add(scale, turn, cx - side / 2, cy - side / 2, 0, row.color);
            }
            auto scene = [&](Canvas& canvas) {
                canvas.save();
                canvas.clipRect(Rect::fromLTWH(2, 3, 26, 24));
                canvas.drawAtlas(atlas, sprites.transforms, sprites.rects, sprites.colors, row.mode, FilterQuality::low,
                                 turn == 0);
                canvas.restore();
            };
            Image target = Image::create(64, 64);
            auto setUp = [](cairo_t* cr) { cairo_scale(cr, 2, 2); };
            if (!row.banded) {
                cairo_t* cr = cairo_create(target.cairoSurface());
                setUp(cr);
                {
                    Canvas canvas(cr, TargetPixels::clearFirst);
                    canvas.drawColor(Color(0xFF102030));
                    scene(canvas);
                }
                cairo_destroy(cr);
                target.markDirty();
                return target;
            }
            DisplayList list;
            cairo_rectangle_t extents{0, 0, 64, 64};
            cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
            cairo_t* cr = cairo_create(recording);
            setUp(cr);
            {
                Canvas canvas(cr, list);
                canvas.drawColor(Color(0xFF102030));
                scene(canvas);
            }
            cairo_destroy(cr);
            cairo_surface_destroy(recording);
            DisplayList::setMaxThreads(4);
            list.playInBands(target, setUp, TargetPixels::clearFirst);
            DisplayList::setMaxThreads(0);
            return target;
        };
        const Image stamped = paint(0);
        const Image general = paint(1e-7f);
        EXPECT_LE(worstDifference(stamped, general), 3) << row.name;
        // Nothing outside the clip (2..28 × 3..27 logical, doubled).
        EXPECT_EQ(stamped.pixel(2, 2), 0xFF102030u) << row.name;
        EXPECT_EQ(stamped.pixel(60, 60), 0xFF102030u) << row.name;
    }
}

// Played in bands, each band takes only the sprites near its rows: every sprite that reaches a
// band's rows is drawn there, whether stamped, scaled far past its cell (cairo's filter reaching
// beyond the box) or turned, and whatever the device scale.
TEST(PaintingAtlas, EveryBandDrawsEachSpriteThatReachesIt) {
    static const Image atlas = roundCell();
    for (double ratio : {1.0, 2.0, 0.75}) {
        Sprites sprites;
        // 400 device rows play in four bands; the sprites lie across the bands' edges.
        for (int k = 0; k < 48; ++k) {
            const float edge = float(100 * (1 + k % 3)) / float(ratio);
            const float scale = k % 4 == 0 ? 5.5f : 0.25f + 0.05f * float(k % 7); // some beyond a stamp
            const float turn = k % 5 == 0 ? 0.3f : 0;
            const float side = 16 * scale;
            const float x = float((k * 23) % 50) / float(ratio);
            const float y = edge - side / 2 + float(k % 9 - 4) * 0.7f;
            sprites.add(scale, turn, x, y, 0, k % 2 ? 0xC0FFFFFF : 0xFF40A0F0);
        }
        auto scene = [&](Canvas& canvas) {
            canvas.drawAtlas(atlas, sprites.transforms, sprites.rects, sprites.colors, BlendMode::srcOver,
                             FilterQuality::low, true);
        };
        auto setUp = [ratio](cairo_t* cr) { cairo_scale(cr, ratio, ratio); };
        Image direct = Image::create(64, 400);
        {
            cairo_t* cr = cairo_create(direct.cairoSurface());
            setUp(cr);
            {
                Canvas canvas(cr);
                scene(canvas);
            }
            cairo_destroy(cr);
            direct.markDirty();
        }
        DisplayList list = testing::recordScene(64, 400, setUp, scene);
        ASSERT_TRUE(list.isComplete());
        DisplayList::setMaxThreads(4);
        Image banded = Image::create(64, 400);
        list.playInBands(banded, setUp, TargetPixels::clearFirst);
        DisplayList::setMaxThreads(0);
        EXPECT_LE(worstDifference(direct, banded), 2) << ratio;
    }
}

} // namespace
} // namespace toolkit
