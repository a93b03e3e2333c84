// The phone-shaped caret over a code field in the headless host: where it sits and how wide it
// is, the character it shows, hiding for a range and without focus, the blink restarted by every
// move, and its picture in the light and dark palettes.

#include "corvane/tests/tools/golden_picture.h"
#include "corvane/ui/editor/phone_caret.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/text_input/render_editable.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/global_key.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

using namespace std::chrono_literals;

class PhoneCaretTest : public testing::BundledFontsTest {
protected:
    toolkit::TextStyle codeStyle(double size = 13) {
        return {.color = Talvo::synText(), .fontSize = size, .height = 1.45, .fontFamily = "JetBrains Mono"};
    }
    void show(double fontSize = 13, double charWidth = 8, std::optional<toolkit::Color> color = std::nullopt) {
        host().pumpWidget(Talvo::themed(toolkit::Container::make(
            {.color = Talvo::bg(),
             .child = toolkit::Stack::make(
                 {.children = {toolkit::EditableText::make({.key = fieldKey,
                                                            .controller = &field,
                                                            .focusNode = &focus,
                                                            .style = codeStyle(fontSize),
                                                            .maxLines = std::nullopt,
                                                            .padding = toolkit::EdgeInsets::all(8),
                                                            .showCursor = false}),
                               toolkit::Positioned::fill(PhoneCaret::make({.colorAt = colorsOr(color),
                                                                           .fieldKey = fieldKey,
                                                                           .controller = &field,
                                                                           .focusNode = &focus,
                                                                           .textStyle = codeStyle(fontSize),
                                                                           .charWidth = charWidth}))}})})));
        focus.requestFocus();
        host().pump();
        host().pump();
    }
    std::vector<toolkit::FoundWidget> phone() { return toolkit::find::byKey(host(), toolkit::makeKey("phone-caret")); }
    bool lit() {
        return !toolkit::find::where(host(), [](const toolkit::Element& e) {
                    const toolkit::KeyPtr& key = e.widget().key();
                    return key && key->toString().find("phone-caret-color-") != std::string::npos;
                }).empty();
    }
    toolkit::Rect caretRect(int offset) {
        auto boxes = host().findRenderObjects([](const toolkit::RenderBox& box) {
            return dynamic_cast<const toolkit::RenderEditable*>(&box) != nullptr;
        });
        auto* field = static_cast<toolkit::RenderEditable*>(boxes.at(0));
        const toolkit::Rect local = field->caretRectFor(offset);
        const toolkit::Offset at = field->localToGlobal({local.left, local.top});
        return toolkit::Rect::fromLTWH(at.dx, at.dy, local.width(), local.height());
    }

    toolkit::HeadlessHost& host() { return *host_; }
    /// The colours a test set, else `color` everywhere.
    std::function<std::optional<toolkit::Color>(int)> colorsOr(std::optional<toolkit::Color> color) {
        if (colors) return colors;
        return [color](int) { return color; };
    }

    std::function<std::optional<toolkit::Color>(int)> colors; ///< set by a test for colours by offset
    toolkit::TextEditingController field{"<box>\n  <p>hé</p>\n</box>"};
    toolkit::FocusNode focus;
    std::shared_ptr<toolkit::GlobalKey<>> fieldKey = toolkit::makeGlobalKey("editor-code");
    // Last, so that its tree lets go of the field's controller and focus node before they go.
    std::unique_ptr<toolkit::HeadlessHost> host_ = std::make_unique<toolkit::HeadlessHost>(toolkit::Size{320, 120});
};

TEST_F(PhoneCaretTest, TheCharacterUnderTheCaret) {
    struct Case {
        std::string text;
        int offset;
        std::string shown;
    };
    const Case cases[] = {
        {"<p>", 1, "p"},  {"<p>", 3, " "}, // the end of the text
        {"a\nb", 1, " "}, {"aé", 1, "é"},  // before a line feed; a two-byte character
        {"a😀b", 1, "😀"},  {"ab", 40, " "}, // an astral character; a stale offset is clamped
    };
    for (const Case& c : cases) EXPECT_EQ(PhoneCaret::characterAt(c.text, c.offset), c.shown) << c.text << c.offset;
}

TEST_F(PhoneCaretTest, NeverNarrowerThanTheCharacterAndAHalf) {
    struct Case {
        double height, charWidth, width;
    };
    for (const Case& c : {Case{18.85, 7.8, 18.85 * PhoneCaret::kAspect}, Case{18.85, 20, 22.5}, Case{0, 0, 2.5}})
        EXPECT_DOUBLE_EQ(PhoneCaret::widthFor(c.height, c.charWidth), c.width);
}

TEST_F(PhoneCaretTest, SitsCentredOnTheCharacterCell) {
    for (double charWidth : {7.8, 30.0}) {
        SCOPED_TRACE(charWidth);
        field.setSelection(toolkit::TextSelection::collapsed(9));
        show(13, charWidth);
        const auto found = phone();
        ASSERT_EQ(found.size(), 1u);
        const toolkit::Rect caret = caretRect(9);
        const double width = PhoneCaret::widthFor(caret.height(), charWidth);
        EXPECT_NEAR(found[0].rect.width(), width, 0.01);
        EXPECT_GE(found[0].rect.width(), charWidth + 2.5 - 0.01);
        EXPECT_NEAR(found[0].rect.height(), caret.height(), 0.01);
        EXPECT_NEAR(found[0].rect.left, caret.left + (charWidth - width) / 2, 0.01);
        EXPECT_NEAR(found[0].rect.top, caret.top, 0.01);
    }
}

TEST_F(PhoneCaretTest, ARangeOrNoFocusHidesIt) {
    field.setSelection(toolkit::TextSelection::collapsed(2));
    show();
    ASSERT_EQ(phone().size(), 1u);
    field.setSelection({2, 5});
    host().pump();
    EXPECT_TRUE(phone().empty()) << "a range is selected";
    field.setSelection(toolkit::TextSelection::collapsed(5));
    host().pump();
    ASSERT_EQ(phone().size(), 1u);
    EXPECT_TRUE(lit()) << "collapsing shows the phone at once";
    focus.unfocus();
    host().pump();
    EXPECT_TRUE(phone().empty());
}

TEST_F(PhoneCaretTest, BlinksFromTheLastMove) {
    field.setSelection(toolkit::TextSelection::collapsed(2));
    show();
    host().pump(400ms);
    EXPECT_TRUE(lit());
    field.setSelection(toolkit::TextSelection::collapsed(3)); // typing or moving restarts the count
    host().pump(500ms);
    EXPECT_TRUE(lit()) << "steady for a whole period after the move";
    host().pump(50ms);
    EXPECT_FALSE(lit());
    EXPECT_EQ(phone().size(), 1u) << "the phone's place stays while it is dark";
    host().pump(530ms);
    EXPECT_TRUE(lit());
}

TEST_F(PhoneCaretTest, TheBodyTakesTheCharactersColour) {
    field.setSelection(toolkit::TextSelection::collapsed(1));
    show(13, 8, toolkit::Color(0xFFFFFFFF));
    EXPECT_EQ(toolkit::find::byKey(host(), toolkit::makeKey("phone-caret-color-4294967295")).size(), 1u);
    show(13, 8, std::nullopt);
    EXPECT_EQ(
        toolkit::find::byKey(host(), toolkit::makeKey("phone-caret-color-" + std::to_string(Talvo::caretPlain().value)))
            .size(),
        1u)
        << "plain text takes the caret colour";
}

TEST_F(PhoneCaretTest, ItsChangesRepaintThePhoneAlone) {
    // The blink, and a move onto a character of another colour (a new picture under a new key),
    // repaint where the phone was and is, not the field around it.
    const toolkit::Color red(0xFFE11D48);
    colors = [red](int offset) { return offset == 1 ? std::optional(red) : std::nullopt; };
    field.setSelection(toolkit::TextSelection::collapsed(1));
    show();
    ASSERT_EQ(phone().size(), 1u);
    const toolkit::Rect before = phone()[0].rect;
    auto repainted = [&] { return host().pipelineOwner().lastRootRepaint().bounds(); };
    auto near = [](const toolkit::Rect& area, const toolkit::Rect& around) {
        const toolkit::Rect room = around.inflate(4);
        return !area.isEmpty() && area.left >= room.left && area.top >= room.top && area.right <= room.right &&
               area.bottom <= room.bottom;
    };
    host().pump(500ms);
    host().pump(50ms);
    ASSERT_FALSE(lit());
    EXPECT_TRUE(near(repainted(), before))
        << "the blink repainted " << repainted().width() << "x" << repainted().height();
    field.setSelection(toolkit::TextSelection::collapsed(2));
    // The move and the redraw after its frame, each painting what it changed.
    toolkit::Rect area = toolkit::Rect::zero();
    for (int frame = 0; frame < 2; ++frame) {
        host().pump();
        if (!repainted().isEmpty()) area = area.isEmpty() ? repainted() : area.expandToInclude(repainted());
    }
    ASSERT_EQ(phone().size(), 1u);
    const toolkit::Rect moved = phone()[0].rect;
    EXPECT_TRUE(near(area, before.expandToInclude(moved)))
        << "the move repainted " << area.width() << "x" << area.height();
}

class PhoneCaretPicture : public PhoneCaretTest {
protected:
    PhoneCaretPicture() {
        host_.reset();
        host_ = std::make_unique<toolkit::HeadlessHost>(toolkit::Size{150, 70}, 2);
    }
};

TEST_F(PhoneCaretPicture, InLightAndDark) {
    struct Sheet {
        const char* name;
        TalvoColors colors;
    };
    field.setText("<p>hi</p>");
    field.setSelection(toolkit::TextSelection::collapsed(1));
    for (const Sheet& sheet :
         {Sheet{"phone_caret_light", TalvoColors::light()}, Sheet{"phone_caret_dark", TalvoColors::dark()}}) {
        Talvo::setColors(sheet.colors);
        show(30, 18, sheet.colors.synTagOpen);
        testing::checkGolden(host(), sheet.name);
    }
}

} // namespace
} // namespace corvane
