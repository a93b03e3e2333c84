// The create-aware validator: request literals, lists that are never shown, unasked scaffolding.

#include "corvane/services/ai/generator/create_aware_validator.h"

#include "corvane/tests/services/ai/generator/ryx_check_support.h"

#include <gtest/gtest.h>

namespace {

using corvane::testing::State;

// A number with a unit, sign or clock time is kept, while a bare one needs more than a single
// digit: 20 stays and 5 is dropped. A capitalised phrase counts unless it opens a sentence, so
// Show and Add are dropped but New York right after Add is kept. Oslo occurs twice and is listed
// once. A stop word that begins a longer phrase stays, as in The Settings.
TEST(InstructionLiterals, NumbersFirstThenPhrasesInOrderWithoutRepeats) {
    EXPECT_EQ(corvane::instructionLiterals(
                  "Show the weather in Oslo at 7:30 AM: 72°F, 15% rain, $12.50 a ticket, 20 people and 5 dogs. Add "
                  "New York and Oslo with p-20 and The Settings"),
              (std::vector<std::string>{"7:30 AM", "72°F", "15%", "$12.50", "20", "Oslo", "New York", "The Settings"}));
    // Neither at the start, nor right after a sentence end, nor a stop word.
    EXPECT_EQ(corvane::instructionLiterals("Oslo is nice. Bergen too! Make it Create"), std::vector<std::string>{});
    // A currency sign is enough to keep a single digit, which is dropped when bare, like the 5
    // dogs above.
    EXPECT_EQ(corvane::instructionLiterals("at €5 or £7"), (std::vector<std::string>{"€5", "£7"}));
}

// The unit is taken off and the remaining number must stand alone in the text: 72 is found in
// {"t":72}, but in 720 a digit follows it and in 72.5 a point does. A literal without a unit gets
// false even against identical text, so a false answer does not mean the words are absent.
TEST(LiteralSeeded, TakesABareNumberWithNoDigitOrPointBesideIt) {
    EXPECT_TRUE(corvane::literalSeeded("72°F", R"([{"t":72}])"));
    EXPECT_TRUE(corvane::literalSeeded("15 %", "15"));
    EXPECT_FALSE(corvane::literalSeeded("72°F", R"([{"t":720},{"t":7.2}])"));
    EXPECT_FALSE(corvane::literalSeeded("72°F", R"([{"t":72.5}])"));
    EXPECT_FALSE(corvane::literalSeeded("Oslo", "Oslo")); // no unit to take off
}

struct CreateCase {
    // Becomes the last part of the gtest name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    const char* request;
    const char* candidate;
    State state;
    // The exact sentences in their order. Advice is listed here as well as failures, so only a row
    // with State::valid leaves this empty.
    std::vector<std::string> problems;
};

// The model rows fix when a list counts as shown: a command such as #db.city.delete names it, or a
// @foreach tag holds its name as a whole word. Within a @foreach tag a hyphen ends a word, so
// key="town-x" shows town, but as="cityx" does not show city. In a command the whole name must
// match, so #db.city-x.add does not show city either. The word foreach in the tag's own name does
// not show a model called foreach.
class CreateAwareTest : public ::testing::TestWithParam<CreateCase> {};

TEST_P(CreateAwareTest, Judges) {
    const CreateCase& row = GetParam();
    // The candidate is judged with what withUnicodeLine makes of it, yet the expected problems
    // name only what the row itself holds: that helper must not bring a problem of its own.
    const auto result = corvane::testing::validate(corvane::createAwareValidator(row.request),
                                                   corvane::testing::withUnicodeLine(row.candidate));
    EXPECT_EQ(corvane::testing::stateOf(result), row.state);
    EXPECT_EQ(result.problems(), row.problems);
}

// Must equal the check's sentence word for word. A new wording there has to be made here and in
// the indicator row, which spells out the same sentence for its own tag.
const std::string kSticky =
    "<sticky> was not asked for: build the screen from <column>, <row>, <block>, <text> and the tags the request names";

// Missing literals are weighed against those the request lists. Of Oslo, Bergen, Tromso and
// Narvik, two missing is half and gives a warning; three missing is more than half and fails. One
// literal alone is too few to judge, three are enough. Seed rows count as content: 72 stands for
// 72°F, but 650 does not stand for 65°F nor 8.0 for 80°F, so two of three are missing and the row
// fails. Broken structure is reported alone, although that last row also lacks its cities and has
// an unasked sticky.
INSTANTIATE_TEST_SUITE_P(
    Requests, CreateAwareTest,
    ::testing::Values(
        CreateCase{"FewLiteralsNeverMissContent", "a list of cities in Oslo", "<column></column>", State::valid, {}},
        CreateCase{"UnaskedStickyIsAdvice",
                   "a list of cities in Oslo",
                   "<sticky><text>Cities</text></sticky>",
                   State::warnings,
                   {kSticky}},
        CreateCase{"StickyAskedForByStaysAtTheTop",
                   "a header that stays at the top",
                   "<sticky><text>Cities</text></sticky>",
                   State::valid,
                   {}},
        CreateCase{"IndicatorExcusedByLoading", "show a spinner while loading", "<indicator/>", State::valid, {}},
        CreateCase{"IndicatorNotAsked",
                   "a calm page",
                   "<indicator/>",
                   State::warnings,
                   {"<indicator> was not asked for: build the screen from <column>, <row>, <block>, <text> and the "
                    "tags the request names"}},
        CreateCase{"HalfMissingIsAdvice",
                   "cities: Oslo, Bergen, Tromso and Narvik",
                   "<text>Oslo</text><text>Bergen</text>",
                   State::warnings,
                   {"the screen is missing content the request lists — include it: \"Tromso\", \"Narvik\""}},
        CreateCase{
            "MoreThanHalfMissingFails",
            "cities: Oslo, Bergen, Tromso and Narvik",
            "<text>Oslo</text>",
            State::failed,
            {"the screen is missing content the request lists — include it: \"Bergen\", \"Tromso\", \"Narvik\""}},
        CreateCase{"SeededTemperaturesCount",
                   "temperatures 72°F, 65°F and 80°F",
                   R"(<database><model name="reading"><field name="t" type="number"/></model>)"
                   R"(<seed model="reading">[{"t":72},{"t":650},{"t":8.0}]</seed></database>)"
                   R"(<@foreach in="reading" as="r"><text>{$r.t}</text></@foreach>)",
                   State::failed,
                   {"the screen is missing content the request lists — include it: \"65°F\", \"80°F\""}},
        CreateCase{"ALiteralInASeedRowIsPresent",
                   "cities: Oslo, Bergen and Narvik",
                   R"(<seed model="city">[{"n":"Oslo"},{"n":"Bergen"},{"n":"Narvik"}]</seed>)"
                   R"(<@foreach in="city" as="c"><text>{$c.n}</text></@foreach>)",
                   State::valid,
                   {}},
        CreateCase{"AModelUsedByACommandIsShown",
                   "a city list",
                   R"(<model name="city"></model><button action="#db.city.delete:$c.id">x</button>)",
                   State::valid,
                   {}},
        CreateCase{"AModelNeverShown",
                   "a city list",
                   R"(<model name="city"></model><text>none</text>)",
                   State::warnings,
                   {"the city list is never shown: show its rows with <@foreach in=\"city\" as=\"c\">…</@foreach>"}},
        CreateCase{"AModelNamedAsAWholeWordInAForeachTag",
                   "a city list",
                   R"(<model name="city-list"></model><model name="town"></model>)"
                   R"(<@foreach each="c in city-list" key="town-x"><text>a</text></@foreach>)",
                   State::valid,
                   {}},
        CreateCase{
            "AModelOnlyInsideALongerWordOfAForeachTagIsNotShown",
            "a city list",
            R"(<model name="city"></model><model name="foreach"></model>)"
            R"(<@foreach as="cityx"><text>a</text></@foreach><text>#db.city-x.add in="city</text>)",
            State::warnings,
            {"the city list is never shown: show its rows with <@foreach in=\"city\" as=\"c\">…</@foreach>",
             "the foreach list is never shown: show its rows with <@foreach in=\"foreach\" as=\"c\">…</@foreach>"}},
        CreateCase{"BrokenStructureAlone",
                   "cities: Oslo, Bergen, Tromso and Narvik",
                   "<sticky><text>a</sticky>",
                   State::failed,
                   {"unbalanced </sticky>"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CreateAwareOnHostileInput, AnswersInOnePass) {
    std::string openA;
    for (int i = 0; i < 1'000'000; ++i) openA += "<a ";
    std::string models;
    // No tag here is closed, and the names repeat after 50, so this is a huge text with few
    // distinct models.
    for (int i = 0; i < 100'000; ++i) models += "<model name=\"m" + std::to_string(i % 50) + "\"";
    const std::string inputs[] = {std::string(5'000'000, '<'), openA, models, std::string(1'000'000, '7') + "°F"};
    for (const std::string& input : inputs) {
        const auto asCandidate = corvane::CreateAwareCheck("cities: Oslo, Bergen and Narvik")(input);
        const auto asRequest = corvane::CreateAwareCheck(input)("<column></column>");
        // No sentence is expected for such input, only that the result agrees with itself: valid()
        // is true exactly when there are no problems, so advice alone also makes it false.
        EXPECT_EQ(asCandidate.valid(), asCandidate.problems().empty());
        EXPECT_EQ(asRequest.valid(), asRequest.problems().empty());
    }
}

// Thousands of distinct lists, each shown in its own way or not at all: every answer is the one
// each list gets alone.
TEST(CreateAwareOnManyModels, AnswersEachOfThousandsOfDistinctNames) {
    std::string text;
    std::vector<std::string> expected;
    for (int i = 0; i < 6000; ++i) {
        // Many names begin with another one. list3 is never shown, while list30 is shown by its
        // @foreach, so a plain search for list3 would wrongly find it there.
        const std::string name = (i % 3 ? "list-" : "list") + std::to_string(i);
        text += "<model name=\"" + name + "\"></model>\n";
        switch (i % 4) {
        case 0: text += "<@foreach in=\"" + name + "\" as=\"c\"></@foreach>\n"; break;
        case 1: text += "<button action=\"#db." + name + ".create\">a</button>\n"; break;
        case 2: text += "<@foreach each=\"c in " + name + "\"></@foreach>\n"; break;
        default:
            // The name as visible text is not a way of showing the list, so this quarter of the
            // names, 1500 in all, must be reported.
            text += "<text>" + name + "</text>\n";
            expected.push_back("the " + name + " list is never shown: show its rows with <@foreach in=\"" + name +
                               "\" as=\"c\">…</@foreach>");
        }
    }
    // The full vector is compared, so the problems must come in the order of the models, without a
    // cap or a repeat.
    EXPECT_EQ(corvane::CreateAwareCheck("lists")(text).problems(), expected);
}

} // namespace
