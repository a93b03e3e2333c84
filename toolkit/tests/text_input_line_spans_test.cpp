// Line spans kept by identity: LineSpanCache hands out again the span of every line whose text
// and runs did not change, and a field whose controller shows its text through them lays out only
// the lines an edit changed.

#include "toolkit/host/headless_host.h"
#include "toolkit/painting/paragraph.h"
#include "toolkit/painting/span_text.h"
#include "toolkit/tests/text_test_support.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/text_input/line_spans.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace toolkit {
namespace {

using Piece = LineSpanCache::Run;

using Looks = std::vector<std::shared_ptr<const TextStyle>>;

std::shared_ptr<const TextStyle> look(std::uint32_t argb) {
    return std::make_shared<const TextStyle>(testing::coloured(argb));
}

const Looks kLooks = {look(0xFF000000), look(0xFFD00000)};

/// A line span's runs as "text/look" pairs, to compare with the expected cut.
std::string describe(const TextSpan& line) {
    std::string out;
    for (const TextSpan& run : line.children) {
        out += "[" + run.text + "/" + (run.style() == *kLooks[1] ? "red" : "black") + "]";
    }
    return out;
}

TEST(LineSpanCache, CutsRunsAtTheirBreaksIntoOneSpanPerLine) {
    struct Case {
        const char* name;
        std::vector<Piece> runs;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"no text", {}, {""}},
        {"one run", {{"abc", 0}}, {"[abc/black]"}},
        {"a run across two lines", {{"a", 1}, {"b\nc", 0}}, {"[a/red][b/black]", "[c/black]"}},
        {"breaks only", {{"\n\n", 0}}, {"", "", ""}},
        {"a final break", {{"x", 1}, {"\n", 0}}, {"[x/red]", ""}},
        {"empty runs", {{"", 1}, {"a", 0}, {"", 1}}, {"[a/black]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineSpanCache cache;
        std::shared_ptr<const LineSpans> lines = cache.update(c.runs, kLooks);
        ASSERT_EQ(lines->size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(describe(*(*lines)[i]), c.lines[i]) << "line " << i;
    }
}

TEST(LineSpanCache, KeepsTheSpansOfUnchangedLines) {
    LineSpanCache cache;
    std::shared_ptr<const LineSpans> before =
        cache.update(std::vector<Piece>{{"one\ntwo\n", 0}, {"x", 1}, {"\nx\nx", 0}}, kLooks);
    ASSERT_EQ(before->size(), 5u);

    // The same runs: the same list, nothing made.
    EXPECT_EQ(cache.update(std::vector<Piece>{{"one\ntwo\n", 0}, {"x", 1}, {"\nx\nx", 0}}, kLooks), before);
    EXPECT_EQ(cache.madeLastUpdate(), 0u);

    // The same text cut into other runs gives the same lines.
    EXPECT_EQ(cache.update(std::vector<Piece>{{"one\n", 0}, {"two\n", 0}, {"x", 1}, {"\nx\n", 0}, {"x", 0}}, kLooks),
              before);

    // A recoloured line is made anew, the others kept.
    std::shared_ptr<const LineSpans> recoloured =
        cache.update(std::vector<Piece>{{"one\ntwo\n", 0}, {"x", 0}, {"\nx\nx", 0}}, kLooks);
    ASSERT_EQ(recoloured->size(), 5u);
    EXPECT_EQ(cache.madeLastUpdate(), 1u);
    for (std::size_t i : {0u, 1u, 3u, 4u}) EXPECT_EQ((*recoloured)[i], (*before)[i]) << "line " << i;
    EXPECT_NE((*recoloured)[2], (*before)[2]);

    // A line typed in between equal lines: one made, those around kept in their new places.
    std::shared_ptr<const LineSpans> inserted = cache.update(std::vector<Piece>{{"one\ntwo\nx\nnew\nx\nx", 0}}, kLooks);
    ASSERT_EQ(inserted->size(), 6u);
    EXPECT_EQ(cache.madeLastUpdate(), 1u);
    EXPECT_EQ(describe(*(*inserted)[3]), "[new/black]");
    EXPECT_EQ((*inserted)[5], (*recoloured)[4]);
}

TEST(LineSpanCache, ALookAddedAtTheEndKeepsTheLinesAndAChangedLookRemakesThem) {
    LineSpanCache cache;
    std::shared_ptr<const LineSpans> before = cache.update(std::vector<Piece>{{"a\nb", 0}}, kLooks);

    Looks more = kLooks;
    more.push_back(look(0xFF0000D0));
    std::shared_ptr<const LineSpans> added = cache.update(std::vector<Piece>{{"a\n", 0}, {"b", 2}}, more);
    EXPECT_EQ(cache.madeLastUpdate(), 1u);
    EXPECT_EQ((*added)[0], (*before)[0]);

    Looks changed = more;
    changed[0] = look(0xFF202020);
    std::shared_ptr<const LineSpans> remade = cache.update(std::vector<Piece>{{"a\n", 0}, {"b", 2}}, changed);
    EXPECT_EQ(cache.madeLastUpdate(), 2u);
    EXPECT_NE((*remade)[0], (*added)[0]);
    EXPECT_EQ((*remade)[0]->children[0].sharedStyle(), changed[0]) << "the pieces hold the looks' own objects";
}

TEST(LineSpanCache, ALinesSpanIsMadeWhenAskedForAndReadsAsItsParagraph) {
    // Bad bytes, a NUL, a character outside the basic plane and runs of two looks.
    const std::string text = std::string("a\xC3") + "b\nx" + std::string(1, '\0') + "😀é\n\xFF\xFEz\n";
    LineSpanCache cache;
    std::shared_ptr<const LineSpans> lines = cache.update(
        std::vector<Piece>{{std::string_view(text).substr(0, 2), 1}, {std::string_view(text).substr(2), 0}}, kLooks);
    ASSERT_EQ(lines->size(), 4u);
    EXPECT_EQ(describe(*(*lines)[0]), "[a\xC3/red][b/black]");
    for (std::size_t i = 0; i < lines->size(); ++i) {
        SCOPED_TRACE(i);
        const LineRecord& line = *lines->record(i);
        const std::shared_ptr<const TextSpan> span = lines->spanOf(line);
        EXPECT_TRUE(*span == *(*lines)[i]) << "made alike each time it is asked for";
        EXPECT_NE(span, lines->spanOf(line)) << "made anew: no line keeps its span";
        std::string read;
        LineSpans::appendText(read, line);
        std::string fromSpan;
        appendParagraphText(fromSpan, *span);
        EXPECT_EQ(read, fromSpan);
        EXPECT_EQ(read, Paragraph::create(TextSpan("", TextStyle{}), span, ParagraphStyle{})->plainText());
        EXPECT_EQ(line.units, spanUnits(*span));
    }
}

/// A controller that shows its text line by line, every character in one look.
class LinesController final : public TextEditingController {
public:
    using TextEditingController::TextEditingController;
    std::shared_ptr<const LineSpans> sharedLineSpans() const override {
        return cache.update(std::vector<Piece>{{text(), 0}}, kLooks);
    }
    mutable LineSpanCache cache;
};

TEST(EditableTextLineSpans, AnEditInOneLineLaysOutOnlyThatLine) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + (i < 99 ? "\n" : "");
    LinesController controller(text);
    auto key = makeGlobalKey<EditableTextState>("field");
    HeadlessHost host({300, 400});
    host.pumpWidget(Align::make(
        {.alignment = Alignment::topLeft(),
         .child = SizedBox::make(
             {.width = 300,
              .child = EditableText::make(
                  {.key = key, .controller = &controller, .maxLines = std::nullopt, .showCursor = false})})}));
    RenderEditable& box = *key->currentState()->renderEditable();
    EXPECT_EQ(box.linesLaidOutLastLayout(), 100u);
    EXPECT_EQ(box.plainText(), text);

    // Typing in line 50.
    const std::size_t at = text.find("line 50") + 4;
    text.insert(at, "x");
    controller.setValue({text, TextSelection::collapsed(int(at) + 1)});
    host.pumpFrame();
    EXPECT_EQ(controller.cache.madeLastUpdate(), 1u);
    EXPECT_EQ(box.linesLaidOutLastLayout(), 1u);
    EXPECT_EQ(box.plainText(), text);

    // A line split in two: two lines made and laid out.
    text.insert(at, "\n");
    controller.setValue({text, TextSelection::collapsed(int(at) + 1)});
    host.pumpFrame();
    EXPECT_EQ(box.linesLaidOutLastLayout(), 2u);
    EXPECT_EQ(box.plainText(), text);

    // A caret move hands the box the same list of lines, which it takes without a look.
    const std::shared_ptr<const LineSpans> shown = controller.sharedLineSpans();
    controller.setSelection(TextSelection::collapsed(3));
    host.pumpFrame();
    EXPECT_EQ(controller.sharedLineSpans(), shown);
    EXPECT_FALSE(box.needsLayout());

    // While composing, the field shows the controller's span with the pre-edit underlined, and
    // its lines again afterwards.
    key->currentState()->setComposing("ü");
    host.pumpFrame();
    EXPECT_EQ(box.plainText(), controller.text());
    EXPECT_EQ(box.text().children.size(), 3u) << "the span with the pre-edit apart";
    key->currentState()->commitComposing();
    host.pumpFrame();
    EXPECT_EQ(box.plainText(), controller.text());
    EXPECT_TRUE(box.text().children.empty() && box.text().text.empty()) << "shown line by line";
}

} // namespace
} // namespace toolkit
