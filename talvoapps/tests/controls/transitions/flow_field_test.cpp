#include "talvoapps/src/controls/transitions/flow_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace talvoapps {
namespace {

FlowImage flat(int w, int h, std::uint8_t value) {
    FlowImage image{w, h, {}};
    for (int i = 0; i < w * h; ++i) image.rgba.insert(image.rgba.end(), {value, value, value, 255});
    return image;
}

/// A blocky random texture, shifted `dx` pixels to the right.
FlowImage texture(int w, int h, int dx) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>((w / 4 + 4) * (h / 4 + 4)));
    for (auto& block : blocks) block = static_cast<std::uint8_t>(random() % 256);
    FlowImage image{w, h, {}};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int sx = std::max(0, x - dx);
            const std::uint8_t v = blocks[static_cast<std::size_t>((y / 4) * (w / 4 + 4) + sx / 4)];
            image.rgba.insert(image.rgba.end(), {v, static_cast<std::uint8_t>(255 - v), v, 255});
        }
    }
    return image;
}

const std::uint8_t* pixel(const FlowImage& image, int x, int y) {
    return &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
}

TEST(FlowFieldTest, FlatImagesKeepTheFirstCandidate) {
    auto result = FlowFieldComputer::compute(flat(16, 16, 90), flat(16, 16, 90));
    ASSERT_TRUE(result.ok());
    const std::uint8_t* middle = pixel(result.value().forwardFlow, 8, 8);
    // Motion (-4, -4) of 16 pixels: (-0.25 + 0.5) · 255 = 63.75 → 64; confidence 1.
    EXPECT_EQ(middle[0], 64);
    EXPECT_EQ(middle[1], 64);
    EXPECT_EQ(middle[2], 255);
    EXPECT_EQ(middle[3], 255);
}

TEST(FlowFieldTest, FindsWhereTheContentWent) {
    for (auto [w, h] : {std::pair{64, 64}, std::pair{17, 17}, std::pair{16, 100}}) {
        const int shift = w >= 64 ? 4 : 2;
        auto result = FlowFieldComputer::compute(texture(w, h, 0), texture(w, h, shift));
        ASSERT_TRUE(result.ok()) << w << "x" << h;
        const FlowImage& forward = result.value().forwardFlow;
        const FlowImage& backward = result.value().backwardFlow;
        ASSERT_EQ(forward.width, w);
        ASSERT_EQ(forward.height, h);
        const double expected = (static_cast<double>(shift) / w + 0.5) * 255;
        const std::uint8_t* there = pixel(forward, w / 2, h / 2);
        const std::uint8_t* back = pixel(backward, w / 2, h / 2);
        EXPECT_NEAR(there[0], expected, 4) << w << "x" << h;
        EXPECT_NEAR(there[1], 128, 4) << w << "x" << h;
        EXPECT_NEAR(back[0], 255 - expected, 4) << w << "x" << h;
    }
}

TEST(FlowFieldTest, RefusesImagesItCannotRead) {
    EXPECT_EQ(FlowFieldComputer::compute(FlowImage{}, flat(4, 4, 0)).error().message, "Failed to get image byte data");
    EXPECT_EQ(FlowFieldComputer::compute(flat(4, 4, 0), FlowImage{4, 4, {}}).error().message,
              "Failed to get image byte data");
    // An after image with fewer rows fails instead of being read past its end.
    auto shorter = FlowFieldComputer::compute(flat(40, 40, 0), flat(40, 39, 0));
    ASSERT_FALSE(shorter.ok());
    EXPECT_EQ(shorter.error().message, "The after image (40\u00d739) is smaller than the before image (40\u00d740).");
    // One with more rows takes part with its top rows.
    EXPECT_TRUE(FlowFieldComputer::compute(flat(40, 40, 0), flat(40, 41, 0)).ok());
}

/// Blocks of random colours, moved by (dx, dy) and, when wavy, by a row-dependent sway, so that
/// the motion varies over the image and the search meets edges, ties and far priors.
FlowImage wavyPicture(int w, int h, int dx, int dy, bool wavy) {
    std::mt19937 random(5);
    const int columns = w / 4 + 8;
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>(columns * (h / 4 + 8)));
    for (auto& block : blocks) block = static_cast<std::uint8_t>(random() % 256);
    FlowImage image{w, h, {}};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int sway = wavy ? static_cast<int>(std::lround(5 * std::sin(y * 0.1))) : 0;
            const int sx = std::clamp(x - dx + sway, 0, w - 1);
            const int sy = std::clamp(y - dy, 0, h - 1);
            const std::uint8_t v = blocks[static_cast<std::size_t>((sy / 4) * columns + sx / 4)];
            image.rgba.insert(image.rgba.end(),
                              {v, static_cast<std::uint8_t>(v * 7), static_cast<std::uint8_t>(255 - v), 255});
        }
    }
    return image;
}

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes, std::uint64_t hash = 1469598103934665603ull) {
    for (std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

TEST(FlowFieldTest, GivesTheFieldsOfTheFullSearchByteForByte) {
    // The digests of both encoded fields as trying every candidate of every cell gives them: the
    // search's shortcuts must not change a byte.
    struct Row {
        int w, h, dx, dy;
        bool wavy;
        std::uint64_t digest;
    };
    const Row rows[] = {
        {64, 48, 3, -2, true, 0xe6b085e7d603236eull},
        {120, 90, -20, 12, true, 0xcc8491b2225509cbull},
        {40, 100, 2, 1, false, 0xe02e1969f8485719ull},
        // One level matched at full size, a patch taller than the image, a single 8 × 8 level.
        {16, 100, 2, -1, true, 0x6890b61cc445d2b4ull},
        {23, 9, 1, 0, true, 0x7cc209bed994907aull},
        {3, 2, 0, 0, true, 0x0e9ba066eb206a0bull},
        {17, 17, 1, 1, true, 0xa3feea65d89af8a7ull},
        // Motion beyond the search, so that priors differ widely between neighbours.
        {200, 150, -37, 25, true, 0x0be149b3b9829f4cull},
        // A phone-width element: six levels.
        {393, 400, 6, 3, true, 0x2009a4895fc7d2f3ull},
    };
    for (const Row& row : rows) {
        auto result = FlowFieldComputer::compute(wavyPicture(row.w, row.h, 0, 0, false),
                                                 wavyPicture(row.w, row.h, row.dx, row.dy, row.wavy));
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(fnv1a(result.value().backwardFlow.rgba, fnv1a(result.value().forwardFlow.rgba)), row.digest)
            << row.w << "x" << row.h;
    }
}

TEST(FlowFieldTest, ZeroFlowIsNoMotionAndNoConfidence) {
    const FlowFieldResult zero = FlowFieldComputer::createZeroFlow(3, 2);
    for (const FlowImage* image : {&zero.forwardFlow, &zero.backwardFlow}) {
        ASSERT_EQ(image->width, 3);
        ASSERT_EQ(image->height, 2);
        ASSERT_EQ(image->rgba.size(), 24u);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(image->rgba[i * 4 + 0], 128);
            EXPECT_EQ(image->rgba[i * 4 + 1], 128);
            EXPECT_EQ(image->rgba[i * 4 + 2], 0);
            EXPECT_EQ(image->rgba[i * 4 + 3], 255);
        }
    }
}

} // namespace
} // namespace talvoapps
