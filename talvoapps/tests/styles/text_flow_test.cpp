#include "talvoapps/src/styles/text_flow.h"

#include "talvoapps/src/styles/text_style_tokens.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/rendering/render_paragraph.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace talvoapps {
namespace {

using toolkit::HeadlessHost;
using toolkit::TextStyle;
using toolkit::WidgetPtr;
namespace find = toolkit::find;

constexpr double kFlowWidth = 300;
const std::string kLong =
    "The quick brown fox jumps over the lazy dog while the patient reader follows every word of "
    "this long sentence, which keeps going so that it wraps over many lines in a narrow column of text.";

TEST(TextFlowTokens, ReadsDropCapsAndColumns) {
    struct Case {
        std::string token;
        bool taken;
        int dropCapLines;
        int columns;
    };
    const Case cases[] = {
        {"drop-cap", true, 3, 1},
        {"drop-cap-4", true, 4, 1},
        {"drop-cap-1", true, 2, 1},
        {"drop-cap-9", true, 6, 1},
        {"drop-cap-99999999999999999999", true, 6, 1},
        {"columns-3", true, 0, 3},
        {"columns-0", true, 0, 1},
        {"columns-12", true, 0, 6},
        {"drop-cap-", false, 0, 1},
        {"drop-cap-x", false, 0, 1},
        {"columns--2", false, 0, 1},
        {"columns-2.5", false, 0, 1},
        {"drop-caps", false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        TextFlowState state;
        EXPECT_EQ(TextFlowTokens::take(state, c.token), c.taken);
        EXPECT_EQ(state.dropCapLines, c.dropCapLines);
        EXPECT_EQ(state.columns, c.columns);
    }
    EXPECT_FALSE(TextFlowState{}.wanted());
    EXPECT_FALSE((TextFlowState{.columns = 1}).wanted());
    EXPECT_TRUE((TextFlowState{.columns = 2}).wanted());
}

TEST(TextFlowTokens, GapIsTheLastUnprefixedGapToken) {
    EXPECT_EQ(TextFlowTokens::gapOf("columns-2 gap-24"), 24);
    EXPECT_EQ(TextFlowTokens::gapOf("columns-2"), 16);
    EXPECT_EQ(TextFlowTokens::gapOf("columns-2 md:gap-24"), 16);
    EXPECT_EQ(TextFlowTokens::gapOf("gap-8 columns-2 gap-2.5"), 2.5);
    EXPECT_EQ(TextFlowTokens::gapOf("gap-x gap-1e9 gap--4"), 16);
}

TEST(TextFlowTokens, FlowReplacesOnlyAPlainText) {
    TextFlowState flow{.dropCapLines = 3, .columns = 2};
    TextTokenState text;
    text.textAlign = toolkit::TextAlign::justify;
    TextStyle tokenStyle;
    tokenStyle.fontSize = 20;
    tokenStyle.color = toolkit::Color(0xFF0000FF);
    TextStyle own;
    own.color = toolkit::Color(0xFFFF0000);
    WidgetPtr plain = toolkit::Text::make({.text = "Once upon a time", .style = own});

    WidgetPtr result = TextFlowTokens::flowFor(flow, text, tokenStyle, "columns-2 gap-10", plain);
    auto* made = dynamic_cast<const RyxTextFlow*>(result.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->args.text, "Once upon a time");
    EXPECT_EQ(made->args.style.fontSize, 20);
    EXPECT_EQ(made->args.style.color, own.color); // the text's own style wins
    EXPECT_EQ(made->args.textAlign, toolkit::TextAlign::justify);
    EXPECT_EQ(made->args.gap, 10);
    EXPECT_EQ(made->args.columns, 2);
    EXPECT_EQ(made->args.dropCapLines, 3);

    EXPECT_EQ(TextFlowTokens::flowFor(flow, text, std::nullopt, "", toolkit::Text::rich(toolkit::TextSpan("rich"))),
              nullptr);
    EXPECT_EQ(TextFlowTokens::flowFor(TextFlowState{}, text, std::nullopt, "", plain), nullptr);
}

TEST(RyxTextFlow, LineStartFindsEachLinesFirstIndex) {
    toolkit::ParagraphStyle style;
    style.textStyle.fontSize = 14;
    auto paragraph = toolkit::Paragraph::create(toolkit::TextSpan(kLong), style);
    paragraph->layout(150);
    auto lines = paragraph->lineMetrics();
    ASSERT_GE(lines.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(RyxTextFlow::lineStart(*paragraph, int(i)), lines[i].startIndex);
    EXPECT_EQ(RyxTextFlow::lineStart(*paragraph, int(lines.size())), paragraph->length());
    EXPECT_EQ(RyxTextFlow::lineStart(*paragraph, 1000), paragraph->length());
}

// The flow at the top left of a host, given `width` (none: unbounded) under a 14-pixel style.
WidgetPtr flowPage(RyxTextFlowArgs args, std::optional<double> width = kFlowWidth,
                   std::optional<int> maxLines = std::nullopt) {
    WidgetPtr flow = RyxTextFlow::make(std::move(args));
    WidgetPtr sized =
        width ? toolkit::SizedBox::make({.width = *width, .child = flow})
              : toolkit::Row::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::start, .children = {flow}});
    TextStyle base;
    base.fontSize = 14;
    return toolkit::DefaultTextStyle::make({
        .style = base,
        .maxLines = maxLines,
        .child = toolkit::Align::make({.alignment = toolkit::Alignment::topLeft(), .child = sized}),
    });
}

double lineHeightOf14() {
    toolkit::ParagraphStyle style;
    style.textStyle.fontSize = 14;
    auto paragraph = toolkit::Paragraph::create(toolkit::TextSpan("Hg"), style);
    paragraph->layout(std::numeric_limits<double>::infinity());
    return paragraph->height();
}

toolkit::RenderParagraph* paragraphOf(const toolkit::FoundWidget& found) {
    return dynamic_cast<toolkit::RenderParagraph*>(found.box);
}

TEST(RyxTextFlow, DropCapSpansItsLinesWithTheRestBesideIt) {
    HeadlessHost host({400, 400});
    host.pumpWidget(flowPage({.text = "  Hi", .dropCapLines = 3}));
    auto cap = find::text(host, "H");
    auto beside = find::text(host, "i");
    ASSERT_EQ(cap.size(), 1u);
    ASSERT_EQ(beside.size(), 1u);
    EXPECT_GE(cap.front().rect.height(), 3 * lineHeightOf14() - 0.01);
    EXPECT_GE(beside.front().rect.left, cap.front().rect.right - 0.01);
    EXPECT_EQ(beside.front().rect.top, cap.front().rect.top);
    // The cap is set heavier and larger than the text.
    auto* capParagraph = paragraphOf(cap.front());
    ASSERT_NE(capParagraph, nullptr);
    EXPECT_EQ(capParagraph->text().style().fontWeight, toolkit::FontWeight::w600);
    EXPECT_GT(capParagraph->text().style().fontSize.value_or(0), 30);
}

TEST(RyxTextFlow, OneCharacterHasNoCap) {
    HeadlessHost host({400, 400});
    host.pumpWidget(flowPage({.text = "I", .dropCapLines = 3}));
    EXPECT_EQ(find::text(host, "I").size(), 1u);
    EXPECT_TRUE(find::byType<toolkit::Row>(host).empty());
}

TEST(RyxTextFlow, LongTextFlowsBelowTheCapAfterItsLines) {
    HeadlessHost host({400, 800});
    host.pumpWidget(flowPage({.text = kLong, .dropCapLines = 2}));
    auto cap = find::text(host, "T");
    ASSERT_EQ(cap.size(), 1u);
    auto pieces = find::where(host, [](const toolkit::Element& e) {
        auto* t = dynamic_cast<const toolkit::Text*>(&e.widget());
        return t && t->args.text.size() > 1;
    });
    ASSERT_EQ(pieces.size(), 2u);
    const auto& besideText = static_cast<const toolkit::Text&>(pieces[0].widget()).args.text;
    const auto& belowText = static_cast<const toolkit::Text&>(pieces[1].widget()).args.text;
    EXPECT_EQ("T" + besideText + belowText, kLong.substr(0, 1 + besideText.size()) + belowText);
    EXPECT_EQ(paragraphOf(pieces[0])->lineMetrics().size(), 2u);
    // Below the cap the text starts at the flow's left edge, under the cap box.
    EXPECT_EQ(pieces[1].rect.left, cap.front().rect.left);
    EXPECT_GE(pieces[1].rect.top, cap.front().rect.bottom - 0.01);
}

TEST(RyxTextFlow, LineLimitHoldsForEachPiece) {
    HeadlessHost host({400, 800});
    host.pumpWidget(flowPage({.text = kLong + " " + kLong, .dropCapLines = 3}, kFlowWidth, 2));
    auto pieces = find::where(host, [](const toolkit::Element& e) {
        auto* t = dynamic_cast<const toolkit::Text*>(&e.widget());
        return t && t->args.text.size() > 1;
    });
    ASSERT_EQ(pieces.size(), 2u);
    for (const auto& piece : pieces) EXPECT_EQ(paragraphOf(piece)->lineMetrics().size(), 2u);
}

TEST(RyxTextFlow, OneLineInThreeColumnsFillsTheFirst) {
    HeadlessHost host({400, 400});
    host.pumpWidget(flowPage({.text = "Short line", .columns = 3}));
    auto columns = find::byType<toolkit::Text>(host);
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(static_cast<const toolkit::Text&>(columns[0].widget()).args.text, "Short line");
    EXPECT_EQ(static_cast<const toolkit::Text&>(columns[1].widget()).args.text, "");
    EXPECT_EQ(static_cast<const toolkit::Text&>(columns[2].widget()).args.text, "");
    double columnWidth = (kFlowWidth - 2 * 16) / 3;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(columns[i].rect.left, i * (columnWidth + 16), 0.01);
        EXPECT_NEAR(columns[i].rect.width(), columnWidth, 0.01);
    }
}

TEST(RyxTextFlow, ColumnsAreBalancedAndSeparatedByTheGap) {
    HeadlessHost host({400, 800});
    host.pumpWidget(flowPage({.text = kLong, .columns = 2, .gap = 24}));
    auto columns = find::byType<toolkit::Text>(host);
    ASSERT_EQ(columns.size(), 2u);
    double columnWidth = (kFlowWidth - 24) / 2;
    EXPECT_NEAR(columns[1].rect.left, columnWidth + 24, 0.01);
    auto first = paragraphOf(columns[0])->lineMetrics().size();
    auto second = paragraphOf(columns[1])->lineMetrics().size();
    EXPECT_GE(first, second);
    EXPECT_LE(first - second, 1u);
    EXPECT_EQ(columns[0].rect.top, columns[1].rect.top);
}

TEST(RyxTextFlow, DropCapSitsInTheFirstColumnOnly) {
    HeadlessHost host({400, 800});
    host.pumpWidget(flowPage({.text = kLong, .dropCapLines = 3, .columns = 2}));
    auto cap = find::text(host, "T");
    ASSERT_EQ(cap.size(), 1u);
    double columnWidth = (kFlowWidth - 16) / 2;
    EXPECT_LT(cap.front().rect.right, columnWidth);
    auto rows = find::byType<toolkit::Row>(host);
    EXPECT_EQ(rows.size(), 2u); // the columns and the cap's row
}

TEST(RyxTextFlow, UnboundedWidthLaysOutAtTheFallbackWidth) {
    HeadlessHost host({800, 400});
    host.pumpWidget(flowPage({.text = kLong, .columns = 2}, std::nullopt));
    auto flow = find::byType<RyxTextFlow>(host);
    ASSERT_EQ(flow.size(), 1u);
    EXPECT_NEAR(flow.front().rect.width(), RyxTextFlow::kFallbackWidth, 0.01);
    auto columns = find::byType<toolkit::Text>(host);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_NEAR(columns[1].rect.left, (600 - 16) / 2.0 + 16, 0.01);
}

TEST(RyxTextFlow, OutOfRangeArgumentsStillLayOut) {
    struct Case {
        RyxTextFlowArgs args;
        double width;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{.text = "", .dropCapLines = 3, .columns = 3}, kFlowWidth},
        {{.text = "   ", .dropCapLines = 3}, kFlowWidth},
        {{.text = kLong, .dropCapLines = 1000, .columns = 100, .gap = nan}, kFlowWidth},
        {{.text = kLong, .dropCapLines = -5, .columns = 4, .gap = -30}, kFlowWidth},
        {{.text = "\xff\xfe broken \xc3", .dropCapLines = 2, .columns = 2}, kFlowWidth},
        {{.text = "\U0001F600 emoji first", .dropCapLines = 2}, kFlowWidth},
        {{.text = kLong, .dropCapLines = 3, .columns = 2}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.text);
        HeadlessHost host({400, 800});
        host.pumpWidget(flowPage(c.args, c.width));
        auto flow = find::byType<RyxTextFlow>(host);
        ASSERT_EQ(flow.size(), 1u);
        EXPECT_TRUE(std::isfinite(flow.front().rect.height()));
    }
}

} // namespace
} // namespace talvoapps
