#include "checker_listing.h"

#include <gtest/gtest.h>

namespace talvo_core {
namespace {

using testing::listing;

constexpr std::string_view kPill = R"(<block style="bg-blue-100 rounded-8 p-8">New</block>)";

std::string pills(std::string_view between = "") {
    return "<block>" + std::string(kPill) + std::string(between) + std::string(kPill) + "</block>";
}

TEST(CheckerDisplay, SideBySideBoxesAndPills) {
    const std::string hint144 = "  hint: To keep them in a line: style=\"flex gap-8\" on the <block> (or a <row>), or "
                                "inline-block on each box.\n";
    const std::string pill = "warning RYX145 This box fitted its text (\"New\") before; now it spans the line (the "
                             "display model, engine 01f5e8f).\n  hint: Use <badge>, <chip> or <span>: they fit their "
                             "text, like HTML. Or inline-block, or a width (w-120).\n";
    EXPECT_EQ(listing(pills(), {"RYX144", "RYX145"}),
              "2:8 warning RYX144 2 boxes side by side in a plain <block>: since the display model they stack, one per "
              "line.\n" +
                  hint144);
    EXPECT_EQ(listing("<block>" + std::string(kPill) + "</block>", {"RYX144", "RYX145"}), "2:8 " + pill);
    EXPECT_EQ(listing(pills("<block @show=\"$x\">y</block>"), {"RYX144"}).substr(0, 20), "2:8 warning RYX144 2");
    EXPECT_EQ(listing(pills("<span>or</span>"), {"RYX144", "RYX145"}), "2:8 " + pill + "2:75 " + pill);
    // A loop child keeps the run from being judged, but its pills are still pills.
    EXPECT_EQ(
        listing("<block><@foreach each=\"$a\"></@foreach>" + std::string(kPill) + "</block>", {"RYX144", "RYX145"}),
        "2:39 " + pill);
}

TEST(CheckerDisplay, WhatIsNoPillAndWhereAPillIsFine) {
    for (std::string_view body : {
             R"(<block><block style="bg-blue-100 rounded-8">abcdefghijklmnopqrstuvwxy</block></block>)",
             R"(<block><block style="bg-blue-100 rounded-8 w-120">New</block></block>)",
             R"(<block><block style="bg-blue-100 rounded-8"><b>a</b><i>b</i></block></block>)",
             R"(<row><block style="bg-blue-100 rounded-8">New</block></row>)",
             R"(<center><block style="bg-blue-100 rounded-8">New</block></center>)",
             R"(<column style="items-center"><block style="bg-blue-100 rounded-8">New</block></column>)",
             R"(<block style="flex"><block style="bg-blue-100 rounded-8">New</block></block>)",
         }) {
        EXPECT_EQ(listing(body, {"RYX145"}), "") << body;
    }
    EXPECT_NE(listing(R"(<column style="items-stretch"><block style="bg-blue-100 rounded-8">New</block></column>)",
                      {"RYX145"}),
              "");
    EXPECT_NE(
        listing(R"(<block><block style="bg-red-1 rounded" action="open:https://x.org">Go</block></block>)", {"RYX145"})
            .find("hint: Use <a> (a link) or <button>"),
        std::string::npos);
    EXPECT_NE(listing(R"(<block><block style="bg-red-1 rounded" @click="#menu.open">Go</block></block>)", {"RYX145"})
                  .find("hint: Use <button> (or <a> for a link)"),
              std::string::npos);
}

TEST(CheckerDisplay, FlexOnARowChild) {
    EXPECT_EQ(
        listing(R"(<row><block style="flex">a</block></row>)", {"RYX146"}),
        "2:6 warning RYX146 flex on a child of a row meant \"grow\" before; it is display: flex now (a row of its "
        "own children).\n  hint: To grow into the row's leftover width: flex-1 (or grow).\n");
    EXPECT_EQ(listing(R"(<row><block style="flex gap-8">a</block></row>)", {"RYX146"}), "");
    EXPECT_EQ(listing(R"(<row><block style="dark:flex">a</block></row>)", {"RYX146"}), "");
}

TEST(CheckerDisplay, FlexWithMoreChildrenThanColumns) {
    const std::string hint = "  hint: Give each child a column (column_widths=\"1 1 auto\" for three), or put the "
                             "extra ones inside one child.\n";
    EXPECT_EQ(listing(R"(<flex columns="2"><text>a</text><text>b</text><text>c</text></flex>)", {"RYX115"}),
              "2:1 warning RYX115 <flex> has 3 children and 2 columns: the engine draws only the first 2 and drops the "
              "rest.\n" +
                  hint);
    EXPECT_EQ(listing(R"(<flex column_widths="1 0 2"><text>a</text><text>b</text><text>c</text></flex>)", {"RYX115"}),
              "");
    EXPECT_EQ(listing(R"(<flex><text>a</text><text>b</text></flex>)", {"RYX115"}),
              "2:1 warning RYX115 <flex> has 2 children and no column_widths (one column): the engine draws only the "
              "first 1 and drops the rest.\n" +
                  hint);
    EXPECT_EQ(listing(R"(<flex><@if cond="$a"><text>a</text></@if><text>b</text></flex>)", {"RYX115"}), "");
}

TEST(CheckerDisplay, InnerScrollersWithoutAHeight) {
    const std::string found =
        "2:22 warning RYX143 An autoscroll-target=\"self\" <list> inside the page's scroll has no height of its own: "
        "it won't scroll by itself, it scrolls with the page (the engine warns at runtime).\n"
        "  hint: To make it a scroller of its own, give it a height: style=\"h-400\" or max-h-…, or height=.\n";
    EXPECT_EQ(
        listing(R"(<screen><main><block><list autoscroll-target="self"></list></block></main></screen>)", {"RYX143"}),
        found);
    for (std::string_view bounded :
         {R"(style="h-400")", R"(style="md:max-h-300")", R"(height="300")", R"(max_height="300")"}) {
        const std::string body = "<screen><main><block " + std::string(bounded) +
                                 R"(><list autoscroll-target="self"></list></block></main></screen>)";
        EXPECT_EQ(listing(body, {"RYX143"}), "") << bounded;
    }
    EXPECT_EQ(
        listing(R"(<screen><main><block style="h-auto"><list autoscroll-target="self"></list></block></main></screen>)",
                {"RYX143"})
            .substr(0, 5),
        "2:37 ");
    EXPECT_EQ(listing("<screen><main><sticky>a</sticky></main></screen>", {"RYX143"}), "");
    EXPECT_EQ(listing("<tab><main><sticky>a</sticky></main></tab>", {"RYX143"}).substr(0, 62),
              "2:6 warning RYX143 A <main> of <sticky> sections inside the pa");
    EXPECT_EQ(listing(R"(<tab><main style="h-400"><sticky>a</sticky></main></tab>)", {"RYX143"}), "");
}

} // namespace
} // namespace talvo_core
