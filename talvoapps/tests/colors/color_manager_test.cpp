#include "talvoapps/src/colors/color_manager.h"

#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/configuration/config_colors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace talvoapps {
namespace {

struct ColorRow {
    std::string word;
    std::optional<std::uint32_t> orNull; // getColorOrNull; getColor gives the same or opaque black
};

class ColorWordTest : public ::testing::TestWithParam<ColorRow> {};

TEST_P(ColorWordTest, ResolvesWord) {
    const ColorRow& row = GetParam();
    auto color = ColorManager::getColorOrNull(row.word);
    ASSERT_EQ(color.has_value(), row.orNull.has_value()) << row.word;
    if (row.orNull) {
        EXPECT_EQ(color->value, *row.orNull) << std::hex << color->value;
    }
    EXPECT_EQ(ColorManager::getColor(row.word).value, row.orNull.value_or(0xFF000000)) << row.word;
}

INSTANTIATE_TEST_SUITE_P(
    Words, ColorWordTest,
    ::testing::Values(
        // hexadecimal: six digits opaque, eight digits RRGGBBAA
        ColorRow{"#FF0000", 0xFFFF0000}, ColorRow{"ff0000", 0xFFFF0000}, ColorRow{"#FF000080", 0x80FF0000},
        ColorRow{"  #00ff00  ", 0xFF00FF00}, ColorRow{"#12345", std::nullopt}, ColorRow{"#zzzzzz", std::nullopt},
        ColorRow{"", std::nullopt}, ColorRow{"   ", std::nullopt},
        // decimal red-green-blue with opacity; components keep their low 8 bits
        ColorRow{"255-0-0", 0xFFFF0000}, ColorRow{"255-0-0-0.5", 0x7FFF0000}, ColorRow{"300-0-0", 0xFF2C0000},
        ColorRow{"0-0-255-1", 0xFF0000FF},
        // opacities that are not finite are no opacity: the word is then an unknown name
        ColorRow{"255-0-0-NaN", std::nullopt}, ColorRow{"255-0-0-Infinity", std::nullopt},
        ColorRow{"255-0-0-1e999", std::nullopt},
        // hues, shades and the gray rule
        ColorRow{"red", 0xFFF44336}, ColorRow{"RED", 0xFFF44336}, ColorRow{"red-500", 0xFFF44336},
        ColorRow{"deep-orange", 0xFFFF5722}, ColorRow{"light-blue-200", 0xFF81D4FA}, ColorRow{"gray", 0xFF9E9E9E},
        ColorRow{"Grey", 0xFF9E9E9E}, ColorRow{"grey-500", 0xFF9E9E9E}, ColorRow{"dark-grey", 0xFFA9A9A9},
        ColorRow{"slate-gray", 0xFF708090}, ColorRow{"bluegrey", 0xFF607D8B}, ColorRow{"bluegray", std::nullopt},
        // generated shades of names the palette lacks
        ColorRow{"emerald", 0xFF10B981}, ColorRow{"emerald-50", 0xFFE7F8F2}, ColorRow{"emerald-500", 0xFF0FB17B},
        ColorRow{"emerald-950", 0xFF031D15}, ColorRow{"red-550", 0xFFEC4134}, ColorRow{"red-0", 0xFFFFFFFF},
        ColorRow{"red-1000", 0xFF000000}, ColorRow{"red-2000", 0xFF000000},
        // basic colours have no shades; unknown shade bases and names
        ColorRow{"transparent", 0x00000000}, ColorRow{"white-100", 0xFF000000}, ColorRow{"transparent-50", 0xFF000000},
        ColorRow{"primary-500", std::nullopt}, ColorRow{"nosuchcolor", std::nullopt},
        ColorRow{"rebeccapurple", 0xFF663399}, ColorRow{"rose", 0xFFF43F5E}));

TEST(ColorManagerTest, PrimaryIsTheAppPrimaryColour) {
    EXPECT_EQ(ColorManager::getColor("primary").value, Config::kNavy);
    EXPECT_FALSE(ColorManager::getColorOrNull("Primary").has_value());
}

TEST(ColorManagerTest, ConfigurationResolvesThroughColourWords) {
    ColorManager::installAsConfigResolver();
    EXPECT_EQ(ConfigColors::colorOrNull("emerald-500"), std::optional<std::uint32_t>(0xFF0FB17B));
    EXPECT_FALSE(ConfigColors::colorOrNull("bluegray").has_value());
    ConfigColors::setResolver({});
}

} // namespace
} // namespace talvoapps
