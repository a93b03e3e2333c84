// The notch of the bottom bar: the colours read from the bar's style and the bump painted round
// the raised item.

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/tags/builders/bottom_nav_notch.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace talvoapps {
namespace {

using namespace toolkit;

constexpr Color kDefaultFill{0xFF101010};

Color named(std::string_view word) { return ColorManager::getColorOrNull(word).value_or(Color(0)); }

TEST(NotchColorsTest, ReadTheFillAndTheTopBorderFromTheStyle) {
    struct Row {
        std::string style;
        Color fill;
        std::optional<Color> border;
        double width;
    };
    HeadlessHost host({100, 100});
    const Color divider = ThemeData{}.dividerColor;
    const Row rows[] = {
        {"", kDefaultFill, std::nullopt, 1},
        {"bg-white", named("white"), std::nullopt, 1},
        {"bg-white border-t border-gray-300", named("white"), named("gray-300"), 1},
        {"border", kDefaultFill, divider, 1},
        {"border-t-2", kDefaultFill, divider, 2},
        {"border-red-500 border-4", kDefaultFill, named("red-500"), 4},
        // A side other than the top draws no arc, and a colour that names a side is not the arc's.
        {"border-l border-l-blue-500", kDefaultFill, std::nullopt, 1},
        {"bg-nosuchcolour border-nosuchcolour border-t", kDefaultFill, divider, 1},
    };
    for (const Row& row : rows) {
        std::optional<NotchColors> read;
        host.pumpWidget(Builder::make([&](BuildContext& context) {
            read = NotchColors::fromStyle(context, row.style, kDefaultFill);
            return SizedBox::make({});
        }));
        ASSERT_TRUE(read) << row.style;
        EXPECT_EQ(read->fill.value, row.fill.value) << row.style;
        EXPECT_EQ(read->border.has_value(), row.border.has_value()) << row.style;
        if (read->border && row.border) {
            EXPECT_EQ(read->border->value, row.border->value) << row.style;
        }
        EXPECT_EQ(read->borderWidth, row.width) << row.style;
    }
}

constexpr uint32_t kPage = 0xFFFFFFFF;
constexpr uint32_t kFill = 0xFF2040C0;
constexpr uint32_t kBorder = 0xFFC02020;

/// Within a few steps of `want` in every channel (edges are smoothed).
bool near(uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((got >> shift) & 0xFF);
        const int b = static_cast<int>((want >> shift) & 0xFF);
        if (std::abs(a - b) > 8) return false;
    }
    return true;
}

Image paintNotch(double barTop, std::optional<Color> border) {
    HeadlessHost host({200, 200});
    const Rect face = Rect::fromLTWH(80, 80, 40, 40); // a circle of radius 20 round (100, 100)
    auto painter = std::make_shared<NotchPainter>(face, barTop, 6, NotchColors{.fill = Color(kFill), .border = border});
    host.pumpWidget(ColoredBox::make(
        {.color = Color(kPage), .child = CustomPaint::make({.painter = painter, .child = SizedBox::expand()})}));
    return host.renderToImage();
}

TEST(NotchPainterTest, TheBumpRisesRoundTheFaceAboveTheBarsTopEdgeOnly) {
    // The bar's top edge at 110: the circle of radius 26 round the face shows above it.
    Image image = paintNotch(110, std::nullopt);
    EXPECT_EQ(image.pixel(100, 78), kFill);
    EXPECT_EQ(image.pixel(100, 70), kPage) << "outside the margin";
    EXPECT_EQ(image.pixel(100, 118), kPage) << "below the bar's top edge the bar paints itself";
}

TEST(NotchPainterTest, AFaceLiftedClearOfTheBarLeavesNoBump) {
    Image image = paintNotch(190, std::nullopt);
    EXPECT_EQ(image.pixel(100, 100), kPage);
    EXPECT_EQ(image.pixel(100, 78), kPage);
}

TEST(NotchPainterTest, TheBorderArcFollowsTheBumpInTheBordersColour) {
    Image image = paintNotch(110, Color(kBorder));
    // The arc's top: radius 26 above the centre, half a border width lower.
    EXPECT_TRUE(near(image.pixel(100, 74), kBorder)) << std::hex << image.pixel(100, 74);
    EXPECT_EQ(image.pixel(100, 80), kFill);
    EXPECT_EQ(image.pixel(100, 118), kPage);
}

} // namespace
} // namespace talvoapps
