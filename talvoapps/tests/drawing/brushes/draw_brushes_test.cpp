// Brush pixels: plain strokes, erasers, dabs building up towards their alpha, ribbons with taper,
// the dab walk along a polyline and stamps keeping their aspect.

#include "talvoapps/src/drawing/brushes/draw_brushes.h"

#include "talvoapps/src/drawing/raster/draw_raster.h"

#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using toolkit::Color;
using toolkit::Offset;

RasterImage paintedStroke(const DrawStroke& stroke, int w = 100, int h = 100, Color under = Color(0)) {
    return DrawRaster::render(w, h, [&](toolkit::Canvas& canvas) {
        if (under.alpha()) canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, w, h), toolkit::Paint(under));
        DrawBrushes::paintStroke(canvas, stroke);
    });
}

DrawStroke lineStroke(double width, std::vector<Offset> points) {
    DrawStroke stroke;
    stroke.color = Color(0xffff0000);
    stroke.width = width;
    stroke.points = std::move(points);
    return stroke;
}

TEST(DrawBrushes, TheRenderingFollowsWhatTheStrokeCarries) {
    struct Case {
        bool stamp;
        bool eraser;
        double flow;
        bool opacities;
        bool widths;
        DrawBrushes::Rendering expected;
    };
    const Case cases[] = {
        {true, false, 1, false, false, DrawBrushes::Rendering::stamps},
        {true, true, 1, false, true, DrawBrushes::Rendering::plain},
        {false, false, 0.5, false, true, DrawBrushes::Rendering::dabs},
        {false, true, 1, true, false, DrawBrushes::Rendering::dabs},
        {false, false, 1, false, true, DrawBrushes::Rendering::ribbon},
        {false, false, 1, false, false, DrawBrushes::Rendering::plain},
    };
    for (const Case& c : cases) {
        DrawStroke stroke = lineStroke(4, {{1, 1}});
        if (c.stamp) stroke.stampImage = DrawRaster::render(2, 2, {});
        stroke.eraser = c.eraser;
        stroke.flow = c.flow;
        if (c.opacities) stroke.opacities = std::vector<double>{1};
        if (c.widths) stroke.widths = std::vector<double>{4};
        EXPECT_EQ(DrawBrushes::renderingOf(stroke), c.expected);
    }
}

TEST(DrawBrushes, FeatherBlursOnlyBelowFullHardness) {
    EXPECT_EQ(DrawBrushes::feather(1, 20), std::nullopt);
    EXPECT_EQ(DrawBrushes::feather(0.999, 20), std::nullopt);
    EXPECT_EQ(DrawBrushes::feather(0, 20), 5);
    EXPECT_EQ(DrawBrushes::feather(0.5, 0), std::nullopt);
}

TEST(DrawBrushes, APlainStrokeAndADotPaintTheirColour) {
    RasterImage line = paintedStroke(lineStroke(10, {{10, 50}, {90, 50}}));
    EXPECT_EQ(line->pixel(50, 50), 0xffff0000u);
    EXPECT_EQ(line->pixel(50, 60), 0u);
    RasterImage dot = paintedStroke(lineStroke(10, {{50, 50}}));
    EXPECT_EQ(dot->pixel(50, 50), 0xffff0000u);
    EXPECT_EQ(dot->pixel(50, 57), 0u);
}

TEST(DrawBrushes, AnEraserClearsOrWeakensWhatIsUnderIt) {
    DrawStroke full = lineStroke(10, {{10, 50}, {90, 50}});
    full.eraser = true;
    EXPECT_EQ(paintedStroke(full, 100, 100, Color(0xff0000ff))->pixel(50, 50), 0u);
    DrawStroke half = full;
    half.alpha = 0.5;
    int alpha = int(paintedStroke(half, 100, 100, Color(0xff0000ff))->pixel(50, 50) >> 24);
    EXPECT_NEAR(alpha, 128, 2);
}

TEST(DrawBrushes, LowFlowDabsBuildUpTowardsButNeverBeyondTheStrokeAlpha) {
    DrawStroke stroke = lineStroke(10, {{10, 50}, {90, 50}});
    stroke.flow = 0.2;
    stroke.alpha = 0.6;
    stroke.spacing = 0.1;
    int alpha = int(paintedStroke(stroke)->pixel(50, 50) >> 24);
    EXPECT_GT(alpha, 120);
    EXPECT_LE(alpha, 154);
}

TEST(DrawBrushes, DabsWalkAlongThePolylineAtTheirSpacing) {
    DrawStroke stroke = lineStroke(10, {{0, 0}, {10, 0}, {20, 0}});
    stroke.spacing = 0.4;
    std::vector<DrawBrushes::Dab> dabs = DrawBrushes::dabsOf(stroke);
    ASSERT_EQ(dabs.size(), 6u);
    for (std::size_t i = 0; i < dabs.size(); ++i) EXPECT_NEAR(dabs[i].center.dx, 4.0 * double(i), 1e-9);
    DrawStroke thin = lineStroke(1, {{0, 0}, {10, 0}});
    thin.spacing = 0.01;
    EXPECT_EQ(DrawBrushes::dabsOf(thin).size(), 11u);
}

TEST(DrawBrushes, ATaperedRibbonNarrowsAtItsEnds) {
    DrawStroke stroke = lineStroke(20, {{0, 50}, {25, 50}, {50, 50}, {75, 50}, {100, 50}});
    stroke.widths = std::vector<double>{20};
    stroke.taper = 20;
    RasterImage image = paintedStroke(stroke, 120, 100);
    EXPECT_EQ(image->pixel(50, 41) >> 24, 0xffu); // full width in the middle
    EXPECT_EQ(image->pixel(3, 45) >> 24, 0u);     // narrow near the start
}

TEST(DrawBrushes, AStampKeepsItsAspect) {
    RasterImage stamp = DrawRaster::render(200, 100, [](toolkit::Canvas& canvas) {
        canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, 200, 100), toolkit::Paint(Color(0xff00ff00)));
    });
    DrawStroke stroke = lineStroke(30, {{50, 50}});
    stroke.stampImage = stamp;
    RasterImage image = paintedStroke(stroke);
    EXPECT_EQ(image->pixel(50, 50), 0xff00ff00u);
    EXPECT_EQ(image->pixel(36, 50), 0xff00ff00u);
    EXPECT_EQ(image->pixel(50, 59), 0u); // 15 tall: 42.5 .. 57.5
}

} // namespace
} // namespace talvoapps
