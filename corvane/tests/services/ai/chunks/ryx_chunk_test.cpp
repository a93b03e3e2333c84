// The part choice of a part edit: the size gate, the refusals, the parts chosen for named texts,
// anchored and end-of-screen additions, and the dedent, splice and prompt of a part.

#include "corvane/services/ai/chunks/ryx_chunk.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane {
namespace {

/// A screen of `lines` lines: filler texts around `middle` (whole lines, indented six blanks).
std::string screenOf(int lines, const std::string& middle = "      <h1>Welcome back</h1>\n") {
    const int middleLines = static_cast<int>(std::count(middle.begin(), middle.end(), '\n'));
    const int fillers = lines - 6 - middleLines; // <app>, <screen>, <main> and their closings
    std::string text = "<app>\n  <screen>\n    <main>\n";
    for (int i = 0; i < fillers; ++i) {
        if (i == fillers / 2) text += middle;
        text += "      <text>Filler number " + std::to_string(i) + "</text>\n";
    }
    text += "    </main>\n  </screen>\n</app>";
    return text;
}

std::string partOf(const std::optional<RyxChunk>& chunk) {
    if (!chunk) return "none";
    return std::to_string(chunk->line()) + "-" + std::to_string(chunk->lastLine()) + " in <" + chunk->parent->tag + ">";
}

TEST(ChooseChunk, TheSizeGateIsFortyLines) {
    const std::string request = "change \"Welcome back\" to \"Hello\"";
    EXPECT_EQ(partOf(chooseChunk(screenOf(39), request)), "none");
    const std::string forty = screenOf(40);
    ASSERT_EQ(std::count(forty.begin(), forty.end(), '\n') + 1, 40);
    // The h1 stands on line 20 with a filler on each side.
    EXPECT_EQ(partOf(chooseChunk(forty, request)), "19-21 in <main>");
}

struct ChoiceCase {
    const char* request;
    const char* part;
};

class Choices : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Choices, ChoosesThePart) {
    const std::string middle = "      <column>\n        <text>Above</text>\n        <h1>Welcome back</h1>\n"
                               "        <button>Sign in</button>\n      </column>\n";
    EXPECT_EQ(partOf(chooseChunk(screenOf(60, middle), GetParam().request)), GetParam().part) << GetParam().request;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Choices,
    ::testing::Values(ChoiceCase{"make the title bigger and the button red", "none"},
                      ChoiceCase{"make all buttons round", "none"},
                      ChoiceCase{"when I tap the card, open the cart", "none"},
                      // The h1 in a small column: the column with a sibling on each side, quoted or not.
                      ChoiceCase{"change “Welcome back” to “Hello”", "27-33 in <main>"},
                      ChoiceCase{"change Welcome back to Hello", "27-33 in <main>"},
                      ChoiceCase{"under the Sign in button, add a Forgot password link", "31-31 in <column>"},
                      ChoiceCase{"make Nothing-at-all bigger", "none"}));

TEST(ChooseChunk, TheEndOfTheScreenIsItsLastItem) {
    std::string text = "<app>\n  <screen>\n    <main>\n      <column>\n";
    for (int i = 0; i < 5; ++i) {
        text += "        <card>\n";
        for (int j = 0; j < 6; ++j)
            text += "          <text>Card " + std::to_string(i) + " line " + std::to_string(j) + "</text>\n";
        text += "        </card>\n";
    }
    text += "      </column>\n    </main>\n  </screen>\n</app>";
    EXPECT_EQ(partOf(chooseChunk(text, "at the bottom of the screen, add a footer")), "37-44 in <column>");
}

TEST(ChooseChunk, ASeedRowNamedByTheRequestRefusesAPart) {
    const std::string middle = "      <database>\n        <model name=\"fruit\">\n          <seed>[\"Apples\"]</seed>\n"
                               "        </model>\n      </database>\n      <text>Apples</text>\n";
    EXPECT_EQ(partOf(chooseChunk(screenOf(60, middle), "rename Apples to Pears")), "none");
}

TEST(RyxChunkText, DedentsSplicesAndPrompts) {
    const std::string text = screenOf(40);
    const auto chunk = chooseChunk(text, "change Welcome back to Hello");
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->indent, "      ");
    EXPECT_EQ(chunk->text(), "<text>Filler number 15</text>\n<h1>Welcome back</h1>\n<text>Filler number 16</text>");
    const std::string spliced = chunk->splice("  <a/>\n\n  <b/>\n");
    EXPECT_NE(spliced.find("\n      <a/>\n\n        <b/>\n      <text>Filler number 17"), std::string::npos);
    EXPECT_EQ(spliced.substr(0, chunk->byteStart), text.substr(0, chunk->byteStart));

    EXPECT_EQ(chunkPrompt("home.ryx", *chunk, "change it", {"about.ryx", "cart.ryx"}),
              "Here are lines 19–21 of home.ryx, inside <main>; the rest of the file stays as it is:\n\n" +
                  chunk->text() +
                  "\n\nApply this change: change it\n\nOther screens in this project (open one from a button or row "
                  "with action=\"navigate:file:/about.ryx\"; a bottom-nav item takes action=\"file:/about.ryx\"): "
                  "about.ryx, cart.ryx.\n\nReturn the updated lines only.");
    EXPECT_EQ(chunkPrompt("home.ryx", *chunk, "x", {}).find("Other screens"), std::string::npos);
}

TEST(RyxChunkText, ALineIndentedLessThanThePartLosesAllItsBlanks) {
    RyxChunk chunk;
    chunk.source = "    <a>\n    b\n  c\n    </a>";
    chunk.byteEnd = chunk.source.size();
    chunk.indent = "    ";
    EXPECT_EQ(chunk.text(), "<a>\nb\nc\n</a>");
}

TEST(ChooseChunk, HugeAndUnbalancedInputsGiveNone) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<box>\n";
    EXPECT_EQ(partOf(chooseChunk(deep, "change box")), "none");
    for (int i = 0; i < 100000; ++i) deep += "</box>\n";
    EXPECT_EQ(partOf(chooseChunk(deep, "change Welcome")), "none");
}

} // namespace
} // namespace corvane
