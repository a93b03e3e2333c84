// The point readers the path tag and the drawing share, and dash patterns Cairo refuses.

#include "talvoapps/src/charts/paths/path_points.h"

#include "talvoapps/src/charts/paths/ryx_path_style.h"
#include "talvoapps/src/drawing/raster/draw_raster.h"

#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/path.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

// Checks the point-list parser against a table of texts, then a dash-pattern test against a table
// of lengths, and ends by rendering a line whose pattern is refused.
TEST(PathBuilders, NumbersPairIntoPoints) {
    struct Case {
        std::string_view text;
        std::vector<toolkit::Offset> points;
    };
    // Numbers are taken in twos and a last one without a partner is dropped: "1 2 3" gives (1, 2).
    // A lone "-" or "x" counts as a separator.
    const Case cases[] = {
        {"", {}},
        {"5", {}},
        {"1,2 3,4", {{1, 2}, {3, 4}}},
        {"1 2 3", {{1, 2}}},
        {"-1.5;2.25 x 7", {{-1.5, 2.25}}},
        {"1.e5 2", {{1, 5}}},
        {"- 3 4", {{3, 4}}},
    };
    for (const Case& c : cases) EXPECT_EQ(PathBuilders::parsePoints(c.text), c.points) << c.text;
}

TEST(RyxPathStyle, ADashPatternCairoRefusesIsDrawnSolid) {
    struct Case {
        std::vector<double> dash;
        bool drawable;
    };
    // {0, 4} passes because one length is above zero; {0, 0} has none, and {-1, 4} has a negative
    // one.
    const Case cases[] = {{{}, false}, {{0, 0}, false}, {{6, 4}, true}, {{-1, 4}, false}, {{0, 4}, true}};
    for (const Case& c : cases) EXPECT_EQ(RyxPathStyle::drawableDash(c.dash), c.drawable);
    RyxPathStyle style;
    style.stroke = toolkit::Color(0xffffffff);
    style.strokeWidth = 4;
    style.dash = {0, 0};
    toolkit::Path line;
    line.moveTo(0, 10);
    line.lineTo(40, 10);
    RasterImage image = DrawRaster::render(40, 20, [&](toolkit::Canvas& canvas) {
        style.paint(canvas, line);
        // The canvas stays usable after the pattern.
        canvas.drawRect(toolkit::Rect::fromLTWH(0, 18, 40, 2), toolkit::Paint(toolkit::Color(0xff00ff00)));
    });
    // The 4 wide stroke around y = 10 covers rows 8 to 11, so this pixel lies inside it.
    EXPECT_EQ(image->pixel(20, 10), 0xffffffffu);
    EXPECT_EQ(image->pixel(20, 19), 0xff00ff00u);
}

} // namespace
} // namespace talvoapps
