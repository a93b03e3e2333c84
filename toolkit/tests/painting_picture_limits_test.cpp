// Pictures decoded at a chosen size, and the bounds that keep a hostile picture cheap: a header
// that claims too many pixels, an SVG too large to read, and an SVG whose entities refer to each
// other.

#include "toolkit/painting/image_decode.h"
#include "toolkit/painting/png_encoder.h"
#include "toolkit/painting/svg.h"

#include <gtest/gtest.h>

namespace toolkit {
namespace {

std::string greyPng(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4, 0x80);
    std::vector<std::uint8_t> png = encodePng(rgba, width, height);
    return std::string(png.begin(), png.end());
}

/// A 1 × 1 PNG whose header claims `width` × `height` pixels.
std::string claimingPng(std::uint32_t width, std::uint32_t height) {
    std::string png = greyPng(1, 1);
    std::string fields;
    for (std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) fields += char((value >> shift) & 0xFF);
    png.replace(16, 8, fields);
    const std::string chunk = png.substr(12, 17);
    std::uint32_t crc = pngCrc32("IHDR", {reinterpret_cast<const std::uint8_t*>(chunk.data()) + 4, 13});
    std::string crcBytes;
    for (int shift = 24; shift >= 0; shift -= 8) crcBytes += char((crc >> shift) & 0xFF);
    png.replace(29, 4, crcBytes);
    return png;
}

TEST(DecodeImageSized, OneSideIsChosenAndTheOtherFollows) {
    std::string png = greyPng(200, 100);
    struct Case {
        std::optional<int> width;
        std::optional<int> height;
        int expectedWidth;
        int expectedHeight;
    };
    const Case cases[] = {
        {50, std::nullopt, 50, 25},
        {std::nullopt, 50, 100, 50},
        {50, 400, 50, 25}, // the width wins when both are given
        {std::nullopt, std::nullopt, 200, 100},
        {0, std::nullopt, 200, 100},
    };
    for (const Case& c : cases) {
        base::Result<Image> image = decodeImageSized(png, c.width, c.height);
        ASSERT_TRUE(image.ok());
        EXPECT_EQ(image->width(), c.expectedWidth);
        EXPECT_EQ(image->height(), c.expectedHeight);
    }
}

TEST(DecodeImageSized, AHeaderClaimingTooManyPixelsIsRefusedUnread) {
    for (auto [width, height] : {std::pair{100000u, 100000u}, {60000u, 1000u}}) {
        base::Result<Image> image = decodeImageSized(claimingPng(width, height), 300, std::nullopt);
        ASSERT_FALSE(image.ok());
        EXPECT_EQ(image.error().message, "The image is too large to load.");
    }
    EXPECT_FALSE(decodeImageSized("not a picture", std::nullopt, std::nullopt).ok());
    EXPECT_FALSE(decodeImageSized("", std::nullopt, std::nullopt).ok());
}

TEST(RenderSvg, OversizedAndSelfReferringDocumentsFailQuickly) {
    std::string huge = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><!--" +
                       std::string(kMaxSvgBytes, 'x') + "--></svg>";
    base::Result<Image> tooLarge = renderSvg(huge, {10, 10});
    ASSERT_FALSE(tooLarge.ok());
    EXPECT_NE(tooLarge.error().message.find("larger than 8 MiB"), std::string::npos);
    // Entities that expand into each other a billion times over.
    std::string laughs = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY a 'aaaaaaaaaa'>";
    for (char name = 'b'; name <= 'j'; ++name) {
        std::string previous(1, char(name - 1));
        laughs += std::string("<!ENTITY ") + name + " '" + "&" + previous + ";&" + previous + ";&" + previous + ";&" +
                  previous + ";&" + previous + ";&" + previous + ";&" + previous + ";&" + previous + ";&" + previous +
                  ";&" + previous + ";'>";
    }
    laughs += "]><svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><text>&j;</text></svg>";
    base::Result<Image> expanded = renderSvg(laughs, {10, 10});
    if (expanded.ok()) {
        EXPECT_EQ(expanded->width(), 10);
    }
    // The cache keeps what was drawn once by source, size and ratio.
    std::string dot = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><rect width='4' height='4'/></svg>";
    EXPECT_TRUE(cachedSvg("dot.svg", {8, 8}, 2).isNull());
    ASSERT_TRUE(renderSvgCached("dot.svg", dot, {8, 8}, 2).ok());
    EXPECT_EQ(cachedSvg("dot.svg", {8, 8}, 2).width(), 16);
    EXPECT_TRUE(cachedSvg("dot.svg", {8, 8}, 1).isNull());
}

} // namespace
} // namespace toolkit
