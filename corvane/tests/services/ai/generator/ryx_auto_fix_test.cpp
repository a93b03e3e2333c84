// The automatic fixes of generated markup, pass by pass: input markup, fixed markup, repair list.

#include "corvane/services/ai/generator/ryx_auto_fix.h"
#include "corvane/services/ai/markup/ryx_tag_vocabulary.h"

#include <gtest/gtest.h>

#include "base/tests/test_paths.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace corvane {
namespace {

using FixPass = std::function<std::string(std::string_view, RyxRepairs&)>;

// Runs fixing passes one at a time against a table, then the whole chain through autoFixRyx. A
// pass takes the text and a repair list by reference, returns the new text and appends a sentence
// about what it changed, so the table checks both ends. autoFixRyx returns a pair instead, repairs
// first and text second. Sound markup, prose and unreadable input have to come back byte for byte.
// The last two tests draw their input from the tag vocabulary and from sample files, and so grow
// with them.
struct PassCase {
    std::string name;
    FixPass pass;
    std::string in;
    std::string out;
    RyxRepairs repairs;
};

class AutoFixPassTest : public ::testing::TestWithParam<PassCase> {};

TEST_P(AutoFixPassTest, FixesAndListsTheRepair) {
    // The list starts empty, so the comparison below sees exactly what this one pass appended. An
    // expected empty list also catches a pass that reports a repair while leaving the text alone.
    RyxRepairs repairs;
    EXPECT_EQ(GetParam().pass(GetParam().in, repairs), GetParam().out);
    EXPECT_EQ(repairs, GetParam().repairs);
}

// Cases whose output equals their input mark where a pass must hold back: two elements left open
// with nothing closed after them, for instance, are returned as they came. FoldIcon turns size
// "lg" into size-lg and color "red-500" into a bare red-500, with one repair for both. StyleWords
// collapses the double blank while rewriting a word; StyleUntouched keeps its outer blanks because
// no word changes. The lambda makes each name the test's suffix, so names must be unique and
// consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoFixPassTest,
    ::testing::Values(
        PassCase{"TextAfterApp",
                 dropTextAfterApp,
                 "<app></app>\nHope this helps!",
                 "<app></app>",
                 {"dropped text after </app>"}},
        PassCase{"BlankAfterApp", dropTextAfterApp, "<app></app>\n  \n", "<app></app>\n  \n", {}},
        PassCase{"WrapParagraph",
                 wrapFragment,
                 "<p>Hi</p>",
                 "<app>\n  <screen>\n    <main>\n      <p>Hi</p>\n    </main>\n  </screen>\n</app>",
                 {"made the fragment a whole screen file (<app><screen><main>)"}},
        PassCase{"WrapMain",
                 wrapFragment,
                 "<main>\n<p>Hi</p>\n</main>",
                 "<app>\n  <screen>\n    <main>\n    <p>Hi</p>\n    </main>\n  </screen>\n</app>",
                 {"made the fragment a whole screen file (<app><screen><main>)"}},
        PassCase{"WrapScreen",
                 wrapFragment,
                 "<screen></screen>",
                 "<app>\n  <screen></screen>\n</app>",
                 {"put the screen inside the <app> it was missing"}},
        PassCase{"ProseIsNoFragment", wrapFragment, "Sure! Here is your screen.", "Sure! Here is your screen.", {}},
        PassCase{"LessThanIsNoTag", wrapFragment, "a < b", "a < b", {}},
        PassCase{"FoldIcon",
                 foldIconAttributes,
                 R"x(<row><icon name="home" size="lg" color="red-500"/></row>)x",
                 R"x(<row><icon name="home size-lg red-500"/></row>)x",
                 {"moved an icon's size/colour attribute into its name"}},
        PassCase{"IconWord",
                 fixIconNames,
                 R"x(<icon name="gear"/>)x",
                 R"x(<icon name="settings"/>)x",
                 {"icon \"gear\" is \"settings\""}},
        PassCase{"IconLastWord",
                 fixIconNames,
                 R"x(<icon name="weather-sunny"/>)x",
                 R"x(<icon name="sunny"/>)x",
                 {"icon \"weather-sunny\" is \"sunny\""}},
        PassCase{"IconKnown", fixIconNames, R"x(<icon name="home"/>)x", R"x(<icon name="home"/>)x", {}},
        PassCase{"WebWeight",
                 fixWebWeights,
                 R"x(<text style="p-2 font-700">x</text>)x",
                 R"x(<text style="p-2 font-bold">x</text>)x",
                 {"style \"font-700\" is \"font-bold\""}},
        // The style system reads font-weight-700 itself, so it stays.
        PassCase{"KnownWeightStays",
                 fixWebWeights,
                 R"x(<text style="font-weight-700">x</text>)x",
                 R"x(<text style="font-weight-700">x</text>)x",
                 {}},
        PassCase{"FontColour",
                 fixWebWeights,
                 R"x(<text style="font-red-500">x</text>)x",
                 R"x(<text style="text-red-500">x</text>)x",
                 {"style \"font-red-500\" is \"text-red-500\""}},
        PassCase{"UnclosedParagraph",
                 balanceTags,
                 "<main><p>Hi</main>",
                 "<main><p>Hi</p></main>",
                 {"balanced the tags (closed 1 element(s) left open)"}},
        PassCase{"StrayDiv",
                 balanceTags,
                 "<main><p>Hi</p></div></main>",
                 "<main><p>Hi</p></main>",
                 {"balanced the tags (dropped 1 stray closing tag(s))"}},
        PassCase{
            "Balanced", balanceTags, "<main><br><icon name=\"x\"></main>", "<main><br><icon name=\"x\"></main>", {}},
        PassCase{"Unbalanceable", balanceTags, "<main><p>", "<main><p>", {}},
        PassCase{"StyleWords",
                 fixStyleAttributes,
                 R"x(<text style="bg-sky-500  p-2">x</text>)x",
                 R"x(<text style="bg-lightblue-500 p-2">x</text>)x",
                 {"style \"bg-sky-500 p-2\" → \"bg-lightblue-500 p-2\""}},
        PassCase{"ConfirmStyle",
                 fixStyleAttributes,
                 R"x(<button confirm-style="text-slate-700">x</button>)x",
                 R"x(<button confirm-style="text-bluegrey-700">x</button>)x",
                 {"style \"text-slate-700\" → \"text-bluegrey-700\""}},
        PassCase{"StyleUntouched",
                 fixStyleAttributes,
                 R"x(<text style=" p-2 ">x</text>)x",
                 R"x(<text style=" p-2 ">x</text>)x",
                 {}},
        PassCase{"HoistDatabase",
                 hoistMisplaced,
                 "<app>\n  <screen>\n    <database>\n      <model name=\"c\"/>\n    </database>\n    <main></main>\n  "
                 "</screen>\n</app>",
                 "<app>\n  <database>\n    <model name=\"c\"/>\n  </database>\n  <screen>\n    <main></main>\n  "
                 "</screen>\n</app>",
                 {"moved the <database> out of the page to the app"}},
        PassCase{"HoistAppBar",
                 hoistMisplaced,
                 "<screen>\n  <main>\n    <app-bar title=\"T\"/>\n  </main>\n</screen>\n",
                 "<screen>\n    <app-bar title=\"T\"/>\n  <main>\n  </main>\n</screen>\n",
                 {"moved the <app-bar> out of <main> to the top of <screen>"}},
        PassCase{"ContentAfterMain",
                 moveContentIntoMain,
                 "<screen>\n  <main>\n  </main>\n  <text>x</text>\n</screen>",
                 "<screen>\n  <main>\n    <text>x</text>\n  </main>\n</screen>",
                 {"moved content that was outside <main> into it"}},
        PassCase{"ContentAfterMainMoved",
                 moveContentIntoMain,
                 "<screen><main></main>\n  <text>x</text>\n</screen>",
                 "<screen><main>  <text>x</text>\n  </main>\n</screen>",
                 {"moved content that was outside <main> into it"}},
        PassCase{"BarAfterMainStays",
                 moveContentIntoMain,
                 "<screen><main></main><bottom-navigation-bar></bottom-navigation-bar></screen>",
                 "<screen><main></main><bottom-navigation-bar></bottom-navigation-bar></screen>",
                 {}},
        PassCase{"MissingScreen",
                 wrapMissingScreen,
                 "<app>\n  <main>\n  </main>\n</app>",
                 "<app>\n  <screen>\n    <main>\n    </main>\n  </screen>\n</app>",
                 {"wrapped the page in the <screen> it was missing"}},
        PassCase{"Toggle",
                 declareToggles,
                 R"x(<main><button @click="$open = !$open">x</button></main>)x",
                 R"x(<main var-open="false"><button @click="$open = !$open">x</button></main>)x",
                 {"declared $open (toggled, never declared) as var-open=\"false\" on <main>"}},
        PassCase{"ToggleDeclared",
                 declareToggles,
                 R"x(<main var-open="true"><button @click="$open = !$open">x</button></main>)x",
                 R"x(<main var-open="true"><button @click="$open = !$open">x</button></main>)x",
                 {}}),
    [](const auto& info) { return info.param.name; });

TEST(AutoFixPasses, BadInputIsLeftAsItIs) {
    // No name follows any of these signs, so none opens a tag. A scan that read on to the end from
    // each one would need about half a million million steps.
    std::string lts(1'000'000, '<');
    std::string unclosed;
    for (int i = 0; i < 300'000; ++i) unclosed += "<a ";
    // The explicit length carries the string past the embedded NUL. The 12 bytes are 3 for the
    // opener, the NUL, 3 for a surrogate that is not valid UTF-8, 4 for the closer and the
    // literal's own terminator.
    const std::string nul("<p>\0\xed\xa0\x80</p>", 12);
    for (const std::string& text : {lts, unclosed, nul}) {
        for (const FixPass& pass : std::vector<FixPass>{dropTextAfterApp, foldIconAttributes, fixIconNames,
                                                        fixWebWeights, balanceTags, declareToggles}) {
            // Each pass gets a fresh list and the original text, not the output of the pass
            // before, so a failure belongs to the pass being run.
            RyxRepairs repairs;
            EXPECT_EQ(pass(text, repairs), text);
            EXPECT_TRUE(repairs.empty());
        }
    }
}

// A 2 MB line and 100,000 nested elements go through every pass without recursion per element,
// and a sound text comes back as it was.
TEST(AutoFixRyx, ALongLineAndDeepNestingComeBackWhole) {
    // The app, screen and main elements are complete, so no pass has a reason to touch the text;
    // the two million letters expose work that grows faster than the line.
    const std::string line =
        "<app>\n<screen>\n<main>\n<text>" + std::string(2'000'000, 'w') + "</text>\n</main>\n</screen>\n</app>\n";
    const auto [lineRepairs, lineText] = autoFixRyx(line);
    EXPECT_EQ(lineText, line);
    EXPECT_TRUE(lineRepairs.empty());

    std::string deep = "<app>\n<screen>\n<main>\n";
    // The two loops give 100,000 openers of 5 bytes and as many closers of 6, about 1.1 MB. One
    // call frame per level could exhaust the stack here.
    for (int i = 0; i < 100'000; ++i) deep += "<box>";
    for (int i = 0; i < 100'000; ++i) deep += "</box>";
    deep += "\n</main>\n</screen>\n</app>\n";
    EXPECT_EQ(autoFixRyx(deep).second, deep);
    // Left open, they are closed, or the text is kept: nothing is lost.
    const std::string open = deep.substr(0, deep.find("</box>"));
    // The cut before the first box closer also removes the closers of main, screen and app,
    // leaving 100,003 elements open.
    const std::string closed = autoFixRyx(open).second;
    // Comparing only the prefix accepts both outcomes, closers appended or nothing appended. A
    // lost or altered opener fails, and so does a shorter result.
    EXPECT_EQ(closed.substr(0, open.size()), open);
}

TEST(AutoFixRyx, WrapsAParagraphIntoAWholeScreenFile) {
    const auto [repairs, text] = autoFixRyx("<p>Hi</p>");
    EXPECT_EQ(text, "<app>\n  <screen>\n    <main>\n      <p>Hi</p>\n    </main>\n  </screen>\n</app>");
    EXPECT_EQ(repairs, RyxRepairs{"made the fragment a whole screen file (<app><screen><main>)"});
    // Blank text and prose hold no tag, so there is nothing to wrap, and even the blanks and the
    // line break stay.
    EXPECT_EQ(autoFixRyx("  \n").second, "  \n");
    EXPECT_EQ(autoFixRyx("Sure! Here is your screen.").second, "Sure! Here is your screen.");
}

// The order of the repairs is part of the expectation: zap stands behind wobble in the tag and is
// reported first. Removing from the end leaves the positions before the cut unchanged.
TEST(AutoFixRyx, DropsTwoUnreadAttributesOfOneTagTheLaterFirst) {
    const auto [repairs, text] =
        autoFixRyx("<app>\n<screen>\n<main>\n<text wobble=\"1\" zap=\"2\">Ü x</text>\n</main>\n</screen>\n</app>");
    // The blank in front of each attribute goes with it. The Ü, two bytes in UTF-8, must survive
    // the cuts made before it.
    EXPECT_EQ(text, "<app>\n<screen>\n<main>\n<text>Ü x</text>\n</main>\n</screen>\n</app>");
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(repairs, (RyxRepairs{"dropped zap, which the engine never reads",
                                   "dropped wobble, which the engine never reads"}));
}

// No attribute the language document gives a tag is dropped as one the engine never reads.
TEST(AutoFixRyx, KeepsEveryAttributeOfTheLanguageDocument) {
    const RyxTagVocabulary& vocabulary = ryxTagVocabulary();
    std::size_t walked = 0;
    // Builds one document per tag, holding a self-closing element for each attribute. The
    // vocabulary's universal attributes are a separate set and are not walked here.
    for (const auto& [tag, names] : vocabulary.tagAttributes) {
        std::string body;
        for (const std::string& name : names.ordered) {
            // A name with a star, such as @for-*, is a pattern for a family of names and not an
            // attribute that can be written out, so it enters neither the text nor the count.
            if (name.find('*') != std::string::npos) continue;
            body += "<" + tag + " " + name + "=\"x\"/>\n";
            ++walked;
        }
        // The elements go into main wherever they belong, so other passes may move them, as
        // HoistAppBar shows for an app-bar. That is why the text is not compared and only one kind
        // of repair counts as a failure.
        const auto [repairs, text] = autoFixRyx("<app>\n<screen>\n<main>\n" + body + "</main>\n</screen>\n</app>");
        for (const std::string& repair : repairs)
            EXPECT_EQ(repair.find("which the engine never reads"), std::string::npos) << tag << ": " << repair;
    }
    // Without this, an empty vocabulary would pass with nothing checked.
    EXPECT_GT(walked, 0u);
}

// The engine's golden samples are sound markup: none of their attributes is dropped.
TEST(AutoFixRyx, LeavesTheEnginesGoldenSamplesTheirAttributes) {
    // The samples are read from the source tree at run time, so the built program alone is not
    // enough. The iterator throws if the folder does not exist, and it does not enter subfolders.
    const std::filesystem::path folder = std::filesystem::path(base::testing::sourceDir()) / "talvoapps/tests/golden";
    std::size_t samples = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".ryx") continue;
        std::ifstream file(entry.path());
        std::stringstream read;
        read << file.rdbuf();
        const std::string text = read.str();
        ++samples;
        for (const std::string& repair : autoFixRyx(text).first)
            EXPECT_EQ(repair.find("which the engine never reads"), std::string::npos) << entry.path() << ": " << repair;
    }
    // A folder without a matching file would otherwise pass unchecked.
    EXPECT_GT(samples, 0u);
}

} // namespace
} // namespace corvane
