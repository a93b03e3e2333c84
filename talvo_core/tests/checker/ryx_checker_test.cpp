#include "talvo_core/src/checker/ryx_checker.h"

#include "base/files.h"
#include "base/tests/test_paths.h"
#include "base/utf16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

namespace talvo_core {
namespace {

// Every case's text begins with a line holding a letter outside ASCII, so the offsets, columns and
// fixes below are UTF-16 counts, not bytes.
constexpr std::string_view kLead = "<!-- \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 -->\n"; // 16 code units with its line feed

std::string checkerListing(std::string_view body, const RyxProject* project = nullptr) {
    return describe(checkRyx(std::string(kLead) + std::string(body), {}, project));
}

struct Case {
    std::string_view body;
    std::string_view expected;
};

void expectListings(const Case* begin, const Case* end, const RyxProject* project = nullptr) {
    for (auto c = begin; c != end; ++c) EXPECT_EQ(checkerListing(c->body, project), c->expected) << c->body;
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
        {"<text title=\"a>b<c\"\n  id='t1'>t</text>", ""},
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

// A close-tag fix closes the element where the engine ends its content: a <config> holds none,
// and only an <app> holds a <screen>. No fix offered makes more findings than the text has.
TEST(RyxChecker, CloseTagFixesEndTheElementWhereItsContentEnds) {
    const std::string app = "<app><config dark-mode=\"auto\">\n<screen><main><text>a</text></main></screen>\n</app>\n";
    const RyxReport report = checkRyx(app, {}, nullptr);
    const auto config = std::find_if(report.problems().begin(), report.problems().end(),
                                     [](const RyxProblem& p) { return p.code == "RYX001"; });
    ASSERT_NE(config, report.problems().end()) << describe(report);
    ASSERT_TRUE(config->fix);
    EXPECT_EQ(config->fix->start, app.find('>', app.find("<config")) + 1);
    EXPECT_EQ(config->fix->text, "</config>");
    EXPECT_EQ(config->fix->label, "close <config> after its start tag");
    EXPECT_TRUE(config->fix->safe);

    const std::string broken[] = {
        app,
        "<app><config dark-mode=\"auto\"><screen><main><text>a</text></main></screen>",
        "<app><styles><screen><main><text>a</text></main></screen></app>",
        "<app><screen><main><text>a</main></screen></app>",
        "<app><screen><main><column><text>a</text>\n</screen></app>",
        "<p>a<b>x</p></div><br></br>",
        "<main><block>",
    };
    for (const std::string& text : broken) {
        const RyxReport before = checkRyx(text, {}, nullptr);
        bool offered = false;
        for (const RyxProblem& problem : before.problems()) {
            if (!problem.fix) continue;
            offered = true;
            std::u16string units = base::toUtf16(text);
            units.replace(problem.fix->start, problem.fix->end - problem.fix->start, base::toUtf16(problem.fix->text));
            const std::string fixed = base::fromUtf16(units);
            // No code is found more often after the fix than before it.
            std::map<std::string, int> codes;
            for (const RyxProblem& found : before.problems()) ++codes[found.code];
            for (const RyxProblem& found : checkRyx(fixed, {}, nullptr).problems())
                EXPECT_GE(--codes[found.code], 0) << text << "\n"
                                                  << problem.fix->label << " gives " << found.code << " in\n"
                                                  << fixed;
        }
        EXPECT_TRUE(offered) << text;
    }
    const RyxReport styles = checkRyx(broken[2], {}, nullptr);
    ASSERT_FALSE(styles.problems().empty());
    ASSERT_TRUE(styles.problems().front().fix) << describe(styles);
    EXPECT_EQ(styles.problems().front().fix->label, "add </styles> before <screen>");
    EXPECT_EQ(styles.problems().front().fix->start, broken[2].find("<screen>"));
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
        // The screen takes an app bar's style: its bg- tokens colour the bar, the rest dresses it.
        {"<app-bar style=\"p-4\" title=\"T\"/>", ""},
        {"<app-bar leading_icon=\"menu\" title=\"Orders\" style=\"bg-indigo-600 text-white\"/>", ""},
        {"<config round_sale=\"1\"/>",
         "2:9 warning RYX120 <config round_sale=\"\xE2\x80\xA6\">: the engine never reads round_sale, so it does "
         "nothing.\n"
         "  hint: talvo ref config lists what <config> takes.\n"},
        {"<config round_safe=\" False \"/>",
         "2:9 info RYX160 round_safe=\"false\": full-bleed on a round watch: the circle clips the corners. Play's "
         "Wear review checks round layouts; keep text and buttons inside, or drop round_safe=\"false\".\n"},
    };
    expectListings(std::begin(cases), std::end(cases));
}

TEST(RyxChecker, AttributeChecksJudgeValuesAgainstTheLanguage) {
    const Case cases[] = {
        {"<flex column_widths='1 0 2'></flex>",
         "2:22 warning RYX114 column_widths \"1 0 2\": column 2 is \"0\", a zero share, so it is 0 wide and its "
         "content is squeezed out.\n"
         "  hint: Give it a px width for a known-size column (e.g. 40px), or auto (needs a recent engine: before "
         "55e476d, the store app's engine, auto is an equal share); a share (1) or 30% for the rest.\n"
         "  fix: 37-42 \"1 auto 2\" make column 2 auto (recent engines) unsafe\n"},
        {"<flex column_widths='$w 0'></flex><flex column_widths='0px 1'></flex>", ""},
        {"<block id=' DB '></block>",
         "2:12 error RYX121 <block id=\"DB\">: \"DB\" is the engine's own (The database (#db, $db.*)); "
         "$DB.\xE2\x80\xA6 "
         "would mix with it.\n"
         "  hint: Pick another id, e.g. \"DB-panel\" or \"my-DB\". The reserved ids: ad, app, auth, darkmode, db, "
         "device, engine, event, file, fx, loop, me, notify, review, scroll, sensor, system.\n"},
        {"<block @template=\"x\"></block>",
         "2:8 warning RYX120 <block @template=\"\xE2\x80\xA6\">: the engine sets @template itself, from "
         "@{\xE2\x80\xA6} "
         "in the text.\n"
         "  hint: Write the expression in the text instead: <text>Tapped @{$count} times</text>.\n"},
        {"<block @style=\"x\"/>",
         "2:8 warning RYX120 <block @style=\"\xE2\x80\xA6\">: @style is not an attribute, so it does nothing.\n"
         "  hint: Style maths goes in style= (style=\"w-(($n + 1) * 89)\"); for one look or another, two elements "
         "with @show (@show=\"$on\" and @show=\"!$on\").\n"},
        {"<input name='hi' value='$hi * 2'/><input name='hi' value='$high'/><input name='hi' value='$hi.x'/>",
         "2:25 warning RYX132 <input value=\"$hi * 2\">: $hi is this <input>'s own value, so the engine ignores "
         "value= (it shows its own value) and warns.\n"
         "  hint: Follow another control with a name of its own (name=\"double\" value=\"$hi * 2\" follows hi), or "
         "change it in an action (@click=\"$hi = $hi * 2\").\n"},
        {"<layer id='2'/>",
         "2:12 warning RYX122 <layer id=\"2\">: \"2\" is not a value id takes.\n"
         "  hint: A layer id is a word, never all digits: a number is the layer's position (#canvas.layer:2). Name "
         "it, e.g. id=\"layer-2\".\n"},
        {"<block style='dark:opacity-1 opacity-10'/>",
         "2:15 warning RYX113 \"dark:opacity-1\" is fully opaque, not 1%.\n"
         "  hint: Fully opaque: write opacity-100. For 1%: opacity-0.01.\n"
         "  fix: 30-44 \"dark:opacity-100\" write opacity-100 unsafe\n"},
        {"<block style='filled'/><button style='dark:filled'/>",
         "2:15 warning RYX112 \"filled\" does nothing on <block>: it works on <button>.\n"
         "  hint: Solid filled button. Same as variant=\"filled\". Chips take variant=\"filled\", not the token.\n"},
        {"<block style='hover:foo container'/>",
         "2:15 warning RYX110 Unknown style token \"hover:foo\": the engine renders it as nothing.\n"
         "  hint: Phones have no hover. press: styles a tap instead (press:scale-95).\n"
         "2:25 warning RYX110 Unknown style token \"container\": the engine renders it as nothing.\n"
         "  hint: Use a <block> with padding, e.g. style=\"p-16\".\n"},
        {"<icon name='hom'/><block icon='Home'/><block icon='$i'/>",
         "2:13 warning RYX111 Unknown icon \"hom\": the engine draws a question mark instead.\n"
         "  hint: Did you mean \"home\" or \"hov\" or \"atm\"? (talvo icons <word>)\n"
         "  fix: 28-31 \"home\" use \"home\" unsafe\n"},
        {"<text style='text-18 text-lg'>x</text>",
         "2:14 warning RYX110 Unknown style token \"text-18\": the engine renders it as nothing.\n"
         "  hint: No size: the engine takes it for a colour and paints the text black. For size 18 write "
         "font-size-18.\n"},
        // A bracket value holds a blank: one finding for the token as written, not one per piece.
        {"<text style='font-[Barlow Condensed] p-4 x-[a b'>x</text>",
         "2:14 warning RYX110 Style token \"font-[Barlow Condensed]\": the engine has no bracket values and splits a "
         "style at spaces, so it reads \"font-[Barlow\" and \"Condensed]\", which render nothing.\n"
         "  hint: A family of several words is written with dashes: font-barlow-condensed.\n"
         "  fix: 29-52 \"font-barlow-condensed\" use \"font-barlow-condensed\" unsafe\n"
         "2:42 warning RYX110 Unknown style token \"x-[a\": the engine renders it as nothing.\n"
         "  hint: talvo ref styles lists them. A name of your own? Declare it: <styles x-[a=\"\xE2\x80\xA6tokens"
         "\xE2\x80\xA6\"/>.\n"
         "2:47 warning RYX110 Unknown style token \"b\": the engine renders it as nothing.\n"
         "  hint: Did you mean \"lg\" or \"md\" or \"sm\"?\n"
         "  fix: 62-63 \"lg\" use \"lg\" unsafe\n"},
        {"<seed><row style='bogus-token' id='db'/></seed>", ""},
        // Words single builders read, the snap scroller's among them, are known as the engine reads them.
        {"<row style='overflow-x-auto snap-x snap-proximity scroll-pl-16'><card style='snap-start'/></row>", ""},
    };
    expectListings(std::begin(cases), std::end(cases));
}

TEST(RyxChecker, NearestTagAndItsDistance) {
    EXPECT_EQ(tagDistance("img", "image"), 2);
    EXPECT_EQ(tagDistance("a", "abcd"), 99);
    EXPECT_EQ(nearestTag("buton"), "button");
    EXPECT_EQ(nearestTag("imag"), "img");
    EXPECT_EQ(nearestTag("xyzzy"), std::nullopt);
    EXPECT_EQ(kInternalControlNames().at("ryx-if"), "@if");
}

TEST(RyxChecker, StatementChecksJudgeCommandsAndWhereOperators) {
    RyxProject project;
    project.ids = {{"v", {"video"}}, {"card", {"block"}}};
    project.pages = RyxProject::Names{"shop"};
    project.wholePages = RyxProject::ByName<std::string>{{"detail", "screen"}};
    project.models = {"Todo"};
    project.counters = {{"Todo", {"count"}}};
    const Case cases[] = {
        {"<block action=\"#db.syn\"/>",
         "2:16 warning RYX140 #db.syn: not a database command (backup, sync, sync.erase, wipe) or a declared model.\n"
         "  hint: Did you mean \"sync\" or \"sync.erase\"?\n"},
        // The commands and verbs the engine runs give nothing.
        {"<block action=\"#db.wipe\"/><block action=\"#db.backup\"/><block action=\"#db.sync\"/>"
         "<block action=\"#db.sync.erase\"/><block action=\"#db.Todo.create\"/><block action=\"#db.Todo.truncate\"/>",
         ""},
        // Attributes the video and chart elements read, though their builders are stand-ins still.
        {"<video src=\"a.mp4\" autoplay></video><chart data=\"1,2\"></chart>", ""},
        {"<block action=\"#db.Todo.creat\"/>", "2:16 warning RYX140 #db.Todo.creat: not a database verb.\n"
                                               "  hint: Did you mean \"#db.Todo.create\"?\n"},
        {"<block action=\"#db.Todos.create\"/>",
         "2:16 warning RYX140 #db.Todos: no <model name=\"Todos\"> in this app.\n"
         "  hint: Did you mean \"Todo\"?\n"},
        {"<block action=\"#v.plya\"/><block action=\"#v.play\"/>",
         "2:16 warning RYX140 #v.plya: <video> has no .plya command.\n"
         "  hint: Did you mean \"#v.play\"?\n"
         // The reference pass reads the same text as a reading of v.
         "2:16 warning RYX133 #v.plya: <video> id=\"v\" has no plya reading and no plya= written, so it reads "
         "nothing.\n"
         "  hint: Did you mean #v.play?\n"},
        {"<block action=\"#card.animate:bounce\"/><block action=\"#card.animate:punch-150-120\"/>",
         "2:16 warning RYX140 #card.animate:bounce: animate takes punch, pop, shake, shake-rotate.\n"
         "  hint: talvo ref has the commands.\n"},
        {"<block action=\"#db.Todo.update:5,count=3\"/><block action=\"#db.Todo.update:5,count=$row.count + 1\"/>",
         "2:16 warning RYX325 count is a counter on Todo: \"count=3\" sets it, and a counter syncs what each device "
         "adds, so two devices that each set it to 3 offline end at 6.\n"
         "  hint: Count with #db.Todo.increment:<id>,count (or count=$row.count + 1).\n"},
        {"<block action=\"home\"/><navigate action=\"home\"/>",
         "2:16 warning RYX141 \"home\" fetches the page home from the app's base, and this app has no home page.\n"
         "  hint: To go back to the shelf, write go:home.\n"
         "  fix: 31-35 \"go:home\" write go:home unsafe\n"},
        {"<block action=\"detail.ryx\"/><block action=\"get:/detail\"/><tab action=\"detail.ryx\"/>",
         "2:16 warning RYX153 detail.ryx is a whole screen: navigate:detail.ryx pushes it; a bare URL swaps it into "
         "this element.\n"
         "  hint: Swapped into <block>, a whole <screen> has no page to fill: the engine draws a notice there "
         "instead.\n"
         "  fix: 31-41 \"navigate:detail.ryx\" write navigate:detail.ryx unsafe\n"},
        {"<@foreach where=\"done and $x\"></@foreach>",
         "2:23 error RYX155 \"and\" is not a RYX operator: this where matches no row.\n"
         "  hint: Write done && $x.\n"
         "  fix: 33-44 \"done && $x\" write done && $x unsafe\n"},
        {"<@foreach where=\"x NOT IN $list\"></@foreach>",
         "2:20 error RYX155 \"not in\" is not a RYX operator: this where matches no row.\n"
         "  hint: Write !($list contains x).\n"
         "  fix: 33-47 \"!($list contains x)\" write !($list contains x) unsafe\n"},
        {"<@foreach where=\"name like '%a'\"></@foreach>",
         "2:23 error RYX155 \"like\" is not a RYX operator: this where matches no row.\n"
         "  hint: The operators are || && ! ( ) == != <= >= < > and contains (where=\"!($list contains id)\").\n"},
        {"<@foreach where=\"$s == 'a and b'\"></@foreach><@foreach where=\"$and == 1\"></@foreach><@foreach "
         "where=\"a.or\"></@foreach>",
         ""},
    };
    expectListings(std::begin(cases), std::end(cases), &project);
    EXPECT_TRUE(numberedCommand("layer.{n}.hide", "layer.2.hide"));
    EXPECT_TRUE(numberedCommand("layer.{n}.hide", "layer.paint.hide"));
    EXPECT_FALSE(numberedCommand("layer.hide", "layer.hide"));
    EXPECT_EQ(splitOutside("a,'b,c',d"), (std::vector<std::string>{"a", "'b,c'", "d"}));
    EXPECT_EQ(splitOutside(""), (std::vector<std::string>{""}));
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
    EXPECT_EQ(checkerListing("<text>@{#zz.x}</text>"), "");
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
