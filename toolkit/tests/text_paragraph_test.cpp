/*
 * Lays out and paints paragraphs with the real font stack and checks line metrics, caret and hit
 * positions, selection boxes, font lookup, size limits and pixels. Most tests build a paragraph
 * already laid out through one helper, then read its geometry, usually against a second paragraph
 * or a simple sum rather than fixed numbers. Pixel checks paint into transparent images and
 * compare them, often with one more check that something was painted at all. The font registry is
 * reached through static functions, and nothing here takes a registration back, so families added
 * by one test stay for the tests that run after it in the same process.
 */
#include "base/tests/test_paths.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/paragraph.h"
#include "toolkit/painting/text_limits.h"
#include "toolkit/tests/text_test_support.h"

#include "base/log.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <glib.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace toolkit {
namespace {

// As a layout width this means no wrapping: only line breaks in the text itself end a line, so
// widths read afterwards are those of the unbroken text.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The paragraph comes back laid out, so callers may read metrics at once. A caller that wants an
// unlaid paragraph, or a tree of spans instead of one styled text, calls Paragraph::create itself.
std::unique_ptr<Paragraph> make(const std::string& text, TextStyle style, double width = kInf, ParagraphStyle ps = {}) {
    auto p = Paragraph::create(TextSpan(text, std::move(style)), ps);
    p->layout(width);
    return p;
}

/// `p` painted at `at` into a new transparent image of `width` × `height`.
Image paintInto(const Paragraph& p, int width, int height, Offset at) {
    Image image = Image::create(width, height);
    Canvas canvas(image);
    canvas.drawParagraph(p, at);
    return image;
}

// The cache folder belongs to the whole suite, not to one test: it is set before the first test
// runs and removed after the last, so files put there by an early test are still present for later
// ones.
class TextParagraph : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gchar* dir = g_dir_make_tmp("toolkit-fonts-XXXXXX", nullptr);
        // The path is copied into the string before g_free, because GLib hands over an allocated
        // buffer that the caller must release.
        cacheDir_ = dir;
        g_free(dir);
        FontRegistry::setCacheDirectory(cacheDir_);
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        // The overload taking an error code reports a failed removal through `ec` instead of
        // throwing, so leftover files can't fail the suite during teardown.
        std::filesystem::remove_all(cacheDir_, ec);
    }
    // Static because the suite's set-up and tear-down are static functions and run without a test
    // object; inline so that it can be defined inside the class.
    static inline std::string cacheDir_;
};

// Compares two sizes by ratio: going from 10 to 20 must double ascent, height and width alike,
// within 0.05. The same text is used for both, so the width ratio depends on the size alone.
TEST_F(TextParagraph, LineMetricsScaleWithTheFontSize) {
    auto small = make("Hello", testing::sans(10));
    auto large = make("Hello", testing::sans(20));
    ASSERT_EQ(small->numberOfLines(), 1);
    LineMetrics a = small->lineMetrics()[0], b = large->lineMetrics()[0];
    EXPECT_NEAR(b.ascent / a.ascent, 2, 0.05);
    EXPECT_NEAR(b.height / a.height, 2, 0.05);
    EXPECT_NEAR(b.width / a.width, 2, 0.05);
    // Baselines are measured from the paragraph's top, so on the first line the baseline equals
    // the ascent.
    EXPECT_NEAR(a.baseline, a.ascent, 1e-9);
    EXPECT_NEAR(small->alphabeticBaseline(), a.baseline, 1e-9);
    EXPECT_GT(a.descent, 0);
    EXPECT_NEAR(a.ascent + a.descent, a.height, 0.01);
    // The last line counts as hard broken although no line break follows it; the end of the text
    // ends it.
    EXPECT_TRUE(a.hardBreak);
    // Liberation Sans: ascent 0.905 em, descent 0.212 em.
    EXPECT_NEAR(a.ascent, 9.05, 0.2);

    TextStyle tall = testing::sans(10);
    // The height is a multiple of the font size, not of the font's natural line height: 2 × 10
    // gives a line of 20.
    tall.height = 2;
    EXPECT_NEAR(make("Hello", tall)->height(), 20, 0.5);
}

// Wrapped lines must cover the text without gap or overlap, from 0 to its length, and go strictly
// downwards.
TEST_F(TextParagraph, WrapsAndCountsLinesWithTheirRanges) {
    auto p = make("one two three four five six", testing::sans(14), 60);
    ASSERT_GT(p->numberOfLines(), 2);
    auto lines = p->lineMetrics();
    EXPECT_EQ(lines.front().startIndex, 0);
    EXPECT_EQ(lines.back().endIndex, p->length());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // At a soft break the space stays in the range of the line it ends, so one line's end is
        // the next one's start. A hard break differs: its newline lies outside the range, which
        // leaves a gap of one unit, as the test of 150 hard lines checks.
        EXPECT_EQ(lines[i].startIndex, lines[i - 1].endIndex);
        EXPECT_GT(lines[i].baseline, lines[i - 1].baseline);
        EXPECT_LE(lines[i].width, 60.5);
        EXPECT_EQ(lines[i].lineNumber, int(i));
    }
    EXPECT_FALSE(lines.front().hardBreak);
    auto hard = make("a\nb", testing::sans(14));
    ASSERT_EQ(hard->numberOfLines(), 2);
    EXPECT_TRUE(hard->lineMetrics()[0].hardBreak);
}

// Words far wider than the line, one of plain letters and one of letters with combining accents:
// laid out in runs of a few hundred bytes, they still break between letters only, every line but
// the last as full as the others.
TEST_F(TextParagraph, ALongWordFillsEveryLineBetweenItsLetters) {
    // The second letter is an "e" followed by a combining accent: three bytes and two UTF-16
    // units, but one letter to the reader. Offsets in the line metrics count units, hence the
    // separate field.
    struct Case {
        std::string letter; // one letter, as UTF-8
        int units;          // its UTF-16 units
    };
    for (const Case& c : {Case{"y", 1}, Case{"e\xCC\x81", 2}}) {
        std::string word;
        for (int i = 0; i < 3000; ++i) word += c.letter;
        auto p = make(word, testing::sans(14), 200);
        const auto lines = p->lineMetrics();
        ASSERT_GT(lines.size(), 10u) << c.letter;
        // The first line sets the measure for the others. All letters of the word are the same, so
        // each full line must hold the same number of units wherever the text was divided for
        // layout.
        const int perLine = lines.front().endIndex - lines.front().startIndex;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            EXPECT_EQ(lines[i].endIndex - lines[i].startIndex, perLine) << c.letter << " line " << i;
            // For the accented letter a start at an odd offset would mean that a line begins with
            // the accent, cut off from its "e". With one unit per letter the check can't fail.
            EXPECT_EQ(lines[i].startIndex % c.units, 0) << c.letter << " line " << i;
        }
        // Nothing may be lost at the end: the accented word must reach 3000 × 2 = 6000 units.
        EXPECT_EQ(lines.back().endIndex, 3000 * c.units) << c.letter;
    }
}

// linesAlike counts how many lines, taken from the chosen end, paint the same in both paragraphs
// before the first that differs. Text that is equal but stands at another height doesn't count, so
// the count can tell which rows of a painted image may stay.
TEST_F(TextParagraph, LinesPaintAlikeUntilTheFirstChangedOneFromEitherEnd) {
    const std::string text = "one two three four five six seven eight";
    const double width = 60;
    auto before = make(text, testing::sans(14), width);
    const int n = before->numberOfLines();
    ASSERT_GE(n, 4);
    // The line holding UTF-16 offset `at` in `before`.
    auto lineOf = [&](int at) {
        // Ends are exclusive, so the first line whose end lies past the offset holds it. An offset
        // at or past the text's end falls through to the last line.
        const auto lines = before->lineMetrics();
        for (int i = 0; i < n; ++i)
            if (at < lines[std::size_t(i)].endIndex) return i;
        return n - 1;
    };
    const int five = int(text.find("five"));
    // The three children join up to the same text as the plain paragraph, so the lines break at
    // the same places and only the colour differs. The 4 below is the length of "five".
    TextSpan coloured("", testing::sans(14));
    coloured.children.emplace_back(text.substr(0, std::size_t(five)));
    coloured.children.emplace_back("five", testing::coloured(0xFFD00000));
    coloured.children.emplace_back(text.substr(std::size_t(five) + 4));
    auto colouredFive = Paragraph::create(coloured);
    colouredFive->layout(width);
    struct Case {
        const char* name;
        std::unique_ptr<Paragraph> after;
        std::size_t fromStart, fromEnd;
    };
    Case cases[] = {
        {"the same text", make(text, testing::sans(14), width), std::size_t(n), std::size_t(n)},
        {"a letter typed at the end", make(text + "s", testing::sans(14), width), std::size_t(n - 1), 0},
        {"one word coloured", std::move(colouredFive), std::size_t(lineOf(five)), std::size_t(n - 1 - lineOf(five))},
        {"a larger font", make(text, testing::sans(15), width), 0, 0},
        // The same rows under a new first one: lower down, none paints where it did.
        {"a line added above", make("one\n" + text, testing::sans(14), width), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.after->linesAlike(*before, LinesFrom::start), c.fromStart);
        // The count from the start doesn't depend on which of the two paragraphs is asked.
        EXPECT_EQ(before->linesAlike(*c.after, LinesFrom::start), c.fromStart);
        EXPECT_EQ(c.after->linesAlike(*before, LinesFrom::end), c.fromEnd);
    }
    // A paragraph not laid out has no lines to compare.
    auto unlaid = Paragraph::create(TextSpan(text, testing::sans(14)));
    EXPECT_EQ(unlaid->linesAlike(*before, LinesFrom::start), 0u);
}

// Covers the ways a paragraph can show less than its text: a line limit with an ellipsis, a line
// limit alone, and a single unwrapped line cut to the width. didExceedMaxLines must report all
// three, and stay false where the whole text fits.
TEST_F(TextParagraph, MaxLinesWithAndWithoutEllipsis) {
    const std::string text = "one two three four five six seven eight nine ten";
    ParagraphStyle ellipsis;
    ellipsis.maxLines = 2;
    ellipsis.ellipsis = "\u2026";
    auto cut = make(text, testing::sans(14), 80, ellipsis);
    EXPECT_TRUE(cut->didExceedMaxLines());
    EXPECT_EQ(cut->numberOfLines(), 2);

    ParagraphStyle clip;
    clip.maxLines = 2;
    auto clipped = make(text, testing::sans(14), 80, clip);
    auto full = make(text, testing::sans(14), 80);
    EXPECT_TRUE(clipped->didExceedMaxLines());
    EXPECT_EQ(clipped->numberOfLines(), 2);
    // The height covers only the lines shown, not those dropped by the limit.
    EXPECT_LT(clipped->height(), full->height());
    EXPECT_FALSE(full->didExceedMaxLines());

    ParagraphStyle oneLine;
    // No line limit is set here: without soft wrapping, the ellipsis alone makes the text one line
    // cut at the width, and that still counts as exceeding.
    oneLine.softWrap = false;
    oneLine.ellipsis = "\u2026";
    auto single = make(text, testing::sans(14), 80, oneLine);
    EXPECT_EQ(single->numberOfLines(), 1);
    EXPECT_TRUE(single->didExceedMaxLines());
    EXPECT_LE(single->longestLine(), 80.5);
    EXPECT_FALSE(make("short", testing::sans(14), 80, ellipsis)->didExceedMaxLines());
}

TEST_F(TextParagraph, IntrinsicWidthsAreTheWidestWordAndTheUnbrokenLine) {
    // Laid out far narrower than its text on purpose: both intrinsic widths must come from the
    // text itself and not from the width of the last layout.
    auto p = make("aa bbbbbbbb cc", testing::sans(14), 30);
    double word = make("bbbbbbbb", testing::sans(14))->maxIntrinsicWidth();
    double line = make("aa bbbbbbbb cc", testing::sans(14))->longestLine();
    EXPECT_NEAR(p->minIntrinsicWidth(), word, 0.5);
    EXPECT_NEAR(p->maxIntrinsicWidth(), line, 0.01);
    EXPECT_LT(p->minIntrinsicWidth(), p->maxIntrinsicWidth());
    // Laying out at the max intrinsic width keeps one line.
    p->layout(p->maxIntrinsicWidth());
    EXPECT_EQ(p->numberOfLines(), 1);
    // At the width of the widest word that word still fits whole, while no neighbour fits beside
    // it, so the three words take three lines.
    p->layout(p->minIntrinsicWidth());
    EXPECT_EQ(p->numberOfLines(), 3);
}

TEST_F(TextParagraph, OffsetsCountUtf16UnitsAroundAnEmoji) {
    // "a", U+1F600 (two UTF-16 units, four bytes), "b".
    auto p = make("a\xF0\x9F\x98\x80"
                  "b",
                  testing::sans(20));
    // One unit for "a", two for the emoji's surrogate pair and one for "b" make 4, though the text
    // has six bytes.
    EXPECT_EQ(p->length(), 4);
    auto emoji = p->getBoxesForRange(1, 3);
    ASSERT_EQ(emoji.size(), 1u);
    Rect box = emoji[0].rect;
    EXPECT_GT(box.width(), 5);
    EXPECT_NEAR(p->caretRect(1).left, box.left, 0.01);
    EXPECT_NEAR(p->caretRect(3).left, box.right, 0.01);
    EXPECT_NEAR(p->caretRect(2).left, box.left, 0.01) << "an offset inside the pair clamps to its start";
    // The caret takes the height of its line, not that of the glyph beside it.
    EXPECT_NEAR(p->caretRect(3).height(), p->lineMetrics()[0].height, 0.01);

    auto b = p->getBoxesForRange(3, 4);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NEAR(b[0].rect.left, box.right, 0.01);

    struct Row {
        double x;
        int offset;
    };
    // Positions go to the nearer edge of a character and never into the pair: near the emoji's
    // left edge the answer is 1, near its right edge 3, not 2. Points left or right of the text
    // take its first or last offset.
    const Row rows[] = {
        {-5, 0},
        {box.left + 1, 1},
        {box.right - 1, 3},
        {b[0].rect.right + 50, 4},
    };
    for (const Row& row : rows) EXPECT_EQ(p->getPositionForOffset({row.x, 5}).offset, row.offset) << row.x;
    // Offset 3 is both the end of the emoji and the start of "b". The point lies on the emoji, so
    // the position must lean upstream, to the character before it.
    EXPECT_EQ(p->getPositionForOffset({box.right - 1, 5}).affinity, TextAffinity::upstream);
    EXPECT_EQ(p->getPositionForOffset({b[0].rect.right + 50, 500}).offset, 4) << "below the text";
}

TEST_F(TextParagraph, SelectionBoxesSpanLinesAndWordsAreFound) {
    auto p = make("alpha beta gamma", testing::sans(14), 50);
    ASSERT_GE(p->numberOfLines(), 2);
    auto boxes = p->getBoxesForRange(0, p->length());
    // A range running over several lines gives one box for each line, since all of it has one
    // style and one direction.
    EXPECT_EQ(int(boxes.size()), p->numberOfLines());
    EXPECT_LT(boxes[0].rect.bottom, boxes[1].rect.bottom);
    EXPECT_TRUE(p->getBoxesForRange(3, 3).empty());
    // Offset 7 is inside "beta", which takes units 6 to 10 with the end exclusive; the spaces
    // around it are left out.
    EXPECT_EQ(p->getWordBoundary(7), (TextRange{6, 10}));
    EXPECT_EQ(p->getWordBoundary(0), (TextRange{0, 5}));
    TextRange firstLine = p->getLineBoundary(1);
    EXPECT_EQ(firstLine.start, 0);
    EXPECT_GT(firstLine.end, 4);
}

// firstBoxForRange must give what getBoxesForRange puts first, on the first question and when the
// same one is repeated. A new layout must not leave it answering with a box from the old one.
TEST_F(TextParagraph, TheRememberedFirstBoxFollowsTheLayout) {
    auto p = make("alpha beta gamma", testing::sans(14));
    for (int i = 0; i < p->length(); ++i) {
        const auto boxes = p->getBoxesForRange(i, i + 1);
        ASSERT_FALSE(boxes.empty()) << i;
        EXPECT_EQ(p->firstBoxForRange(i, i + 1), boxes.front()) << i;
        EXPECT_EQ(p->firstBoxForRange(i, i + 1), boxes.front()) << i << ", asked again";
    }
    // An empty range has no box, so the result is empty rather than a box without width.
    EXPECT_FALSE(p->firstBoxForRange(3, 3));
    // Unit 12 is the first "a" of "gamma". It stands on the only line now and on a later one at
    // width 50, so a box kept from this layout would be noticed below.
    const auto wide = p->firstBoxForRange(12, 13);
    // Wrapped onto a later line, the character has another box.
    p->layout(50);
    ASSERT_GE(p->numberOfLines(), 2);
    const auto narrow = p->firstBoxForRange(12, 13);
    EXPECT_EQ(narrow, p->getBoxesForRange(12, 13).front());
    EXPECT_NE(narrow, wide);
}

TEST_F(TextParagraph, AlignmentPlacesLinesByDirection) {
    struct Row {
        const char* name;
        TextAlign align;
        TextDirection direction;
        int side; // -1 left edge, 0 centred, 1 right edge
    };
    const Row rows[] = {
        {"left", TextAlign::left, TextDirection::ltr, -1},
        {"right", TextAlign::right, TextDirection::ltr, 1},
        {"center", TextAlign::center, TextDirection::ltr, 0},
        {"start ltr", TextAlign::start, TextDirection::ltr, -1},
        {"start rtl", TextAlign::start, TextDirection::rtl, 1},
        {"end ltr", TextAlign::end, TextDirection::ltr, 1},
        {"end rtl", TextAlign::end, TextDirection::rtl, -1},
        {"left in rtl", TextAlign::left, TextDirection::rtl, -1},
    };
    for (const Row& row : rows) {
        ParagraphStyle ps;
        ps.textAlign = row.align;
        ps.textDirection = row.direction;
        auto p = make("abc", testing::sans(14), 200, ps);
        LineMetrics m = p->lineMetrics()[0];
        double expected = row.side < 0 ? 0 : row.side > 0 ? 200 - m.width : (200 - m.width) / 2;
        EXPECT_NEAR(m.left, expected, 0.5) << row.name;
    }
    ParagraphStyle justify;
    justify.textAlign = TextAlign::justify;
    auto j = make("aa bb cc dd ee ff gg hh", testing::sans(14), 70, justify);
    auto lines = j->lineMetrics();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NEAR(lines[0].width, 70, 1) << "justified lines fill the width";
    EXPECT_LT(lines.back().width, 70) << "but not the last";
}

TEST_F(TextParagraph, SpacingDecorationsAndSpansChangeTheLayout) {
    double plain = make("abcd", testing::sans(14))->maxIntrinsicWidth();
    TextStyle spaced = testing::sans(14);
    spaced.letterSpacing = 3;
    // Four letters have three gaps, so a spacing of 3 adds 9 and not 12: nothing is added at the
    // outer edges.
    EXPECT_NEAR(make("abcd", spaced)->maxIntrinsicWidth(), plain + 9, 0.5) << "between the four letters";
    TextStyle words = testing::sans(14);
    words.wordSpacing = 10;
    EXPECT_NEAR(make("ab cd", words)->maxIntrinsicWidth(), make("ab cd", testing::sans(14))->maxIntrinsicWidth() + 10,
                0.5);

    TextStyle bold = testing::sans(14);
    bold.fontWeight = FontWeight::bold;
    EXPECT_GT(make("abcd", bold)->maxIntrinsicWidth(), plain);

    // A child span's style merges over its parent's: the bold word is wider.
    TextSpan root("", testing::sans(14), {TextSpan("ab "), TextSpan("cd", TextStyle{.fontWeight = FontWeight::bold})});
    // Only the second child gets a tag. Offset 4 is in that child and gives 7; offset 0 is in the
    // untagged first child and gives -1.
    root.children[1].tag = 7;
    auto mixed = Paragraph::create(root);
    mixed->layout(kInf);
    EXPECT_EQ(mixed->plainText(), "ab cd");
    EXPECT_EQ(mixed->spanTagAt(4), 7);
    EXPECT_EQ(mixed->spanTagAt(0), -1);
    // Span indexes count the root as 0 even though its own text is empty, so the first child is 1.
    EXPECT_EQ(mixed->spanIndexAt(0), 1);

    // One style object shared by children of two parents merges over each parent's own style.
    auto boldStyle = std::make_shared<const TextStyle>(TextStyle{.fontWeight = FontWeight::bold});
    TextSpan twoSizes("", testing::sans(14),
                      {TextSpan("", TextStyle{.fontSize = 10}, {TextSpan("ab", boldStyle)}),
                       TextSpan("", TextStyle{.fontSize = 40}, {TextSpan("ab", boldStyle)})});
    auto sized = Paragraph::create(twoSizes);
    sized->layout(kInf);
    const std::vector<TextBox> small = sized->getBoxesForRange(0, 2), large = sized->getBoxesForRange(2, 4);
    ASSERT_FALSE(small.empty());
    ASSERT_FALSE(large.empty());
    // Sizes 10 and 40 should differ about fourfold, so three times is a wide margin. Were the
    // merged result kept by the shared style object alone, the second pair of letters would take
    // the first parent's size and both boxes would be equally wide.
    EXPECT_GT(large.front().rect.width(), 3 * small.front().rect.width());
    EXPECT_NEAR(large.front().rect.width(),
                make("ab", TextStyle{.fontSize = 40, .fontWeight = FontWeight::bold, .fontFamily = "Liberation Sans"})
                    ->maxIntrinsicWidth(),
                0.5);

    // Decorations, shadows and backgrounds paint without changing metrics.
    for (TextDecorationStyle style :
         {TextDecorationStyle::solid, TextDecorationStyle::doubleLine, TextDecorationStyle::dotted,
          TextDecorationStyle::dashed, TextDecorationStyle::wavy}) {
        TextStyle d = testing::sans(20);
        d.decoration = TextDecoration::underline();
        d.decorationStyle = style;
        d.decorationColor = Color(0xffff0000);
        // The shadow is blue so that it isn't counted as underline: the pixels counted below must
        // be strongly red with little blue.
        d.shadows = std::vector<Shadow>{{Color(0xff0000ff), {2, 2}, 2}};
        auto p = make("under", d);
        EXPECT_NEAR(p->height(), make("under", testing::sans(20))->height(), 0.01);
        Image image = Image::create(int(p->width()) + 10, int(p->height()) + 10);
        Canvas canvas(image);
        canvas.drawParagraph(*p, {2, 2});
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                red += image.colorAt(x, y).red() > 200 && image.colorAt(x, y).blue() < 80;
        EXPECT_GT(red, 3) << "underline drawn, style " << int(style);
    }
}

TEST_F(TextParagraph, ASharedLastChildLaysOutAsACopyAndIsNeverChanged) {
    const auto child = std::make_shared<const TextSpan>(
        "", TextStyle{.fontSize = 30},
        std::vector<TextSpan>{TextSpan("ab"), TextSpan::placeholderSpan({{20, 10}}), TextSpan("cd")});
    // A copy of the value, not another pointer to it, so that a change made through the shared
    // child would show in the last comparison.
    const TextSpan before = *child;
    auto shared = Paragraph::create(TextSpan("x", testing::sans(14)), child, {});
    auto copied = Paragraph::create(TextSpan("x", testing::sans(14), {*child}));
    shared->layout(kInf);
    copied->layout(kInf);
    EXPECT_EQ(shared->plainText(), copied->plainText());
    // The six units are "x", "a", "b", one for the placeholder, "c" and "d".
    EXPECT_EQ(shared->getBoxesForRange(0, 6), copied->getBoxesForRange(0, 6));

    // The placeholder goes from 20 to 50 wide in both paragraphs. The one with the shared child
    // has to keep the new size to itself, as the child is const and may be in use elsewhere.
    shared->setPlaceholderDimensions({{{50, 10}}});
    copied->setPlaceholderDimensions({{{50, 10}}});
    EXPECT_EQ(shared->getBoxesForRange(0, 6), copied->getBoxesForRange(0, 6));
    EXPECT_EQ(*child, before) << "the maker's span keeps its placeholder";
}

TEST_F(TextParagraph, PlaceholdersReserveTheirBoxOnTheBaseline) {
    TextSpan root(
        "", testing::sans(14),
        {TextSpan("ab"), TextSpan::placeholderSpan({{30, 10}, PlaceholderAlignment::baseline, 10}), TextSpan("cd")});
    auto p = Paragraph::create(root);
    p->layout(kInf);
    // A placeholder takes one unit of the text whatever its size: 2 + 1 + 2 = 5.
    EXPECT_EQ(p->length(), 5);
    auto boxes = p->getBoxesForPlaceholders();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NEAR(boxes[0].rect.width(), 30, 0.01);
    // The box is 10 high and its baseline offset is 10 as well, so all of it stands above the
    // baseline and its bottom edge touches it.
    EXPECT_NEAR(boxes[0].rect.bottom, p->alphabeticBaseline(), 0.01);
    EXPECT_NEAR(p->maxIntrinsicWidth(), make("abcd", testing::sans(14))->maxIntrinsicWidth() + 30, 0.5);
    // The list replaces the sizes given in the spans, in their order. The boxes and the height are
    // read next with no call to layout between, so they must already follow the new sizes.
    p->setPlaceholderDimensions({{{50, 40}, PlaceholderAlignment::bottom}});
    EXPECT_NEAR(p->getBoxesForPlaceholders()[0].rect.width(), 50, 0.01);
    EXPECT_GE(p->height(), 40);
}

// Text around embedded boxes paints as its glyphs alone (as painting bands do): the placeholders'
// runs draw nothing either way, and every glyph lands where Pango's own painting puts it.
TEST_F(TextParagraph, TextAroundPlaceholdersPaintsAsItsGlyphsTheSamePixels) {
    TextStyle red = testing::coloured(0xffcc0000);
    red.fontWeight = FontWeight::bold;
    TextSpan root("", testing::sans(14),
                  {TextSpan("Words with "), TextSpan::placeholderSpan({{30, 10}, PlaceholderAlignment::baseline, 8}),
                   TextSpan(" bold ", red), TextSpan::placeholderSpan({{12, 18}, PlaceholderAlignment::middle}),
                   TextSpan(" and more words that wrap onto another line")});
    for (double width : {kInf, 160.0, 70.0}) {
        auto p = Paragraph::create(root);
        p->layout(width);
        // This image has to be painted before prepareGlyphs, since afterwards the canvas can paint
        // from the prepared glyphs and both images would come about the same way.
        const Image throughPango = paintInto(*p, 320, 120, {3, 2});
        p->prepareGlyphs();
        Image probe = Image::create(8, 8);
        cairo_t* cr = cairo_create(probe.cairoSurface());
        // Painting on a small probe shows by its result that the glyph path takes this paragraph.
        // Without this check, the images could match merely because both went through Pango.
        EXPECT_TRUE(p->paintGlyphs(cr, {0, 0})) << "painted as glyphs at width " << width;
        cairo_destroy(cr);
        const Image asGlyphs = paintInto(*p, 320, 120, {3, 2});
        EXPECT_EQ(compareImages(throughPango, asGlyphs).differingPixels, 0) << width;
        EXPECT_GT(compareImages(asGlyphs, Image::create(320, 120)).differingPixels, 0) << "text was painted";
    }
}

TEST_F(TextParagraph, BundledFontsUnwrapOnAnotherThreadAndRegisterOnTheLoop) {
    const std::string cache = FontRegistry::cacheFolder();
    FontRegistry::BundledFonts prepared;
    // Only the preparing runs on the other thread. The join comes before `prepared` is read, so
    // the two threads never touch it at the same time.
    std::thread([&] { prepared = FontRegistry::prepareBundledFonts(base::testing::depsDir(), cache); }).join();
    EXPECT_TRUE(prepared.failures.empty());
    ASSERT_FALSE(prepared.fonts.empty());
    for (const auto& font : prepared.fonts) {
        // Each font has two paths: the compressed file it came from, and an unpacked one in the
        // cache folder that can be loaded.
        EXPECT_TRUE(font.original.ends_with(".woff2")) << font.original;
        EXPECT_TRUE(font.loadable.starts_with(cache)) << font.loadable;
        EXPECT_TRUE(std::filesystem::is_regular_file(font.loadable)) << font.loadable;
    }
    auto families = FontRegistry::registerBundledFonts(prepared);
    ASSERT_TRUE(families.ok()) << families.error().message;
    EXPECT_TRUE(FontRegistry::hasFamily("Caveat"));
    EXPECT_TRUE(FontRegistry::hasFamily("PlayfairDisplay"));
}

TEST_F(TextParagraph, BundledWoff2FontsResolveByFamilyAndVariationsApply) {
    auto families = FontRegistry::registerBundledFonts(base::testing::depsDir());
    ASSERT_TRUE(families.ok()) << families.error().message;
    // The name asked for may be written without its spaces, as in "AbrilFatface"; resolveFamily
    // must return the spelling the font itself uses.
    struct Row {
        const char* asked;
        const char* used;
    };
    const Row rows[] = {
        {"Caveat", "Caveat"},
        {"Playfair Display", "Playfair Display"},
        {"PlayfairDisplay", "Playfair Display"},
        {"AbrilFatface", "Abril Fatface"},
        {"Barlow Condensed", "Barlow Condensed"},
        {"Material Symbols Outlined", "Material Symbols Outlined"},
        {"JetBrainsMono", "JetBrains Mono"},
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(FontRegistry::hasFamily(row.asked)) << row.asked;
        EXPECT_EQ(FontRegistry::resolveFamily(row.asked), row.used) << row.asked;
    }
    EXPECT_FALSE(FontRegistry::hasFamily("No Such Family Here"));
    // An alias needs a family that is already known, so this is refused instead of leaving a name
    // that leads nowhere.
    EXPECT_FALSE(FontRegistry::addFamilyAlias("No Such Family Here", "Alias").ok());

    // The nine weights pick the matching faces of a family registered from many files.
    auto condensed = [](FontWeight weight) {
        TextStyle s = testing::sans(20);
        s.fontFamily = "Barlow Condensed";
        s.fontWeight = weight;
        return make("Weights", s)->maxIntrinsicWidth();
    };
    // In this family heavier faces are also wider, so growing text widths show that different
    // faces were picked, without looking at pixels.
    EXPECT_LT(condensed(FontWeight::w100), condensed(FontWeight::w400));
    EXPECT_LT(condensed(FontWeight::w400), condensed(FontWeight::w900));

    TextStyle caveat = testing::sans(20);
    caveat.fontFamily = "Caveat";
    EXPECT_GT(std::abs(make("Handwriting", caveat)->maxIntrinsicWidth() -
                       make("Handwriting", testing::sans(20))->maxIntrinsicWidth()),
              5);

    // The icon font turns a ligature name into one glyph; the fill axis changes its pixels.
    auto render = [](double fill) {
        TextStyle icon;
        icon.fontFamily = "Material Symbols Outlined";
        icon.fontSize = 48;
        icon.fontVariations = std::vector<FontVariation>{{"FILL", fill}, {"wght", 400}};
        auto p = Paragraph::create(TextSpan("home", icon));
        p->layout(kInf);
        Image image = Image::create(64, 64);
        Canvas canvas(image);
        canvas.drawParagraph(*p, {0, 0});
        // Returns width and image together: the width shows whether the ligature formed, the image
        // whether the axis had an effect.
        return std::make_pair(p->maxIntrinsicWidth(), image);
    };
    auto [outlinedWidth, outlined] = render(0);
    auto [filledWidth, filled] = render(1);
    EXPECT_NEAR(outlinedWidth, 48, 1) << "one square glyph, not four letters";
    EXPECT_GT(compareImages(outlined, filled, 64).differingPixels, 50);
}

TEST_F(TextParagraph, RegistrationErrorsAndBadTextAreHandled) {
    EXPECT_FALSE(FontRegistry::registerFile(cacheDir_ + "/missing.ttf").ok());
    // The bytes begin with the WOFF2 signature but hold no font after it, so a look at the
    // signature alone can't decide; registering must return an error.
    const uint8_t junk[] = {'w', 'O', 'F', '2', 0, 1, 0, 0, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(FontRegistry::registerBytes(junk).ok());
    auto serifFiles = FontRegistry::filesOfFamily("Liberation Serif");
    ASSERT_FALSE(serifFiles.empty());
    auto ttf = FontRegistry::registerFile(serifFiles.front(), {"LiberationSerifAlias"});
    ASSERT_TRUE(ttf.ok()) << ttf.error().message;
    EXPECT_EQ(FontRegistry::resolveFamily("LiberationSerifAlias"), "Liberation Serif");

    // Text laid out before its family was registered picks the font up on its next layout.
    TextStyle later = testing::sans(20);
    later.fontFamily = "LaterFamily";
    auto early = make("Serif or not", later);
    // Read before the registration, because the next layout replaces it. The family isn't known
    // yet, so this is the width in a substitute font.
    double fallbackWidth = early->maxIntrinsicWidth();
    auto before = FontRegistry::generation();
    ASSERT_TRUE(FontRegistry::registerFile(serifFiles.back(), {"LaterFamily"}).ok());
    EXPECT_GT(FontRegistry::generation(), before);
    // The width is the same as in the last layout. Only the raised registry generation tells that
    // the old result is stale, so a layout that skips work for an unchanged width must look at it
    // as well.
    early->layout(kInf);
    EXPECT_NE(early->maxIntrinsicWidth(), fallbackWidth);
    EXPECT_NEAR(early->maxIntrinsicWidth(), make("Serif or not", later)->maxIntrinsicWidth(), 1e-9);

    auto bad = make("a\xff"
                    "b",
                    testing::sans(14));
    // The stray byte isn't valid UTF-8, yet it counts as one unit instead of being dropped or
    // failing the text, so offsets after it stay in step: 1 + 1 + 1 = 3.
    EXPECT_EQ(bad->length(), 3);
    EXPECT_EQ(bad->getBoxesForRange(0, 3).size(), 1u);
    auto negative = make("abc def", testing::sans(14), -5);
    EXPECT_GT(negative->numberOfLines(), 1) << "a negative width wraps like zero";
    TextStyle zero = testing::sans(0);
    EXPECT_GE(make("abc", zero)->height(), 0);
    auto empty = make("", testing::sans(14));
    EXPECT_EQ(empty->length(), 0);
    // Empty text still has the height of a line, which gives a caret something to stand on.
    EXPECT_GT(empty->height(), 10);
    EXPECT_NEAR(empty->caretRect(0).left, 0, 0.01);
}

// Lines "line 0 …" to "line n-1 …", each ended by a hard break but the last.
std::string hardLines(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += (i ? "\n" : "") + std::string("line ") + std::to_string(i) + " of text";
    return text;
}

// These are byte offsets. They serve as UTF-16 offsets only because hardLines writes plain ASCII,
// where both counts agree.
std::vector<int> lineStarts(const std::string& text) {
    std::vector<int> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') starts.push_back(int(i) + 1);
    return starts;
}

// Each line is checked against a paragraph holding that line alone. Position, range, width and
// pixels must not show where the text was divided, so the offsets asked for are spread over the
// whole length.
TEST_F(TextParagraph, ManyHardLinesLayOutOneUnderTheOtherAsOnePlainLineEach) {
    // Enough hard lines for text layout to take them in several pieces.
    const std::string text = hardLines(150);
    const std::vector<int> starts = lineStarts(text);
    auto p = make(text, testing::sans(14), 300);
    ASSERT_EQ(p->numberOfLines(), 150);
    const auto lines = p->lineMetrics();
    const double step = lines[0].height;
    for (int i = 0; i < 150; ++i) {
        SCOPED_TRACE(i);
        const LineMetrics& m = lines[std::size_t(i)];
        EXPECT_EQ(m.lineNumber, i);
        EXPECT_EQ(m.startIndex, starts[std::size_t(i)]);
        // The newline isn't part of the line, so the end is one before the next line's start; the
        // last line has no newline and ends with the text.
        EXPECT_EQ(m.endIndex, i + 1 < 150 ? starts[std::size_t(i) + 1] - 1 : p->length());
        EXPECT_TRUE(m.hardBreak);
        EXPECT_NEAR(m.baseline, lines[0].baseline + i * step, 1e-6);
        EXPECT_NEAR(m.width, make("line " + std::to_string(i) + " of text", testing::sans(14))->longestLine(), 1e-9);
    }
    EXPECT_NEAR(p->height(), 150 * step, 1e-6);

    // Geometry and positions on lines far down, across the places the pieces meet.
    const auto boxes = p->getBoxesForRange(starts[63] + 2, starts[66] + 2);
    ASSERT_EQ(boxes.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(boxes[k].rect.top, (63 + int(k)) * step, 1e-6) << k;
    EXPECT_EQ(p->getPositionForOffset({0.5, (100 + 0.5) * step}).offset, starts[100]);
    EXPECT_EQ(p->getPositionForOffset({1000, (129 + 0.5) * step}).offset, starts[130] - 1);
    const Rect caret = p->caretRect(starts[130]);
    EXPECT_NEAR(caret.top, 130 * step, 1e-6);
    EXPECT_NEAR(caret.left, 0, 1e-6);
    EXPECT_EQ(p->getWordBoundary(starts[140] + 6), (TextRange{starts[140] + 5, starts[140] + 8}));
    EXPECT_EQ(p->getLineBoundary(starts[70]), (TextRange{starts[70], starts[71] - 1}));
    EXPECT_NEAR(p->maxIntrinsicWidth(), p->longestLine(), 1e-9);

    // Painted, the lines look as each would on its own.
    Image whole = Image::create(300, int(std::ceil(p->height())));
    Image apart = Image::create(300, int(std::ceil(p->height())));
    {
        // Both canvases live only inside this block, so they are gone before the images are
        // compared.
        Canvas canvas(whole);
        canvas.drawParagraph(*p, {0, 0});
        Canvas separate(apart);
        for (int i = 0; i < 150; ++i)
            separate.drawParagraph(*make("line " + std::to_string(i) + " of text", testing::sans(14), 300),
                                   {0, i * step});
    }
    EXPECT_EQ(compareImages(whole, apart).differingPixels, 0);
}

TEST_F(TextParagraph, LineLimitsAndUnboundedAlignmentHoldAcrossManyHardLines) {
    // One wide line and 149 short ones make 150. The widest stands first, so the later lines
    // checked below can be aligned correctly only if its width is known far from where it was
    // measured.
    const std::string text = std::string(25, 'w') + "\n" + hardLines(149);
    auto full = make(text, testing::sans(14), 300);
    const double step = full->lineMetrics()[0].height;
    struct Row {
        const char* name;
        // No value means no limit, while 0 is a real limit: no lines, no height, and the text
        // counts as exceeding it.
        std::optional<int> maxLines;
        int lines;
        bool exceeded;
    };
    const Row limits[] = {{"none", std::nullopt, 150, false},
                          {"within the first piece", 10, 10, true},
                          {"in a later piece", 100, 100, true},
                          {"none shown", 0, 0, true},
                          {"more than there are", 500, 150, false}};
    for (const Row& row : limits) {
        ParagraphStyle ps;
        ps.maxLines = row.maxLines;
        auto p = make(text, testing::sans(14), 300, ps);
        EXPECT_EQ(p->numberOfLines(), row.lines) << row.name;
        EXPECT_EQ(p->didExceedMaxLines(), row.exceeded) << row.name;
        EXPECT_NEAR(p->height(), row.lines * step, 1e-6) << row.name;
    }

    // Lines on unbounded width are aligned within the widest of all of them, wherever it is.
    const double widest = full->longestLine();
    for (TextAlign align : {TextAlign::center, TextAlign::right}) {
        ParagraphStyle ps;
        // Without wrapping, the 300 given to layout isn't the width to align in; the widest line
        // is. The free space for each line is therefore `widest` less its own width.
        ps.softWrap = false;
        ps.textAlign = align;
        auto p = make(text, testing::sans(14), 300, ps);
        const auto lines = p->lineMetrics();
        ASSERT_EQ(lines.size(), 150u);
        for (std::size_t i : {std::size_t(1), std::size_t(100), std::size_t(149)}) {
            const double room = widest - lines[i].width;
            EXPECT_NEAR(lines[i].left, align == TextAlign::center ? room / 2 : room, 0.01) << i;
            // The caret at a line's start must move with the alignment, so carets and metrics
            // can't drift apart.
            EXPECT_NEAR(p->caretRect(lines[i].startIndex).left, lines[i].left, 0.01) << i;
        }
    }
}

TEST_F(TextParagraph, TensOfThousandsOfRunsLayOutWithAllTheirText) {
    // Bold and plain runs, hard breaks between runs, and runs changing both colour and weight.
    struct Row {
        const char* name;
        std::function<TextStyle(int)> style;
        const char* text;
    };
    const Row rows[] = {
        {"bold runs", [](int i) { return TextStyle{.fontWeight = i % 2 ? FontWeight::bold : FontWeight::normal}; },
         "x "},
        {"hard breaks", [](int) { return TextStyle{}; }, "a\n"},
        {"colours and weights",
         [](int i) {
             return TextStyle{.color = Color(i % 2 ? 0xffff0000 : 0xff0000ff),
                              .fontWeight = i % 3 ? FontWeight::bold : FontWeight::normal};
         },
         "y "},
    };
    // Set up before the first layout, so that it catches messages from all three rows.
    base::LogCapture log;
    constexpr int kRuns = 20000;
    for (const Row& row : rows) {
        TextSpan root("", testing::sans(14));
        for (int i = 0; i < kRuns; ++i) root.children.push_back(TextSpan(row.text, row.style(i)));
        auto p = Paragraph::create(root);
        p->layout(300);
        // Each run has two characters, so 20000 runs give 40000 units.
        EXPECT_EQ(p->length(), 2 * kRuns) << row.name;
        EXPECT_GT(p->numberOfLines(), 10) << row.name;
        // The last line must end where the text ends; otherwise text would have been dropped on
        // the way.
        EXPECT_EQ(p->getLineBoundary(p->length()).end, p->length()) << row.name;
        // Unit 39999 is the last of all and belongs to the last child. Its index is 20000, not
        // 19999, because the root is 0.
        EXPECT_EQ(p->spanIndexAt(2 * kRuns - 1), kRuns) << row.name;
    }
    // Colouring that many runs among as many changes of weight is bounded, and said once: the
    // first lines show both colours, the last ones keep the colour where the budget ran out.
    int said = 0;
    for (const std::string& line : log.lines()) said += line.find("colour runs") != std::string::npos;
    EXPECT_LE(said, 1);
    TextSpan root("", testing::sans(14));
    for (int i = 0; i < kRuns; ++i) root.children.push_back(TextSpan("y ", rows[2].style(i)));
    auto p = Paragraph::create(root);
    p->layout(300);
    // Paints a strip 40 high starting at `top`, by moving the paragraph up by that much, and
    // counts clearly red and clearly blue pixels. Blended edge pixels and the empty ground count
    // as neither.
    auto hues = [&](double top) {
        Image image = Image::create(300, 40);
        Canvas canvas(image);
        canvas.drawParagraph(*p, {0, -top});
        int red = 0, blue = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const Color c = image.colorAt(x, y);
                red += c.red() > 150 && c.blue() < 80;
                blue += c.blue() > 150 && c.red() < 80;
            }
        return std::make_pair(red, blue);
    };
    const auto [firstRed, firstBlue] = hues(0);
    EXPECT_GT(firstRed, 0);
    EXPECT_GT(firstBlue, 0);
    const auto [lastRed, lastBlue] = hues(p->height() - 40);
    // The smaller count being 0 means that only one of the two colours is left at the end; the
    // check after it makes sure that text was painted there at all.
    EXPECT_EQ(std::min(lastRed, lastBlue), 0);
    EXPECT_GT(std::max(lastRed, lastBlue), 0);
}

// Each property is set once far past its bound and once exactly at it. The results must be equal,
// not merely close: a font size of 2e11 has to lay out just as kMaxFontSize does.
TEST_F(TextParagraph, SizesAndSpacingsPastTheBoundsLayOutAtThem) {
    struct Row {
        const char* name;
        std::function<void(TextStyle&, double)> set;
        double huge;
        double bound;
    };
    const Row rows[] = {
        {"font size", [](TextStyle& s, double v) { s.fontSize = v; }, 2e11, TextLimits::kMaxFontSize},
        {"letter spacing", [](TextStyle& s, double v) { s.letterSpacing = v; }, 1e9, TextLimits::kMaxSpacing},
        {"negative letter spacing", [](TextStyle& s, double v) { s.letterSpacing = v; }, -1e9,
         -TextLimits::kMaxSpacing},
        {"word spacing", [](TextStyle& s, double v) { s.wordSpacing = v; }, 1e300, TextLimits::kMaxSpacing},
        {"line height", [](TextStyle& s, double v) { s.height = v; }, 1e6, TextLimits::kMaxLineHeight},
    };
    for (const Row& row : rows) {
        TextStyle huge = testing::sans(20), bounded = testing::sans(20);
        row.set(huge, row.huge);
        row.set(bounded, row.bound);
        auto a = make("ab cd", huge), b = make("ab cd", bounded);
        EXPECT_EQ(a->maxIntrinsicWidth(), b->maxIntrinsicWidth()) << row.name;
        EXPECT_EQ(a->height(), b->height()) << row.name;
        // Equal results alone would also hold for two infinities, so both measures must be finite
        // as well.
        EXPECT_TRUE(std::isfinite(a->height()) && std::isfinite(a->maxIntrinsicWidth())) << row.name;
    }
}

TEST_F(TextParagraph, LongTextAtTheLargestSizesMeasuresAndPaints) {
    // 100 KB on one unbroken line, and wrapped, at the largest size and spacing.
    TextStyle large = testing::sans(TextLimits::kMaxFontSize);
    large.letterSpacing = TextLimits::kMaxSpacing;
    large.wordSpacing = TextLimits::kMaxSpacing;
    std::string text;
    // Five bytes repeated 20000 times make the 100,000 bytes.
    for (int i = 0; i < 20000; ++i) text += "word ";
    for (bool wrap : {false, true}) {
        ParagraphStyle ps;
        ps.softWrap = wrap;
        auto p = make(text, large, 400, ps);
        p->prepareGlyphs();
        EXPECT_TRUE(p->glyphsPrepared());
        EXPECT_TRUE(std::isfinite(p->height()) && p->height() > 0) << wrap;
        Image image = Image::create(64, 64);
        Canvas canvas(image);
        // The image is tiny beside the text, so nearly all glyphs lie outside it; painting has to
        // cope with positions that far out.
        canvas.drawParagraph(*p, {0, 0});
        EXPECT_GE(p->numberOfLines(), 1);
    }
}

// After prepareGlyphs the paragraph can be painted and measured from another thread, while
// creating it, laying it out or changing it stays with the loop thread.
TEST_F(TextParagraph, AnotherThreadPaintsWhatTheMainThreadPreparedAndLaysOutNothing) {
    auto p = make("Bands paint this", testing::sans(16));
    // Has to happen here, before the other thread starts: preparing is one of the calls bound to
    // the loop thread.
    p->prepareGlyphs();
    ASSERT_TRUE(p->glyphsPrepared());
    auto paint = [&p] { return paintInto(*p, 200, 40, {2, 2}); };
    const Image here = paint();
    Image there;
    Rect ink;
    std::thread band([&] {
        // The ink bounds are asked for on this thread first, so they have to be available here
        // without a call from the main thread before.
        ink = p->inkBounds();
        there = paint();
    });
    band.join();
    EXPECT_EQ(ink, p->inkBounds());
    EXPECT_EQ(compareImages(here, there).differingPixels, 0);
    EXPECT_GT(compareImages(here, Image::create(200, 40)).differingPixels, 0) << "text was painted";

#ifndef NDEBUG
    // In this style the child process starts the test program anew and runs up to the death
    // statement, instead of going on from a bare fork, which is unreliable once a process has used
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        const char* name;
        std::function<void()> call;
    };
    const Row rows[] = {
        {"make", [] { Paragraph::create(TextSpan("made", testing::sans(14))); }},
        {"lay out", [&p] { p->layout(50); }},
        {"set placeholders", [&p] { p->setPlaceholderDimensions({}); }},
        {"prepare", [] { make("not prepared", testing::sans(14))->prepareGlyphs(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The statement runs in a child process, so the abort ends only that one, and `p` stays as
        // it was here for the next row.
        EXPECT_DEATH(
            {
                std::thread other(row.call);
                other.join();
            },
            "Paragraph must be called on the loop thread");
    }
#endif
}

TEST_F(TextParagraph, RelayoutAtWiderWidthsKeepsLines) {
    auto p = make("short text", testing::sans(14), 500);
    auto before = p->lineMetrics();
    p->layout(800);
    // width() is the width given to layout, not the extent of the text, so it grows to 800 while
    // the line keeps its own width.
    EXPECT_EQ(p->width(), 800);
    EXPECT_EQ(p->lineMetrics().size(), before.size());
    EXPECT_NEAR(p->lineMetrics()[0].width, before[0].width, 1e-9);
    p->layout(20);
    EXPECT_GT(p->numberOfLines(), 1);
}

} // namespace
} // namespace toolkit

namespace toolkit {
namespace {

// Leaves a margin of 4 on each side: the text is painted at (4, 4) and the image is 8 larger both
// ways. Glyph parts that reach a little past the layout box still land in the image, and the
// corners stay empty.
Image paintText(const std::string& text, const TextStyle& style) {
    auto p = Paragraph::create(TextSpan(text, style));
    p->layout(kInf);
    return paintInto(*p, int(std::ceil(p->maxIntrinsicWidth())) + 8, int(std::ceil(p->height())) + 8, {4, 4});
}

TEST_F(TextParagraph, FallbackItalicAndBackgroundReachThePixels) {
    TextStyle fallback = testing::sans(20);
    fallback.fontFamily = "No Such Family";
    fallback.fontFamilyFallback = std::vector<std::string>{"Liberation Serif"};
    TextStyle serif = testing::sans(20);
    serif.fontFamily = "Liberation Serif";
    EXPECT_EQ(compareImages(paintText("Fallback", fallback), paintText("Fallback", serif)).differingPixels, 0);
    // Shows that the match above means something: if serif and sans painted alike, the fallback
    // check would pass whichever font was used.
    EXPECT_GT(compareImages(paintText("Fallback", serif), paintText("Fallback", testing::sans(20))).differingPixels, 0);

    TextStyle italic = testing::sans(20);
    italic.fontStyle = FontStyle::italic;
    EXPECT_GT(compareImages(paintText("Slanted", italic), paintText("Slanted", testing::sans(20)), 32).differingPixels,
              20);

    TextStyle marked = testing::sans(20);
    marked.backgroundColor = Color(0xff00ff00);
    marked.color = Color(0xff000000);
    Image image = paintText("ab", marked);
    // With the text at (4, 4), this pixel is 1 to the right and 2 below the corner of the line
    // box, thus inside the background; (1, 1) in the next check lies in the margin and must stay
    // transparent.
    EXPECT_EQ(image.pixel(5, 6), 0xff00ff00u) << "the span's background fills its line box";
    EXPECT_EQ(image.pixel(1, 1), 0u);

    TextStyle shadowed = testing::sans(20);
    // The text itself is fully transparent, and the shadow has neither offset nor blur, so red
    // pixels can come only from the shadow, in the shape of the letter.
    shadowed.color = Color(0x00000000);
    shadowed.shadows = std::vector<Shadow>{{Color(0xffff0000), {0, 0}, 0}};
    Image shadow = paintText("I", shadowed);
    int red = 0;
    for (int y = 0; y < shadow.height(); ++y)
        for (int x = 0; x < shadow.width(); ++x) red += shadow.colorAt(x, y).red() > 200;
    EXPECT_GT(red, 10) << "the shadow shows under transparent text";
}

} // namespace
} // namespace toolkit
