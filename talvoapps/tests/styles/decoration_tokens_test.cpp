#include "talvoapps/src/styles/decoration_tokens.h"
#include "talvoapps/tests/controls/language/builder_test_support.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/styles/style_tokens.h"

#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/shader.h"

#include "talvoapps/tests/token_rows_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

using toolkit::Color;

DecorationTokenState read(std::string_view style, bool dark = false) { return readPaintTokens(style, dark); }

void runRows(const std::vector<TokenRow<DecorationTokenState>>& rows) {
    runTokenRows<DecorationTokenState>(rows, [](std::string_view style) { return read(style); });
}

TEST(DecorationTokens, Backgrounds) {
    const Color red = ColorManager::getColor("red");
    runRows({
        {"bg-red bg-opacity-1", [&](auto& s) { EXPECT_EQ(s.backgroundColor, red); }},
        {"bg-red bg-opacity-150", [&](auto& s) { EXPECT_EQ(s.backgroundColor.alpha(), 255); }},
        {"bg-red bg-opacity-50", [&](auto& s) { EXPECT_EQ(s.backgroundColor.alpha(), 128); }},
        {"bg-red bg-opacity-0.5", [&](auto& s) { EXPECT_EQ(s.backgroundColor.alpha(), 128); }},
        {"bg-red bg-opacity-abc", [&](auto& s) { EXPECT_EQ(s.backgroundColor, red); }},
        {"bg-opacity-50",
         [](auto& s) {
             EXPECT_EQ(s.backgroundColor, Color(0));
             EXPECT_FALSE(DecorationTokens::needsBox(s, s.backgroundColor));
         }},
        {"bg-overlay-black",
         [](auto& s) {
             EXPECT_EQ(s.overlayColor, Color(0xFF000000));
             EXPECT_EQ(s.backgroundColor, Color(0));
         }},
        {"bg-img[photos/a-b.png]", [](auto& s) { EXPECT_EQ(s.backgroundImage, "photos/a-b.png"); }},
        {"bg-img-hero.jpg bg-img-fit-contain",
         [](auto& s) {
             EXPECT_EQ(s.backgroundImage, "hero.jpg");
             EXPECT_EQ(s.backgroundImageFit, toolkit::BoxFit::contain);
         }},
        {"bg-img-fit-scaleDown bg-img-fit-sideways",
         [](auto& s) { EXPECT_EQ(s.backgroundImageFit, toolkit::BoxFit::scaleDown); }},
    });
}

TEST(DecorationTokens, OpacityIsClampedToZeroToOne) {
    struct Case {
        const char* style;
        double opacity;
    };
    const Case cases[] = {
        {"opacity-40", 0.4},
        {"opacity-40 opacity-100", 0.4},
        {"opacity-40 opacity-1", 0.4},
        {"opacity-0.5", 0.5},
        {"opacity-50", 0.5},
        {"opacity-0.01", 0.01},
        {"opacity-150", 1},
        {"opacity-1.5", 1},
        {"opacity--20", 0},
        {"opacity--0.5", 0},
        {"opacity-NaN", 1},
        {"opacity-0.4 opacity-Infinity", 0.4},
        {"opacity-1e999", 1},
        {"opacity-half", 1},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(read(c.style).opacity, c.opacity) << c.style;
}

TEST(DecorationTokens, NonFiniteNumbersCountAsAbsent) {
    runRows({
        {"blur-4 blur-NaN dim-Infinity",
         [](auto& s) {
             EXPECT_EQ(s.blur, 4);
             EXPECT_EQ(s.dim, 0);
         }},
        {"glass-Infinity", [](auto& s) { EXPECT_FALSE(s.glass); }},
        {"shadow-blur-NaN shadow-spread-1e999",
         [](auto& s) {
             EXPECT_EQ(s.shadowBlur, 7);
             EXPECT_EQ(s.shadowSpread, 5);
         }},
        {"shadow-opacity-0.4 shadow-opacity-NaN", [](auto& s) { EXPECT_DOUBLE_EQ(s.shadowOpacity, 0.4); }},
        {"bg-red bg-opacity-NaN", [](auto& s) { EXPECT_EQ(s.backgroundColor.alpha(), 255); }},
        {"border-t-NaN", [](auto& s) { EXPECT_EQ(s.borderTop, 1) << "read as a colour word, which draws 1 wide"; }},
        {"rounded-99999999999999", [](auto& s) { EXPECT_EQ(s.radius, 100000); }},
    });
}

TEST(DecorationTokens, Borders) {
    const Color red500 = ColorManager::getColor("red-500");
    runRows({
        {"border-red-500",
         [&](auto& s) {
             const auto border = DecorationTokens::border(s);
             ASSERT_TRUE(border);
             EXPECT_TRUE(border->isUniform());
             EXPECT_EQ(border->top.width, 1);
             EXPECT_EQ(border->top.color, red500);
         }},
        {"border border-r-0 border-red-500",
         [](auto& s) {
             const auto border = DecorationTokens::border(s);
             ASSERT_TRUE(border);
             EXPECT_FALSE(border->right.visible());
             EXPECT_EQ(border->left.width, 1);
         }},
        {"border-#111 border-l",
         [](auto& s) {
             EXPECT_EQ(s.borderLeft, 1);
             EXPECT_EQ(s.borderRight + s.borderTop + s.borderBottom, 0);
         }},
        {"border-l border-#111", [](auto& s) { EXPECT_EQ(s.borderRight + s.borderTop + s.borderBottom, 0); }},
        {"border-2",
         [](auto& s) {
             EXPECT_EQ(s.borderTop, 2);
             EXPECT_EQ(s.borderColor, Color(0x1F000000));
         }},
        {"border-t-3 border-b-0.5",
         [](auto& s) {
             EXPECT_EQ(s.borderTop, 3);
             EXPECT_EQ(s.borderBottom, 0.5);
         }},
        {"border-outside border-4",
         [](auto& s) {
             const auto border = DecorationTokens::border(s);
             ASSERT_TRUE(border);
             EXPECT_EQ(border->top.strokeAlign, 1);
             EXPECT_EQ(border->top.strokeInset(), 0) << "the stroke lies wholly outside";
         }},
        {"border-center border", [](auto& s) { EXPECT_EQ(s.borderStrokeAlign, 0); }},
        {"rounded", [](auto& s) { EXPECT_FALSE(DecorationTokens::border(s)); }},
    });
    EXPECT_EQ(read("border-2", true).borderColor, Color(0x3DFFFFFF));
}

TEST(DecorationTokens, Outlines) {
    const Color red = ColorManager::getColor("red");
    const Color blue = ColorManager::getColor("blue");
    runRows({
        {"outline-red",
         [&](auto& s) {
             const auto outline = DecorationTokens::outline(s);
             ASSERT_TRUE(outline);
             EXPECT_EQ(outline->width, 1);
             EXPECT_EQ(outline->color, red);
             EXPECT_FALSE(outline->inner) << "no border";
         }},
        {"outline-3 border-blue",
         [&](auto& s) {
             const auto outline = DecorationTokens::outline(s);
             ASSERT_TRUE(outline);
             EXPECT_EQ(outline->width, 3);
             EXPECT_EQ(outline->color, blue);
             ASSERT_TRUE(outline->inner);
             EXPECT_TRUE(outline->inner->border);
         }},
        {"outline-2", [](auto& s) { EXPECT_EQ(DecorationTokens::outline(s)->color, Color(0xFF000000)); }},
        {"outline-2.5 outline-offset-4 rounded-12",
         [](auto& s) {
             const auto outline = DecorationTokens::outline(s);
             ASSERT_TRUE(outline);
             EXPECT_EQ(outline->width, 2.5);
             EXPECT_EQ(outline->offset, 4);
             EXPECT_EQ(outline->radius, 12);
         }},
        {"outline", [](auto& s) { EXPECT_EQ(s.outlineWidth, 1); }},
    });
    DecorationTokenState state;
    EXPECT_FALSE(DecorationTokens::takeOutline(state, "outline-notacolour")) << "falls through to later families";
}

// A 2-wide outline 4 pixels off a box of radius 12 strokes a rounded rectangle of radius 17
// whose stroke is centred 5 pixels outside the box.
TEST(DecorationTokens, TheOutlineStrokeSitsOffsetPlusHalfItsWidthOutside) {
    OutlineDecoration outline{.width = 2, .offset = 4, .radius = 12, .color = Color(0xFF000000)};
    toolkit::Image image = toolkit::Image::create(100, 100);
    {
        toolkit::Canvas canvas(image);
        canvas.drawColor(Color(0xFFFFFFFF));
        outline.paint(canvas, toolkit::Rect::fromLTWH(20, 20, 60, 60));
    }
    EXPECT_LT(image.colorAt(50, 15).red(), 60) << "on the stroke, 5 pixels above the box";
    EXPECT_EQ(image.colorAt(50, 18).red(), 255) << "between the box and the stroke";
    EXPECT_EQ(image.colorAt(50, 12).red(), 255) << "beyond the stroke";
    EXPECT_EQ(image.colorAt(50, 50).red(), 255) << "inside the box";
    // The corner is rounded with radius 17 about (32, 32): its diagonal point lies ~12 pixels in.
    EXPECT_EQ(image.colorAt(16, 16).red(), 255);
    EXPECT_LT(image.colorAt(20, 20).red(), 200);
}

TEST(DecorationTokens, CornerRadii) {
    using Corner = DecorationTokens::Corner;
    EXPECT_EQ(DecorationTokens::borderRadiusForToken("rounded"), 15);
    EXPECT_EQ(DecorationTokens::borderRadiusForToken("rounded-full"), 9999);
    EXPECT_EQ(DecorationTokens::borderRadiusForToken("rounded-3xl"), 35);
    EXPECT_EQ(DecorationTokens::borderRadiusForToken("rounded-7"), 7);
    EXPECT_FALSE(DecorationTokens::borderRadiusForToken("rounded-12.5"));
    EXPECT_FALSE(DecorationTokens::borderRadiusForToken("rounded-huge"));
    EXPECT_EQ(DecorationTokens::cornerRadiusForToken("rounded-t"), std::pair(Corner::t, 15.0));
    EXPECT_EQ(DecorationTokens::cornerRadiusForToken("rounded-tl-lg"), std::pair(Corner::tl, 20.0));
    EXPECT_EQ(DecorationTokens::cornerRadiusForToken("rounded-b-0"), std::pair(Corner::b, 0.0));
    EXPECT_FALSE(DecorationTokens::cornerRadiusForToken("rounded-l-huge"));
    EXPECT_FALSE(DecorationTokens::cornerRadiusForToken("rounded-x"));

    auto radii = [](const char* style) {
        const toolkit::BorderRadius r = DecorationTokens::borderRadius(read(style));
        return std::vector{r.topLeft.x, r.topRight.x, r.bottomLeft.x, r.bottomRight.x};
    };
    EXPECT_EQ(radii("rounded-t"), (std::vector<double>{15, 15, 0, 0}));
    EXPECT_EQ(radii("rounded-lg rounded-b-0"), (std::vector<double>{20, 20, 0, 0}));
    EXPECT_EQ(radii("rounded-b-0 rounded-lg"), (std::vector<double>{20, 20, 0, 0})) << "order does not matter";
    EXPECT_EQ(radii("rounded-r-sm rounded-tl-xs"), (std::vector<double>{5, 10, 0, 10}));
    EXPECT_FALSE(DecorationTokens::isRounded(read("rounded-12.5")));
}

TEST(DecorationTokens, Shadows) {
    auto shadow = [](const char* style) { return DecorationTokens::boxShadow(read(style)); };
    const auto large = shadow("shadow-lg/50");
    ASSERT_TRUE(large);
    EXPECT_EQ(large->color, Color(0xFF9E9E9E).withAlpha(128));
    EXPECT_EQ(large->offset, (toolkit::Offset{0, 4}));
    EXPECT_EQ(large->blurRadius, 12);
    EXPECT_EQ(large->spreadRadius, 4);

    EXPECT_EQ(shadow("shadow-x-5 shadow-md")->offset, (toolkit::Offset{5, 3})) << "an earlier x offset stays";
    EXPECT_TRUE(shadow("shadow-none shadow-blur-3"));
    EXPECT_FALSE(shadow("shadow shadow-none"));
    EXPECT_FALSE(shadow("bg-red"));

    struct OffsetCase {
        const char* style;
        double x;
        double y;
    };
    const OffsetCase offsets[] = {
        {"shadow-angle-90", -3, 0},
        {"shadow-y-0 shadow-angle-90", -4, 0},
        {"shadow-angle-0", 0, 3},
        {"shadow-distance-8", 0, 8},
        {"shadow-y-0 shadow-distance-8", 0, 8},
        {"shadow-x-3 shadow-y-4 shadow-distance-10", 6, 8},
        {"shadow-angle-abc", 0, 3},
    };
    for (const OffsetCase& c : offsets) {
        const auto s = shadow(c.style);
        ASSERT_TRUE(s) << c.style;
        EXPECT_NEAR(s->offset.dx, c.x, 1e-9) << c.style;
        EXPECT_NEAR(s->offset.dy, c.y, 1e-9) << c.style;
    }
    EXPECT_DOUBLE_EQ(read("shadow-opacity-1").shadowOpacity, 0.01);
    EXPECT_DOUBLE_EQ(read("shadow-opacity-0.4").shadowOpacity, 0.4);
    EXPECT_DOUBLE_EQ(read("shadow-opacity-400").shadowOpacity, 1);
    EXPECT_EQ(read("shadow-blur-x").shadowBlur, 7);
    const auto tinted = shadow("shadow-red-500/40");
    EXPECT_EQ(tinted->color, ColorManager::getColor("red-500").withAlpha(102));

    const DecorationTokenState translucent = read("bg-white/50 shadow");
    const Color half = Color(0x80FFFFFF);
    EXPECT_TRUE(DecorationTokens::shadowOutside(translucent, half));
    EXPECT_FALSE(DecorationTokens::shadowOutside(translucent, Color(0xFFFFFFFF)));
    EXPECT_FALSE(DecorationTokens::shadowOutside(translucent, Color(0)));
}

class GradientTokens : public AuthorWarningsTest {};

TEST_F(GradientTokens, LinearGradientsRunBetweenTheirPositions) {
    const DecorationTokenState state = read("gradient-l-red-yellow-green-r");
    const auto* linear = dynamic_cast<const toolkit::LinearGradient*>(state.gradient.get());
    ASSERT_TRUE(linear);
    EXPECT_EQ(linear->begin, toolkit::Alignment::centerLeft());
    EXPECT_EQ(linear->end, toolkit::Alignment::centerRight());
    EXPECT_EQ(linear->colors, (std::vector{ColorManager::getColor("red"), ColorManager::getColor("yellow"),
                                           ColorManager::getColor("green")}));
    const DecorationTokenState diagonal = read("gradient-tl-purple-900-teal-br");
    const auto* d = dynamic_cast<const toolkit::LinearGradient*>(diagonal.gradient.get());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->begin, toolkit::Alignment::topLeft());
    EXPECT_EQ(d->colors.front(), ColorManager::getColor("purple-900"));
    EXPECT_TRUE(RyxWarnings::list().empty());
}

TEST_F(GradientTokens, TooFewColoursWarnWithTheTokenAndSetNoGradient) {
    EXPECT_FALSE(read("gradient-l-red").gradient);
    EXPECT_FALSE(read("gradient-l-red-r").gradient);
    ASSERT_EQ(RyxWarnings::list().size(), 2u);
    EXPECT_EQ(RyxWarnings::list()[0].kind, "style");
    EXPECT_EQ(RyxWarnings::list()[0].message,
              "\"gradient-l-red\" needs two colours between its positions: gradient-{from}-{colours}-{to}, e.g. "
              "gradient-tl-#14B8A6-#2563EB-br.");
}

TEST_F(GradientTokens, RadialGradientsReadCentreAndRadius) {
    const DecorationTokenState state = read("gradient-radial-pink-purple-900-tl-r120");
    const auto* radial = dynamic_cast<const toolkit::RadialGradient*>(state.gradient.get());
    ASSERT_TRUE(radial);
    EXPECT_EQ(radial->colors, (std::vector{ColorManager::getColor("pink"), ColorManager::getColor("purple-900")}));
    EXPECT_EQ(radial->center, toolkit::Alignment::topLeft());
    EXPECT_DOUBLE_EQ(radial->radius, 1.2);

    // Two parts in all: the radius suffix is read as a colour.
    const DecorationTokenState twoParts = read("gradient-radial-red-r50");
    const auto* two = dynamic_cast<const toolkit::RadialGradient*>(twoParts.gradient.get());
    ASSERT_TRUE(two);
    EXPECT_EQ(two->colors.size(), 2u);
    EXPECT_DOUBLE_EQ(two->radius, 0.5);
    EXPECT_EQ(two->center, toolkit::Alignment::center());

    EXPECT_FALSE(read("gradient-radial-red").gradient);
    EXPECT_TRUE(RyxWarnings::list().empty()) << "radial gradients fail silently";
}

TEST(DecorationTokens, TransparentStopsTakeTheirNeighboursHue) {
    const auto stops = DecorationTokens::resolveGradientStops({"#EC4899", "transparent"});
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[1], Color(0x00EC4899));
    const auto leading = DecorationTokens::resolveGradientStops({"transparent", "transparent", "#112233"});
    EXPECT_EQ(leading[0], Color(0)) << "a transparent first stop's next neighbour is transparent too";
    EXPECT_EQ(DecorationTokens::recombineShades({"900", "purple", "900", "teal"}),
              (std::vector<std::string>{"900", "purple-900", "teal"}));
}

TEST(DecorationTokens, BlurDimAndGlass) {
    EXPECT_EQ(read("blur-200").blur, 100);
    EXPECT_DOUBLE_EQ(read("dim-20").dim, 0.2);
    EXPECT_DOUBLE_EQ(read("dim-300").dim, 1);
    DecorationTokenState state;
    EXPECT_FALSE(DecorationTokens::takeBlurDim(state, "blur-lg")) << "falls through";
    EXPECT_FALSE(DecorationTokens::needsBlurDim(read("shadow-blur-4"), 0, "shadow-blur-4"));
    EXPECT_TRUE(DecorationTokens::needsBlurDim(read("shadow-blur-4"), 300, "shadow-blur-4 transition-300"));
    EXPECT_TRUE(read("glass").glass);
    EXPECT_EQ(read("glass").glassBlur, 5);
    EXPECT_EQ(read("glass-12").glassBlur, 12);
    EXPECT_FALSE(read("glass-frosty").glass);
}

TEST(DecorationTokens, WhatMakesTheBoxPresent) {
    for (const char* style :
         {"bg-red", "bg-img-a.png", "border", "outline", "rounded", "shadow", "gradient-l-red-blue-r"}) {
        const DecorationTokenState s = read(style);
        const std::optional<Color> boxColor = s.gradient ? std::nullopt : std::optional<Color>(s.backgroundColor);
        EXPECT_TRUE(DecorationTokens::needsBox(s, boxColor)) << style;
    }
    EXPECT_FALSE(DecorationTokens::needsBox(read("opacity-50 blur-4 glass"), Color(0)));
}

TEST(DecorationTokens, ABackgroundPictureEditedOnDiskIsDecodedAgain) {
    std::string pattern = (std::filesystem::temp_directory_path() / "background-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    const std::string path = (folder / "back.png").string();
    const auto moment = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    // A 4x4 picture of one colour, written with the given modification time.
    auto write = [&](Color colour, std::filesystem::file_time_type when) {
        toolkit::Image image = toolkit::Image::create(4, 4);
        toolkit::Canvas(image).drawColor(colour);
        ASSERT_TRUE(image.writePng(path).ok());
        std::filesystem::last_write_time(path, when);
    };
    const DecorationTokens::ImageLoader& load = DecorationTokens::imageLoader();
    const Color red(0xffff0000), blue(0xff0000ff);

    write(red, moment);
    std::optional<toolkit::Image> first = load(path);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->colorAt(1, 1), red);
    std::optional<toolkit::Image> again = load("file:" + path);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->data(), first->data()) << "an unchanged file is decoded once";

    write(blue, moment + std::chrono::seconds(5));
    std::optional<toolkit::Image> edited = load(path);
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(edited->colorAt(1, 1), blue) << "the edited picture, not the one decoded before";

    std::filesystem::remove(path);
    EXPECT_FALSE(load(path).has_value()) << "a removed picture no longer shows";
    write(red, moment);
    ASSERT_TRUE(load(path).has_value()) << "and shows again when it comes back";
    EXPECT_EQ(load(path)->colorAt(1, 1), red);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace talvoapps
