#include "toolkit/painting/png_encoder.h"

#include "base/error.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Chunk {
    std::string type;
    Bytes data;
    std::uint32_t crc = 0;
};

std::uint32_t bigEndian(const Bytes& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

// Splits a PNG file after its signature into chunks, checking each length against the file.
std::vector<Chunk> chunksOf(const Bytes& file) {
    std::vector<Chunk> chunks;
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        std::uint32_t length = bigEndian(file, at);
        if (at + 12 + length > file.size()) break;
        Chunk chunk;
        chunk.type.assign(file.begin() + at + 4, file.begin() + at + 8);
        chunk.data.assign(file.begin() + at + 8, file.begin() + at + 8 + length);
        chunk.crc = bigEndian(file, at + 8 + length);
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    EXPECT_EQ(at, file.size());
    return chunks;
}

// zlib's own CRC-32, independent of the encoder's table.
std::uint32_t zlibCrc(const Chunk& chunk) {
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.type.data()), 4);
    if (chunk.data.empty()) return static_cast<std::uint32_t>(crc); // a null buffer would restart zlib's CRC
    return static_cast<std::uint32_t>(crc32(crc, chunk.data.data(), static_cast<uInt>(chunk.data.size())));
}

TEST(Png, OneRedPixelReadsBackThroughLibpng) {
    const Bytes red = {255, 0, 0, 255};
    Bytes file = toolkit::encodePng(red, 1, 1);

    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), (Bytes{137, 80, 78, 71, 13, 10, 26, 10}));
    auto chunks = chunksOf(file);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[0].data, (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0}));
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_EQ(chunks[2].type, "IEND");
    EXPECT_TRUE(chunks[2].data.empty());
    EXPECT_EQ(chunks[2].crc, 0xAE426082u);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size())) << image.message;
    image.format = PNG_FORMAT_RGBA;
    EXPECT_EQ(image.width, 1u);
    EXPECT_EQ(image.height, 1u);
    Bytes pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
    EXPECT_EQ(pixels, red);
}

TEST(Png, ChunkCrcsMatchZlibAndRowsSurviveARoundTrip) {
    const std::uint32_t width = 7, height = 5;
    Bytes rgba(width * height * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37 + 11);
    Bytes file = toolkit::encodePng(rgba, width, height);

    for (const auto& chunk : chunksOf(file)) {
        EXPECT_EQ(chunk.crc, zlibCrc(chunk)) << chunk.type;
        EXPECT_EQ(chunk.crc, toolkit::pngCrc32(chunk.type, chunk.data)) << chunk.type;
    }

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size())) << image.message;
    image.format = PNG_FORMAT_RGBA;
    Bytes pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
    EXPECT_EQ(pixels, rgba);
}

TEST(Png, HeightZeroHoldsTheCompressedEmptyStream) {
    Bytes file = toolkit::encodePng({}, 3, 0);
    auto chunks = chunksOf(file);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(bigEndian(chunks[0].data, 0), 3u);
    EXPECT_EQ(bigEndian(chunks[0].data, 4), 0u);
    for (const auto& chunk : chunks) EXPECT_EQ(chunk.crc, zlibCrc(chunk)) << chunk.type;

    Bytes inflated(16);
    uLongf size = inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &size, chunks[1].data.data(), chunks[1].data.size()), Z_OK);
    EXPECT_EQ(size, 0u);
}

Bytes decodeWithLibpng(const Bytes& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        ADD_FAILURE() << image.message;
        return {};
    }
    image.format = PNG_FORMAT_RGBA;
    Bytes pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) ADD_FAILURE() << image.message;
    return pixels;
}

// The filter type byte in front of each row of the inflated image data.
std::vector<int> rowFilters(const Bytes& file, std::size_t rowBytes, std::size_t height) {
    Bytes inflated((rowBytes + 1) * height);
    uLongf size = inflated.size();
    const Chunk idat = chunksOf(file).at(1);
    EXPECT_EQ(uncompress(inflated.data(), &size, idat.data.data(), idat.data.size()), Z_OK);
    EXPECT_EQ(size, inflated.size());
    std::vector<int> filters;
    for (std::size_t row = 0; row < height; ++row) filters.push_back(inflated[row * (rowBytes + 1)]);
    return filters;
}

struct OptionsCase {
    toolkit::PngFilter filter;
    int level;
};

class PngOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

// Bytes near 0 and 255 side by side make every filter's differences wrap around, and the first row
// and column check that the missing neighbours count as zero.
TEST_P(PngOptionsTest, EveryRowCarriesTheFilterAndPixelsSurvive) {
    const std::uint32_t width = 9, height = 6;
    Bytes rgba(width * height * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<std::uint8_t>((i % 3 == 0) ? 255 - i % 7 : (i * 53 + i / 36 * 19) % 256);
    const Bytes file = toolkit::encodePng(rgba, width, height, {GetParam().filter, GetParam().level});

    EXPECT_EQ(decodeWithLibpng(file), rgba);
    EXPECT_EQ(rowFilters(file, width * 4, height), std::vector<int>(height, static_cast<int>(GetParam().filter)));
    for (const auto& chunk : chunksOf(file)) EXPECT_EQ(chunk.crc, zlibCrc(chunk)) << chunk.type;
}

// Without alpha: truecolour rows of three bytes, filtered as such; what is read back is the colour
// with full alpha.
TEST_P(PngOptionsTest, WithoutAlphaTheColourSurvives) {
    const std::uint32_t width = 9, height = 6;
    Bytes rgba(width * height * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<std::uint8_t>((i % 3 == 0) ? 255 - i % 7 : (i * 53 + i / 36 * 19) % 256);
    const Bytes file =
        toolkit::encodePng(rgba, width, height, {GetParam().filter, GetParam().level, base::PngChannels::rgb});
    EXPECT_EQ(file[25], 2); // colour type: truecolour
    Bytes opaque = rgba;
    for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
    EXPECT_EQ(decodeWithLibpng(file), opaque);
    EXPECT_EQ(rowFilters(file, width * 3, height), std::vector<int>(height, static_cast<int>(GetParam().filter)));
}

INSTANTIATE_TEST_SUITE_P(
    Png, PngOptionsTest,
    ::testing::Values(OptionsCase{toolkit::PngFilter::None, -1}, OptionsCase{toolkit::PngFilter::Sub, 1},
                      OptionsCase{toolkit::PngFilter::Up, 3}, OptionsCase{toolkit::PngFilter::Average, 9},
                      OptionsCase{toolkit::PngFilter::Paeth, 0}, OptionsCase{toolkit::PngFilter::Paeth, 6}));

TEST(Png, DefaultOptionsWriteUnfilteredRowsAtTheDefaultLevel) {
    Bytes rgba(4 * 3 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 29);
    const Bytes file = toolkit::encodePng(rgba, 4, 3);
    EXPECT_EQ(rowFilters(file, 16, 3), std::vector<int>(3, 0));
    EXPECT_EQ(file, toolkit::encodePng(rgba, 4, 3, {toolkit::PngFilter::None, Z_DEFAULT_COMPRESSION}));
}

// Noise does not compress: the compressed rows run past any one piece of the output.
TEST(Png, AnImageThatDoesNotCompressSurvivesWhole) {
    const std::uint32_t width = 300, height = 260;
    Bytes rgba(std::size_t(width) * height * 4);
    std::uint32_t seed = 12345;
    for (auto& byte : rgba) byte = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    const Bytes file = toolkit::encodePng(rgba, width, height, {toolkit::PngFilter::Paeth, 9});
    EXPECT_GT(file.size(), rgba.size());
    EXPECT_EQ(decodeWithLibpng(file), rgba);
}

TEST(Png, LevelOutsideZlibsRangeFails) {
    const Bytes pixel = {1, 2, 3, 4};
    EXPECT_THROW(toolkit::encodePng(pixel, 1, 1, {toolkit::PngFilter::Up, 10}), base::Exception);
    EXPECT_THROW(toolkit::encodePng(pixel, 1, 1, {toolkit::PngFilter::Up, -2}), base::Exception);
}

TEST(Png, TooFewBytesFail) {
    const Bytes three = {1, 2, 3};
    EXPECT_THROW(toolkit::encodePng(three, 1, 1), base::Exception);
    EXPECT_THROW(toolkit::encodePng({}, 0xFFFFFFFFu, 0xFFFFFFFFu), base::Exception);
    EXPECT_NO_THROW(toolkit::encodePng(Bytes(8), 1, 1)); // extra bytes are ignored
}

} // namespace
