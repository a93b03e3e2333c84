#include "checker_listing.h"

#include "talvo_core/src/checker/checker_elements.h"

#include <gtest/gtest.h>

namespace talvo_core {
namespace {

using testing::listing;

TEST(CheckerEngine, WhatTheParserMovesRenamesOrAdds) {
    const std::string tableHint = "  hint: Inside a table only its own parts (<tr>, <td>, <th>, …) stay put; anything "
                                  "else is moved out before the table.\n";
    struct Case {
        std::string_view body;
        std::string expected;
    };
    const Case cases[] = {
        {"<p><div>x</div></p>",
         "2:4 error RYX010 <div> is written inside <p>, but the engine puts it at the top level.\n"
         "  hint: <p> holds text only: a <div> inside it ends the <p> first. Put the <div> after the <p>, or use "
         "<block> around both.\n"},
        // Read without the parser as far as the <image>, then again by the parser: found once.
        {"<p><div>x</div></p><image src=\"a.png\"/>",
         "2:4 error RYX010 <div> is written inside <p>, but the engine puts it at the top level.\n"
         "  hint: <p> holds text only: a <div> inside it ends the <p> first. Put the <div> after the <p>, or use "
         "<block> around both.\n"},
        {"<table><tr><td>x</td></tr></table>", ""},
        {"<table><tr><td>x</td></tr></table><table><tbody></tbody></table>",
         "2:8 error RYX010 From <tr> on, the engine reads this differently: it finds <tbody> inside <table> here.\n" +
             tableHint},
        {"<table><span>x</span></table>",
         "2:1 error RYX010 From <table> on, the engine reads this differently: it finds <span> at the top level "
         "here.\n"},
        {"<image src=\"a.png\"/>", ""},
        {"<@if cond=\"$a\">A<@else>B</@if>", ""},
        {"<icon name=\"home\"/><text>x</text><br/>", ""},
        {"<script>document.write('<p><div>')</script><text>x</text>", ""},
        {"<block><p><div>x</div></p>", ""}, // broken structure: no comparison
    };
    for (const Case& c : cases) EXPECT_EQ(listing(c.body, {"RYX010"}), c.expected) << c.body;
}

TEST(CheckerEngine, AnAppWithoutAScreen) {
    EXPECT_EQ(listing("<app><config/><Column></Column><column></column></app>", {"RYX103"}),
              "2:1 warning RYX103 <app> has no <screen>: the engine draws nothing.\n"
              "  hint: Wrap <Column>, <column> in <screen><main>…</main></screen>: only a <screen> is drawn.\n");
    EXPECT_EQ(listing("<app><config/></app>", {"RYX103"}),
              "2:1 warning RYX103 <app> has no <screen>: the engine draws nothing.\n"
              "  hint: Put the app's content in <screen><main>…</main></screen> inside <app>.\n");
    EXPECT_EQ(listing("<app><@if cond=\"$a\"><screen></screen></@if></app>", {"RYX103"}), "");
    EXPECT_EQ(listing("<block><app></app></block>", {"RYX103"}), "");
    EXPECT_EQ(listing("<app><column>", {"RYX103", "RYX010"}), "");
}

TEST(CheckerEngine, EngineInputRemovesScriptsAndAppliesThePrepasses) {
    EXPECT_EQ(Checker::engineInput("<@if a><x-y b=\"/>\"/><br/><SCRIPT>s</script></@if>"),
              "<ryx-if a><x-y b=\"/>\"></x-y><br/></ryx-if>");
}

TEST(CheckerEngine, ADeepDocumentIsComparedWithoutRecursion) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<block>";
    for (int i = 0; i < 100000; ++i) deep += "</block>";
    const std::vector<EngineElement> parsed = engineElements(deep, true);
    ASSERT_EQ(parsed.size(), 100000u);
    EXPECT_EQ(parsed.back().depth, 99999u);
    EXPECT_EQ(listing(deep, {"RYX010"}), "");
}

TEST(CheckerEngine, HostileTextIsCheckedWithoutACrash) {
    const std::string lt(5 * 1024 * 1024, '<');
    const RyxReport report = checkRyx(lt);
    EXPECT_TRUE(report.problems().empty());
    std::string unclosed;
    for (int i = 0; i < 100000; ++i) unclosed += "<row>";
    EXPECT_EQ(checkRyx(unclosed).errors(), 100000u);
}

} // namespace
} // namespace talvo_core
