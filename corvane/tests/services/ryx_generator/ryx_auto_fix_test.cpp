// The automatic fixes of generated markup, pass by pass: input markup, fixed markup, repair list.

#include "corvane/services/ryx_generator/ryx_auto_fix.h"

#include <gtest/gtest.h>

#include <functional>

namespace corvane {
namespace {

using FixPass = std::function<std::string(std::string_view, RyxRepairs&)>;

struct PassCase {
    std::string name;
    FixPass pass;
    std::string in;
    std::string out;
    RyxRepairs repairs;
};

class AutoFixPassTest : public ::testing::TestWithParam<PassCase> {};

TEST_P(AutoFixPassTest, FixesAndListsTheRepair) {
    RyxRepairs repairs;
    EXPECT_EQ(GetParam().pass(GetParam().in, repairs), GetParam().out);
    EXPECT_EQ(repairs, GetParam().repairs);
}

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
    std::string lts(1'000'000, '<');
    std::string unclosed;
    for (int i = 0; i < 300'000; ++i) unclosed += "<a ";
    const std::string nul("<p>\0\xed\xa0\x80</p>", 12);
    for (const std::string& text : {lts, unclosed, nul}) {
        for (const FixPass& pass : std::vector<FixPass>{dropTextAfterApp, foldIconAttributes, fixIconNames,
                                                        fixWebWeights, balanceTags, declareToggles}) {
            RyxRepairs repairs;
            EXPECT_EQ(pass(text, repairs), text);
            EXPECT_TRUE(repairs.empty());
        }
    }
}

} // namespace
} // namespace corvane
