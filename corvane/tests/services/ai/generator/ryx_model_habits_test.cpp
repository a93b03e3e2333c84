// The model-habit checks, the tag and attribute vocabulary they read and the engine check.

#include "corvane/services/ai/generator/ryx_engine_check.h"
#include "corvane/services/ai/generator/ryx_model_habits.h"
#include "corvane/services/ai/markup/ryx_tag_vocabulary.h"

#include "corvane/tests/services/ai/generator/ryx_check_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane {
namespace {

using corvane::testing::State;
using corvane::testing::stateOf;
using corvane::testing::validate;

// Follows generated markup from the vocabulary of tags and attributes, through the advice on
// habits brought in from JavaScript and CSS, to the engine check. withEngineCheck wraps one
// validator in another: a failed inner result comes back as it is if the text has markup at all,
// unknown tags and attributes fail the text, and habits become warnings. Tags an app defines
// itself are handed in, as names alone or with their declared props. validate() runs the wrapped
// validator to its end, so the tests read the result directly.
TEST(TagVocabulary, MapsAliasesAndHoldsExtraAndAliasAttributes) {
    const RyxTagVocabulary& vocabulary = ryxTagVocabulary();
    // The last pair maps a to itself: a name that is already canonical is found too, so a caller
    // need not know whether it holds an alias.
    for (const auto& [alias, tag] : std::vector<std::pair<std::string, std::string>>{
             {"link", "a"}, {"div", "block"}, {"image", "img"}, {"hr", "divider"}, {"a", "a"}}) {
        // An unknown tag gives a null pointer, so this has to stop the test before the next line
        // dereferences it.
        ASSERT_NE(vocabulary.canonicalTag(alias), nullptr) << alias;
        EXPECT_EQ(*vocabulary.canonicalTag(alias), tag) << alias;
    }
    EXPECT_TRUE(vocabulary.tagAttributes.at("bottom-sheet").contains("drag-handle"));
    EXPECT_TRUE(vocabulary.tagAttributes.at("bottom-sheet").contains("background"));
    EXPECT_TRUE(vocabulary.tagAttributes.at("app-bar").contains("bg_color"));
    EXPECT_TRUE(vocabulary.tagAttributes.at("bottom-navigation-bar").contains("background_color"));
    // contains() is asked for the stored pattern @for-* itself; it is accepts(), below, that
    // matches a concrete name such as @for-city.
    for (const char* name : {"@for-*", "stream", "sse"}) EXPECT_TRUE(vocabulary.universal.contains(name)) << name;
    EXPECT_TRUE(vocabulary.accepts("block", "@for-city"));
    EXPECT_EQ(vocabulary.canonicalTag("no-such-tag"), nullptr);
    EXPECT_EQ(vocabulary.tagAttributes.count("no-such-tag"), 0u);
}

TEST(TagVocabulary, AcceptsTheOtherSeparatorSpelling) {
    // The vocabulary holds bg_color for app-bar; a hyphen in place of the underscore counts as the
    // same name.
    EXPECT_TRUE(ryxTagVocabulary().accepts("app-bar", "bg-color"));
    EXPECT_TRUE(unknownAttributes(R"x(<app-bar bg-color="red"></app-bar>)x").empty());
    // The part after var- is a variable name the page chooses, so no fixed list could hold every
    // such attribute.
    EXPECT_TRUE(ryxTagVocabulary().accepts("block", "var-open"));
}

// The problems are the complete expected list in order, and an empty list means that no advice is
// given.
struct HabitCase {
    std::string name;
    std::string text;
    std::vector<std::string> problems;
};

class ModelHabitsTest : public ::testing::TestWithParam<HabitCase> {};

TEST_P(ModelHabitsTest, SaysWhatToWriteInstead) { EXPECT_EQ(modelHabits(GetParam().text), GetParam().problems); }

// Near misses stand beside the findings: max() passes where remove() does not, and a bar is
// reported inside main but not after it, nor when main is never closed. Doubled has three style
// attributes and gets two equal messages, one for each repeat after the first. In BgGradient the
// dark: prefix is gone from the quoted token. The token gradient-t-red lacks an end direction,
// while gradient-t-red-notacolour-b has one, so there the unknown colour is reported instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelHabitsTest,
    ::testing::Values(
        HabitCase{"BuiltInCall", R"x(<button @click="$n = max($n, 0)">x</button>)x", {}},
        HabitCase{"JavaScriptCall",
                  R"x(<button @click="remove($item)">x</button>)x",
                  {"\"remove($item)\" calls remove(): that is JavaScript, not RYX. Change state with $x = …, delete a "
                   "row with action=\"#db.<model>.delete:$row.id\""}},
        HabitCase{"OnAttribute",
                  R"x(<nonesuch onclick="go()">x</nonesuch>)x",
                  {"onclick=\"…\" is JavaScript: RYX reacts with @click=\"…\" or action=\"…\""}},
        HabitCase{"DatabaseAction", R"x(<button action="#db.city.delete:$c.id">x</button>)x", {}},
        HabitCase{"BarAfterMain", "<screen><main></main><bottom-navigation-bar></bottom-navigation-bar></screen>", {}},
        HabitCase{"BarInsideMain",
                  "<screen><main><bottom-navigation-bar></bottom-navigation-bar></main></screen>",
                  {"<bottom-navigation-bar> is inside <main>: it belongs directly in <screen>, after </main>"}},
        HabitCase{"BarWithoutMainClose", "<main><bottom-navigation-bar></bottom-navigation-bar>", {}},
        HabitCase{"CssClass",
                  R"x(<text class="red">x</text>)x",
                  {"<text class=\"red\"> is CSS: RYX styles with style=\"…\" tokens (text-red, not class=\"red\")"}},
        HabitCase{"Doubled",
                  R"x(<text style="p-2" style="p-4" style="p-6">x</text>)x",
                  {"<text> has style=\"…\" twice: the engine reads one of them; merge them into one",
                   "<text> has style=\"…\" twice: the engine reads one of them; merge them into one"}},
        HabitCase{"BgGradient",
                  R"x(<block style="dark:bg-gradient-to-r-red-500">x</block>)x",
                  {"\"bg-gradient-to-r-red-500\" is not RYX and paints black: write gradient-to-r-red-500 (no bg-)"}},
        HabitCase{"ScreenPadding",
                  R"x(<screen style="p-20"></screen>)x",
                  {"<screen> ignores \"p-20\" (it takes only a bg-* colour); a full-page gradient goes on a <block "
                   "style=\"w-full min-h-screen …\"> inside <main>"}},
        HabitCase{"ScreenUnknownColour",
                  R"x(<screen style="bg-blu"></screen>)x",
                  {"\"bg-blu\": \"blu\" is not a colour the engine knows"}},
        HabitCase{
            "KnownWords", R"x(<text style="text-center text-2xl bg-$accent bg-#ff0000 text-blue-500">x</text>)x", {}},
        HabitCase{"HalfGradient",
                  R"x(<block style="gradient-t-red">x</block>)x",
                  {"\"gradient-t-red\" is half a gradient and draws nothing: one token runs from a start direction "
                   "through its colours to an end direction, e.g. gradient-t-blue-900-blue-300-b"}},
        HabitCase{
            "GradientStop",
            R"x(<block style="gradient-t-red-notacolour-b">x</block>)x",
            {"gradient stop \"notacolour\" in \"gradient-t-red-notacolour-b\" is not a colour and paints black"}}),
    [](const auto& info) { return info.param.name; });

TEST(ModelHabits, AFlexWithMoreChildrenThanColumns) {
    const std::string dropped = "<flex> has 2 column(s) but 3 children: only the first 2 are drawn. Put things side "
                                "by side in a <row> (each item a <column>), not a <flex>";
    // Only direct children count: the texts a, b and d make three, and the element nested in the
    // second is not a fourth.
    const std::vector<std::string> found =
        modelHabits(R"x(<flex columns="2"><text>a</text><text>b<b>c</b></text><text>d</text></flex>)x");
    // Counts this one message, because the call may return other advice on the same markup.
    EXPECT_EQ(std::count(found.begin(), found.end(), dropped), 1);
    // Here the list of widths sets the number of columns: "1 2 1" makes three for three children,
    // so nothing is left undrawn.
    for (const std::string& problem :
         modelHabits(R"x(<flex column_widths="1 2 1"><text>a</text><text>b</text><text>c</text></flex>)x"))
        EXPECT_FALSE(problem.starts_with("<flex> has")) << problem;
}

TEST(UnknownAttributes, ListsTheTagsAttributesNearestFirst) {
    const std::vector<std::string> problems = unknownAttributes(R"x(<app-bar colour="red"></app-bar>)x");
    ASSERT_EQ(problems.size(), 1u);
    // The order is part of the expectation: names containing color come before title, elevation
    // and transparent, being nearer to the misspelt one.
    EXPECT_EQ(problems[0], "<app-bar colour=\"…\"> does nothing: <app-bar> has no colour (its attributes: "
                           "bg_color, fg_color, text_color, background_color, foreground_color, title, elevation, "
                           "transparent)");
}

TEST(UnknownAttributes, SkipsWhatItCannotJudge) {
    // Three grounds for silence: the tag is unknown, the element lies inside seed, or the
    // attribute of config begins with tag- or default-.
    EXPECT_TRUE(unknownAttributes(R"x(<nonesuch wobble="1"></nonesuch>)x").empty());
    EXPECT_TRUE(unknownAttributes(R"x(<seed><text wobble="1">x</text></seed>)x").empty());
    EXPECT_TRUE(unknownAttributes(R"x(<config tag-text="p-2" default-button="p-1"/>)x").empty());
    // The control for the lines above: wobble on an ordinary text element is reported, so their
    // silence does not come from wobble being accepted.
    EXPECT_FALSE(unknownAttributes(R"x(<text wobble="1">x</text>)x").empty());
}

TEST(NearestAttributes, SharedWordsFirstThenEdits) {
    // Dropping one letter turns colour into color, which therefore goes ahead of background_color
    // although it was given second.
    EXPECT_EQ(nearestAttributes("colour", {"background_color", "color"}),
              (std::vector<std::string>{"color", "background_color"}));
    // Both names are three edits away from zzz. On such a tie the given order stays, b before a,
    // and is not sorted by name.
    EXPECT_EQ(nearestAttributes("zzz", {"b", "a"}), (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(nearestAttributes("zzz", {}).empty());
}

TEST(ModelHabits, BadInputFinishesWithoutFindings) {
    // The first two texts never complete a tag: 200,000 opening brackets, then 150,000 bytes of
    // tags without an end. Searching to the end from each bracket would take quadratic time.
    for (const std::string& text : {std::string(200000, '<'),
                                    [] {
                                        std::string s;
                                        for (int i = 0; i < 50000; ++i) s += "<a ";
                                        return s;
                                    }(),
                                    std::string("<text>\0\xed\xa0\x80</text>", 16)}) {
        EXPECT_TRUE(modelHabits(text).empty());
    }
}

// Makes a validator that ignores its text and returns the given result, so anything that differs
// afterwards was done by the engine check. The lambda holds a copy, because the validator is
// called after this function has returned.
RyxValidator fixed(RyxValidationResult result) {
    return validatorOf([result](const std::string&) { return result; });
}

TEST(EngineCheck, FailedInnerPassesThroughUntouched) {
    const RyxValidationResult result =
        validate(withEngineCheck(fixed(RyxValidationResult::failed({"inner"}))), "<text>x</text>");
    EXPECT_EQ(result.problems(), std::vector<std::string>{"inner"});
}

TEST(EngineCheck, AnAppWithoutScreenFails) {
    // The tags are balanced, so the structural validator passes the text and the failure comes
    // from the engine check alone.
    const RyxValidationResult result = validate(withEngineCheck(structuralRyxValidator), "<app><main></main></app>");
    ASSERT_EQ(stateOf(result), State::failed);
    // Reads the last problem and not the whole list, which leaves room for other findings before
    // it.
    EXPECT_EQ(
        result.problems().back(),
        "there is no <screen>: an <app> needs <app><screen><main>…</main></screen></app> or the phone shows nothing");
}

TEST(EngineCheck, ElevenWarningsKeepTheFirstEight) {
    std::vector<std::string> eleven;
    for (int i = 0; i < 11; ++i) eleven.push_back("w" + std::to_string(i));
    // The markup is sound, so no finding of the engine check mixes with the eleven. Of w0 to w10
    // the first eight, w0 to w7, stay in order, and the shortened list still counts as warnings.
    const RyxValidationResult result = validate(withEngineCheck(fixed(RyxValidationResult::warnings(eleven))),
                                                "<app><screen><main></main></screen></app>");
    ASSERT_EQ(stateOf(result), State::warnings);
    EXPECT_EQ(result.problems(), std::vector<std::string>(eleven.begin(), eleven.begin() + 8));
}

TEST(EngineCheck, HabitsBecomeWarnings) {
    const RyxValidationResult result =
        validate(withEngineCheck(structuralRyxValidator),
                 R"x(<app><screen><main><text class="red">x</text></main></screen></app>)x");
    ASSERT_EQ(stateOf(result), State::warnings);
    // The sentence is the one from the CssClass case. It is searched for in the list, as other
    // warnings may stand beside it.
    EXPECT_NE(
        std::find(result.problems().begin(), result.problems().end(),
                  "<text class=\"red\"> is CSS: RYX styles with style=\"…\" tokens (text-red, not class=\"red\")"),
        result.problems().end());
}

TEST(EngineCheck, CleanTextIsTheSharedValidResult) {
    // With no error and no habit to report, the result has to be valid, not a set of warnings
    // without content.
    const RyxValidationResult result =
        validate(withEngineCheck(structuralRyxValidator), "<app><screen><main><text>Hi</text></main></screen></app>");
    EXPECT_TRUE(result.valid()) << (result.problems().empty() ? "" : result.problems()[0]);
}

TEST(EngineCheck, AReplyWithoutTagsFailsWithOneProblem) {
    // Text without tags is balanced, so it is the engine check that has to reject it. The single
    // problem also means that the absent screen is not reported on top.
    const RyxValidationResult result = validate(withEngineCheck(structuralRyxValidator), "Sure! Here is your screen.");
    EXPECT_EQ(result.problems(), std::vector<std::string>{std::string(kNoRyxMarkup)});
    EXPECT_TRUE(result.isFailed());
}

TEST(EngineCheck, AReplyWithoutAnElementFailsWithASentence) {
    // Blank text counts as empty. The other rows contain a bracket but open no element: a digit
    // follows it, the tag never ends, or there is only a closer. The lone closer shows which check
    // wins: the structural validator would call it unbalanced, yet only the sentence about absent
    // markup comes back.
    const std::vector<std::pair<std::string, std::string_view>> cases = {
        {"", kEmptyReply},      {" \n\t ", kEmptyReply},       {"<3 love it", kNoRyxMarkup},
        {"a <b", kNoRyxMarkup}, {"<Zq\x01\x02", kNoRyxMarkup}, {"</text>", kNoRyxMarkup},
    };
    for (const auto& [text, sentence] : cases) {
        const RyxValidationResult result = validate(withEngineCheck(structuralRyxValidator), text);
        EXPECT_TRUE(result.isFailed()) << text;
        EXPECT_EQ(result.problems(), std::vector<std::string>{std::string(sentence)}) << text;
    }
}

// An unknown tag or attribute is an error, in the checker's own words; the app's own tags are not.
TEST(EngineCheck, WhatDoesNotExistIsAnError) {
    struct Case {
        const char* text;
        const char* problem; // the start of the first problem; empty for a text that passes
        UserTagNames userTags;
    };
    // The rating-stars text appears twice: it passes when the name is handed in and is an unknown
    // tag when it is not. The pill tag needs no such help, because the config element in the same
    // text declares it through tag-pill.
    const std::vector<Case> cases = {
        {"<Z/>", "line 1: Unknown tag <Z>: the engine renders it as nothing.", {}},
        {"<app><screen><main><texxt>Hi</texxt></main></screen></app>", "line 1: Unknown tag <texxt>", {}},
        {"<app><screen><main><text wobble=\"1\">Hi</text></main></screen></app>",
         "line 1: <text wobble=\"…\">: the engine never reads wobble",
         {}},
        {"<app><screen><main><rating-stars/></main></screen></app>", "", {"rating-stars"}},
        {"<app><screen><main><rating-stars/></main></screen></app>", "line 1: Unknown tag <rating-stars>", {}},
        {"<app><config tag-pill=\"p-2\"/><screen><main><pill>x</pill></main></screen></app>", "", {}},
    };
    for (const Case& c : cases) {
        const RyxValidationResult result = validate(withEngineCheck(structuralRyxValidator, c.userTags), c.text);
        if (std::string_view(c.problem).empty()) {
            // Only failure is ruled out here; a text that merely draws warnings passes too.
            EXPECT_FALSE(result.isFailed())
                << c.text << ": " << (result.problems().empty() ? "" : result.problems()[0]);
            continue;
        }
        ASSERT_TRUE(result.isFailed()) << c.text;
        EXPECT_TRUE(result.problems().front().starts_with(c.problem)) << c.text << ": " << result.problems().front();
    }
}

// A prop that the app's tag declares in another file is read on that tag, and on no other.
TEST(EngineCheck, TheAppsTagsTakeTheirDeclaredProps) {
    // The pill tag is known but declares no props, and that does not open it to any attribute:
    // stars on it is an error. The id on rating-stars is accepted without being declared.
    const UserTagShapes tags = {{"rating-stars", {"stars"}}, {"pill", {}}};
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"<column><rating-stars stars=\"3\" id=\"r\"/></column>", ""},
        {"<column><rating-stars wobble=\"1\"/></column>", "never reads wobble"},
        {"<column><pill stars=\"1\">x</pill></column>", "never reads stars"},
        {"<column><text stars=\"1\">x</text></column>", "never reads stars"},
    };
    for (const auto& [text, problem] : cases) {
        const RyxValidationResult result = validate(withEngineCheck(structuralRyxValidator, tags), text);
        if (std::string_view(problem).empty()) {
            EXPECT_FALSE(result.isFailed()) << text << ": " << (result.problems().empty() ? "" : result.problems()[0]);
            continue;
        }
        ASSERT_TRUE(result.isFailed()) << text;
        // The words are searched for anywhere in the message, because the line number and the tag
        // come before them.
        EXPECT_NE(result.problems().front().find(problem), std::string::npos) << text << ": " << result.problems()[0];
    }
}

TEST(EngineCheck, TheAppsTagNamesComeFromDefinitionsAndConfig) {
    // The name in the tag definition is lowered to rating-stars, and the config attribute tag-pill
    // yields pill. The tags attribute with its path and the plain text element add no name.
    EXPECT_EQ(userTagNamesOf({"<tag name=\"Rating-Stars\"><text>*</text></tag>",
                              "<app><config tag-pill=\"p-2\" tags=\"tags/a.ryx\"/></app>", "<text>x</text>"}),
              (UserTagNames{"pill", "rating-stars"}));
}

} // namespace
} // namespace corvane
