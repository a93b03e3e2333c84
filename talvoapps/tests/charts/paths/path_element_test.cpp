// SVG path data, a path element's shape and style, dashing with its floors, the view box fit and
// overlays handed to drawing surfaces.

#include "talvoapps/src/charts/paths/draw_overlays.h"
#include "talvoapps/src/charts/paths/path_points.h"
#include "talvoapps/src/charts/paths/ryx_path_style.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/painting/path.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace talvoapps {
namespace {

using toolkit::Path;

/// The path as Cairo replays it: "M x y", "L x y", "C x y x y x y" and "Z", joined by ";",
/// coordinates rounded to two decimals.
std::string dumpPath(const Path& path) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    path.applyTo(cr);
    cairo_path_t* copy = cairo_copy_path(cr);
    std::string out;
    auto number = [](double v) {
        double rounded = std::round(v * 100) / 100;
        if (rounded == 0) rounded = 0;
        char text[32];
        std::snprintf(text, sizeof text, "%g", rounded);
        return std::string(text);
    };
    for (int i = 0; i < copy->num_data; i += copy->data[i].header.length) {
        const cairo_path_data_t& data = copy->data[i];
        if (!out.empty()) out += ";";
        switch (data.header.type) {
        case CAIRO_PATH_MOVE_TO: out += "M"; break;
        case CAIRO_PATH_LINE_TO: out += "L"; break;
        case CAIRO_PATH_CURVE_TO: out += "C"; break;
        case CAIRO_PATH_CLOSE_PATH: out += "Z"; break;
        }
        for (int k = 1; k < data.header.length; ++k)
            out += " " + number(copy->data[i + k].point.x) + " " + number(copy->data[i + k].point.y);
    }
    cairo_path_destroy(copy);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
}

TEST(PathBuilders, SvgPathDataReadsAsSvgDefinesIt) {
    struct Case {
        std::string_view data;
        std::string_view expected;
    };
    const Case cases[] = {
        // Pairs after a move are lines; a relative move continues relative.
        {"M10 10 20 20 30 10", "M 10 10;L 20 20;L 30 10"},
        {"m10 10 20 0", "M 10 10;L 30 10"},
        // A lone number ends the path at the last whole command.
        {"M0 0 L10 10 5", "M 0 0;L 10 10"},
        // The smooth cubic's first control point is the reflection (20, 30).
        {"M0 0 C 10 0 20 10 20 20 S 30 40 40 40", "M 0 0;C 10 0 20 10 20 20;C 20 30 30 40 40 40"},
        // The smooth quadratic's control point is (30, −20): as a cubic, 2/3 of the way to it.
        {"M 0 0 Q 10 20 20 0 T 40 0", "M 0 0;C 6.67 13.33 13.33 13.33 20 0;C 26.67 -13.33 33.33 -13.33 40 0"},
        // After a close, a line starts at the subpath start.
        {"M0 0 L10 0 L10 10 Z L 0 10", "M 0 0;L 10 0;L 10 10;Z;M 0 0;L 0 10"},
        {"M0 0 H10 V5 h-5 v5", "M 0 0;L 10 0;L 10 5;L 5 5;L 5 10"},
        // Numbers: -.5 is one, .5.5 two, 1e1 one; plus signs and commas only separate.
        {"M-.5,.5.5-2L1e1+2", "M -0.5 0.5;L 0.5 -2;L 10 2"},
        // An unknown command is skipped with its numbers; numbers after a close belong to none.
        {"M0 0 X 5 5 L1 1 Z 3 3 L2 2", "M 0 0;L 1 1;Z;M 0 0;L 2 2"},
        {"", ""},
        {"L", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(dumpPath(PathBuilders::parseSvg(c.data)), c.expected) << c.data;
}

TEST(PathBuilders, ArcsEndAtTheirEndPointOnTheRequestedSide) {
    // A half circle of radius 10 from (0,0) to (20,0): sweep 1 goes through (10,-10) on screen
    // (clockwise), sweep 0 through (10,10).
    for (auto [data, belowMiddle] : {std::pair{"M0 0 A10 10 0 0 1 20 0", false}, {"M0 0 A10 10 0 0 0 20 0", true}}) {
        Path path = PathBuilders::parseSvg(data);
        toolkit::Rect bounds = path.getBounds();
        EXPECT_NEAR(bounds.right, 20, 1e-6) << data;
        EXPECT_EQ(bounds.bottom > 5, belowMiddle) << data;
        EXPECT_EQ(bounds.top < -5, !belowMiddle) << data;
    }
    // Radii too small for the distance are scaled up; a zero radius is a line.
    EXPECT_NEAR(PathBuilders::parseSvg("M0 0 A1 1 0 0 1 20 0").getBounds().top, -10, 0.5);
    EXPECT_EQ(dumpPath(PathBuilders::parseSvg("M0 0 A0 5 0 0 1 20 0")), "M 0 0;L 20 0");
}

TEST(PathBuilders, MegabytesOfPathDataParseInOnePass) {
    std::string data = "M0 0";
    data.reserve(4 << 20);
    while (data.size() < (4u << 20)) data += " L1 2 3 4 q5 6 7 8";
    Path path = PathBuilders::parseSvg(data);
    EXPECT_FALSE(path.isEmpty());
    EXPECT_EQ(PathBuilders::parseSvg(std::string(1 << 20, '(')).isEmpty(), true);
}

TEST(PathBuilders, ShapeFromAttributes) {
    struct Case {
        TagAttributes attributes;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{{"d", "M1 2 L3 4"}, {"points", "9 9 8 8"}}, "M 1 2;L 3 4"},
        {{{"d", "   "}, {"points", "0 0 10 0 10 10"}}, "M 0 0;L 10 0;L 10 10"},
        {{{"points", "0 0 10 0 10 10"}, {"closed", ""}}, "M 0 0;L 10 0;L 10 10;Z;M 0 0"},
        {{{"points", "0 0 10 0 10 10"}, {"closed", "yes"}}, "M 0 0;L 10 0;L 10 10"},
        {{{"points", "5"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<Path> path = PathBuilders::parse(c.attributes);
        ASSERT_EQ(path.has_value(), c.expected.has_value());
        if (path) {
            EXPECT_EQ(dumpPath(*path), *c.expected);
        }
    }
}

TEST(RyxPathStyle, StyleFromAttributes) {
    struct Case {
        TagAttributes attributes;
        std::optional<std::uint32_t> stroke;
        std::optional<std::uint32_t> fill;
        std::vector<double> dash;
    };
    const Case cases[] = {
        {{}, 0xff000000, std::nullopt, {}},
        {{{"fill", "#FF0000"}}, std::nullopt, 0xffff0000, {}},
        {{{"fill", "#FF0000"}, {"stroke", "#0000FF"}}, 0xff0000ff, 0xffff0000, {}},
        {{{"fill", "none"}, {"stroke", "none"}}, std::nullopt, std::nullopt, {}},
        {{{"fill", "notacolour"}}, 0xff000000, std::nullopt, {}},
        {{{"dash", "6 4"}}, 0xff000000, std::nullopt, {6, 4}},
        {{{"dash", "5"}}, 0xff000000, std::nullopt, {5, 5}},
        {{{"dash", " 2.5 "}}, 0xff000000, std::nullopt, {2.5, 2.5}},
        {{{"dash", "5 3 1"}}, 0xff000000, std::nullopt, {5, 3}},
        {{{"dash", "0"}}, 0xff000000, std::nullopt, {0, 0}},
    };
    for (const Case& c : cases) {
        RyxPathStyle style = RyxPathStyle::of(c.attributes);
        EXPECT_EQ(style.stroke ? std::optional(style.stroke->value) : std::nullopt, c.stroke);
        EXPECT_EQ(style.fill ? std::optional(style.fill->value) : std::nullopt, c.fill);
        EXPECT_EQ(style.dash, c.dash);
    }
    RyxPathStyle bare = RyxPathStyle::of({});
    EXPECT_EQ(bare.strokeWidth, 1);
    EXPECT_EQ(bare.cap, toolkit::StrokeCap::round);
    EXPECT_EQ(bare.join, toolkit::StrokeJoin::round);
    RyxPathStyle read =
        RyxPathStyle::of({{"cap", "square"}, {"join", "Bevel"}, {"opacity", "3"}, {"stroke-width", "nan"}});
    EXPECT_EQ(read.cap, toolkit::StrokeCap::square);
    EXPECT_EQ(read.join, toolkit::StrokeJoin::round);
    EXPECT_EQ(read.opacity, 1);
    EXPECT_EQ(read.strokeWidth, 1);
}

TEST(PathBuilders, DashesCutContoursIntoPieces) {
    Path line;
    line.moveTo(0, 0);
    line.lineTo(100, 0);
    struct Case {
        std::vector<double> dash;
        double phase;
        std::string expected;
    };
    const Case cases[] = {
        {{30, 20}, 0, "M 0 0;L 30 0;M 50 0;L 80 0"},
        // Shifted back by the phase: the first piece starts before the line and is cut.
        {{30, 20}, 10, "M 0 0;L 20 0;M 40 0;L 70 0;M 90 0;L 100 0"},
        // An odd list alternates through itself twice.
        {{40, 10, 10}, 0, "M 0 0;L 40 0;M 50 0;L 60 0"},
        // Nothing to dash: the path itself.
        {{}, 0, "M 0 0;L 100 0"},
        {{0, 0}, 0, "M 0 0;L 100 0"},
        {{-5, 2}, 0, "M 0 0;L 100 0"},
        {{NAN, 2}, 0, "M 0 0;L 100 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(dumpPath(PathBuilders::dashed(line, c.dash, c.phase)), c.expected);
    // A closed square's dashes run over its closing side too.
    Path square;
    square.addRect(toolkit::Rect::fromLTWH(0, 0, 10, 10));
    EXPECT_EQ(dumpPath(PathBuilders::dashed(square, {5, 10})), "M 0 0;L 5 0;M 10 5;L 10 10;M 0 10;L 0 5");
}

TEST(PathBuilders, TinyDashesHaveAFloorAndTooManyPiecesStrokeSolid) {
    Path line;
    line.moveTo(0, 0);
    line.lineTo(10, 0);
    // Below the floor every length counts as a tenth of a pixel: 50 pieces, not 50,000.
    Path floored = PathBuilders::dashed(line, {0.0001, 0.0001});
    std::string dump = dumpPath(floored);
    EXPECT_NEAR(double(std::count(dump.begin(), dump.end(), 'M')), 50, 1);
    // A long contour past the cap is the contour itself.
    Path longLine;
    longLine.moveTo(0, 0);
    longLine.lineTo(10000, 0);
    EXPECT_EQ(dumpPath(PathBuilders::dashed(longLine, {0.0001})), "M 0 0;L 10000 0");
    EXPECT_EQ(dumpPath(PathBuilders::dashed(longLine, {0.2, 0.2})), "M 0 0;L 10000 0");
    std::string dashedLong = dumpPath(PathBuilders::dashed(longLine, {6, 4}));
    EXPECT_EQ(std::count(dashedLong.begin(), dashedLong.end(), 'M'), 1000);
}

std::vector<toolkit::RenderBox*> customPaints(toolkit::HeadlessHost& host) {
    return host.findRenderObjects(
        [](const toolkit::RenderBox& box) { return dynamic_cast<const toolkit::RenderCustomPaint*>(&box) != nullptr; });
}

toolkit::WidgetPtr pathElement(TagAttributes attributes) {
    auto record = std::make_shared<TagData>();
    record->tag = "path";
    record->attributes = std::move(attributes);
    return PathBuilders::buildPath(record, 0, 1, {})({});
}

TEST(PathElement, AViewBoxScalesUniformlyAndCentres) {
    toolkit::HeadlessHost host({200, 200}, 1);
    // A 100 × 50 red box in a 200 × 200 element: scale 2, 50 px down.
    host.pumpWidget(pathElement({{"d", "M0 0 H100 V50 H0 Z"}, {"fill", "#FF0000"}, {"viewbox", "0 0 100 50"}}));
    toolkit::Image image = host.renderToImage();
    EXPECT_NE(image.pixel(100, 45), 0xffff0000u);
    EXPECT_EQ(image.pixel(100, 55), 0xffff0000u);
    EXPECT_EQ(image.pixel(195, 145), 0xffff0000u);
    EXPECT_NE(image.pixel(100, 155), 0xffff0000u);
    // Three numbers are no view box: the shape stays unscaled at the top.
    host.pumpWidget(pathElement({{"d", "M0 0 H100 V50 H0 Z"}, {"fill", "#FF0000"}, {"viewbox", "0 0 100"}}));
    image = host.renderToImage();
    EXPECT_EQ(image.pixel(50, 25), 0xffff0000u);
    EXPECT_NE(image.pixel(150, 25), 0xffff0000u);
}

TEST(PathElement, UnboundedItTakesTheViewBoxOrAHundred) {
    toolkit::HeadlessHost host({400, 400}, 1);
    for (auto [viewbox, width, height] :
         {std::tuple{"0 0 40 30", 40.0, 30.0}, {"", 100.0, 100.0}, {"0 0 0 0", 0.0, 0.0}}) {
        host.pumpWidget(
            toolkit::UnconstrainedBox::make({.child = pathElement({{"d", "M0 0 L10 10"}, {"viewbox", viewbox}})}));
        auto boxes = customPaints(host);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]->size(), (toolkit::Size{width, height})) << viewbox;
    }
}

TEST(PathElement, InHandsTheShapeToThatSurface) {
    toolkit::HeadlessHost host({200, 200}, 1);
    host.pumpWidget(toolkit::Align::make(
        {.child = pathElement({{"in", " #pad "}, {"points", "0 0 10 10"}, {"stroke", "#00FF00"}})}));
    ASSERT_EQ(DrawOverlays::of("pad").size(), 1u);
    EXPECT_EQ(DrawOverlays::of("pad")[0]->style.stroke->value, 0xff00ff00u);
    EXPECT_EQ(customPaints(host).size(), 0u);
    // Changed in place, then moved to another surface.
    host.pumpWidget(
        toolkit::Align::make({.child = pathElement({{"in", "#pad"}, {"points", "0 0 20 20"}, {"stroke", "#0000FF"}})}));
    ASSERT_EQ(DrawOverlays::of("pad").size(), 1u);
    EXPECT_EQ(DrawOverlays::of("pad")[0]->style.stroke->value, 0xff0000ffu);
    host.pumpWidget(toolkit::Align::make({.child = pathElement({{"in", "other"}, {"points", "0 0 20 20"}})}));
    EXPECT_TRUE(DrawOverlays::of("pad").empty());
    EXPECT_EQ(DrawOverlays::of("other").size(), 1u);
    // Gone with the element.
    host.pumpWidget(toolkit::SizedBox::shrink());
    EXPECT_TRUE(DrawOverlays::of("other").empty());
}

} // namespace
} // namespace talvoapps
