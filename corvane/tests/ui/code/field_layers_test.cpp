// The layers over the code field in the headless host: the problem marks paint their waves and the
// line's message under the field's text and nothing once the field shows another text; the extra
// carets paint a block caret and a selection tint, and nothing without carets.

#include "corvane/tests/tools/golden_picture.h"
#include "corvane/ui/code/live_checks.h"
#include "corvane/ui/editor/multi_caret.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/global_key.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

using talvo_core::RyxProblem;
using talvo_core::RyxReport;
using talvo_core::RyxSeverity;

// Renders a code field with a layer over it and counts the pixels that differ from the same field
// without the layer. A count of zero proves that the layer painted nothing, and lower and upper
// bounds tell a wave, a message and a caret apart without stored pictures. The field and the
// layers are tied together by one global key, and the controller's text stays the same throughout,
// so a difference can only come from the layer or the host's size.
class FieldLayersTest : public testing::BundledFontsTest {
protected:
    void SetUp() override {
        BundledFontsTest::SetUp();
        Talvo::setColors(TalvoColors::light());
    }

    // Handed to the field and to the marks layer alike, so that both work from the same font and
    // size.
    toolkit::TextStyle codeStyle() {
        toolkit::TextStyle style;
        style.fontFamily = "JetBrains Mono";
        style.fontSize = 13;
        style.color = toolkit::Color(0xFF000000);
        return style;
    }
    // The field under `layer`, on white.
    toolkit::Image paint(toolkit::WidgetPtr layer) { return paintIn(host, std::move(layer)); }
    // The host parameter hides the fixture's member, which lets a test render at another size. A
    // null layer leaves the field alone and gives the plain picture that others are compared with.
    // The cursor is off so that it cannot add differing pixels of its own.
    toolkit::Image paintIn(toolkit::HeadlessHost& host, toolkit::WidgetPtr layer) {
        host.pumpWidget(Talvo::themed(toolkit::Container::
                                          make(
                                              {
                                                  .color = toolkit::Color(0xFFFFFFFF),
                                                  .child =
                                                      toolkit::Stack::make({.children =
                                                                                {
                                                                                    toolkit::EditableText::make({.key =
                                                                                                                     fieldKey,
                                                                                                                 .controller = &field,
                                                                                                                 .style = codeStyle(),
                                                                                                                 .maxLines = std::nullopt,
                                                                                                                 .showCursor = false}),
                                                                                    layer ? toolkit::Positioned::fill(
                                                                                                layer)
                                                                                          : nullptr,
                                                                                }}),
                                              })));
        host.pump();
        return host.renderToImage();
    }
    static int differing(const toolkit::Image& a, const toolkit::Image& b) { return testing::differingPixels(a, b); }

    toolkit::HeadlessHost host{{420, 120}};
    // Offsets into this text count UTF-16 units: the second line starts at 6, é is the single unit
    // 13, and the last line starts at 21, where the findings below point. Counted in UTF-8 bytes
    // that line would start at 22. The whole text is 28 units long, so changing it means changing
    // the offsets in the tests.
    toolkit::TextEditingController field{"<box>\n  <txt>é</txt>\n</card>"};
    std::shared_ptr<toolkit::GlobalKey<>> fieldKey = toolkit::makeGlobalKey("editor-code");
};

TEST_F(FieldLayersTest, ProblemMarksPaintUnderTheirTextOnly) {
    const toolkit::Image plain = paint(nullptr);
    const RyxReport report({RyxProblem{
        .code = "RYX002", .severity = RyxSeverity::error, .message = "</card> closes nothing.", .offset = 21}});
    // The text argument is the one the report claims to describe, which may differ from what the
    // field shows.
    auto marks = [&](std::string text) {
        return ProblemMarksLayer::make(
            {.fieldKey = fieldKey, .report = report, .text = std::move(text), .codeStyle = codeStyle()});
    };
    const toolkit::Image marked = paint(marks(field.text()));
    EXPECT_GT(differing(plain, marked), 60) << "a wave and the message";
    // The field still holds its three lines, so the offset 21 must not be drawn against them.
    const toolkit::Image stale = paint(marks("<box>\n</box>"));
    EXPECT_EQ(differing(plain, stale), 0) << "marks of another text are not painted";
    const toolkit::Image noReport = paint(ProblemMarksLayer::make({.fieldKey = fieldKey, .text = field.text()}));
    EXPECT_EQ(differing(plain, noReport), 0);

    // With less than 60 px behind the line's end the message is left out and only the wave stays.
    toolkit::HeadlessHost narrow({130, 120});
    // The narrow host needs a plain picture of its own, as its size differs from the fixture's.
    // The two renderings may run in either order, because each pumps a full tree and returns its
    // own image.
    const int waveOnly = differing(paintIn(narrow, nullptr), paintIn(narrow, marks(field.text())));
    EXPECT_GT(waveOnly, 5);
    // The wide picture holds the wave and the message, so it has to differ by more than twice what
    // the wave alone does.
    EXPECT_LT(waveOnly * 2, differing(plain, marked));
    // A second finding on the line adds its wave but not its message.
    const RyxReport two({report.problems()[0], RyxProblem{.code = "RYX110",
                                                          .severity = RyxSeverity::warning,
                                                          .message = "A much longer second message that would show.",
                                                          .offset = 23}});
    const toolkit::Image both = paint(
        ProblemMarksLayer::make({.fieldKey = fieldKey, .report = two, .text = field.text(), .codeStyle = codeStyle()}));
    // The second finding, at 23, falls on the c of the same closing tag. The bound leaves room for
    // another wave of up to twice the measured size, while a second message would go past it.
    EXPECT_LT(differing(plain, both), differing(plain, marked) + waveOnly * 2);
}

TEST_F(FieldLayersTest, ExtraCaretsPaintABlockAndASelectionTint) {
    const toolkit::Image plain = paint(nullptr);
    auto carets = [&](std::vector<TextRange> ranges) {
        return MultiCursorLayer::make({.fieldKey = fieldKey, .carets = std::move(ranges), .charWidth = 8});
    };
    EXPECT_EQ(differing(plain, paint(carets({}))), 0);
    // An empty range is a bare caret, here before the o of the first tag.
    const int block = differing(plain, paint(carets({{2, 2}})));
    EXPECT_GT(block, 40);
    // The range 8 to 11 covers the first three characters of the tag on the second line, so its
    // tint comes on top of the unchanged first caret.
    const int both = differing(plain, paint(carets({{2, 2}, {8, 11}})));
    EXPECT_GT(both, block + 40) << "the tinted selection adds its boxes";
    EXPECT_EQ(differing(plain, paint(carets({{400, 400}}))), 0) << "a caret beyond the text is not painted";
}

} // namespace
} // namespace corvane
