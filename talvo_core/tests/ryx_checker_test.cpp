#include "talvo_core/src/ryx_checker.h"

#include "base/files.h"
#include "base/tests/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace talvo_core {
namespace {

// Every case's text begins with a line holding a letter outside ASCII, so the offsets, columns and
// fixes below are UTF-16 counts, not bytes.
constexpr std::string_view kLead = "<!-- \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 -->\n"; // 16 code units with its line feed

std::string listing(std::string_view body, const RyxProject* project = nullptr) {
    return describe(checkRyx(std::string(kLead) + std::string(body), {}, project));
}

struct Case {
    std::string_view body;
    std::string_view expected;
};

void expectListings(const Case* begin, const Case* end, const RyxProject* project = nullptr) {
    for (auto c = begin; c != end; ++c) EXPECT_EQ(listing(c->body, project), c->expected) << c->body;
}

TEST(RyxChecker, ScanReportsBrokenStructureWithItsFixes) {
    const Case cases[] = {
        {"<p>a<b>x</p>", "2:5 error RYX001 <b> is never closed: </p> closes its parent first.\n"
                         "  fix: 24-24 \"</b>\" add </b> before </p> safe\n"},
        // The HTML5 parser reads "</br>" as a second <br>.
        {"<br></br>", "2:1 error RYX010 The engine adds a <br> that is not written here.\n"
                      "  hint: The HTML5 parser inserts it to repair the structure; write it explicitly.\n"
                      "2:5 info RYX002 </br> is ignored: <br> never has a closing tag.\n"
                      "  fix: 20-25 \"\" remove </br> safe\n"},
        {"</div>", "2:1 error RYX002 </div> closes nothing: no <div> is open here.\n"
                   "  fix: 16-22 \"\" remove </div> unsafe\n"},
        {"<Row></row><img><input/><block /><@else></@else>", ""},
        {"<text title=\"a>b<c\"\n  x='1'>t</text>", ""},
        {"a < b <3 <= <=", ""},
        {"<text title=\"x>t</text>",
         "2:1 error RYX004 <text\xE2\x80\xA6 never ends: there is no \">\" before the next tag.\n"
         "  hint: Close the tag with \">\", and check its quotes are paired.\n"
         // The rest of the broken tag is text, so its closing tag closes nothing.
         "2:17 error RYX002 </text> closes nothing: no <text> is open here.\n"
         "  fix: 32-39 \"\" remove </text> unsafe\n"},
        {"<main><block><!-- open", "2:14 error RYX005 This comment is never closed: everything after it is hidden.\n"
                                   "  fix: 38-38 \" -->\" close the comment at the end unsafe\n"},
        {"<main><block>", "2:1 error RYX001 <main> is opened here and never closed.\n"
                          "  fix: 29-29 \"</main>\" add </main> at the end unsafe\n"
                          "2:7 error RYX001 <block> is opened here and never closed.\n"
                          "  fix: 29-29 \"</block>\" add </block> at the end unsafe\n"},
        {"<script>if (a<b) x = '<i>';</script><text>t</text>",
         "2:1 warning RYX323 <script> is removed by the engine, with everything inside it.\n"
         "  hint: RYX does not run scripts. Use @on.* actions and controls instead.\n"},
        {"<script><i>", "2:1 warning RYX323 <script> is removed by the engine, with everything inside it.\n"
                        "  hint: RYX does not run scripts. Use @on.* actions and controls instead.\n"},
        {"<!DOCTYPE html><?xml version=\"1.0\"?><text>t</text>", ""},
    };
    expectListings(std::begin(cases), std::end(cases));
}

TEST(RyxChecker, ScanBuildsElementRecords) {
    Checker checker("<p>\xC3\xA9<b>x</p><flex><sticky/><@if c='1'></@if></flex>", {}, nullptr);
    checker.scan();
    ASSERT_EQ(checker.elements.size(), 5u);
    const auto& p = checker.elements[0];
    const auto& b = checker.elements[1];
    EXPECT_EQ(p.closeStart, 9u); // bytes inside the checker
    EXPECT_EQ(b.closeStart, std::nullopt);
    EXPECT_EQ(b.parent, &p);
    EXPECT_EQ(b.depth, 1u);
    const auto& flex = checker.elements[2];
    EXPECT_EQ(flex.childCount, 2u);
    EXPECT_TRUE(flex.hasSticky);
    EXPECT_TRUE(flex.hasControlChild);
    EXPECT_EQ(checker.elements[4].tag, "ryx-if");
    EXPECT_EQ(checker.elements[4].attrs, " c='1'");
    EXPECT_TRUE(checker.broken);
}

TEST(RyxChecker, TagChecksReportTagsAndAttributesTheEngineDrops) {
    const Case cases[] = {
        {"<ryx-if condition=\"$x\"></ryx-if>",
         "2:1 warning RYX102 Write <@if>, not <ryx-if>: ryx-* is the engine's internal name.\n"
         "  hint: It runs, but <@\xE2\x80\xA6> is the only spelling RYX documents. talvo fmt rewrites it.\n"
         "  fix: 17-23 \"@if\" write <@if> unsafe\n"},
        {"<buton>x</buton>", "2:1 warning RYX101 Unknown tag <buton>: the engine renders it as nothing.\n"
                             "  hint: Did you mean <button>?\n"
                             "  fix: 17-22 \"button\" rename to <button> unsafe\n"},
        {"<zqxjv/>",
         "2:1 warning RYX101 Unknown tag <zqxjv>: the engine renders it as nothing.\n"
         "  hint: If it is a custom tag, declare it on <config>: tag-zqxjv=\"\xE2\x80\xA6styles\xE2\x80\xA6\".\n"},
        {"<config tag-zqxjv=\"p-4\"/><zqxjv/><seed><row><foo/></row></seed>", ""},
        {"<row><input/><input flex=\"1\"/><input style=\"w-40\"/></row>",
         "2:6 warning RYX116 <input> in a <row> with no width: it takes the rest of the row (the engine warns at "
         "runtime).\n"
         "  hint: Say so: flex=\"1\" to share the rest, or a width (style=\"w-120\").\n"},
        {"<block onClick=\"go\" onload=\"x\"/>",
         "2:8 warning RYX320 onClick is removed by the engine: it drops every attribute whose name starts with "
         "\"on\".\n"
         "  hint: For a tap, use @on.tap=\"\xE2\x80\xA6\" or action=\"\xE2\x80\xA6\".\n"
         "2:21 warning RYX320 onload is removed by the engine: it drops every attribute whose name starts with "
         "\"on\".\n"
         "  hint: Rename it so it does not begin with \"on\".\n"},
        {"<block title=\"a\" TITLE=\"b\"/>",
         "2:18 warning RYX321 TITLE is given twice on <block>: only the first counts.\n"},
        {"<a href=\"javascript: go()\">x</a>",
         "2:4 warning RYX322 \"javascript:\" is removed from href: RYX does not run scripts.\n"},
        {"<app-bar style=\"p-4\" title=\"T\"/>",
         "2:10 error RYX301 A style on <app-bar> blanks the whole screen.\n"
         "  hint: <app-bar> takes title, leading_icon, title_style, title_image, transparent and elevation.\n"
         "  fix: 24-36 \"\" remove the style safe\n"},
        {"<config round_safe=\" False \"/>",
         "2:9 info RYX160 round_safe=\"false\": full-bleed on a round watch: the circle clips the corners. Play's "
         "Wear review checks round layouts; keep text and buttons inside, or drop round_safe=\"false\".\n"},
    };
    expectListings(std::begin(cases), std::end(cases));
}

TEST(RyxChecker, ReadingsReportReferencesThatReadNothing) {
    RyxProject project;
    project.ids = {{"q", {"input"}}, {"v", {"video"}}, {"loop1", {"ryx-foreach"}}};
    project.readings = {{"q", {"max_length"}}};
    project.pages = RyxProject::Names{"home"};
    const Case cases[] = {
        {"<text>@{#q.max_length} @{#db.rows} @{#me.name} @{#loop1.x}</text>", ""},
        {"<text>@{#q.maxx}</text>",
         "2:9 warning RYX133 #q.maxx: <input> id=\"q\" has no maxx reading and no maxx= written, so it reads "
         "nothing.\n"
         "  hint: It reads .animate, .blur, .clear, .connected, .error, .event, .focus, .focused, .length, "
         ".max_length, .valid, .value.\n"},
        {"<text>@{#q.max_lengt}</text>",
         "2:9 warning RYX133 #q.max_lengt: <input> id=\"q\" has no max_lengt reading and no max-lengt= written, so "
         "it reads nothing.\n"
         "  hint: Did you mean #q.max_length?\n"},
        {"<block title=\"#nothere.pos\"/>",
         "2:15 warning RYX133 #nothere.pos: no element in this app has id=\"nothere\", so it reads nothing.\n"
         "  hint: Give the element you mean id=\"nothere\".\n"},
        {"<block title=\"#vv.play\"/>",
         "2:15 warning RYX133 #vv.play: no element in this app has id=\"vv\", so it reads nothing.\n"
         "  hint: Did you mean #v.play or #q.play?\n"},
        {"<!-- <text>@{#zz.x}</text> --><seed><row title=\"#zz.y\"/></seed>", ""},
    };
    expectListings(std::begin(cases), std::end(cases), &project);
    // Without the app's pages an id no element carries may live on another page.
    EXPECT_EQ(listing("<text>@{#zz.x}</text>"), "");
}

TEST(RyxChecker, FixtureFolderMatchesItsExpectedListings) {
    const std::filesystem::path folder =
        std::filesystem::path(base::testing::sourceDir()) / "talvo_core/tests/fixtures/checker";
    std::size_t checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".ryx") continue;
        auto text = base::readFile(entry.path());
        ASSERT_TRUE(text) << entry.path();
        auto expected = base::readFile(std::filesystem::path(entry.path()).replace_extension(".expected"));
        ASSERT_TRUE(expected) << entry.path() << ": no .expected beside it";
        EXPECT_EQ(describe(checkRyx(*text)), *expected) << entry.path().filename();
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}

TEST(RyxChecker, HostileInputIsCheckedWithoutACrash) {
    // A document nested 100,000 deep: the scan keeps its own stack.
    std::string deep;
    for (int i = 0; i < 100'000; ++i) deep += "<block>";
    for (int i = 0; i < 100'000; ++i) deep += "</block>";
    EXPECT_EQ(checkRyx(deep).problems().size(), 0u);
    // The same left open: one finding per element, the innermost first.
    const auto open = checkRyx(deep.substr(0, 7 * 100'000));
    ASSERT_EQ(open.problems().size(), 100'000u);
    // 5 MB of "<" is plain text.
    EXPECT_EQ(checkRyx(std::string(5'000'000, '<')).problems().size(), 0u);
    // Unterminated tags all the way.
    EXPECT_EQ(checkRyx(std::string(200'000, '<') + std::string(10'000, 'a')).errors(), 1u);
}

} // namespace
} // namespace talvo_core
