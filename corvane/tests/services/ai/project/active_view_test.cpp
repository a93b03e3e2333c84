// The view of the open file for the planner model and the tutor: the file whole up to 6000
// characters, else an outline that fits.

#include "corvane/services/ai/project/active_view.h"

#include "base/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

// Pins down the exact text that activeView produces on both sides of its size limit, along with
// clipText, which shortens text. Small builders make files of a known size, and the tests then
// compare either the whole view or the part after the header. Larger inputs check that the outline
// gives up attributes and depth to stay within bounds, and that markup which does not parse is cut
// instead of outlined.
constexpr const char* kHeaderStart = "(The file is ";

/// A file of exactly `length` UTF-16 code units: a screen padded by a comment.
std::string fileOf(std::size_t length) {
    // The é is two bytes in UTF-8 but one UTF-16 unit, so a limit counted in bytes would fail the
    // exact case.
    const std::string open = "<screen><p>é</p><!--";
    const std::string close = "--></screen>";
    const std::size_t fixed = base::utf16Length(open) + base::utf16Length(close);
    // The fixed parts take 32 units, so 6000 needs 5968 padding characters. A length below 32
    // would wrap around, as the subtraction is unsigned.
    return open + std::string(length - fixed, 'x') + close;
}

// The cards differ only in their number, which makes them look-alike siblings; the padding sits in
// the style attribute and sets the file's size.
std::string cards(int count, const std::string& padding) {
    std::string text = "<main>\n";
    for (int i = 1; i <= count; ++i)
        text += "  <card style=\"p-4 " + padding + "\">\n    <img src=\"a.png\"/>\n    <text>Card " +
                std::to_string(i) + "</text>\n  </card>\n";
    return text + "</main>";
}

TEST(ActiveView, TheLimitIsSixThousandUnits) {
    const std::string exact = fileOf(6000);
    EXPECT_EQ(activeView(exact), exact);
    const std::string over = fileOf(6001);
    const std::string view = activeView(over);
    EXPECT_TRUE(view.starts_with(std::string(kHeaderStart) + "6001 characters, shown as an outline")) << view;
    // The padding comment leaves no trace in the outline, so only the screen and its paragraph
    // follow the header.
    EXPECT_EQ(view, std::string(kHeaderStart) +
                        "6001 characters, shown as an outline: one line per element with its attributes and first "
                        "text, closing tags left out; a run of look-alike siblings shows the first in full and the "
                        "rest as their words.)\n<screen>\n  <p> é");
}

TEST(ActiveView, FiveCardsShowTheFirstAndFourLookAlikes) {
    // Five times 1300 characters of padding is already 6500, enough to force the outline.
    const std::string text = cards(5, std::string(1300, 'q'));
    const std::string view = activeView(text);
    // The header ends in a parenthesis and a line break; skipping those two characters lands on
    // the first outline line.
    const std::size_t body = view.find(")\n") + 2;
    // The attribute value is clipped to 80 characters before the ellipsis: "p-4 " takes 4, leaving
    // 76 of the padding.
    EXPECT_EQ(view.substr(body), "<main>\n"
                                 "  <card style=\"p-4 " +
                                     std::string(76, 'q') +
                                     "…\">\n"
                                     "    <img src=\"a.png\"/>\n"
                                     "    <text> Card 1\n"
                                     "  <card> (like the one above) Card 2\n"
                                     "  <card> (like the one above) Card 3\n"
                                     "  <card> (like the one above) Card 4\n"
                                     "  <card> (like the one above) Card 5");
}

TEST(ActiveView, MarksWordsAndClipping) {
    // This comment only pushes the file over the limit and must not show up in the outline.
    const std::string padding = "<!--" + std::string(6000, 'x') + "-->";
    const std::string text = "<main>" + padding +
                             "<img src=\"a\"/><br><div></div><p>one\n   two   three</p>"
                             "<row><icon name=\"arrow back\"></icon><text>Back</text></row>"
                             "<row><icon name=\"home\"></icon><text>Home</text></row>"
                             "<i></i><i></i></main>";
    const std::string view = activeView(text);
    const std::size_t body = view.find(")\n") + 2;
    // The second row folds to its words, an attribute value and a text joined by a dot. The two
    // empty <i> elements have no words to show and stay on separate lines.
    EXPECT_EQ(view.substr(body), "<main>\n"
                                 "  <img src=\"a\"/>\n"
                                 "  <br>\n"
                                 "  <div>\n"
                                 "  <p> one two three\n"
                                 "  <row>\n"
                                 "    <icon name=\"arrow back\">\n"
                                 "    <text> Back\n"
                                 "  <row> (like the one above) home · Home\n"
                                 "  <i>\n"
                                 "  <i>");
}

TEST(ActiveView, UnbalancedAndEmptyFiles) {
    const std::string broken = "<main>" + std::string(7000, 'y');
    // The cut keeps 6000 characters, here the 6 of "<main>" and 5994 of the filler, and the note
    // comes on top of them.
    EXPECT_EQ(activeView(broken), broken.substr(0, 6000) + "\n… (cut: the file is 7006 characters and does not parse)");
    // Text without a single element parses but gives no outline lines.
    const std::string prose(6500, 'z');
    const std::string view = activeView(prose);
    EXPECT_TRUE(view.starts_with(kHeaderStart)) << view.substr(0, 40);
    EXPECT_TRUE(view.ends_with("words.)")) << "the header alone, without its line break";
}

TEST(ActiveView, DeepFilesFoldBelowTheDepthOfTheSetting) {
    // Long attributes push the outline to the settings without attributes and with a depth limit.
    std::string text;
    // Each box gets a different letter in its style, from a to l.
    for (int i = 0; i < 12; ++i) text += "<box style=\"" + std::string(40, 'a' + i) + "\">";
    for (int i = 0; i < 12; ++i) text += "</box>";
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += "<p style=\"" + std::string(90, 'w') + "\">t" + std::to_string(i) + "</p>";
    const std::string view = activeView("<main>" + text + wide + "</main>");
    EXPECT_LE(base::utf16Length(view), 6000u);
    EXPECT_NE(view.find("<box …>"), std::string::npos) << view;
    // Of the 12 nested boxes 5 are still printed, and one line stands for the other 7.
    EXPECT_NE(view.find("  … 7 more elements inside"), std::string::npos) << view;
}

TEST(ActiveView, AHundredThousandNestedElementsNeitherRecurseNorOverrun) {
    std::string text;
    // One call per nesting level could exhaust the stack at this depth. Seven levels are printed,
    // so the fold line counts 100000 - 7 = 99993.
    for (int i = 0; i < 100000; ++i) text += "<b>";
    for (int i = 0; i < 100000; ++i) text += "</b>";
    const std::string view = activeView(text);
    EXPECT_LE(base::utf16Length(view), 6002u);
    EXPECT_NE(view.find(" … 99993 more elements inside"), std::string::npos) << view.substr(0, 400);
}

TEST(ActiveView, Clip) {
    // Runs of whitespace, line breaks included, shrink to one space and the ends are trimmed.
    EXPECT_EQ(clipText("  a \n\t b  ", 10), "a b");
    // The ellipsis is not counted in the limit: three letters stay and the mark is added.
    EXPECT_EQ(clipText("abcdef", 3), "abc…");
    // The limit counts characters, not bytes; two bytes would hold only one é.
    EXPECT_EQ(clipText("éééé", 2), "éé…");
}

} // namespace
} // namespace corvane
