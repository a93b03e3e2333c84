#include "talvoapps/src/styles/icon_manager.h"

#include "base/tests/test_paths.h"
#include "talvoapps/src/colors/color_manager.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/painting/image.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/align.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

namespace talvoapps {
namespace {

constexpr std::uint32_t kRed500 = 0xFFF44336;

struct SpecRow {
    std::string text;
    IconStyle style;
    double fill;
    std::optional<double> weight;
    std::optional<double> size;
    std::optional<std::uint32_t> color;
    bool shadow = false;
};

class IconSpecTest : public ::testing::TestWithParam<SpecRow> {};

TEST_P(IconSpecTest, ParsesModifiers) {
    const SpecRow& row = GetParam();
    IconSpec spec = IconManager::parseIconName(row.text);
    EXPECT_EQ(spec.style, row.style) << row.text;
    EXPECT_EQ(spec.fill, row.fill) << row.text;
    EXPECT_EQ(spec.weight, row.weight) << row.text;
    EXPECT_EQ(spec.size, row.size) << row.text;
    EXPECT_EQ(spec.color ? std::optional(spec.color->value) : std::nullopt, row.color) << row.text;
    EXPECT_EQ(spec.shadows.has_value(), row.shadow) << row.text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IconSpecTest,
    ::testing::Values(SpecRow{"home outlined fill 700 size-lg red-500", IconStyle::outlined, 1, 700, 30, kRed500},
                      SpecRow{"home size-20", IconStyle::rounded, 0, std::nullopt, 20, std::nullopt},
                      SpecRow{"home size-abc", IconStyle::rounded, 0, std::nullopt, std::nullopt, std::nullopt},
                      SpecRow{"home 450", IconStyle::rounded, 0, std::nullopt, std::nullopt, std::nullopt},
                      SpecRow{"home size-NaN size-Infinity size-1e999", IconStyle::rounded, 0, std::nullopt,
                              std::nullopt, std::nullopt},
                      SpecRow{"home size--4", IconStyle::rounded, 0, std::nullopt, std::nullopt, std::nullopt},
                      SpecRow{"star sharp shadow text-red-500", IconStyle::sharp, 0, std::nullopt, std::nullopt,
                              kRed500, true},
                      SpecRow{"star #ff0000 rounded 300 200", IconStyle::rounded, 0, 200, std::nullopt, 0xFFFF0000},
                      SpecRow{"star size-5xl size-xs", IconStyle::rounded, 0, std::nullopt, 12, std::nullopt}));

TEST(IconManagerTest, NameIsTheFirstWord) {
    EXPECT_EQ(IconManager::parseIconName("  settings   outlined ").name, "settings");
    EXPECT_EQ(IconManager::parseIconName("").name, "");
}

TEST(IconManagerTest, StyleStringAndArgumentsOverrideModifiers) {
    struct Row {
        std::string text;
        IconOptions options;
        std::optional<double> size;
        std::optional<std::uint32_t> color;
    };
    const Row rows[] = {
        {"home", {.styleString = "text-red-500 size-xl"}, 36, kRed500},
        {"home", {.styleString = "dark:text-white text-red-500"}, std::nullopt, std::nullopt},
        {"home", {.styleString = "size-20"}, std::nullopt, std::nullopt},
        {"home size-lg", {.size = 20}, 20, std::nullopt},
        {"home size-lg blue", {.color = toolkit::Color(0xFF00FF00), .styleString = "size-SM text-red"}, 18, 0xFF00FF00},
    };
    for (const Row& row : rows) {
        auto widget = IconManager::getIcon(row.text, row.options);
        const auto* icon = dynamic_cast<const SymbolIcon*>(widget.get());
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->args.size, row.size) << row.text << " / " << row.options.styleString.value_or("");
        EXPECT_EQ(icon->args.color ? std::optional(icon->args.color->value) : std::nullopt, row.color) << row.text;
    }
}

TEST(IconManagerTest, SymbolOfGivesFillAndWeight) {
    IconSymbol filled = IconManager::symbolOf(" star fill ");
    EXPECT_EQ(filled.fill, 1);
    EXPECT_EQ(filled.weight, 400);
    IconSymbol light = IconManager::symbolOf("star 200");
    EXPECT_EQ(light.fill, 0);
    EXPECT_EQ(light.weight, 200);
}

TEST(IconManagerTest, StylePrefixAndNamedSizes) {
    for (const char* yes : {"dark:text-white", "md:size-lg", "a1-b:x"})
        EXPECT_TRUE(IconManager::hasStylePrefix(yes)) << yes;
    for (const char* no : {"text-white", ":x", "Dark:x", "1a:x", "te_xt:x"})
        EXPECT_FALSE(IconManager::hasStylePrefix(no)) << no;
    EXPECT_EQ(IconManager::getSize("2XL"), 44);
    EXPECT_EQ(IconManager::getSize("6xl"), std::nullopt);
}

class IconFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
    }
    void TearDown() override { IconFontTable::setFontDirectory({}); }
};

TEST_F(IconFontTest, NamesComeFromTheFont) {
    for (IconStyle style : {IconStyle::rounded, IconStyle::outlined, IconStyle::sharp}) {
        auto home = IconFontTable::codePoint("home", style);
        auto question = IconFontTable::codePoint("question_mark", style);
        ASSERT_TRUE(home && question);
        EXPECT_GE(*home, 0xE000u);
        EXPECT_NE(*home, *question);
        // letters are not symbols
        EXPECT_FALSE(IconFontTable::codePoint("a", style).has_value());
        // Symbols whose names begin with a digit are found by their own names.
        EXPECT_TRUE(IconFontTable::codePoint("10k", style).has_value());
        EXPECT_FALSE(IconFontTable::codePoint("_10k", style).has_value());
    }
    EXPECT_EQ(IconManager::getIconData("favorite").codePoint,
              *IconFontTable::codePoint("favorite", IconStyle::rounded));
    EXPECT_EQ(IconManager::glyphOf("no_such_symbol_here", IconStyle::sharp).codePoint,
              *IconFontTable::codePoint("question_mark", IconStyle::sharp));
    EXPECT_EQ(IconManager::glyphOf("", IconStyle::rounded), IconManager::glyphOf("question_mark", IconStyle::rounded));
    EXPECT_NE(IconManager::glyphOf("home", IconStyle::outlined).fontFamily,
              IconManager::glyphOf("home", IconStyle::sharp).fontFamily);
}

TEST_F(IconFontTest, APreloadedTableAnswersAsOneReadAtFirstUse) {
    auto read = [](IconStyle style) {
        return std::tuple(IconFontTable::familyName(style), IconFontTable::symbolCount(style),
                          IconFontTable::codePoint("home", style));
    };
    const auto direct = read(IconStyle::outlined);
    IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
    IconFontTable::preload(IconStyle::outlined);
    IconFontTable::preload(IconStyle::outlined);
    EXPECT_EQ(read(IconStyle::outlined), direct);
    EXPECT_GT(std::get<1>(direct), 1000u);

    // A preload that a new folder overtakes is forgotten: the new folder's (missing) font counts.
    IconFontTable::preload(IconStyle::sharp);
    IconFontTable::setFontDirectory("/nonexistent-icon-folder");
    EXPECT_EQ(IconFontTable::symbolCount(IconStyle::sharp), 0u);
}

// Draws the glyphs through the registered icon fonts: distinct symbols give distinct pictures,
// and the fill axis changes the picture of one symbol.
TEST_F(IconFontTest, GlyphsAreDrawnFromTheIconFont) {
    (void)toolkit::FontRegistry::registerBundledFonts(base::testing::depsDir());
    for (IconStyle style : {IconStyle::rounded, IconStyle::outlined, IconStyle::sharp})
        ASSERT_TRUE(toolkit::FontRegistry::hasFamily(IconFontTable::familyName(style)))
            << IconFontTable::familyName(style);
    auto picture = [](std::string_view text) {
        toolkit::HeadlessHost host({48, 48});
        host.pumpWidget(toolkit::Align::make(
            {.alignment = toolkit::Alignment::topLeft(), .child = IconManager::getIcon(text, {.size = 48})}));
        return host.renderToImage().encodePng();
    };
    auto home = picture("home");
    EXPECT_NE(home, picture("favorite"));
    EXPECT_NE(home, picture("home fill"));
    EXPECT_NE(home, picture("no_such_symbol_here"));
    EXPECT_EQ(picture("no_such_symbol_here"), picture("question_mark"));
    EXPECT_NE(home, picture("home sharp"));
}

TEST_F(IconFontTest, MissingFontGivesAPlainQuestionMark) {
    IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/no-such-folder");
    EXPECT_EQ(IconManager::getIconData("home").codePoint, std::uint32_t('?'));
}

TEST(SymbolIconTest, TakesWhatItLeavesUnsetFromTheIconTheme) {
    struct Row {
        std::optional<double> themeSize;
        std::string text;
        double expected;
    };
    const Row rows[] = {
        {std::nullopt, "home", SymbolIcon::kDefaultSize},
        {40, "home", 40},
        {40, "home size-sm", 18},
    };
    for (const Row& row : rows) {
        toolkit::HeadlessHost host({200, 200});
        toolkit::WidgetPtr icon = IconManager::getIcon(row.text);
        if (row.themeSize) icon = IconTheme::make({.data = {.size = row.themeSize}, .child = icon});
        host.pumpWidget(toolkit::Align::make({.alignment = toolkit::Alignment::topLeft(), .child = icon}));
        auto boxes = host.findRenderObjects([&](const toolkit::RenderBox& box) {
            return box.size() == toolkit::Size{row.expected, row.expected};
        });
        EXPECT_FALSE(boxes.empty()) << row.text << "\n" << host.dumpRenderTree();
    }
}

} // namespace
} // namespace talvoapps
