// Text boxes: line breaking and metrics, ellipsis at max lines, baselines in a row,
// intrinsic widths, and selection geometry in UTF-16 units.

#include "toolkit/painting/font_registry.h"
#include "toolkit/painting/image.h"
#include "toolkit/rendering/hit_test.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/rendering/proxy_box.h"
#include "toolkit/rendering/render_flex.h"
#include "toolkit/rendering/render_paragraph.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace toolkit {
namespace {

TextSpan span(std::string text, double fontSize = 14) {
    TextStyle style;
    style.fontSize = fontSize;
    style.fontFamily = "Liberation Sans";
    return TextSpan(std::move(text), style);
}

const char* kLong = "the quick brown fox jumps over the lazy dog again and again";

TEST(RenderParagraphLayout, WrapsIntoLinesThatAddUp) {
    RenderParagraph paragraph(span(kLong));
    paragraph.layout(BoxConstraints(0, 120, 0, kInfinity), ParentUsesSize::yes);
    std::vector<LineMetrics> lines = paragraph.lineMetrics();
    ASSERT_GT(lines.size(), 2u);
    double total = 0;
    for (const LineMetrics& line : lines) {
        EXPECT_LE(line.width, 120 + 1e-6);
        total += line.height;
    }
    EXPECT_NEAR(paragraph.size().height, total, 0.5);
    EXPECT_LE(paragraph.size().width, 120);
    EXPECT_FALSE(paragraph.hasVisualOverflow());
    EXPECT_NEAR(paragraph.getMinIntrinsicHeight(120), paragraph.size().height, 1e-6);
    EXPECT_LE(paragraph.getMinIntrinsicWidth(kInfinity), paragraph.getMaxIntrinsicWidth(kInfinity));

    // Unbounded, it is one line as wide as the text.
    paragraph.layout(BoxConstraints(), ParentUsesSize::yes);
    EXPECT_EQ(paragraph.lineMetrics().size(), 1u);
    EXPECT_NEAR(paragraph.size().width, paragraph.getMaxIntrinsicWidth(kInfinity), 1e-6);
}

struct OverflowCase {
    const char* name;
    TextOverflow overflow;
    std::optional<int> maxLines;
    bool softWrap;
    size_t expectedLines;
};

class RenderParagraphOverflow : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(RenderParagraphOverflow, CutsWhereItShould) {
    const OverflowCase& c = GetParam();
    RenderParagraph paragraph(span(kLong), TextAlign::start, TextDirection::ltr, c.softWrap, c.overflow, 1, c.maxLines);
    paragraph.layout(BoxConstraints(0, 80, 0, kInfinity), ParentUsesSize::yes);
    EXPECT_EQ(paragraph.lineMetrics().size(), c.expectedLines);
    EXPECT_TRUE(paragraph.hasVisualOverflow());
    EXPECT_LE(paragraph.size().width, 80);
    if (c.maxLines) {
        EXPECT_TRUE(paragraph.didExceedMaxLines());
        double height = 0;
        for (const LineMetrics& line : paragraph.lineMetrics()) height += line.height;
        EXPECT_NEAR(paragraph.size().height, height, 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderParagraphOverflow,
    ::testing::Values(OverflowCase{"EllipsisOneLine", TextOverflow::ellipsis, 1, true, 1},
                      OverflowCase{"EllipsisTwoLines", TextOverflow::ellipsis, 2, true, 2},
                      OverflowCase{"ClipAtMaxLines", TextOverflow::clip, 2, true, 2},
                      OverflowCase{"NoSoftWrapStaysOnOneLine", TextOverflow::clip, std::nullopt, false, 1},
                      OverflowCase{"FadeAtMaxLines", TextOverflow::fade, 1, true, 1}),
    [](const ::testing::TestParamInfo<OverflowCase>& info) { return std::string(info.param.name); });

TEST(RenderParagraphLayout, EllipsisKeepsTheLineInsideTheWidth) {
    RenderParagraph paragraph(span(kLong), TextAlign::start, TextDirection::ltr, true, TextOverflow::ellipsis, 1, 1);
    paragraph.layout(BoxConstraints(0, 80, 0, kInfinity), ParentUsesSize::yes);
    ASSERT_EQ(paragraph.lineMetrics().size(), 1u);
    EXPECT_LE(paragraph.lineMetrics().front().width, 80 + 1e-6);
    EXPECT_LT(paragraph.lineMetrics().front().width, paragraph.getMaxIntrinsicWidth(kInfinity) / 2);
    EXPECT_NEAR(paragraph.size().height, paragraph.lineMetrics().front().height, 0.5);
}

TEST(RenderParagraphLayout, BaselinesOfTwoSizesCoincideInARow) {
    RenderFlex row(Axis::horizontal, MainAxisAlignment::start, MainAxisSize::min, CrossAxisAlignment::baseline,
                   TextDirection::ltr, VerticalDirection::down, TextBaseline::alphabetic);
    RenderBox* small = row.add(std::make_unique<RenderParagraph>(span("small", 12)));
    RenderBox* large = row.add(std::make_unique<RenderParagraph>(span("Large", 32)));
    row.layout(BoxConstraints(0, 400, 0, 400));
    double smallBaseline = small->parentOffset().dy + *small->getDistanceToBaseline(TextBaseline::alphabetic);
    double largeBaseline = large->parentOffset().dy + *large->getDistanceToBaseline(TextBaseline::alphabetic);
    EXPECT_NEAR(smallBaseline, largeBaseline, 1e-9);
    EXPECT_GT(small->parentOffset().dy, 0);
    EXPECT_DOUBLE_EQ(large->parentOffset().dy, 0);
    EXPECT_GE(row.size().height, large->size().height);
    EXPECT_NEAR(*row.getDistanceToBaseline(TextBaseline::alphabetic), largeBaseline, 1e-9);
}

TEST(RenderParagraphLayout, IntrinsicWidthHugsTheText) {
    auto text = std::make_unique<RenderParagraph>(span("hello there"));
    RenderParagraph* raw = text.get();
    RenderIntrinsicWidth intrinsic(std::nullopt, std::nullopt, std::move(text));
    intrinsic.layout(BoxConstraints(0, 500, 50, 50));
    EXPECT_NEAR(intrinsic.size().width, raw->getMaxIntrinsicWidth(kInfinity), 1e-6);
    EXPECT_EQ(raw->lineMetrics().size(), 1u);
}

TEST(RenderParagraphLayout, SelectionAndPositionsCountUtf16Units) {
    // "a", an emoji (two UTF-16 units), "b".
    RenderParagraph paragraph(span("a\xF0\x9F\x98\x80"
                                   "b"));
    paragraph.layout(BoxConstraints(), ParentUsesSize::yes);
    ASSERT_EQ(paragraph.paragraph().length(), 4);
    std::vector<TextBox> all = paragraph.getBoxesForSelection(0, 4);
    ASSERT_FALSE(all.empty());
    std::vector<TextBox> last = paragraph.getBoxesForSelection(3, 4);
    ASSERT_FALSE(last.empty());
    EXPECT_NEAR(last.back().rect.right, paragraph.size().width, 1);
    double mid = paragraph.size().height / 2;
    EXPECT_EQ(paragraph.getPositionForOffset(Offset{-5, mid}).offset, 0);
    EXPECT_EQ(paragraph.getPositionForOffset(Offset{paragraph.size().width + 5, mid}).offset, 4);
}

TEST(RenderParagraphLayout, EmbeddedBoxSitsOnTheBaselineAndIsHit) {
    TextSpan root;
    root.children = {span("ab"), TextSpan::placeholderSpan({}), span("cd")};
    RenderParagraph paragraph(root);
    auto embedded = std::make_unique<RenderProxyBoxWithHitTestBehavior>(
        HitTestBehavior::opaque, std::make_unique<RenderConstrainedBox>(BoxConstraints::tight(Size{20, 10})));
    RenderBox* box = paragraph.add(std::move(embedded));
    paragraph.layout(BoxConstraints(0, 300, 0, 300), ParentUsesSize::yes);

    EXPECT_GT(box->parentOffset().dx, 0); // after "ab"
    EXPECT_NEAR(box->parentOffset().dy + 10, *paragraph.getDistanceToBaseline(TextBaseline::alphabetic), 0.5);
    EXPECT_GE(paragraph.size().width, paragraph.getMinIntrinsicWidth(kInfinity));
    EXPECT_GT(paragraph.size().width, box->parentOffset().dx + 20); // "cd" follows the box
    HitTestResult result;
    Offset centre{box->parentOffset().dx + 10, box->parentOffset().dy + 5};
    ASSERT_TRUE(paragraph.hitTest(result, centre));
    EXPECT_EQ(result.path().front().target, box);
    EXPECT_EQ(result.path().back().target, &paragraph);
}

TEST(RenderParagraphLayout, EqualTextDoesNotRelayout) {
    RenderParagraph paragraph(span("same"));
    paragraph.layout(BoxConstraints(0, 100, 0, 100));
    paragraph.setText(span("same"));
    EXPECT_FALSE(paragraph.needsLayout());
    paragraph.setText(span("different"));
    EXPECT_TRUE(paragraph.needsLayout());
}

// A box made after the last one with its text has gone (a screen built again) takes the
// paragraph already shaped and broken; alone with it, the box breaks it again in place.
TEST(RenderParagraphLayout, TextOfABoxThatHasGoneIsFoundAgain) {
    TextSpan text = span(kLong, 13);
    text.tag = 11; // shared with no other test's box
    const Paragraph* made = nullptr;
    std::size_t lines = 0;
    {
        RenderParagraph first(text);
        first.layout(BoxConstraints(0, 150, 0, kInfinity), ParentUsesSize::yes);
        made = &first.paragraph();
        lines = first.lineMetrics().size();
    }
    RenderParagraph again(text);
    EXPECT_EQ(&again.paragraph(), made);
    again.layout(BoxConstraints(0, 150, 0, kInfinity), ParentUsesSize::yes);
    EXPECT_EQ(again.lineMetrics().size(), lines);
    again.layout(BoxConstraints(0, 60, 0, kInfinity), ParentUsesSize::yes);
    EXPECT_EQ(&again.paragraph(), made) << "not copied: no other box shows it";
    EXPECT_GT(again.lineMetrics().size(), lines);
}

// Rich text for the kept-paragraph tests, unequal to every other test's by its tag.
TextSpan keptText(int tag, double scale = 1) {
    TextSpan root = span("kept words that wrap onto more lines than one, with ", 13 * scale);
    TextStyle bold;
    bold.fontWeight = FontWeight::w700;
    root.children = {TextSpan("bold words", bold), span(" after them", 13 * scale)};
    root.tag = tag;
    return root;
}

// A box built again for the same text, after the last one showing it went (a screen rebuilt),
// takes the paragraph kept shaped and broken, and shows just what the box before it showed.
TEST(RenderParagraphKept, ARebuiltBoxTakesTheKeptParagraphAndShowsTheSame) {
    const TextSpan text = keptText(21);
    const BoxConstraints constraints(0, 150, 0, kInfinity);
    const Paragraph* made = nullptr;
    std::vector<LineMetrics> lines;
    Size size;
    Image before;
    {
        RenderParagraph first(text);
        first.layout(constraints, ParentUsesSize::yes);
        made = &first.paragraph();
        lines = first.lineMetrics();
        size = first.size();
        before = PaintingContext::paintToImage(first, 2);
    }
    RenderParagraph again(text);
    EXPECT_TRUE(again.showsKeptParagraph());
    EXPECT_EQ(&again.paragraph(), made) << "not shaped again";
    again.layout(constraints, ParentUsesSize::yes);
    EXPECT_EQ(again.size(), size);
    // As a paragraph made afresh breaks it.
    ParagraphStyle style;
    auto fresh = Paragraph::create(text, style);
    fresh->layout(150);
    ASSERT_EQ(again.lineMetrics().size(), fresh->lineMetrics().size());
    ASSERT_EQ(again.lineMetrics().size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (const LineMetrics& other : {lines[i], fresh->lineMetrics()[i]}) {
            EXPECT_EQ(again.lineMetrics()[i].startIndex, other.startIndex) << "line " << i;
            EXPECT_EQ(again.lineMetrics()[i].endIndex, other.endIndex) << "line " << i;
            EXPECT_EQ(again.lineMetrics()[i].width, other.width) << "line " << i;
            EXPECT_EQ(again.lineMetrics()[i].baseline, other.baseline) << "line " << i;
        }
    }
    const Image after = PaintingContext::paintToImage(again, 2);
    ASSERT_FALSE(before.isNull());
    EXPECT_EQ(compareImages(before, after).differingPixels, 0);
}

// What a box shows depends on more than its text: any of these made since, the kept paragraph is
// not the one to show.
struct NotKeptCase {
    const char* name;
    int tag;
    std::function<std::unique_ptr<RenderParagraph>(const TextSpan&)> rebuild;
};

class RenderParagraphNotKept : public ::testing::TestWithParam<NotKeptCase> {};

TEST_P(RenderParagraphNotKept, TheBoxShapesItsTextAnew) {
    const NotKeptCase& c = GetParam();
    const TextSpan text = keptText(c.tag);
    const BoxConstraints constraints(0, 150, 0, kInfinity);
    const Paragraph* made = nullptr;
    {
        RenderParagraph first(text);
        first.layout(constraints, ParentUsesSize::yes);
        made = &first.paragraph();
    }
    std::unique_ptr<RenderParagraph> again = c.rebuild(text);
    EXPECT_NE(&again->paragraph(), made);
    again->layout(constraints, ParentUsesSize::yes);
    // The kept one was there all along (so no other paragraph took its place in memory).
    RenderParagraph same(text);
    EXPECT_EQ(&same.paragraph(), made);
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderParagraphNotKept,
                         ::testing::Values(NotKeptCase{"TextScale", 22,
                                                       [](const TextSpan& text) {
                                                           return std::make_unique<RenderParagraph>(
                                                               text, TextAlign::start, TextDirection::ltr, true,
                                                               TextOverflow::clip, 1.5);
                                                       }},
                                           NotKeptCase{"Style", 23,
                                                       [](const TextSpan& text) {
                                                           TextSpan other = text;
                                                           TextStyle larger = other.style();
                                                           larger.fontSize = 14;
                                                           other.setStyle(larger);
                                                           return std::make_unique<RenderParagraph>(other);
                                                       }},
                                           NotKeptCase{"Locale", 24,
                                                       [](const TextSpan& text) {
                                                           TextSpan other = text;
                                                           TextStyle local = other.style();
                                                           local.locale = "tr";
                                                           other.setStyle(local);
                                                           return std::make_unique<RenderParagraph>(other);
                                                       }},
                                           NotKeptCase{"Alignment", 25,
                                                       [](const TextSpan& text) {
                                                           return std::make_unique<RenderParagraph>(text,
                                                                                                    TextAlign::center);
                                                       }}),
                         [](const auto& info) { return std::string(info.param.name); });

// Fonts registered since a paragraph was kept may give its text other glyphs: a box built again
// shows the text as the fonts now shape it, as a box made afresh does.
TEST(RenderParagraphKept, AfterFontsAreRegisteredTheTextIsShapedForThem) {
    TextStyle style;
    style.fontSize = 14;
    style.fontFamily = "Kept Paragraphs Family"; // none yet: a fallback face shows it
    TextSpan text("iiiii lllll iiiii", style);
    text.tag = 26;
    const BoxConstraints constraints(0, 400, 0, kInfinity);
    double before = 0;
    {
        RenderParagraph first(text);
        first.layout(constraints, ParentUsesSize::yes);
        before = first.paragraph().longestLine();
    }
    ASSERT_TRUE(FontRegistry::addFamilyAlias("Liberation Mono", "Kept Paragraphs Family").ok());
    RenderParagraph again(text);
    again.layout(constraints, ParentUsesSize::yes);
    ParagraphStyle plain;
    auto fresh = Paragraph::create(text, plain);
    fresh->layout(400);
    EXPECT_EQ(again.paragraph().longestLine(), fresh->longestLine());
    EXPECT_GT(again.paragraph().longestLine(), before + 10) << "narrow letters are as wide as others in the new face";
    EXPECT_EQ(again.size().width, fresh->maxIntrinsicWidth());
}

// However many paragraphs boxes let go, the kept ones stay within the bounds, the least recently
// used going first: one taken again outlasts those made after it was first kept.
TEST(RenderParagraphKept, StaysWithinItsBoundsDroppingTheLeastRecentlyUsed) {
    auto numbered = [](int i) {
        TextSpan text = span("k" + std::to_string(i));
        text.tag = 27;
        return text;
    };
    const Paragraph* reused = nullptr;
    {
        RenderParagraph box(numbered(-1));
        box.layout(BoxConstraints(0, 150, 0, kInfinity), ParentUsesSize::yes);
        reused = &box.paragraph();
    }
    const int count = int(RenderParagraph::kKeptParagraphs) + 50;
    for (int i = 0; i < count; ++i) {
        // Not laid out: the paragraphs are made but not shaped.
        { RenderParagraph box(numbered(i)); }
        if (i == count / 2) {
            RenderParagraph box(numbered(-1));
            EXPECT_EQ(&box.paragraph(), reused);
            EXPECT_GT(box.paragraph().height(), 0) << "broken already, before this box's layout";
        }
        ASSERT_LE(RenderParagraph::keptParagraphs().count, RenderParagraph::kKeptParagraphs);
    }
    RenderParagraph box(numbered(-1));
    EXPECT_EQ(&box.paragraph(), reused) << "used again half way: kept";
    EXPECT_GT(box.paragraph().height(), 0) << "broken already, not made anew";
    EXPECT_EQ(RenderParagraph::keptParagraphs().count, RenderParagraph::kKeptParagraphs);

    // Long texts reach the bound of bytes first.
    const std::string words(64 * 1024, 'w');
    for (int i = 0; i < 200; ++i) {
        TextSpan text = span(words + std::to_string(i));
        text.tag = 27;
        { RenderParagraph box(text); }
        ASSERT_LE(RenderParagraph::keptParagraphs().bytes, RenderParagraph::kKeptBytes);
    }
    EXPECT_LT(RenderParagraph::keptParagraphs().count, 200u);
}

TEST(RenderParagraphLayout, TheListOfSharedTextIsKeptOnTheMainThreadOnly) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check is compiled out in builds without assertions";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread other([] { RenderParagraph box(span("made on another thread")); });
            other.join();
        },
        "RenderParagraph must be called on the loop thread");
#endif
}

// Boxes share a paragraph exactly when their spans are equal: the look-up by hash must neither
// part equal spans nor join unequal ones.
TEST(RenderParagraphSharing, EqualSpansShareAndUnequalOnesDoNot) {
    auto nested = [](double size, const char* inner) {
        TextSpan root = span("outer ", size);
        root.children = {span(inner, size)};
        root.tag = 31;
        return root;
    };
    auto tagged = [](TextSpan text) {
        text.tag = 31; // unequal to every other test's spans
        return text;
    };
    struct Case {
        const char* name;
        TextSpan a, b;
        bool shared;
    };
    const Case cases[] = {
        {"equal", tagged(span("same words", 13)), tagged(span("same words", 13)), true},
        {"zero and negative zero size", tagged(span("same words", 0.0)), tagged(span("same words", -0.0)), true},
        {"other size", tagged(span("same words", 13)), tagged(span("same words", 14)), false},
        {"other text", tagged(span("same words", 13)), tagged(span("same word", 13)), false},
        {"equal children", nested(13, "inner"), nested(13, "inner"), true},
        {"other child", nested(13, "inner"), nested(13, "other"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderParagraph a(c.a);
        RenderParagraph b(c.b);
        EXPECT_EQ(&a.text() == &b.text(), c.shared);
        EXPECT_EQ(a.text(), c.a);
        EXPECT_EQ(b.text(), c.b);
    }
}

// Boxes with equal text share a paragraph while they break it at one width; each must still
// show its own lines when the widths part.
struct SharedWidthsCase {
    const char* name;
    double first, second; // widths the two boxes are laid out at, in that order
    double firstAgain;    // the first box again, afterwards
};

class RenderParagraphSharing : public ::testing::TestWithParam<SharedWidthsCase> {};

TEST_P(RenderParagraphSharing, EachBoxKeepsTheLinesOfItsOwnWidth) {
    const SharedWidthsCase& c = GetParam();
    auto linesAt = [](double width) {
        TextSpan text = span(kLong, 13);
        text.tag = 7; // unequal to the others' spans: this box shares with nothing
        RenderParagraph alone(text);
        alone.layout(BoxConstraints(0, width, 0, kInfinity), ParentUsesSize::yes);
        return std::make_pair(alone.lineMetrics().size(), alone.size());
    };
    RenderParagraph a(span(kLong, 13));
    RenderParagraph b(span(kLong, 13));
    a.layout(BoxConstraints(0, c.first, 0, kInfinity), ParentUsesSize::yes);
    b.layout(BoxConstraints(0, c.second, 0, kInfinity), ParentUsesSize::yes);
    a.layout(BoxConstraints(0, c.firstAgain, 0, kInfinity), ParentUsesSize::yes);
    auto [bLines, bSize] = linesAt(c.second);
    EXPECT_EQ(b.lineMetrics().size(), bLines);
    EXPECT_EQ(b.size(), bSize);
    EXPECT_EQ(b.paragraph().height(), bSize.height) << "the other box's relayout left b's lines alone";
    auto [aLines, aSize] = linesAt(c.firstAgain);
    EXPECT_EQ(a.lineMetrics().size(), aLines);
    EXPECT_EQ(a.size(), aSize);
    // A changed text is the box's own.
    a.setText(span("short", 13));
    a.layout(BoxConstraints(0, c.firstAgain, 0, kInfinity), ParentUsesSize::yes);
    EXPECT_EQ(a.lineMetrics().size(), 1u);
    EXPECT_EQ(b.lineMetrics().size(), bLines);
}

INSTANTIATE_TEST_SUITE_P(Widths, RenderParagraphSharing,
                         ::testing::Values(SharedWidthsCase{"SameWidth", 120, 120, 120},
                                           SharedWidthsCase{"SecondNarrower", 200, 90, 200},
                                           SharedWidthsCase{"FirstMovesAway", 120, 120, 70},
                                           SharedWidthsCase{"BothMove", 300, 80, 150}),
                         [](const auto& info) { return std::string(info.param.name); });

// Boxes with equal text around embedded boxes share a paragraph while those boxes have the same
// sizes; each must still place, and hit, its own embedded box when the sizes or the widths part.
struct EmbeddedCase {
    const char* name;
    Size first, second; // the embedded boxes' sizes
    double firstWidth, secondWidth;
    Size firstAgain; // the first box's embedded box, resized after both were laid out
};

class RenderParagraphSharedEmbedding : public ::testing::TestWithParam<EmbeddedCase> {};

TEST_P(RenderParagraphSharedEmbedding, EachBoxPlacesItsOwnEmbeddedBox) {
    const EmbeddedCase& c = GetParam();
    struct Box {
        std::unique_ptr<RenderParagraph> paragraph;
        RenderBox* embedded;        // hit wherever it lies
        RenderConstrainedBox* size; // inside it
    };
    auto make = [](Size size, int tag = -1) {
        TextSpan root;
        root.tag = tag;
        root.children = {span("words with "), TextSpan::placeholderSpan({}), span(" and more words after it")};
        auto sized = std::make_unique<RenderConstrainedBox>(BoxConstraints::tight(size));
        Box box{std::make_unique<RenderParagraph>(root), nullptr, sized.get()};
        box.embedded = box.paragraph->add(
            std::make_unique<RenderProxyBoxWithHitTestBehavior>(HitTestBehavior::opaque, std::move(sized)));
        return box;
    };
    auto layout = [](Box& box, double width) {
        box.paragraph->layout(BoxConstraints(0, width, 0, kInfinity), ParentUsesSize::yes);
    };
    auto expectAsAlone = [&](Box& box, Size size, double width, const char* which) {
        Box alone = make(size, 5); // unequal to the other boxes' text: shares with nothing
        layout(alone, width);
        EXPECT_EQ(box.paragraph->size(), alone.paragraph->size()) << which;
        // What the box would paint now: its paragraph's lines and placeholders.
        EXPECT_EQ(box.paragraph->lineMetrics().size(), alone.paragraph->lineMetrics().size()) << which;
        EXPECT_EQ(box.paragraph->paragraph().height(), alone.paragraph->paragraph().height()) << which;
        EXPECT_EQ(box.paragraph->paragraph().getBoxesForPlaceholders(),
                  alone.paragraph->paragraph().getBoxesForPlaceholders())
            << which;
        EXPECT_EQ(box.embedded->parentOffset(), alone.embedded->parentOffset()) << which;
        EXPECT_EQ(box.embedded->size(), size) << which;
        const Offset centre = box.embedded->parentOffset() + Offset{size.width / 2, size.height / 2};
        HitTestResult result;
        ASSERT_TRUE(box.paragraph->hitTest(result, centre)) << which;
        EXPECT_EQ(result.path().front().target, box.embedded) << which;
    };
    Box a = make(c.first), b = make(c.second);
    layout(a, c.firstWidth);
    layout(b, c.secondWidth);
    if (c.first == c.second && c.firstWidth == c.secondWidth)
        EXPECT_EQ(&a.paragraph->paragraph(), &b.paragraph->paragraph()) << "shaped once";
    a.size->setAdditionalConstraints(BoxConstraints::tight(c.firstAgain));
    layout(a, c.firstWidth);
    expectAsAlone(a, c.firstAgain, c.firstWidth, "first");
    expectAsAlone(b, c.second, c.secondWidth, "second");
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderParagraphSharedEmbedding,
                         ::testing::Values(EmbeddedCase{"Alike", {20, 10}, {20, 10}, 200, 200, {20, 10}},
                                           EmbeddedCase{"OtherSizes", {20, 10}, {44, 16}, 200, 200, {20, 10}},
                                           EmbeddedCase{"FirstGrowsAfter", {20, 10}, {20, 10}, 200, 200, {70, 24}},
                                           EmbeddedCase{"OtherWidths", {20, 10}, {20, 10}, 200, 90, {20, 10}},
                                           EmbeddedCase{"AllPart", {20, 10}, {30, 12}, 150, 80, {50, 18}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Centred text is broken at its own width after the box's; asked again for the same width it
// keeps those lines, and must still show the lines of whatever changed in between.
struct CentredCase {
    const char* name;
    double width;      // the box's width, asked twice
    double otherWidth; // another centred box with the same text, laid out in between (0: none)
    const char* text;  // the text set in between (null: unchanged)
};

class RenderParagraphCentred : public ::testing::TestWithParam<CentredCase> {};

TEST_P(RenderParagraphCentred, AskedAgainShowsTheLinesOfItsWidth) {
    const CentredCase& c = GetParam();
    auto fresh = [&](const char* text) {
        TextSpan t = span(text, 13);
        t.tag = 9; // shares with nothing
        RenderParagraph alone(t, TextAlign::center);
        alone.layout(BoxConstraints(0, c.width, 0, kInfinity), ParentUsesSize::yes);
        return std::make_tuple(alone.lineMetrics().size(), alone.size(), alone.paragraph().height());
    };
    RenderParagraph a(span(kLong, 13), TextAlign::center);
    RenderParagraph b(span(kLong, 13), TextAlign::center);
    a.layout(BoxConstraints(0, c.width, 0, kInfinity), ParentUsesSize::yes);
    if (c.otherWidth > 0) b.layout(BoxConstraints(0, c.otherWidth, 0, kInfinity), ParentUsesSize::yes);
    if (c.text) a.setText(span(c.text, 13));
    a.layout(BoxConstraints(0, c.width, 0, kInfinity), ParentUsesSize::yes);
    auto [lines, size, height] = fresh(c.text ? c.text : kLong);
    // Measuring asks for the text's lines at the width again, as a paint does.
    EXPECT_EQ(a.getDryLayout(BoxConstraints(0, c.width, 0, kInfinity)), size);
    EXPECT_EQ(a.getDryLayout(BoxConstraints(0, c.width, 0, kInfinity)), size);
    EXPECT_EQ(a.lineMetrics().size(), lines);
    EXPECT_EQ(a.size(), size);
    EXPECT_EQ(a.paragraph().height(), height);
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderParagraphCentred,
                         ::testing::Values(CentredCase{"Unchanged", 130, 0, nullptr},
                                           CentredCase{"OtherBoxNarrower", 130, 70, nullptr},
                                           CentredCase{"OtherBoxSameWidth", 130, 130, nullptr},
                                           CentredCase{"TextChanged", 130, 0, "short text"},
                                           CentredCase{"TextChangedToLonger", 130, 70, "a b c d e f g h i j k l m n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A box built again over aligned text kept from a box gone takes the kept lines where they are
// the ones its own width ends at, and otherwise breaks the text itself: either way it shows what a
// box over a paragraph made afresh shows, to the pixel.
struct KeptAlignedCase {
    const char* name;
    TextAlign align;
    const char* text;
    BoxConstraints before; // the box gone
    BoxConstraints after;  // the box built again
};

class RenderParagraphKeptAligned : public ::testing::TestWithParam<KeptAlignedCase> {};

TEST_P(RenderParagraphKeptAligned, ShowsWhatAFreshBoxShows) {
    const KeptAlignedCase& c = GetParam();
    auto box = [&](int tag) {
        TextSpan t = span(c.text, 12.5);
        t.tag = tag;
        return std::make_unique<RenderParagraph>(t, c.align, TextDirection::ltr, true, TextOverflow::ellipsis, 1.0, 2);
    };
    // A tag of its own for each case: the box over a paragraph made afresh shares with none.
    static int nextTag = 1000;
    auto fresh = box(++nextTag);
    fresh->layout(c.after, ParentUsesSize::yes);
    const int kept = ++nextTag;
    const Paragraph* made = nullptr;
    {
        auto gone = box(kept);
        gone->layout(c.before, ParentUsesSize::yes);
        made = &gone->paragraph();
    }
    auto again = box(kept);
    again->layout(c.after, ParentUsesSize::yes);
    EXPECT_EQ(&again->paragraph(), made) << "the kept paragraph, not one made anew";
    EXPECT_EQ(again->size(), fresh->size());
    ASSERT_EQ(again->lineMetrics().size(), fresh->lineMetrics().size());
    for (std::size_t i = 0; i < fresh->lineMetrics().size(); ++i) {
        EXPECT_EQ(again->lineMetrics()[i].endIndex, fresh->lineMetrics()[i].endIndex) << "line " << i;
        EXPECT_EQ(again->lineMetrics()[i].left, fresh->lineMetrics()[i].left) << "line " << i;
    }
    for (const double ratio : {1.0, 2.0}) {
        EXPECT_EQ(
            compareImages(PaintingContext::paintToImage(*fresh, ratio), PaintingContext::paintToImage(*again, ratio))
                .differingPixels,
            0)
            << "at ratio " << ratio;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderParagraphKeptAligned,
    ::testing::Values(
        KeptAlignedCase{
            "CentredSameWidth", TextAlign::center, "App number 7", {0, 124, 0, kInfinity}, {0, 124, 0, kInfinity}},
        KeptAlignedCase{
            "CentredWiderBefore", TextAlign::center, "App number 7", {0, 300, 0, kInfinity}, {0, 124, 0, kInfinity}},
        KeptAlignedCase{
            "CentredNarrowerNow", TextAlign::center, "App number 7", {0, 124, 0, kInfinity}, {0, 60, 0, kInfinity}},
        KeptAlignedCase{
            "CentredWiderMinimum", TextAlign::center, "App number 7", {0, 124, 0, kInfinity}, {100, 124, 0, kInfinity}},
        KeptAlignedCase{
            "CentredTight", TextAlign::center, "App number 7", {0, 124, 0, kInfinity}, {124, 124, 0, kInfinity}},
        KeptAlignedCase{"CentredWrapped", TextAlign::center, kLong, {0, 124, 0, kInfinity}, {0, 124, 0, kInfinity}},
        KeptAlignedCase{
            "RightSameWidth", TextAlign::right, "App number 7", {0, 124, 0, kInfinity}, {0, 124, 0, kInfinity}},
        KeptAlignedCase{"EndWiderBefore", TextAlign::end, "Notes", {0, 200, 0, kInfinity}, {0, 90, 0, kInfinity}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace toolkit
