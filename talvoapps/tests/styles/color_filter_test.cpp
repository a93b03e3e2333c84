#include "talvoapps/src/styles/color_filter_tokens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace talvoapps {
namespace {

using toolkit::ColorMatrix;

void expectNear(const ColorMatrix& actual, const ColorMatrix& expected, double tolerance = 1e-9) {
    for (std::size_t i = 0; i < actual.m.size(); ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "entry " << i;
}

ColorMatrix matrixOf(const std::string& style) {
    const std::optional<ColorMatrix> m = ColorFilterTokens::parse(style);
    EXPECT_TRUE(m) << style;
    return m.value_or(ColorMatrix{});
}

// The colour channels' output for one input colour (0..255 units), alpha 255.
double channel(const ColorMatrix& m, int row, double r, double g, double b) {
    return m.m[row * 5] * r + m.m[row * 5 + 1] * g + m.m[row * 5 + 2] * b + m.m[row * 5 + 3] * 255 + m.m[row * 5 + 4];
}

TEST(ColorFilterTokens, WhichTokensAreFilterTokens) {
    for (const char* token : {"grayscale", "monochrome", "sepia", "invert", "grayscale-50", "sepia-12.5",
                              "brightness-110", "contrast--20", "saturate-200", "hue-rotate-90", "hue-rotate--90"})
        EXPECT_TRUE(ColorFilterTokens::isToken(token)) << token;
    for (const char* token :
         {"sepia-", "hue-rotate", "Grayscale", "brightness", "grayscale--5", "invert-x", "blur-4", "grayscale 50", ""})
        EXPECT_FALSE(ColorFilterTokens::isToken(token)) << token;
}

TEST(ColorFilterTokens, GrayscaleIsTheSaturateMatrixWithTheFilterLuminanceWeights) {
    const ColorMatrix grey = matrixOf("grayscale");
    expectNear(grey, ColorMatrix{{0.213, 0.715, 0.072, 0, 0, 0.213, 0.715, 0.072, 0, 0,
                                  0.213, 0.715, 0.072, 0, 0, 0,     0,     0,     1, 0}});
    expectNear(matrixOf("monochrome"), grey);
    expectNear(matrixOf("saturate-0"), grey);
    expectNear(matrixOf("grayscale-250"), grey); // an amount above 100 counts as 100
    expectNear(matrixOf("grayscale-50"), ColorFilterTokens::saturate(0.5));
    // Halfway: red keeps more than a third of itself.
    EXPECT_NEAR(matrixOf("grayscale-50").m[0], 0.213 + 0.787 * 0.5, 1e-12);
}

TEST(ColorFilterTokens, ValueWordsClampAtTenTimes) {
    const ColorMatrix doubled = matrixOf("saturate-200");
    expectNear(doubled, ColorFilterTokens::saturate(2));
    expectNear(matrixOf("saturate-5000"), ColorFilterTokens::saturate(10));
    expectNear(matrixOf("saturate--30"), ColorFilterTokens::saturate(0));
    expectNear(matrixOf("brightness-5000"), matrixOf("brightness-1000"));
    EXPECT_DOUBLE_EQ(matrixOf("brightness-1000").m[0], 10);
    EXPECT_DOUBLE_EQ(matrixOf("brightness--1").m[0], 0);
    EXPECT_DOUBLE_EQ(matrixOf("brightness-110").m[6], 1.1);
    EXPECT_DOUBLE_EQ(matrixOf("brightness-110").m[4], 0);
}

TEST(ColorFilterTokens, ContrastZeroAndHalfInvertGiveMiddleGrey) {
    for (const char* style : {"contrast-0", "invert-50"}) {
        const ColorMatrix m = matrixOf(style);
        for (int row = 0; row < 3; ++row) {
            EXPECT_NEAR(channel(m, row, 0, 0, 0), 127.5, 1e-9) << style;
            EXPECT_NEAR(channel(m, row, 255, 40, 200), 127.5, 1e-9) << style;
        }
        EXPECT_DOUBLE_EQ(m.m[18], 1) << "alpha passes unchanged";
    }
    const ColorMatrix invert = matrixOf("invert");
    EXPECT_DOUBLE_EQ(invert.m[0], -1);
    EXPECT_DOUBLE_EQ(invert.m[4], 255);
}

TEST(ColorFilterTokens, SepiaFollowsTheFilterFunction) {
    const ColorMatrix full = matrixOf("sepia");
    EXPECT_NEAR(full.m[0], 0.393, 1e-12);
    EXPECT_NEAR(full.m[1], 0.769, 1e-12);
    EXPECT_NEAR(full.m[2], 0.189, 1e-12);
    EXPECT_NEAR(full.m[5], 0.349, 1e-12);
    EXPECT_NEAR(full.m[12], 0.131, 1e-12);
    expectNear(matrixOf("sepia-0"), ColorMatrix{});
}

TEST(ColorFilterTokens, HueRotationTurnsBothWaysAndComesRound) {
    const ColorMatrix plus = matrixOf("hue-rotate-90");
    const ColorMatrix minus = matrixOf("hue-rotate--90");
    EXPECT_FALSE(std::abs(plus.m[1] - minus.m[1]) < 1e-6);
    // The recommendation's rounded coefficients make the two turns inverse only nearly.
    expectNear(ColorFilterTokens::then(plus, minus), ColorMatrix{}, 0.005);
    expectNear(matrixOf("hue-rotate-360"), ColorMatrix{}, 1e-12);
}

TEST(ColorFilterTokens, TokensComposeInWrittenOrder) {
    const ColorMatrix grey = *ColorFilterTokens::matrixFor("grayscale");
    const ColorMatrix contrast = *ColorFilterTokens::matrixFor("contrast-120");
    const ColorMatrix bright = *ColorFilterTokens::matrixFor("brightness-110");
    const ColorMatrix written = matrixOf("grayscale contrast-120 brightness-110");
    expectNear(written, ColorFilterTokens::then(ColorFilterTokens::then(grey, contrast), bright));
    // Brightness scales the offset that contrast added.
    EXPECT_NEAR(written.m[4], 255 * (0.5 - 0.6) * 1.1, 1e-9);
    const ColorMatrix reordered = matrixOf("brightness-110 contrast-120 grayscale");
    EXPECT_GT(std::abs(written.m[4] - reordered.m[4]), 1);
}

TEST(ColorFilterTokens, StylesWithoutFilterTokensGiveNone) {
    EXPECT_FALSE(ColorFilterTokens::parse("p-4 bg-red-500"));
    EXPECT_FALSE(ColorFilterTokens::parse(""));
    // Behind a condition prefix the written token never matches.
    EXPECT_FALSE(ColorFilterTokens::parse("dark:grayscale first:sepia"));
    EXPECT_TRUE(ColorFilterTokens::parse("p-4 grayscale"));
}

TEST(ColorFilterTokens, StripKeepsTheOtherTokensWithSingleBlanks) {
    EXPECT_EQ(ColorFilterTokens::strip("  p-4   grayscale \t bg-red  "), "p-4 bg-red");
    EXPECT_EQ(ColorFilterTokens::strip("sepia invert-20"), "");
    EXPECT_EQ(ColorFilterTokens::strip("dark:sepia"), "dark:sepia");
}

TEST(ColorFilterTokens, FadeMovesEveryEntryTowardsTheIdentity) {
    const ColorMatrix invert = *ColorFilterTokens::matrixFor("invert");
    const ColorMatrix half = ColorFilterTokens::fade(invert, 0.5);
    for (int row = 0; row < 3; ++row) {
        EXPECT_DOUBLE_EQ(half.m[row * 6], 0);
        EXPECT_DOUBLE_EQ(half.m[row * 5 + 4], 127.5);
    }
    expectNear(ColorFilterTokens::fade(invert, 1), ColorMatrix{});
    expectNear(ColorFilterTokens::fade(invert, 0), invert);
}

} // namespace
} // namespace talvoapps
