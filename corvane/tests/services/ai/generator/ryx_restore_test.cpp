// Putting back seed rows and the styles of untouched text elements after an edit.

#include "corvane/services/ai/generator/ryx_restore.h"

#include "corvane/tests/services/ai/generator/ryx_check_support.h"

#include <gtest/gtest.h>

namespace {

using corvane::testing::withUnicodeLine;

// The old file shared by the style tests: two styled elements and one with no style attribute at
// all. The last matters because putting its style back means taking the attribute away, not
// writing an empty one. Old, edited and expected text all pass through withUnicodeLine, so a new
// case has to wrap all three alike.
const std::string kOld = withUnicodeLine(R"(<column>
  <text style="text-sm">Title</text>
  <text style="text-base">Welcome back</text>
  <text>Footer note</text>
</column>)");

// Elements are paired with their old selves by their text. "Title" occurs in the instruction,
// though in another case, so its new style stands; the other two are not mentioned and changed in
// different ways, so both go back.
TEST(RestoreUntouchedStyles, PutsBackTheStyleOfWhatTheInstructionDoesNotMention) {
    const std::string edited = withUnicodeLine(R"(<column>
  <text style="text-sm red">Title</text>
  <text style="text-lg">Welcome back</text>
  <text style="italic">Footer note</text>
</column>)");
    const auto [text, restored] = corvane::restoreUntouchedStyles(kOld, edited, "Make the title red");
    EXPECT_EQ(text, withUnicodeLine(R"(<column>
  <text style="text-sm red">Title</text>
  <text style="text-base">Welcome back</text>
  <text>Footer note</text>
</column>)"));
    EXPECT_EQ(restored, (std::vector<std::string>{"Welcome back", "Footer note"}));
}

// Rows where the edited text must come back unchanged with nothing listed. With no element
// mentioned there is no named one to set the others apart from. Aa to Dd all go from text-sm to
// text-lg, which is kept as one shared change although only the title is mentioned. A text that
// occurs twice in either file cannot be paired with one element, so its style stays as edited.
TEST(RestoreUntouchedStyles, KeepsWhatTheRulesLeaveAlone) {
    struct Row {
        const char* name;
        std::string old;
        std::string edited;
        const char* instruction;
    };
    const Row rows[] = {
        {"a single restyle with nothing mentioned", kOld, withUnicodeLine(R"(<column>
  <text style="text-sm">Title</text>
  <text style="text-lg">Welcome back</text>
  <text>Footer note</text>
</column>)"),
         "make it nicer"},
        {"a change everywhere", kOld, withUnicodeLine(R"(<column>
  <text style="text-xl">Title</text>
  <text style="text-xl">Welcome back</text>
  <text>Footer note</text>
</column>)"),
         "make every heading bigger"},
        {"four elements with the same change",
         "<text style=\"text-sm\">Aa</text><text style=\"text-sm\">Bb</text><text style=\"text-sm\">Cc</text>"
         "<text style=\"text-sm\">Dd</text><text>Title</text>",
         "<text style=\"text-lg\">Aa</text><text style=\"text-lg\">Bb</text><text style=\"text-lg\">Cc</text>"
         "<text style=\"text-lg\">Dd</text><text style=\"red\">Title</text>",
         "make the title red"},
        {"the same text twice in the old file",
         "<text style=\"a\">Hi</text><text style=\"a\">Hi</text><text>Title</text>",
         "<text style=\"b\">Hi</text><text style=\"red\">Title</text>", "make the title red"},
        {"the same text twice in the new file", "<text style=\"a\">Hi</text><text>Title</text>",
         "<text style=\"b\">Hi</text><text style=\"b\">Hi</text><text style=\"red\">Title</text>",
         "make the title red"},
    };
    for (const Row& row : rows) {
        const auto [text, restored] = corvane::restoreUntouchedStyles(row.old, row.edited, row.instruction);
        EXPECT_EQ(text, row.edited) << row.name;
        EXPECT_TRUE(restored.empty()) << row.name;
    }
}

TEST(RyxTextElements, MatchOnlyElementsOfTextClosedByTheirOwnName) {
    const std::string text = R"(<a-b x>one</a><p>two<b>x</b></p><text>°</text><row> </row><t >3</t>)";
    const auto elements = corvane::ryxTextElements(text);
    // Four of the six candidates count: p is skipped because another tag opens before its own
    // closing tag, and row because it holds only a space.
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[0].name, "a"); // the name backs off to where \b holds, "-b x" is attribute text
    EXPECT_EQ(elements[0].attributes, "-b x");
    EXPECT_EQ(elements[1].name, "b");
    EXPECT_EQ(elements[2].content, "°");
    EXPECT_EQ(elements[3].name, "t");
}

struct SeedCase {
    const char* instruction;
    const char* newRows;
    bool restored;
};

class RestoreSeedsTest : public ::testing::TestWithParam<SeedCase> {};

TEST_P(RestoreSeedsTest, PutsBackRowsNobodyAskedToChange) {
    const std::string old = withUnicodeLine(R"(<seed model="city">[{"n":"Oslo"}]</seed><text>Hi</text>)");
    const std::string edited =
        withUnicodeLine(std::string(R"(<seed model="city" x="1">)") + GetParam().newRows + "</seed><text>Hi!</text>");
    const auto [text, restored] = corvane::restoreSeeds(old, edited, GetParam().instruction);
    EXPECT_EQ(restored, GetParam().restored);
    const std::string rows = GetParam().restored ? R"([{"n":"Oslo"}])" : GetParam().newRows;
    // The new opening tag and everything around the blocks come from the new text.
    EXPECT_EQ(text, withUnicodeLine(R"(<seed model="city" x="1">)" + rows + "</seed><text>Hi!</text>"));
}

// The same request can end either way: the Port Alder list stands when its array is closed and is
// replaced when the closing bracket is missing. The word rows in "change the rows" is not enough
// to let new data through. The last case differs from the old rows in white space only, so there
// is nothing to restore and the flag is false.
INSTANTIATE_TEST_SUITE_P(
    Instructions, RestoreSeedsTest,
    ::testing::Values(SeedCase{"make the button blue", R"([{"n":"Bergen"}])", true},
                      SeedCase{"change the rows", R"([{"n":"Bergen"}])", true},
                      SeedCase{"Add a row for Port Alder to the data", R"([{"n":"Oslo"},{"n":"Port Alder"}])", false},
                      SeedCase{"Add a row for Port Alder to the data", R"([{"n":"Oslo"},{"n":"Port Alder"})", true},
                      SeedCase{"make the button blue", "  [{\"n\":\"Oslo\"}]\n", false}));

// One old block against two new ones, then none against two: with unequal counts no block has a
// sure partner, so the edited text comes back whole.
TEST(RestoreSeeds, LeavesTheTextWhenTheBlocksDoNotPairUp) {
    const std::string old = R"(<seed>[1]</seed>)";
    const std::string edited = R"(<seed>[2]</seed><seed>[3]</seed>)";
    EXPECT_EQ(corvane::restoreSeeds(old, edited, "x"), std::make_pair(edited, false));
    EXPECT_EQ(corvane::restoreSeeds("<text/>", edited, "x"), std::make_pair(edited, false));
}

// Texts that a naive pattern scan would take quadratic time on; the answers come in one pass.
TEST(RestoreOnHostileInput, GivesTheNewTextBack) {
    std::string openA;
    for (int i = 0; i < 1'000'000; ++i) openA += "<a ";
    std::string openText;
    for (int i = 0; i < 300'000; ++i) openText += "<text x>a";
    std::string seeds;
    for (int i = 0; i < 300'000; ++i) seeds += "<seed ";
    const std::string inputs[] = {std::string(5'000'000, '<'), openA, openText, seeds,
                                  "<text>" + std::string(2'000'000, 'w') + "</text>"};
    // Old and new text are the same here, so nothing can be restored and the result has to equal
    // the input.
    for (const std::string& input : inputs) {
        EXPECT_EQ(corvane::restoreSeeds(input, input, "change the rows").first, input);
        EXPECT_EQ(corvane::restoreUntouchedStyles(input, input, "make the title red").first, input);
    }
}

} // namespace
