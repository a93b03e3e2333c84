// The hard lines of an editable field: an edit remakes only the lines it changed, so a field
// updated edit by edit (given whole spans, or coloured line by line) must look and measure
// exactly like one made from the final text; a tall
// field inside a scroll view paints the lines in view. Also the line ranges of a paragraph at
// hard breaks and soft wraps.

#include "base/utf16.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/paragraph.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/tests/text_test_support.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/text_input/line_spans.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace toolkit {
namespace {

struct LineBoundaryCase {
    const char* name;
    std::string text;
    double width;
    int offset;
    TextRange expected;
};

TEST(ParagraphLineBoundary, HardLinesOwnTheirEndAndSoftWrapsStartTheNextLine) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const LineBoundaryCase cases[] = {
        {"inside the first line", "ab\n\ncd", kInf, 1, {0, 2}},
        {"at the end of a hard line", "ab\n\ncd", kInf, 2, {0, 2}},
        {"on an empty line", "ab\n\ncd", kInf, 3, {3, 3}},
        {"at the text's end", "ab\n\ncd", kInf, 6, {4, 6}},
        {"after a final break", "ab\n", kInf, 3, {3, 3}},
        {"past the end", "ab", kInf, 9, {0, 2}},
        {"before the start", "ab", kInf, -4, {0, 2}},
        // "é" is one UTF-16 unit and the emoji two: the break sits at 3.
        {"after an emoji", "\xC3\xA9\xF0\x9F\x98\x80\nb", kInf, 3, {0, 3}},
        {"the line after an emoji", "\xC3\xA9\xF0\x9F\x98\x80\nb", kInf, 4, {4, 5}},
        {"empty text", "", kInf, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = Paragraph::create(TextSpan(c.text, testing::sans(14)));
        p->layout(c.width);
        EXPECT_EQ(p->getLineBoundary(c.offset), c.expected);
    }

    // Wrapped: the offset where the second line starts belongs to it, not to the first.
    auto p = Paragraph::create(TextSpan("alpha beta gamma", testing::sans(14)));
    p->layout(50);
    auto lines = p->lineMetrics();
    ASSERT_GE(lines.size(), 2u);
    int wrap = lines[1].startIndex;
    EXPECT_EQ(p->getLineBoundary(wrap).start, wrap);
    EXPECT_EQ(p->getLineBoundary(wrap - 1).start, 0);
    EXPECT_LE(p->getLineBoundary(wrap - 1).end, wrap);
}

/// The two hosts render the very same pixels.
void expectSamePictures(HeadlessHost& host, HeadlessHost& expectedHost) {
    Image painted = host.renderToImage(), expected = expectedHost.renderToImage();
    ASSERT_EQ(painted.size(), expected.size());
    int differing = 0;
    for (int y = 0; y < painted.height(); ++y) {
        for (int x = 0; x < painted.width(); ++x) differing += painted.pixel(x, y) != expected.pixel(x, y);
    }
    EXPECT_EQ(differing, 0);
}

/// How the owner builds its span: one flat list of runs (breaks as runs of their own), runs
/// nested in a span per line (with a style of its own), or text on the root and runs with
/// breaks inside them.
/// Or the owner colours line by line through buildLineSpan, or the controller hands out its
/// own line spans (sharedLineSpans, cut by a LineSpanCache from runs that cross breaks).
enum class Shape { flat, nestedLines, rootTextAndRuns, byLine, controllerLines };

/// How the owner colours its text: words with a digit in red, and optionally the line
/// holding `marked` in blue (a colour change on lines whose text did not change).
struct Colouring {
    Shape shape = Shape::flat;
    bool markLines = false;
    std::string marked = "two";
};

/// The runs of one line: its words, coloured.
std::vector<TextSpan> colourWords(const std::string& line, const Colouring& c) {
    TextStyle red, blue;
    red.color = Color(0xFFD00000);
    blue.color = Color(0xFF0000D0);
    bool markedLine = c.markLines && line.find(c.marked) != std::string::npos;
    std::vector<TextSpan> words;
    for (std::size_t at = 0; at < line.size();) {
        std::size_t end = line.find(' ', at);
        end = end == std::string::npos ? line.size() : end + 1;
        std::string word = line.substr(at, end - at);
        bool digit = word.find_first_of("0123456789") != std::string::npos;
        words.emplace_back(word, markedLine ? blue : digit ? red : TextStyle{});
        at = end;
    }
    return words;
}

TextSpan colour(const TextEditingValue& value, const TextStyle& style, const Colouring& c) {
    TextStyle lineStyle;
    lineStyle.letterSpacing = 0.5;
    TextSpan root("", style);
    const std::string& text = value.text;
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        if (end == text.size()) break;
        start = end + 1;
    }
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        bool last = n + 1 == lines.size();
        std::vector<TextSpan> words = colourWords(line, c);
        switch (c.shape) {
        case Shape::flat:
        case Shape::byLine:
        case Shape::controllerLines:
            for (auto& w : words) root.children.push_back(std::move(w));
            if (!last) root.children.emplace_back("\n");
            break;
        case Shape::nestedLines:
            root.children.emplace_back("", lineStyle, std::move(words));
            if (!last) root.children.back().children.emplace_back("\n");
            break;
        case Shape::rootTextAndRuns:
            // The first line is the root's own text; later breaks end the last run of a line.
            if (n == 0) {
                root.text = line + (last ? "" : "\n");
                break;
            }
            if (words.empty()) words.emplace_back("");
            if (!last) words.back().text += "\n";
            for (auto& w : words) root.children.push_back(std::move(w));
            break;
        }
    }
    return root;
}

/// Colours its text itself and shows it line by line: the words' runs, each break joined to
/// the run before it (so runs cross lines), cut into line spans by a LineSpanCache.
class LineColouringController final : public TextEditingController {
public:
    std::optional<Colouring> colouring; ///< unset: one span, as the base controller makes it

    std::shared_ptr<const LineSpans> sharedLineSpans() const override {
        if (!colouring) return nullptr;
        Colouring flat = *colouring;
        flat.shape = Shape::flat;
        TextSpan whole = colour(value(), {}, flat);
        std::vector<std::string> texts;
        std::vector<std::uint32_t> lookOf;
        for (const TextSpan& run : whole.children) {
            if (run.text == "\n" && !texts.empty()) {
                texts.back() += "\n";
                continue;
            }
            auto found =
                std::find_if(looks_.begin(), looks_.end(), [&run](const auto& look) { return *look == run.style(); });
            if (found == looks_.end())
                found = looks_.insert(looks_.end(), std::make_shared<const TextStyle>(run.style()));
            texts.push_back(run.text);
            lookOf.push_back(std::uint32_t(found - looks_.begin()));
        }
        std::vector<LineSpanCache::Run> runs;
        for (std::size_t i = 0; i < texts.size(); ++i) runs.push_back({texts[i], lookOf[i]});
        return cache_.update(runs, looks_);
    }

private:
    mutable std::vector<std::shared_ptr<const TextStyle>> looks_;
    mutable LineSpanCache cache_;
};

/// The lines a band of rows reaches hold every character drawn in it: each character left out has
/// its box wholly above the band or below it.
void expectRowsHoldTheirCharacters(const RenderEditable& field, int length) {
    const double height = field.size().height;
    EXPECT_EQ(field.rangeOfRows(-1, height + 1), (TextRange{0, length}));
    for (const auto& [top, bottom] :
         {std::pair{-10.0, 5.0}, {height / 3, height / 2}, {height / 2, height / 2}, {height - 4, height + 30}}) {
        const TextRange rows = field.rangeOfRows(top, bottom);
        for (int i = 0; i < length; ++i) {
            const std::optional<TextBox> box = field.firstSelectionBoxFor({i, i + 1});
            if (!box || (i >= rows.start && i < rows.end)) continue;
            EXPECT_TRUE(box->rect.bottom <= top || box->rect.top >= bottom)
                << "offset " << i << " drawn in rows " << top << " to " << bottom;
        }
    }
}

class EditableLines : public ::testing::TestWithParam<Shape> {
protected:
    struct View {
        LineColouringController controller;
        HeadlessHost host{{240, 220}};
        std::shared_ptr<GlobalKey<EditableTextState>> key = makeGlobalKey<EditableTextState>("lines");

        void show(const std::string& text, const Colouring& c, double fontSize) {
            if (controller.text() != text) controller.setText(text);
            TextStyle style = testing::sans(fontSize);
            host.pumpWidget(Align::make({
                .alignment = Alignment::topLeft(),
                .child = SizedBox::make({.width = 240, .child = EditableText::make(fieldArgs(c, style))}),
            }));
        }
        RenderEditable& box() { return *key->currentState()->renderEditable(); }
        EditableTextArgs fieldArgs(const Colouring& c, const TextStyle& style) {
            EditableTextArgs args{
                .key = key, .controller = &controller, .style = style, .maxLines = std::nullopt, .showCursor = false};
            controller.colouring.reset();
            if (c.shape == Shape::controllerLines) {
                controller.colouring = c;
            } else if (c.shape == Shape::byLine) {
                args.buildLineSpan = [c](std::string_view line, const TextStyle&) {
                    return TextSpan("", {}, colourWords(std::string(line), c));
                };
                args.lineSpanGeneration = c.markLines ? 1 : 0;
            } else {
                args.buildTextSpan = [c](const TextEditingValue& v, const TextStyle& s) { return colour(v, s, c); };
            }
            return args;
        }
    };

    /// The incremental view against one made afresh for the same text and colouring.
    void expectSameAsFresh(const std::string& text, const Colouring& c, double fontSize) {
        incremental.show(text, c, fontSize);
        // A field coloured line by line looks like one given the same runs as a whole.
        Colouring whole = c;
        if (whole.shape == Shape::byLine || whole.shape == Shape::controllerLines) whole.shape = Shape::flat;
        View fresh;
        fresh.show(text, whole, fontSize);
        RenderEditable& a = incremental.box();
        RenderEditable& b = fresh.box();
        EXPECT_EQ(a.plainText(), text);
        EXPECT_EQ(a.size(), b.size());
        int length = int(base::utf16Length(text));
        for (int i = 0; i <= length; ++i) {
            ASSERT_EQ(a.caretRectFor(i), b.caretRectFor(i)) << "offset " << i;
            ASSERT_EQ(a.lineBoundary(i, true), b.lineBoundary(i, true)) << "offset " << i;
        }
        EXPECT_EQ(a.selectionBoxesFor({0, length}), b.selectionBoxesFor({0, length}));
        expectRowsHoldTheirCharacters(a, length);
        expectSamePictures(incremental.host, fresh.host);
    }

    View incremental;
};

TEST_P(EditableLines, AFieldEditedLineByLineMatchesOneMadeFromTheFinalText) {
    struct Step {
        const char* name;
        std::string text;
        bool markLines = false;
        double fontSize = 14;
    };
    const std::vector<Step> steps = {
        {"start", "one\ntwo 2\nthree\nfour 4"},
        {"typing inside a line", "one\ntwo 22\nthree\nfour 4"},
        {"a word gains a digit", "one\ntwo 22\nthree3\nfour 4"},
        {"a line split in two", "one\ntwo 22\nthr\nee3\nfour 4"},
        {"two lines joined", "one\ntwo 22thr\nee3\nfour 4"},
        {"a colour change on an unchanged text", "one\ntwo 22thr\nee3\nfour 4", true},
        {"lines pasted in the middle", "one\ntwo 22thr\nx1\ny2\nz3\nee3\nfour 4", true},
        {"the first and last lines removed", "two 22thr\nx1\ny2\nz3\nee3", true},
        {"a final break", "two 22thr\nx1\ny2\nz3\nee3\n", true},
        {"typing on the empty last line", "two 22thr\nx1\ny2\nz3\nee3\nq", true},
        {"equal lines", "x\nx\nx\nx"},
        {"one of the equal lines removed", "x\nx\nx"},
        {"an equal line added", "x\nx\nx\nx\nx"},
        {"a break before the equal lines", "\nx\nx\nx\nx\nx"},
        {"two equal lines before a different one", "p\nq\nq\nr"},
        {"one of the two removed", "p\nq\nr"},
        {"a long line that wraps", "two 22thr\nx1 aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii\ny2\nz3\nee3"},
        {"a larger font for the whole field", "two 22thr\nx1 aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii\ny2\nz3\nee3",
         false, 18},
        {"empty lines only", "\n\n", false, 18},
        {"no text", "", false, 18},
        {"text again", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 5\nend", false, 18},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        expectSameAsFresh(step.text, Colouring{.shape = GetParam(), .markLines = step.markLines}, step.fontSize);
    }
}

TEST_P(EditableLines, RandomEditsKeepTheFieldLikeOneMadeAfresh) {
    // Short lines of a few words, edited at random places: breaks added and removed, words
    // typed and deleted, lines repeated, the colouring switched now and then.
    std::mt19937 random(7);
    const std::vector<std::string> pieces = {"a", "b1", " ", "two", "\n", "\n\n", "x2 y", ""};
    std::string text = "one\ntwo 2\nthree";
    bool marked = false;
    for (int step = 0; step < 40; ++step) {
        SCOPED_TRACE("step " + std::to_string(step) + ": \"" + text + "\"");
        std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
        std::size_t cut = std::min(text.size() - at, std::uniform_int_distribution<std::size_t>(0, 4)(random));
        text.replace(at, cut, pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)]);
        if (step % 9 == 4) marked = !marked;
        expectSameAsFresh(text, Colouring{.shape = GetParam(), .markLines = marked}, 14);
        if (HasFatalFailure()) return;
    }
}

TEST(EditableLinesEditedBetweenFrames, SeveralEditsBeforeOneLayoutKeepStartsTopsAndWidthsLikeOneChange) {
    // A field keeps its lines' starts and tops as running sums and counts their widths, following
    // each change; several changes before one layout (lines added, removed and replaced far
    // apart, wrapped lines among them) must leave it measuring and painting as a field given only
    // the final text.
    std::mt19937 random(11);
    const std::vector<std::string> pieces = {
        "a", "\xC3\xA9", " wide words that wrap past the edge ", "\n", "\n\n", "x2 y", "", "\xF0\x9F\x98\x80"};
    std::string text;
    for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + (i % 7 == 3 ? " a longer one" : "") + "\n";
    const TextStyle style = testing::sans(14);
    auto span = [&](const std::string& t) { return std::make_shared<const TextSpan>(t, style); };
    struct Field {
        HeadlessHost host{{240, 220}};
        std::shared_ptr<GlobalKey<EditableTextState>> key = makeGlobalKey<EditableTextState>("field");
        TextEditingController controller;
        explicit Field(const TextStyle& style) {
            host.pumpWidget(Align::make({
                .alignment = Alignment::topLeft(),
                .child = SizedBox::make({.width = 240,
                                         .child = EditableText::make({.key = key,
                                                                      .controller = &controller,
                                                                      .style = style,
                                                                      .maxLines = std::nullopt,
                                                                      .showCursor = false})}),
            }));
        }
        RenderEditable& box() { return *key->currentState()->renderEditable(); }
    };
    Field incremental(style);
    incremental.box().setText(span(text));
    incremental.host.pumpFrame();
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int edits = std::uniform_int_distribution<int>(1, 4)(random);
        for (int e = 0; e < edits; ++e) {
            // At a code point's start, so that every text is whole UTF-8.
            std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
            while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
            std::size_t cut = std::uniform_int_distribution<std::size_t>(0, 12)(random);
            std::size_t end = std::min(text.size(), at + cut);
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
            text.replace(at, end - at,
                         pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)]);
            incremental.box().setText(span(text));
        }
        incremental.host.pumpFrame();
        Field fresh(style);
        fresh.box().setText(span(text));
        fresh.host.pumpFrame();
        RenderEditable& a = incremental.box();
        RenderEditable& b = fresh.box();
        ASSERT_EQ(a.plainText(), text);
        EXPECT_EQ(a.size(), b.size());
        const int length = int(base::utf16Length(text));
        for (int i = 0; i <= length; ++i) ASSERT_EQ(a.caretRectFor(i), b.caretRectFor(i)) << "offset " << i;
        for (double y = -5; y < a.size().height + 5; y += 3.5)
            ASSERT_EQ(a.positionForPoint({30, y}).offset, b.positionForPoint({30, y}).offset) << "y " << y;
        EXPECT_EQ(a.selectionBoxesFor({length / 3, length}), b.selectionBoxesFor({length / 3, length}));
        expectSamePictures(incremental.host, fresh.host);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, EditableLines,
                         ::testing::Values(Shape::flat, Shape::nestedLines, Shape::rootTextAndRuns, Shape::byLine,
                                           Shape::controllerLines));

TEST(EditableLinesInAScrollView, ATallFieldPaintsTheLinesInViewWhereverItIsScrolled) {
    constexpr int kLines = 300;
    std::string text;
    for (int i = 0; i < kLines; ++i) text += "line " + std::to_string(i) + (i + 1 < kLines ? "\n" : "");
    TextEditingController controller(text);
    auto scroll = ScrollController::make();
    HeadlessHost host({200, 200});
    TextStyle style = testing::sans(14);
    style.color = Color(0xFF000000);
    host.pumpWidget(ColoredBox::make({
        .color = Color(0xFFFFFFFF),
        .child = SingleChildScrollView::make({
            .controller = scroll,
            .child = EditableText::make(
                {.controller = &controller, .style = style, .maxLines = std::nullopt, .showCursor = false}),
        }),
    }));
    // Ink in every band of rows one line high, from the top of the view to its bottom.
    auto inkInEveryLine = [&] {
        Image frame = host.renderToImage();
        double lineHeight = 200.0 / 12;
        for (double top = 0; top + lineHeight <= frame.height(); top += lineHeight) {
            bool ink = false;
            for (int y = int(top); y < int(top + lineHeight) && !ink; ++y) {
                for (int x = 0; x < 60 && !ink; ++x) ink = (frame.pixel(x, y) & 0xFF) < 0x80;
            }
            if (!ink) return false;
        }
        return true;
    };
    EXPECT_TRUE(inkInEveryLine());
    for (double offset : {1000.5, 2500.0, scroll->position().maxScrollExtent()}) {
        SCOPED_TRACE(offset);
        scroll->jumpTo(offset);
        host.pumpFrame();
        EXPECT_TRUE(inkInEveryLine());
    }
}

TEST(EditableLinesInAScrollView, LinesFarFromTheViewAnswerAndPaintAsWhenAllAreKept) {
    // A field shown line by line holds paragraphs only for the lines near the view: the others
    // were measured and let go (or never shaped for lines never painted). Queries about them
    // and a scroll away and back must answer and paint as a field that keeps every line.
    std::string text;
    for (int i = 0; i < 1200; ++i) {
        text += i % 7 == 3   ? "wrapping line " + std::to_string(i) + " aaaa bbbb cccc dddd eeee ffff gggg"
                : i % 5 == 1 ? "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 " + std::to_string(i)
                             : "line " + std::to_string(i);
        if (i + 1 < 1200) text += '\n';
    }
    const Colouring colouring{.shape = Shape::flat, .markLines = true, .marked = "3"};
    struct Field {
        LineColouringController controller;
        std::shared_ptr<ScrollController> scroll = ScrollController::make();
        std::shared_ptr<GlobalKey<EditableTextState>> key = makeGlobalKey<EditableTextState>("field");
        HeadlessHost host{{240, 200}};
        RenderEditable& box() { return *key->currentState()->renderEditable(); }
    };
    auto show = [&](Field& field, bool byLines) {
        field.controller.setText(text);
        EditableTextArgs args{.key = field.key,
                              .controller = &field.controller,
                              .style = testing::sans(14),
                              .maxLines = std::nullopt,
                              .showCursor = false};
        if (byLines) {
            field.controller.colouring = colouring;
        } else {
            args.buildTextSpan = [colouring](const TextEditingValue& v, const TextStyle& s) {
                return colour(v, s, colouring);
            };
        }
        field.host.pumpWidget(ColoredBox::make({
            .color = Color(0xFFFFFFFF),
            .child = SingleChildScrollView::make({.controller = field.scroll, .child = EditableText::make(args)}),
        }));
    };
    Field lines, kept;
    show(lines, true);
    show(kept, false);
    RenderEditable& a = lines.box();
    RenderEditable& b = kept.box();
    ASSERT_EQ(a.size(), b.size());
    const int length = int(base::utf16Length(text));
    // Lines near the top, in the middle and at the end, none of the last two ever painted.
    for (int from : {0, length / 2, length - 400}) {
        for (int i = from; i < from + 400 && i <= length; ++i) {
            ASSERT_EQ(a.caretRectFor(i), b.caretRectFor(i)) << "offset " << i;
            ASSERT_EQ(a.lineBoundary(i, false), b.lineBoundary(i, false)) << "offset " << i;
            ASSERT_EQ(a.offsetOnAdjacentLine(i, true), b.offsetOnAdjacentLine(i, true)) << "offset " << i;
        }
        const Rect caret = b.caretRectFor(from + 50);
        for (double dx : {0.0, 7.5, 33.0, 500.0}) {
            const Offset point{dx, caret.center().dy};
            ASSERT_EQ(a.positionForPoint(point), b.positionForPoint(point)) << "offset " << from << " x " << dx;
        }
    }
    EXPECT_EQ(a.selectionBoxesFor({0, length}), b.selectionBoxesFor({0, length}));
    EXPECT_EQ(a.firstSelectionBoxFor({length - 30, length}), b.firstSelectionBoxFor({length - 30, length}));
    EXPECT_EQ(a.plainText(), text);
    auto samePictures = [&](const char* where) {
        SCOPED_TRACE(where);
        expectSamePictures(lines.host, kept.host);
    };
    samePictures("at the top");
    for (double offset :
         {lines.scroll->position().maxScrollExtent() / 2, lines.scroll->position().maxScrollExtent(), 0.0, 20.0 * 17}) {
        lines.scroll->jumpTo(offset);
        kept.scroll->jumpTo(offset);
        lines.host.pumpFrame();
        kept.host.pumpFrame();
        samePictures(("scrolled to " + std::to_string(offset)).c_str());
    }
}

/// A field of as many lines as its text has, in 14 px sans, without a caret.
WidgetPtr multiLineField(const std::shared_ptr<GlobalKey<EditableTextState>>& key, TextEditingController& controller) {
    return EditableText::make({.key = key,
                               .controller = &controller,
                               .style = testing::sans(14),
                               .maxLines = std::nullopt,
                               .showCursor = false});
}

/// A plain multi-line field (the controller's own span: one style, the composing range
/// underlined), 200 px wide, so that paragraphs wrap.
struct PlainField {
    TextEditingController controller;
    HeadlessHost host{{220, 420}};
    std::shared_ptr<GlobalKey<EditableTextState>> key = makeGlobalKey<EditableTextState>("plain");

    void show(const TextEditingValue& value) {
        if (!(controller.value() == value)) controller.setValue(value);
        host.pumpWidget(Align::make({
            .alignment = Alignment::topLeft(),
            .child = SizedBox::make({.width = 200, .child = multiLineField(key, controller)}),
        }));
    }
    RenderEditable& box() { return *key->currentState()->renderEditable(); }
};

/// The hard lines of a value as the field shows them: each line's text, and the part of the
/// composing range over it.
std::vector<std::string> shownLines(const TextEditingValue& value) {
    std::vector<std::string> lines;
    const std::u16string units = base::toUtf16(value.text);
    std::u16string line;
    for (int i = 0; i <= int(units.size()); ++i) {
        if (i < int(units.size()) && units[std::size_t(i)] != u'\n') {
            const bool composed = value.hasComposing() && i >= value.composing.start && i < value.composing.end;
            line += composed ? u'\u0332' : u' ';
            line += units[std::size_t(i)];
            continue;
        }
        lines.push_back(base::fromUtf16(line));
        line.clear();
    }
    return lines;
}

TEST(PlainFieldParagraphs, RandomEditsReshapeOnlyTheirParagraphsAndAnswerAsAFreshField) {
    // Paragraphs that wrap over several rows, edited at random places (words, long words, accents,
    // an emoji, right-to-left text, breaks added and removed, ranges deleted, some edits left
    // composing): the field kept across the edits answers every query as one made for the final
    // text, paints the same, and lays out again only the paragraphs the edit changed.
    std::mt19937 random(71);
    const std::vector<std::string> pieces = {"lorem ",
                                             "ipsum dolor ",
                                             "sit amet, ",
                                             "consectetur",
                                             "\n",
                                             "\n\n",
                                             "e\xCC\x81t\xC3\xA9 ",
                                             "\xF0\x9F\x98\x80 ",
                                             "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ",
                                             "x",
                                             " ",
                                             "supercalifragilistic"};
    TextEditingValue value{.text = "A first paragraph of plain words that wraps over rows.\nA second one, "
                                   "also long enough to wrap twice or more in the field.\nThird."};
    PlainField kept;
    kept.show(value);
    auto pick = [&](int size) { return std::uniform_int_distribution<int>(0, size - 1)(random); };
    // A UTF-16 offset at a code point's start.
    auto boundary = [&](const std::u16string& units, int at) {
        while (at > 0 && at < int(units.size()) && units[std::size_t(at)] >= 0xDC00 && units[std::size_t(at)] < 0xE000)
            --at;
        return at;
    };
    for (int step = 0; step < 36; ++step) {
        SCOPED_TRACE("step " + std::to_string(step) + ": \"" + value.text + "\"");
        const std::vector<std::string> before = shownLines(value);
        std::u16string units = base::toUtf16(value.text);
        const int at = boundary(units, pick(int(units.size()) + 1));
        TextEditingValue next;
        if (units.size() > 260 || pick(3) == 0) {
            const int end = boundary(units, std::min(int(units.size()), at + 1 + pick(12)));
            if (end <= at) continue;
            next = value.replaced({at, end}, "");
        } else {
            const std::string& piece = pieces[std::size_t(pick(int(pieces.size())))];
            next = value.replaced({at, at}, piece);
            // Now and then the typed piece is still being composed.
            const int typed = int(base::utf16Length(piece));
            if (pick(3) == 0) next.composing = {at, at + typed};
        }
        if (pick(4) == 0) next.selection = {std::max(0, at - 3), at};
        value = next;
        kept.show(value);
        // The paragraphs the edit changed, counted from both ends.
        const std::vector<std::string> after = shownLines(value);
        std::size_t same = 0, sameEnd = 0;
        while (same < before.size() && same < after.size() && before[same] == after[same]) ++same;
        while (sameEnd + same < before.size() && sameEnd + same < after.size() &&
               before[before.size() - 1 - sameEnd] == after[after.size() - 1 - sameEnd])
            ++sameEnd;
        EXPECT_LE(kept.box().linesLaidOutLastLayout(), after.size() - same - sameEnd);

        PlainField fresh;
        fresh.show(value);
        RenderEditable& a = kept.box();
        RenderEditable& b = fresh.box();
        ASSERT_EQ(a.plainText(), value.text);
        ASSERT_EQ(a.size(), b.size());
        const int length = value.length();
        for (int i = 0; i <= length; ++i) {
            ASSERT_EQ(a.caretRectFor(i), b.caretRectFor(i)) << "offset " << i;
            ASSERT_EQ(a.lineBoundary(i, true), b.lineBoundary(i, true)) << "offset " << i;
            ASSERT_EQ(a.lineBoundary(i, false), b.lineBoundary(i, false)) << "offset " << i;
            for (int rows : {1, 2}) {
                ASSERT_EQ(a.offsetOnAdjacentLine(i, true, rows), b.offsetOnAdjacentLine(i, true, rows)) << i;
                ASSERT_EQ(a.offsetOnAdjacentLine(i, false, rows), b.offsetOnAdjacentLine(i, false, rows)) << i;
            }
        }
        for (int k = 0; k < 12; ++k) {
            const int from = pick(length + 1), to = pick(length + 1);
            ASSERT_EQ(a.selectionBoxesFor({from, to}), b.selectionBoxesFor({from, to})) << from << ".." << to;
        }
        for (double y = -4; y < a.size().height + 8; y += 5) {
            for (double x = -4; x < a.size().width + 8; x += 9)
                ASSERT_EQ(a.positionForPoint({x, y}), b.positionForPoint({x, y})) << x << "," << y;
        }
        expectSamePictures(kept.host, fresh.host);
        if (HasFatalFailure()) return;
    }
}

/// Shows the line lists it is handed.
class ListedLinesController final : public TextEditingController {
public:
    using TextEditingController::TextEditingController;
    std::shared_ptr<const LineSpans> sharedLineSpans() const override { return lines_; }
    void show(std::shared_ptr<const LineSpans> lines) {
        lines_ = std::move(lines);
        notifyListeners();
    }

private:
    std::shared_ptr<const LineSpans> lines_;
};

TEST(EditableLinesRecoloured, ALineRecolouredOnlyInItsBlanksKeepsItsParagraphAndPaintsAsAFreshOne) {
    // Line 1 starts with blanks in the look carried on from line 0; an edit of line 0 gives them
    // another look. Blanks paint no ink in any colour, so such a line is not shaped again, but
    // underlined blanks, or blanks in another font, are.
    auto look = [](std::uint32_t color, bool underline, bool italic) {
        TextStyle style;
        style.color = Color(color);
        if (underline) style.decoration = TextDecoration::underline();
        if (italic) style.fontStyle = FontStyle::italic;
        return std::make_shared<const TextStyle>(style);
    };
    const auto looks = std::make_shared<const LineStyles>(
        LineStyles{look(0xFF000000, false, false), look(0xFFD00000, false, false), look(0xFF0000D0, false, false),
                   look(0xFFD00000, true, false), look(0xFF0000D0, true, false), look(0xFF0000D0, false, true)});
    const std::string text = "tag\n    word\nend";
    auto record = [](std::string_view line, std::vector<LineRecord::Run> runs) {
        return LineRecord::ofRuns(line, runs);
    };
    auto lists = [&](std::uint32_t tagLook, std::uint32_t blankLook) {
        return std::vector<LineRecordPtr>{record("tag", {{0, tagLook}}), record("    word", {{0, blankLook}, {4, 0}}),
                                          record("end", {{0, 0}})};
    };
    struct Case {
        const char* name;
        std::uint32_t blanksBefore, blanksAfter;
        std::size_t laidOut; // lines laid out by the edit
    };
    const Case cases[] = {
        {"blanks recoloured", 1, 2, 1},
        {"underlined blanks recoloured", 3, 4, 2},
        {"blanks in another slant", 1, 5, 2},
    };
    struct Field {
        ListedLinesController controller{"tag\n    word\nend"};
        std::shared_ptr<GlobalKey<EditableTextState>> key = makeGlobalKey<EditableTextState>("listed");
        HeadlessHost host{{200, 120}};
        void show(std::shared_ptr<const LineSpans> lines) {
            controller.show(std::move(lines));
            host.pumpWidget(ColoredBox::make({
                .color = Color(0xFFFFFFFF),
                .child = Align::make({.alignment = Alignment::topLeft(), .child = multiLineField(key, controller)}),
            }));
        }
        RenderEditable& box() { return *key->currentState()->renderEditable(); }
    };
    for (const Case& c : cases) {
        for (const bool known : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.name << (known ? ", its change known" : ", its change found"));
            const auto before = std::make_shared<const LineSpans>(lists(1, c.blanksBefore), looks);
            const std::vector<LineRecordPtr> after = lists(2, c.blanksAfter);
            const std::shared_ptr<LineSpans> edited =
                LineSpans::spliced(*before, 0, 2, std::span(after).first(2), looks);
            edited->follow(before.get(),
                           known ? std::optional(LineChange{.first = 0, .removed = 2, .added = 2}) : std::nullopt);
            Field field, fresh;
            field.show(before);
            field.show(edited);
            EXPECT_EQ(field.box().linesLaidOutLastLayout(), c.laidOut);
            fresh.show(std::make_shared<const LineSpans>(after, looks));
            EXPECT_EQ(field.box().plainText(), text);
            for (int i = 0; i <= int(text.size()); ++i)
                ASSERT_EQ(field.box().caretRectFor(i), fresh.box().caretRectFor(i));
            expectSamePictures(field.host, fresh.host);
        }
    }
}

TEST(EditableLineHeight, AnEmptyFieldIsOneLineOfItsOwnStyleTall) {
    // Fields of one style share the measured height of a line: each row comes after another
    // style, so a height kept under too loose a key shows as the previous row's.
    TextStyle tall = testing::sans(14);
    tall.height = 2;
    TextStyle serif = testing::sans(28);
    serif.fontFamily = "Liberation Serif";
    struct Row {
        const char* name;
        TextStyle style;
    };
    const Row rows[] = {{"14 px", testing::sans(14)},
                        {"28 px", testing::sans(28)},
                        {"14 px twice as high", tall},
                        {"a serif", serif},
                        {"14 px again", testing::sans(14)}};
    HeadlessHost host({300, 200});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TextEditingController controller;
        auto key = makeGlobalKey<EditableTextState>("field");
        host.pumpWidget(Align::make({
            .alignment = Alignment::topLeft(),
            .child = EditableText::make({.key = key, .controller = &controller, .style = row.style}),
        }));
        auto probe = Paragraph::create(TextSpan("X", row.style), ParagraphStyle{.softWrap = false});
        probe->layout(std::numeric_limits<double>::infinity());
        EXPECT_DOUBLE_EQ(key->currentState()->renderEditable()->size().height, probe->height());
    }
}

} // namespace
} // namespace toolkit
