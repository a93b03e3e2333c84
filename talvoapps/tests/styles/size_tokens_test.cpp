#include "talvoapps/src/styles/size_tokens.h"

#include "talvoapps/src/styles/style_tokens.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

using toolkit::Alignment;
using toolkit::EdgeInsets;

const ScreenMetrics kScreen{.width = 400, .height = 800, .viewInsetBottom = 300, .paddingTop = 24};

// Runs a style through the readers in the style container's dispatch order.
SizeTokenState readSize(std::string_view style) {
    SizeTokenState state;
    for (const std::string& token : splitStyleTokens(style)) {
        SizeTokens::takeVisibility(state, token) || SizeTokens::takeAspect(state, token) ||
            SizeTokens::takeSizeLimit(state, token, kScreen) || SizeTokens::takeSize(state, token, kScreen) ||
            SizeTokens::takeAlignment(state, token) || SizeTokens::takePadding(state, token) ||
            SizeTokens::takeAutoMargin(state, token) || SizeTokens::takeMargin(state, token, kScreen) ||
            SizeTokens::takeClip(state, token);
    }
    return state;
}

struct SizeRow {
    std::string style;
    std::function<void(const SizeTokenState&)> check;
};

class SizeTokensTest : public ::testing::TestWithParam<SizeRow> {};

TEST_P(SizeTokensTest, Reads) {
    SCOPED_TRACE(GetParam().style);
    GetParam().check(readSize(GetParam().style));
}

INSTANTIATE_TEST_SUITE_P(
    Styles, SizeTokensTest,
    ::testing::Values(
        // padding
        SizeRow{"p-4", [](auto& s) { EXPECT_EQ(s.padding, EdgeInsets::all(4)); }},
        SizeRow{"px-2 p-8", [](auto& s) { EXPECT_EQ(s.padding, EdgeInsets::all(8)); }},
        SizeRow{"p-8 px-2", [](auto& s) { EXPECT_EQ(s.padding, EdgeInsets::symmetric(8, 2)); }},
        SizeRow{"p-8 p-x", [](auto& s) { EXPECT_EQ(s.padding, EdgeInsets::all(0)); }},
        SizeRow{"pt-1.5 pb-2 pl-3 pr-4", [](auto& s) { EXPECT_EQ(s.padding, EdgeInsets::only(3, 1.5, 4, 2)); }},
        // numbers that are not finite count as absent; lengths stay in a sane range
        SizeRow{"p-4 p-NaN", [](auto& s) { EXPECT_EQ(s.padding, EdgeInsets::all(0)); }},
        SizeRow{"pt-Infinity mt-1e999",
                [](auto& s) {
                    EXPECT_EQ(s.padding.top, 0);
                    EXPECT_EQ(s.margin.top, 0);
                }},
        SizeRow{"w-99999999999 h-5e300",
                [](auto& s) {
                    EXPECT_EQ(s.width, 100000);
                    EXPECT_EQ(s.height, std::nullopt);
                }},
        SizeRow{"min-w-NaN max-h-1e999",
                [](auto& s) {
                    EXPECT_EQ(s.minWidth, std::nullopt);
                    EXPECT_EQ(s.maxHeight, std::nullopt);
                }},
        SizeRow{"max-w-1e12", [](auto& s) { EXPECT_EQ(s.maxWidth, 100000); }},
        // margins
        SizeRow{"mt--20", [](auto& s) { EXPECT_EQ(s.margin.top, 0); }},
        SizeRow{"m-4 mx-2 mb-1", [](auto& s) { EXPECT_EQ(s.margin, EdgeInsets::only(2, 4, 2, 1)); }},
        SizeRow{"mt-screen-1/4", [](auto& s) { EXPECT_EQ(s.margin.top, 200); }},
        SizeRow{"mb-screen-1/0 mt-screen-x", [](auto& s) { EXPECT_EQ(s.margin, EdgeInsets::zero()); }},
        SizeRow{"mx-auto w-200",
                [](auto& s) {
                    EXPECT_EQ(s.autoMarginX, 0);
                    EXPECT_EQ(s.autoMarginY, std::nullopt);
                    EXPECT_EQ(s.width, 200);
                }},
        SizeRow{"ml-auto mt-auto",
                [](auto& s) {
                    EXPECT_EQ(s.autoMarginX, 1);
                    EXPECT_EQ(s.autoMarginY, 1);
                }},
        SizeRow{"m-auto mr-auto mb-auto",
                [](auto& s) {
                    EXPECT_EQ(s.autoMarginX, -1);
                    EXPECT_EQ(s.autoMarginY, -1);
                }},
        // sizes
        SizeRow{"w-1/2",
                [](auto& s) {
                    EXPECT_EQ(s.widthFraction, 0.5);
                    EXPECT_EQ(s.width, std::nullopt);
                }},
        SizeRow{"w-full", [](auto& s) { EXPECT_EQ(s.widthFraction, 1); }},
        SizeRow{"w-1/2 w-1/0", [](auto& s) { EXPECT_EQ(s.widthFraction, 0); }},
        SizeRow{"h-1/3 h-a/b", [](auto& s) { EXPECT_DOUBLE_EQ(s.heightFraction, 1.0 / 3); }},
        SizeRow{"w-200 w-1/2",
                [](auto& s) {
                    EXPECT_EQ(s.width, 200);
                    EXPECT_EQ(s.widthFraction, 0.5);
                }},
        SizeRow{"h-full",
                [](auto& s) {
                    EXPECT_EQ(s.height, 800);
                    EXPECT_FALSE(s.heightIsPlainNumber);
                }},
        SizeRow{"h-safe", [](auto& s) { EXPECT_EQ(s.height, 800 - 300 - 24); }},
        SizeRow{"w-screen", [](auto& s) { EXPECT_EQ(s.width, 400); }},
        SizeRow{"w-vw", [](auto& s) { EXPECT_EQ(s.width, 400); }},
        SizeRow{"w-vh h-dvh",
                [](auto& s) {
                    EXPECT_EQ(s.width, std::nullopt);
                    EXPECT_EQ(s.height, 800);
                }},
        SizeRow{"min-h-full min-w-dvw max-w-full",
                [](auto& s) {
                    EXPECT_EQ(s.minHeight, 800);
                    EXPECT_EQ(s.minWidth, 400);
                    EXPECT_EQ(s.maxWidth, 400);
                }},
        SizeRow{"max-w-300 max-w-abc", [](auto& s) { EXPECT_EQ(s.maxWidth, std::nullopt); }},
        SizeRow{"h-200 h-screen",
                [](auto& s) {
                    EXPECT_EQ(s.height, 800);
                    EXPECT_TRUE(s.heightIsPlainNumber);
                }},
        SizeRow{"size-48",
                [](auto& s) {
                    EXPECT_EQ(s.width, 48);
                    EXPECT_EQ(s.height, 48);
                    EXPECT_FALSE(s.heightIsPlainNumber);
                }},
        SizeRow{"w-min", [](auto& s) { EXPECT_EQ(s.intrinsicWidth, IntrinsicWidthMode::min); }},
        SizeRow{"w-fit w-abc w--5",
                [](auto& s) {
                    EXPECT_EQ(s.intrinsicWidth, IntrinsicWidthMode::fit);
                    EXPECT_EQ(s.width, std::nullopt);
                }},
        SizeRow{"aspect-16/9", [](auto& s) { EXPECT_DOUBLE_EQ(*s.aspectRatio, 16.0 / 9); }},
        SizeRow{"aspect-16 aspect-16/0 aspect-a/b aspect-NaN/1 aspect-0/4",
                [](auto& s) { EXPECT_EQ(s.aspectRatio, std::nullopt); }},
        // alignment
        SizeRow{"align-top-right",
                [](auto& s) {
                    EXPECT_EQ(s.alignment, Alignment::topRight());
                    EXPECT_TRUE(s.alignmentGiven);
                }},
        SizeRow{"align-rt", [](auto& s) { EXPECT_EQ(s.alignment, Alignment::topRight()); }},
        SizeRow{"align-bl align-x",
                [](auto& s) {
                    EXPECT_EQ(s.alignment, Alignment::center());
                    EXPECT_TRUE(s.alignmentGiven);
                }},
        // visibility, pointer, cursor, bleed, clip
        SizeRow{"hidden", [](auto& s) { EXPECT_FALSE(s.shown); }},
        SizeRow{"hidden show", [](auto& s) { EXPECT_TRUE(s.shown); }},
        SizeRow{"cursor-pointer cursor-bogus", [](auto& s) { EXPECT_EQ(s.cursor, toolkit::MouseCursor::click); }},
        SizeRow{"cursor-crosshair", [](auto& s) { EXPECT_EQ(s.cursor, toolkit::MouseCursor::precise); }},
        SizeRow{"pointer-events-none bleed-top",
                [](auto& s) {
                    EXPECT_TRUE(s.pointerEventsOff);
                    EXPECT_TRUE(s.bleedTop);
                    EXPECT_FALSE(s.bleedBottom);
                }},
        SizeRow{"clip-rounded-8",
                [](auto& s) {
                    EXPECT_EQ(s.clipShape, ClipShape::rounded);
                    EXPECT_EQ(s.clipRadius, 8);
                }},
        SizeRow{"clip-rounded-x", [](auto& s) { EXPECT_EQ(s.clipRadius, 16); }},
        SizeRow{"clip-rounded-NaN", [](auto& s) { EXPECT_EQ(s.clipRadius, 16); }},
        SizeRow{"clip-rounded-4 clip-oval", [](auto& s) { EXPECT_EQ(s.clipShape, ClipShape::oval); }}));

TEST(SizeTokenReadersTest, AlignmentWords) {
    const std::pair<const char*, std::optional<Alignment>> rows[] = {
        {"l", Alignment::centerLeft()},   {"right-center", Alignment::centerRight()},
        {"b", Alignment::bottomCenter()}, {"c", Alignment::center()},
        {"lb", Alignment::bottomLeft()},  {"rb", Alignment::bottomRight()},
        {"ct", Alignment::topCenter()},   {"left-top", Alignment::topLeft()},
        {"tr", Alignment::topRight()},    {"Center", std::nullopt},
        {"middle", std::nullopt},
    };
    for (const auto& [word, alignment] : rows) EXPECT_EQ(SizeTokens::getAlignment(word), alignment) << word;
}

TEST(SizeTokenReadersTest, SideValueAndViewportKeywords) {
    EXPECT_EQ(SizeTokens::sideValue("p-4"), 4);
    EXPECT_EQ(SizeTokens::sideValue("mt--20"), -20);
    EXPECT_EQ(SizeTokens::sideValue("px-1e1"), 10);
    EXPECT_EQ(SizeTokens::sideValue("p-0x10"), 0);
    EXPECT_EQ(SizeTokens::sideValue("p-NaN"), 0);
    EXPECT_EQ(SizeTokens::sideValue("p"), 0);
    EXPECT_EQ(SizeTokens::viewportKeywordSize(kScreen, "svh", true), 800);
    EXPECT_EQ(SizeTokens::viewportKeywordSize(kScreen, "full", false), 400);
    EXPECT_EQ(SizeTokens::viewportKeywordSize(kScreen, "svh", false), std::nullopt);
}

TEST(SizeTokenReadersTest, ScreenComesFromTheMediaInformation) {
    toolkit::HeadlessHost host({300, 500});
    ScreenMetrics screen;
    std::optional<double> height;
    std::optional<double> none;
    host.pumpWidget(toolkit::Builder::make([&](toolkit::BuildContext& context) {
        screen = ScreenMetrics::of(context);
        height = SizeTokens::viewportKeywordSize(context, "lvh", true);
        none = SizeTokens::viewportKeywordSize(context, "lvh", false);
        return toolkit::SizedBox::shrink();
    }));
    EXPECT_EQ(screen.width, 300);
    EXPECT_EQ(screen.height, 500);
    EXPECT_EQ(height, 500);
    EXPECT_EQ(none, std::nullopt);
}

TEST(SizeTokenReadersTest, InlineFlow) {
    using toolkit::WrapAlignment;
    using toolkit::WrapCrossAlignment;
    auto flow = [](std::string_view style) {
        auto tokens = splitStyleTokens(style);
        return SizeTokens::inlineFlow(tokens);
    };
    EXPECT_EQ(flow("p-4"), InlineFlow{});
    EXPECT_EQ(flow("inline-content"), InlineFlow{.on = true});
    EXPECT_EQ(flow("inline-content-c-8-4"), (InlineFlow{true, 8, 4, WrapAlignment::center}));
    EXPECT_EQ(flow("inline-content-12"), (InlineFlow{.on = true, .spacing = 12}));
    EXPECT_EQ(flow("inline-content-r-b-2-3-9-x"),
              (InlineFlow{true, 2, 3, WrapAlignment::end, WrapCrossAlignment::end}));
    EXPECT_EQ(flow("inline-content-c-8 inline-content-2"), (InlineFlow{true, 2, 0, WrapAlignment::center}));
    // a number that is not finite is neither a spacing nor an alignment word
    EXPECT_EQ(flow("inline-content-c-8 inline-content-NaN-Infinity"), (InlineFlow{true, 8, 0, WrapAlignment::center}));
}

TEST(SizeTokenReadersTest, RigidOverflow) {
    EXPECT_TRUE(SizeTokens::rigidOverflow(splitStyleTokens("h-200 overflow-hidden")));
    EXPECT_TRUE(SizeTokens::rigidOverflow(splitStyleTokens("overflow-y-scroll")));
    EXPECT_FALSE(SizeTokens::rigidOverflow(splitStyleTokens("overflow-ellipsis overflow-x-auto")));
}

TEST(StyleTokensTest, SplitOnAnyWhiteSpace) {
    using Tokens = std::vector<std::string>;
    const std::pair<std::string_view, Tokens> rows[] = {
        {"", {}},
        {" \t\n\v\f\r ", {}},
        {"  p-4\tgap-2\nbg-white  ", {"p-4", "gap-2", "bg-white"}},
        {"rounded-lg", {"rounded-lg"}},
        {"p-4\u00a0gap-2\u3000text-\u00e9", {"p-4", "gap-2", "text-\u00e9"}}, // no-break and ideographic spaces
    };
    for (const auto& [style, tokens] : rows) EXPECT_EQ(splitStyleTokens(style), tokens) << style;
}

} // namespace
} // namespace talvoapps
