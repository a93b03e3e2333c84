#include "talvoapps/src/tags/builders/form_builders.h"

#include "talvoapps/src/tags/builders/form_button_box_style.h"
#include "talvoapps/tests/controls/language/builder_test_support.h"

#include "base/clock.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/text_style.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <chrono>

namespace talvoapps {
namespace {

using namespace toolkit;

std::optional<std::string> check(TagAttributes attributes, std::string_view text) {
    auto validator = FormBuilders::buildValidator(attributes);
    if (!validator) return std::nullopt;
    return (*validator)(text);
}

TEST(FormBuildersTest, ValidationMessagesFollowTheFirstBrokenRule) {
    struct Case {
        TagAttributes attributes;
        std::string text;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases = {
        {{{"required", "false"}}, "", "Required"},
        {{{"min-length", "3"}, {"pattern", "^x"}, {"min", "4"}}, "", std::nullopt},
        {{{"min-length", "3"}}, "ab", "Min 3 characters"},
        {{{"max-length", "5"}, {"maxlength", "2"}}, "abcd", std::nullopt},
        {{{"maxlength", "2"}}, "abc", "Max 2 characters"},
        // Lengths count UTF-16 code units: "é" is one, the emoji two.
        {{{"max-length", "2"}}, "\xC3\xA9\xC3\xA9", std::nullopt},
        {{{"max-length", "2"}}, "a\xF0\x9F\x98\x80", "Max 2 characters"},
        {{{"min-length", "3"}}, "\xF0\x9F\x98\x80", "Min 3 characters"},
        {{{"pattern", "[0-9]"}}, "a1b", std::nullopt},
        {{{"pattern", "^[0-9]$"}}, "a1b", "Invalid format"},
        {{{"type", "email"}, {"required", ""}}, "me@example", "Invalid email"},
        {{{"type", "email"}, {"required", ""}}, "me@example.com", std::nullopt},
        {{{"type", "number"}, {"min", "10"}}, "abc", "Must be a number"},
        {{{"type", "text"}, {"min", "10"}}, "abc", "Min value: 10"},
        {{{"min", "2.50"}}, "1", "Min value: 2.5"},
        {{{"min", "3.0"}}, "1", "Min value: 3"},
        {{{"max", "1e2"}}, " 150 ", "Max value: 100"},
        {{{"max", "x"}, {"required", ""}}, "150", std::nullopt},
        {{{"required", ""}, {"error", "Tell us"}}, "", "Tell us"},
        {{{"type", "email"}, {"required", ""}, {"error", "Tell us"}}, "nope", "Tell us"},
        {{{"min-length", "4"}, {"error", "Tell us"}}, "abc", "Tell us"},
    };
    for (const Case& c : cases) EXPECT_EQ(check(c.attributes, c.text), c.message) << c.text;
}

TEST(FormBuildersTest, OnlyARuleMakesAValidator) {
    EXPECT_FALSE(FormBuilders::buildValidator({{"type", "email"}, {"error", "x"}}));
    EXPECT_FALSE(FormBuilders::buildValidator({{"min-length", "three"}}));
    EXPECT_TRUE(FormBuilders::buildValidator({{"min", "0"}}));
}

// A pattern is compiled once with a match limit: one that does not compile is no rule instead of
// a crash, and one that backtracks without end counts as no match instead of freezing the field.
TEST(FormBuildersTest, ABadOrRunawayPatternNeitherCrashesNorHangs) {
    EXPECT_FALSE(FormBuilders::buildValidator({{"pattern", "([a-z"}}));
    EXPECT_EQ(check({{"pattern", "([a-z"}, {"required", ""}}, "abc"), std::nullopt);
    const auto runaway = FormBuilders::buildValidator({{"pattern", "^(a+)+$"}});
    ASSERT_TRUE(runaway);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ((*runaway)(std::string(40, 'a') + "!"), "Invalid format");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ((*runaway)("aaa"), std::nullopt);
}

TEST(FormBuildersTest, StripFormStylesLeavesTheWrapperWhatTheFieldDoesNotDraw) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"dark:bg-gray-800 mb-4", "mb-4"},
        {"font-bold", "font-bold"},
        {"rounded-full borderless bg-gray-100 p-2", "p-2"},
        {"border-b-2 border-red-500 shadow-md", "shadow-md"},
        {"text-center font-lg font-mono  underlined w-full", "font-mono w-full"},
        {"md:hover:text-red-500 opacity-50", "opacity-50"},
    };
    for (const auto& [style, kept] : cases) EXPECT_EQ(FormBuilders::stripFormStyles(style), kept) << style;
    EXPECT_TRUE(FormBuilders::hasInputStyle("dark:bg-gray-800"));
    EXPECT_TRUE(FormBuilders::hasInputStyle("font-bold"));
    EXPECT_FALSE(FormBuilders::hasInputStyle("mb-4 shadow-md"));
    EXPECT_FALSE(FormBuilders::hasInputStyle(std::nullopt));
}

TEST(FormBuildersTest, TheFrameTakesItsBordersRadiiAndFillFromTheTokens) {
    auto frame = [](std::string style) {
        return FormBuilders::styledDecoration({{"style", style}}, std::nullopt, {.label = "Name"});
    };
    struct Case {
        std::string style;
        InputBorderKind kind;
        double radius;
        double width;
        Color color;
    };
    const std::vector<Case> cases = {
        {"font-bold", InputBorderKind::outline, 8, 1, Color(0xFFBDBDBD)},
        {"rounded-xs", InputBorderKind::outline, 4, 1, Color(0xFFBDBDBD)},
        {"rounded-sm", InputBorderKind::outline, 6, 1, Color(0xFFBDBDBD)},
        {"rounded-lg", InputBorderKind::outline, 12, 1, Color(0xFFBDBDBD)},
        {"rounded-xl", InputBorderKind::outline, 16, 1, Color(0xFFBDBDBD)},
        {"rounded-50", InputBorderKind::outline, 50, 1, Color(0xFFBDBDBD)},
        {"rounded-7.5 rounded-odd", InputBorderKind::outline, 7.5, 1, Color(0xFFBDBDBD)},
        {"border-b-2 border-red-500", InputBorderKind::outline, 8, 1, Color(0xFFF44336)},
        {"rounded-full borderless bg-gray-100", InputBorderKind::outline, 50, 0, Color(0)},
        {"borderless bg-gray-100", InputBorderKind::none, 0, 0, Color(0)},
        {"underlined", InputBorderKind::underline, 4, 1, Color(0xFFBDBDBD)},
    };
    for (const Case& c : cases) {
        InputDecoration d = frame(c.style);
        EXPECT_EQ(d.border.kind, c.kind) << c.style;
        EXPECT_EQ(d.border.borderRadius.topLeft.x, c.radius) << c.style;
        EXPECT_EQ(d.border.width, c.width) << c.style;
        EXPECT_EQ(d.border.color, c.color) << c.style;
    }
    InputDecoration outlined = frame("");
    ASSERT_TRUE(outlined.focusedBorder);
    EXPECT_EQ(outlined.focusedBorder->color, Color(0xFF616161));
    EXPECT_EQ(outlined.focusedBorder->width, 2);
    EXPECT_EQ(frame("underlined").focusedBorder->color, Color(0xFF2196F3));
    EXPECT_FALSE(frame("rounded-full").filled);
    InputDecoration filled = frame("bg-gray-100 text-center font-lg");
    EXPECT_TRUE(filled.filled);
    ASSERT_TRUE(filled.labelStyle);
    EXPECT_EQ(filled.labelStyle->color, Color(0xFF000000).withOpacity(0.7));
    EXPECT_EQ(filled.labelStyle->fontSize, 17);
    EXPECT_EQ(filled.hintStyle->color, Color(0xFF000000).withOpacity(0.4));
}

TEST(FormBuildersTest, TheFieldTextColourComesFromTheTextTokenOrTheFill) {
    EXPECT_EQ(FormBuilders::fieldTextColor("bg-black"), Color(0xFFFFFFFF));
    EXPECT_EQ(FormBuilders::fieldTextColor("bg-yellow-200"), Color(0xDD000000));
    EXPECT_EQ(FormBuilders::fieldTextColor("bg-transparent"), std::nullopt);
    EXPECT_EQ(FormBuilders::fieldTextColor("bg-nosuchcolour"), std::nullopt);
    EXPECT_EQ(FormBuilders::fieldTextColor("text-center"), std::nullopt);
    EXPECT_EQ(FormBuilders::fieldTextColor("text-center text-red-500 bg-black"), Color(0xFFF44336));
}

TEST(FormBuildersTest, StripButtonStylesLeavesTheContainerWhatTheButtonDoesNotDraw) {
    EXPECT_EQ(FormBuilders::stripButtonStyles("dark:bg-red-500 p-4 rounded-lg shadow m-2 border-2"),
              "rounded-lg shadow m-2");
    EXPECT_EQ(FormBuilders::stripButtonStyles("dark:bg-red-500 p-4 rounded-lg shadow m-2 border-2 border-b"),
              "rounded-lg shadow m-2 border-2 border-b");
    EXPECT_EQ(FormBuilders::stripButtonStyles("lg outlined red bg-img-hero text-lg font-bold justify-end px-3"),
              "lg outlined red bg-img-hero");
    EXPECT_TRUE(FormBuilders::isSurfaceToken("dark:gradient-sunset"));
    EXPECT_TRUE(FormBuilders::isSurfaceToken("border"));
    EXPECT_FALSE(FormBuilders::isSurfaceToken("border-0"));
    EXPECT_FALSE(FormBuilders::isSurfaceToken("border-none"));
    EXPECT_TRUE(FormBuilders::isSurfaceToken("glass-strong"));
}

TEST(FormBuildersTest, TheButtonsTokenPassTakesTheFirstSizeVariantAndColourWords) {
    struct Case {
        std::vector<std::string> tokens;
        std::optional<std::string> size;
        std::optional<std::string> variant;
        std::optional<std::string> colour;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {{"lg", "outlined", "red"}, "lg", "outlined", "red", {}},
        {{"sm", "filled", "xl", "tonal", "text-white", "shadow", "navy", "teal"},
         "sm",
         "filled",
         "navy",
         {"xl", "tonal", "text-white", "shadow", "teal"}},
        {{"dark:red", "shadow-lg", "bold", "center", "p-4", "pink-300"},
         std::nullopt,
         std::nullopt,
         "pink-300",
         {"dark:red", "shadow-lg", "bold", "center", "p-4"}},
        {{"text", "underlined", "font-3xl", "visible"},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"text", "underlined", "font-3xl", "visible"}},
    };
    for (const Case& c : cases) {
        const FormBuilders::ButtonWords words = FormBuilders::buttonTokenPass(c.tokens);
        EXPECT_EQ(words.size, c.size);
        EXPECT_EQ(words.variant, c.variant);
        EXPECT_EQ(words.colour, c.colour);
        EXPECT_EQ(words.kept, c.kept);
    }
}

TEST(FormBuildersTest, TheBoxStyleReadsTheButtonsOwnTokens) {
    const std::vector<std::string> tokens = {"font-size-18", "font-semibold",  "text-red-500", "align-nowhere",
                                             "rounded-full", "px-3",           "p-1",          "pt-5",
                                             "p-x",          "dark:text-white"};
    const ButtonBoxStyle box = ButtonBoxStyle::parse(tokens);
    EXPECT_EQ(box.fontSize, 18);
    EXPECT_EQ(box.fontWeight, FontWeight::w600);
    EXPECT_EQ(box.labelColor, Color(0xFFF44336));
    EXPECT_EQ(box.labelAlignment, Alignment::center());
    ASSERT_TRUE(box.shape);
    EXPECT_EQ(box.shape->kind, RoundedShape::Kind::stadium);
    const EdgeInsets padding = box.resolvePadding(EdgeInsets::symmetric(8, 16));
    EXPECT_EQ(padding, EdgeInsets::only(3, 5, 3, 1));
    EXPECT_EQ(ButtonBoxStyle::parse(std::vector<std::string>{"rounded-lg"}).shape->radius.topLeft.x, 20);
}

TEST(FormBuildersTest, FloatingButtonSizes) {
    const std::vector<std::tuple<std::string, double, double>> cases = {
        {"xs", 18, 40},   {"sm", 22, 48},   {"md", 24, 56},   {"lg", 28, 72},   {"xl", 36, 96},
        {"2xl", 34, 112}, {"3xl", 38, 128}, {"4xl", 42, 144}, {"huge", 24, 56},
    };
    for (const auto& [size, icon, button] : cases)
        EXPECT_EQ(FormBuilders::fabSizeFor(size), std::make_pair(icon, button)) << size;
}

TEST(FormBuildersTest, BoolOfReadsTruthValuesAndLeavesTheRest) {
    const std::vector<std::pair<base::Value, std::optional<bool>>> cases = {
        {base::Value(true), true},  {base::Value("TRUE"), true},           {base::Value(" on "), true},
        {base::Value("yes"), true}, {base::Value(std::int64_t(1)), true},  {base::Value(2.5), true},
        {base::Value(""), false},   {base::Value(std::int64_t(0)), false}, {base::Value("Off"), false},
        {base::Value("no"), false}, {base::Value("maybe"), std::nullopt},  {base::Value(), std::nullopt},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(FormBuilders::boolOf(value), expected);
}

TEST(FormBuildersTest, CodesAreCleanedToTheirKindAndLength) {
    EXPECT_EQ(FormBuilders::cleanCode("a1b2", true, 6), "12");
    EXPECT_EQ(FormBuilders::cleanCode("ab-12", false, 6), "AB12");
    EXPECT_EQ(FormBuilders::cleanCode("123-456 789", true, 6), "123456");
    EXPECT_EQ(FormBuilders::cleanCode("\xC3\xA9x9", false, 6), "X9");
}

TEST(FormBuildersTest, SliderStartClampsTheValueIntoTheRange) {
    EXPECT_EQ(FormBuilders::sliderStart({}), 50);
    EXPECT_EQ(FormBuilders::sliderStart({{"value", "150"}}), 100);
    EXPECT_EQ(FormBuilders::sliderStart({{"value", "abc"}}), 50);
    EXPECT_EQ(FormBuilders::sliderStart({{"value", "5"}, {"min", "20"}, {"max", "10"}}), 10);
}

TEST(FormBuildersTest, OnlyASingleSymbolIsAGlyph) {
    auto labelled = [](std::string text) {
        return TagData::element("button", {}, {TagData::plainText(std::move(text))});
    };
    EXPECT_EQ(FormBuilders::singleGlyph(*labelled(" + ")), "+");
    EXPECT_EQ(FormBuilders::singleGlyph(*labelled("\xE2\x86\x92")), "\xE2\x86\x92");
    EXPECT_EQ(FormBuilders::singleGlyph(*labelled("Ok")), std::nullopt);
    EXPECT_EQ(FormBuilders::singleGlyph(*labelled("7")), std::nullopt);
    EXPECT_EQ(FormBuilders::singleGlyph(*labelled("\xE2\x9D\xA4\xEF\xB8\x8F")), std::nullopt); // heart + VS16
    EXPECT_EQ(FormBuilders::singleGlyph(*TagData::element("button")), std::nullopt);
}

TEST(FormBuildersTest, AGlyphsShiftIsTheDistanceOfItsInkFromTheMiddle) {
    const TextStyle style{.fontSize = 20};
    const double dot = FormBuilders::opticalGlyphShift(".", style, 1);
    const double quote = FormBuilders::opticalGlyphShift("'", style, 1);
    EXPECT_LT(dot, -1);  // ink low in the line: moved up
    EXPECT_GT(quote, 1); // ink high in the line: moved down
    EXPECT_EQ(FormBuilders::opticalGlyphShift(" ", style, 1), 0);
}

} // namespace
} // namespace talvoapps
