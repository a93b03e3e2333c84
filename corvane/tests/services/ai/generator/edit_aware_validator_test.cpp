// The edit-aware validator: what an edit may change, lose, copy or leave undone, and its helpers.

#include "corvane/services/ai/generator/edit_aware_validator.h"

#include "corvane/tests/services/ai/generator/ryx_check_support.h"

#include <gtest/gtest.h>

namespace {

using corvane::testing::State;
using corvane::testing::withUnicodeLine;

TEST(EditHelpers, NormalFormsWordsRunsAndLines) {
    // Blanks, line feeds, the no-break space, comments and each spelling of a break are dropped,
    // so two texts that differ only in these have the same normal form.
    EXPECT_EQ(corvane::noOpNorm("<a>\n  <!-- x -->Hi <br/></br> there<br >\u00a0</a>"), "<a>Hithere</a>");
    // Words come from the text and not from attributes, in lower case and once each; the
    // two-letter ab is too short to count.
    EXPECT_EQ(corvane::contentWords(R"(<text hint="Ignored words">Hello hello WORLD ab 1234</text>)"),
              (std::vector<std::string>{"hello", "world", "1234"}));
    // Runs are trimmed and, unlike the words above, repeated ones are kept, so their number can be
    // compared. The single letter x is dropped.
    EXPECT_EQ(corvane::textRuns("<a> Hello world </a><b> x </b><c>Hello world</c>"),
              (std::vector<std::string>{"Hello world", "Hello world"}));
    // Texts come first and attribute values after them, whatever their order in the source: Two
    // stands behind Top in the text but ahead of it here. The value $v gives no line.
    EXPECT_EQ(corvane::ryxLines(R"(<a title="Top" hint="$v">One</a> <b label="Lbl"> Two </b>)"),
              (std::vector<std::string>{"One", "Two", "Top", "Lbl"}));
    EXPECT_EQ(corvane::quotedWords(R"(set "Good morning" and ‘Late night’ and 'ok')"),
              (std::vector<std::string>{"good", "morning", "late", "night"}));
    // A toggle works when its variable is declared, flipped and read. open has var-open, a click
    // that negates it and a @show; b is only flipped, so it is not listed.
    EXPECT_EQ(corvane::workingToggles(R"(<block var-open="false"><button @click="$open = !$open"/>)"
                                      R"(<text @show="$open">x</text><button @click="$b = ! $b"/></block>)"),
              std::vector<std::string>{"open"});
}

// The third argument is the limit, 2 when left out. With that default a 3 means further than the
// limit, so a caller must compare the result with the limit and not take it as an exact distance.
TEST(EditHelpers, EditDistanceStopsAtItsLimit) {
    EXPECT_EQ(corvane::editDistance("kitten", "sitting", 3), 3);
    EXPECT_EQ(corvane::editDistance("kitten", "sitting"), 3); // further than 2
    EXPECT_EQ(corvane::editDistance("tuesday", "tuesdy"), 1);
    EXPECT_EQ(corvane::editDistance("a", "abcd"), 3);
    // Compared byte by byte this would be 2, one byte replaced and one removed.
    EXPECT_EQ(corvane::editDistance("Über", "Uber"), 1); // one character, two bytes
    EXPECT_EQ(corvane::editDistance("", ""), 0);
}

TEST(EditHelpers, BehaviourIntentReadsTogglesAfterADeterminerAsDescription) {
    // A determiner turns the verb into a description when at most two words stand between them.
    // Here big and switch stand between, so nothing is asked for; in the row with a b c d there
    // are three, and toggle counts as a request again.
    EXPECT_FALSE(corvane::behaviourIntent("the big switch toggles"));
    EXPECT_TRUE(corvane::behaviourIntent("it toggles"));
    EXPECT_FALSE(corvane::behaviourIntent("this toggle"));
    EXPECT_TRUE(corvane::behaviourIntent("a b c d toggle")); // the determiner is three words back
    EXPECT_TRUE(corvane::behaviourIntent("Toggles the menu"));
    EXPECT_TRUE(corvane::behaviourIntent("tap to open"));
    // The verb must be a whole word: tappable does not count as tap.
    EXPECT_FALSE(corvane::behaviourIntent("make the title tappable"));
}

struct EditCase {
    const char* name;
    const char* previous;
    const char* request;
    const char* candidate;
    State state;
    // Compared as a whole, so a row fails on an extra sentence as well as on a missing one.
    std::vector<std::string> problems;
};

class EditAwareTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditAwareTest, Judges) {
    const EditCase& row = GetParam();
    // The previous text and the candidate go through the same helper, so what it does to them is
    // not itself an edit. Without it on both sides, the rows that expect an unchanged file would
    // see a change.
    const auto validator = corvane::editAwareValidator(withUnicodeLine(row.previous), row.request);
    const auto result = corvane::testing::validate(validator, withUnicodeLine(row.candidate));
    EXPECT_EQ(corvane::testing::stateOf(result), row.state);
    EXPECT_EQ(result.problems(), row.problems);
    // The same text gets the same result again.
    EXPECT_EQ(corvane::testing::validate(validator, withUnicodeLine(row.candidate)).problems(), row.problems);
}

// Three rows turn on line breaks. An added break is normally no change, so with a new comment and
// other blanks the file still counts as unchanged. When the request asks for a break, the same
// kind of edit is accepted, but a candidate identical to the previous text fails even then.
constexpr const char* kGreeting = "<column>\n  <text>Hello there</text>\n</column>";
// The request lists five days. With Mon and Tue present three are missing and the edit fails; with
// Mon, Tue and Wed only two are missing and it passes, even though the three share one text. Upper
// case MON does not stand for Mon, so there all five are missing.
constexpr const char* kWeek = "<column>\n  <text>Week</text>\n</column>";
// The temperatures stand only in a chart attribute. They are in the file, so the failure for
// listed content does not apply, but they are not in its text, which leaves a warning.
constexpr const char* kForecast = "<column>\n  <text>Forecast</text>\n</column>";
// Asked to replace the list with a grid, the edit may drop everything. Asked to change the title,
// it may not: Hello, Intro words and Closing remark are reported as deleted, while Old title, gone
// with its header, is not.
constexpr const char* kTitled = R"(<column>
  <header title="Old title"/>
  <text style="text-2xl">Hello</text>
  <text>Intro words</text>
  <text>Closing remark</text>
</column>)";
// Five words here have four letters or more: Tuesday, noon, lunch, with and friends. Cutting the
// text to "See you" loses all of them, hence "5 of 5". Tuesdy is one edit away from Tuesday and is
// reported as mangled, unless the request itself uses that spelling.
constexpr const char* kLunch = "<column>\n  <text>See you on Tuesday at noon for lunch with friends</text>\n</column>";
constexpr const char* kPair = R"(<column>
  <text>First</text>
  <text>Second</text>
  <icon name="star"/>
</column>)";
// Against kPair, Second and the star icon each appear twice instead of once. The second icon has
// an extra blank inside its tag and still counts as the same element. A request for two icons
// excuses the icon, but not the repeated text.
constexpr const char* kCopied = R"(<column>
  <text>Second</text>
  <text>First</text>
  <text>Second</text>
  <icon name="star"/>
  <icon  name="star"/>
</column>)";
// The ryx delimiter is needed because go()" contains the two characters that would end a plain raw
// string. The banner's handler may go when the request removes the banner, whereas a handler lost
// during a mere restyling is a failure.
constexpr const char* kBanner = R"ryx(<column>
  <banner @click="go()">Sale today</banner>
  <text>Body copy here</text>
</column>)ryx";

// Failures hide advice: with the file unchanged, the missing label "Good morning" is not
// mentioned, though the same request gives a warning once the file has changed. An unasked sticky
// is a failure here, where the create-aware check only warns. Broken structure is reported alone.
// A request to tap needs something new that reacts, so adding a plain text earns a warning.
INSTANTIATE_TEST_SUITE_P(
    Requests, EditAwareTest,
    ::testing::Values(
        EditCase{"WhitespaceCommentsAndBreaksAreNoChange",
                 kGreeting,
                 "make it nicer",
                 "<column>\n<!-- new -->\n    <text>Hello there<br/></text></column>",
                 State::failed,
                 {"the file came back unchanged — apply the requested change"}},
        EditCase{"ABreakIsAChangeWhenBreaksAreAsked",
                 kGreeting,
                 "add a line break",
                 "<column>\n  <text>Hello<br/> there</text>\n</column>",
                 State::valid,
                 {}},
        EditCase{"AnIdenticalTextIsNoChangeEvenThen",
                 kGreeting,
                 "add a line break",
                 kGreeting,
                 State::failed,
                 {"the file came back unchanged — apply the requested change"}},
        EditCase{"AQuotedLabelMustAppear",
                 kGreeting,
                 R"(Add a label "Good morning")",
                 "<column>\n  <text>Hello there</text>\n  <text>Hi</text>\n</column>",
                 State::warnings,
                 {"the requested text is not in the file — add it: \"Good morning\""}},
        EditCase{"AQuotedTextToRemoveThatStays",
                 kGreeting,
                 R"(Remove "Hello there" and add a footer)",
                 "<column>\n  <text>Hello there</text>\n  <text>Footer</text>\n</column>",
                 State::warnings,
                 {"this text was to be removed but is still there: \"Hello there\""}},
        EditCase{"ListedDaysMissing",
                 kWeek,
                 "Add these days: Mon, Tue, Wed, Thu, Fri",
                 "<column>\n  <text>Week</text>\n  <text>Mon</text>\n  <text>Tue</text>\n</column>",
                 State::failed,
                 {"the request lists content that is not in the file — include it exactly as written: \"Wed\", "
                  "\"Thu\", \"Fri\""}},
        EditCase{"TwoListedDaysMissingPass",
                 kWeek,
                 "Add these days: Mon, Tue, Wed, Thu, Fri",
                 "<column>\n  <text>Week</text>\n  <text>Mon Tue Wed</text>\n</column>",
                 State::valid,
                 {}},
        EditCase{"ListedItemsAreComparedAsWritten",
                 kWeek,
                 "Add these days: Mon, Tue, Wed, Thu, Fri",
                 "<column>\n  <text>Week</text>\n  <text>MON TUE WED THU FRI</text>\n</column>",
                 State::failed,
                 {"the request lists content that is not in the file — include it exactly as written: \"Mon\", "
                  "\"Tue\", \"Wed\", \"Thu\", \"Fri\""}},
        EditCase{"TemperaturesOnlyInAnAttribute",
                 kForecast,
                 "Show the forecast: 21°C, 23°C and 19°C",
                 "<column>\n  <text>Forecast</text>\n  <chart data=\"21°C 23°C 19°C\"/>\n</column>",
                 State::warnings,
                 {"the requested text is not in the file — add it: \"21°C\", \"23°C\", \"19°C\""}},
        EditCase{
            "ReplacingTheListIsARewrite", kTitled, "replace the list with a grid", "<grid></grid>", State::valid, {}},
        EditCase{"ChangingTheTitleKeepsTheRest",
                 kTitled,
                 "Change the title to Welcome",
                 "<column>\n  <text style=\"text-2xl\">Welcome</text>\n</column>",
                 State::failed,
                 {"this text was deleted but nobody asked for that — keep it: \"Hello\", \"Intro words\", \"Closing "
                  "remark\""}},
        EditCase{"AMangledWord",
                 kLunch,
                 "make the text bold",
                 "<column>\n  <text style=\"bold\">See you on Tuesdy at noon for lunch with friends</text>\n</column>",
                 State::failed,
                 {"these words were misspelled or mangled — reproduce them exactly: tuesday"}},
        EditCase{"ANewSpellingTheRequestNames",
                 kLunch,
                 "write Tuesdy instead of the day",
                 "<column>\n  <text>See you on Tuesdy at noon for lunch with friends</text>\n</column>",
                 State::valid,
                 {}},
        EditCase{"LostContent",
                 kLunch,
                 "make the text bold",
                 "<column>\n  <text style=\"bold\">See you</text>\n</column>",
                 State::failed,
                 {"5 of 5 words of existing content disappeared — change only what was asked and keep the rest"}},
        EditCase{"AMoveThatCopies",
                 kPair,
                 "Move Second above First",
                 kCopied,
                 State::failed,
                 {"a move must not copy: this text now appears more times than before — keep it once, in its new "
                  "place: \"Second\", \"<icon name=\"star\"/>\""}},
        EditCase{"AMoveThatPutsTwoIcons",
                 kPair,
                 "Move Second above First and put two icons",
                 kCopied,
                 State::failed,
                 {"a move must not copy: this text now appears more times than before — keep it once, in its new "
                  "place: \"Second\""}},
        EditCase{"ADroppedHandler",
                 R"(<text style="text-xl" @click="$n = $n + 1">Heading</text>)",
                 "make the heading bigger",
                 R"(<text style="text-3xl">Heading</text>)",
                 State::failed,
                 {"this behaviour was removed but nobody asked for that — keep it: \"$n = $n + 1\""}},
        EditCase{"RemovingTheBannerTakesItsHandler",
                 kBanner,
                 "remove the banner",
                 "<column>\n  <text>Body copy here</text>\n</column>",
                 State::valid,
                 {}},
        EditCase{"NothingNewReacts",
                 "<column>\n  <button>Details</button>\n</column>",
                 "tap the button to see more",
                 "<column>\n  <button>Details</button>\n  <text>More</text>\n</column>",
                 State::warnings,
                 {"behaviour: nothing new reacts — tapping needs @click=\"…\" or action=\"…\", state needs var-x and "
                  "@show/@if"}},
        EditCase{"HardProblemsHideSoftOnes",
                 kGreeting,
                 R"(Add a label "Good morning")",
                 kGreeting,
                 State::failed,
                 {"the file came back unchanged — apply the requested change"}},
        EditCase{"UnaskedSticky",
                 kGreeting,
                 "make it blue",
                 "<column>\n  <sticky><text style=\"blue\">Hello there</text></sticky>\n</column>",
                 State::failed,
                 {"<sticky> was not asked for: build the screen from <column>, <row>, <block>, <text> and the tags "
                  "the request names"}},
        EditCase{"BrokenStructure",
                 kGreeting,
                 "make it blue",
                 "<column><text>Hello there</column>",
                 State::failed,
                 {"unbalanced </column>"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditAwareOnHostileInput, AnswersWithoutThrowing) {
    std::string lt(5'000'000, '<');
    std::string openA;
    for (int i = 0; i < 1'000'000; ++i) openA += "<a ";
    std::string nested;
    // These blocks are never closed, so the input is both 100000 levels deep and unbalanced.
    for (int i = 0; i < 100000; ++i) nested += "<block>";
    const std::string line = "<text>" + std::string(2'000'000, 'w') + "</text>";
    // The three bytes encode half of a surrogate pair, which is not valid UTF-8, and a zero byte
    // follows them in the middle of the text.
    constexpr char kOdd[] = "<text>\xED\xA0\x80\0x</text>";
    // The length is given because building from the bare pointer would stop at the inner zero
    // byte; the 1 taken off is the literal's own terminator.
    const std::string odd(kOdd, sizeof(kOdd) - 1);
    const std::string inputs[] = {lt, openA, nested, line, odd};
    const std::string small = "<column>\n  <text>Hello there</text>\n</column>";
    for (const std::string& input : inputs) {
        // The hostile text as the previous text, as the candidate, as both, and as the request.
        const auto asPrevious = corvane::EditAwareCheck(input, "make it \"big\" and toggle it")(small);
        // The request holds a quoted word and the word toggle, so the checks for quoted text and
        // for behaviour have something to work on too.
        const auto asCandidate = corvane::EditAwareCheck(small, "make it \"big\" and toggle it")(input);
        const auto asBoth = corvane::EditAwareCheck(input, "add a tap")(input);
        const auto asRequest = corvane::EditAwareCheck(small, input)(small);
        // Which problems come out is left open; valid() must only agree with the list being empty,
        // in all four roles.
        for (const auto* result : {&asPrevious, &asCandidate, &asBoth, &asRequest})
            EXPECT_EQ(result->valid(), result->problems().empty());
        EXPECT_FALSE(asBoth.valid()); // the same text back is never a change
    }
    // A move compares small elements: unclosed icons are one pass too.
    std::string icons;
    for (int i = 0; i < 300'000; ++i) icons += "<icon ";
    // The candidate is the previous text plus one closed icon, and a move must not add a copy.
    // Only the rejection is asserted, not its sentence.
    const auto moved = corvane::EditAwareCheck(icons, "move the icon above the text")(icons + "<icon/>");
    EXPECT_FALSE(moved.valid());
}

} // namespace
