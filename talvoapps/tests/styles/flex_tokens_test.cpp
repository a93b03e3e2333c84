#include "talvoapps/src/styles/flex_tokens.h"

#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace talvoapps {
namespace {

using toolkit::CrossAxisAlignment;
using toolkit::MainAxisAlignment;

struct ParseRow {
    std::string style;
    FlexTokens expected;
};

class FlexParseTest : public ::testing::TestWithParam<ParseRow> {};

TEST_P(FlexParseTest, Parses) {
    EXPECT_EQ(FlexTokens::parse(GetParam().style), GetParam().expected) << GetParam().style;
}

INSTANTIATE_TEST_SUITE_P(
    Styles, FlexParseTest,
    ::testing::Values(ParseRow{"", {}}, ParseRow{"   ", {}}, ParseRow{"flex", {.isRow = true}},
                      ParseRow{"inline-flex", {.isRow = true}}, ParseRow{"flex-col flex", {.isColumn = true}},
                      ParseRow{"flex flex-col", {.isColumn = true}}, ParseRow{"md:flex-col", {}},
                      ParseRow{"flex gap-8 gap-x", {.gap = 8, .isRow = true}}, ParseRow{"gap-0.5", {.gap = 0.5}},
                      // gaps that are not finite are no gap
                      ParseRow{"gap-4 gap-NaN", {.gap = 4}}, ParseRow{"gap-Infinity", {}}, ParseRow{"gap-1e999", {}},
                      ParseRow{"justify-between justify-center", {.justify = MainAxisAlignment::center}},
                      ParseRow{"justify-evenly items-baseline",
                               {.justify = MainAxisAlignment::spaceEvenly, .items = CrossAxisAlignment::baseline}},
                      ParseRow{"items-stretch items-end", {.items = CrossAxisAlignment::end}}));

TEST(FlexTokensTest, LayoutTokens) {
    for (const char* yes : {"gap-4", "gap-0.5", "grid-cols-3", "grid-cols-20", "flex", "inline-grid", "contents",
                            "grow", "flex-grow", "flex-1", "flex-12", "items-baseline", "inline-block"})
        EXPECT_TRUE(FlexTokens::isLayoutToken(yes)) << yes;
    for (const char* no : {"block", "inline", "flex-13", "flex-0", "gap-x", "gap-NaN", "grid-cols-", "grid-cols-a",
                           "md:flex", "flex-01"})
        EXPECT_FALSE(FlexTokens::isLayoutToken(no)) << no;
}

TEST(FlexTokensTest, GrowFactor) {
    struct Row {
        TagAttributes attributes;
        std::optional<int> grow;
    };
    const Row rows[] = {
        {{{"style", "grow flex-2"}}, 2},
        {{{"style", "flex-2 grow"}}, 1},
        {{{"flex", "5"}, {"style", "grow"}}, 5},
        {{{"style", "flex-13"}}, 13},
        {{{"style", "flex-0 flex-row flex-col"}}, std::nullopt},
        {{{"style", "p-4"}}, std::nullopt},
        {{}, std::nullopt},
        // a factor of 0 or below is not flexible, even when the style says grow
        {{{"flex", "0"}, {"style", "grow"}}, std::nullopt},
        {{{"flex", "-3"}}, std::nullopt},
        {{{"flex", "x"}, {"style", "flex-3"}}, 3},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FlexTokens::growOf(TagData::element("box", row.attributes)), row.grow) << row.attributes.get("style");
    EXPECT_EQ(FlexTokens::growOf(nullptr), std::nullopt);
    EXPECT_EQ(FlexTokens::growOf(TagData::plainText("hi")), std::nullopt);
}

TEST(FlexTokensTest, GrowReadsExpandedAliases) {
    FlexTokens::setAliasExpander(
        [](std::string_view style) { return style == "filler" ? std::string("flex-4") : std::string(style); });
    EXPECT_EQ(FlexTokens::growOf(TagData::element("box", {{"style", "filler"}})), 4);
    FlexTokens::setAliasExpander({});
    EXPECT_EQ(FlexTokens::growOf(TagData::element("box", {{"style", "filler"}})), std::nullopt);
}

TEST(FlexTokensTest, GridColumns) {
    const std::pair<std::string, std::optional<int>> rows[] = {
        {"grid grid-cols-20", 12},
        {"grid grid-cols-0", 1},
        {"grid", 1},
        {"grid-cols-3", std::nullopt},
        {"inline-grid grid-cols-3 grid-cols-5", 3},
        {"grid grid-cols-99999999999999999999999", 12},
    };
    for (const auto& [style, columns] : rows) EXPECT_EQ(FlexTokens::gridColumns(style), columns) << style;
}

TEST(FlexTokensTest, WithGapPutsBoxesBetweenNeighbours) {
    toolkit::WidgetList children = {toolkit::SizedBox::shrink(), toolkit::SizedBox::shrink(),
                                    toolkit::SizedBox::shrink()};
    auto spaced = FlexTokens::withGap(children, true, 8);
    ASSERT_EQ(spaced.size(), 5u);
    for (std::size_t i = 0; i < spaced.size(); i += 2) EXPECT_EQ(spaced[i], children[i / 2]);
    for (std::size_t i = 1; i < spaced.size(); i += 2) {
        const auto* box = dynamic_cast<const toolkit::SizedBox*>(spaced[i].get());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->args.width, 8);
        EXPECT_EQ(box->args.height, std::nullopt);
    }
    const toolkit::WidgetList column = FlexTokens::withGap(children, false, 6);
    const auto* vertical = dynamic_cast<const toolkit::SizedBox*>(column[1].get());
    ASSERT_NE(vertical, nullptr);
    EXPECT_EQ(vertical->args.height, 6);

    EXPECT_EQ(FlexTokens::withGap(children, true, 0), children);
    EXPECT_EQ(FlexTokens::withGap({children[0]}, true, 8).size(), 1u);
}

} // namespace
} // namespace talvoapps
