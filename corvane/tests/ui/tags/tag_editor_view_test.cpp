// The tag editor on its own in a headless window: the name field rewrites the tag's name and never
// loses what is typed; the marks of issues that stand on nothing or past the text; the Make
// Attribute dialog keeping its failure and its field; the category menu; and the colour row.

#include "corvane/ui/tags/tag_editor_view.h"

#include "base/utf16.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/ui/code/live_checks.h"
#include "corvane/ui/code/syntax_runs.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/tags/tag_draft.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/rendering/pipeline_owner.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace corvane {
namespace {

using testing::hasKey;
using testing::tapKey;
using testing::typeText;

// The state is read from the built widget: a null onPressed means the button is disabled. A button
// that is not in the tree also counts as disabled, so a false result does not tell the two cases
// apart. The cast is unchecked and holds as long as the key sits on a FilledButton.
bool saveEnabled(toolkit::HeadlessHost& host) {
    auto found = toolkit::find::byKey(host, toolkit::makeKey("tag-editor-save"));
    return !found.empty() && static_cast<const toolkit::FilledButton&>(found[0].widget()).args.onPressed != nullptr;
}

class TagEditorViewTest : public ::testing::Test {
protected:
    // The palette is set through a static call and shared by the process, so a palette left behind
    // by an earlier test would carry over without this.
    void SetUp() override { Talvo::setColors(TalvoColors::dark()); }

    // Builds a new draft and a new window content around it. Passing no text makes the draft start
    // from its own template, whose name is "my-tag" and whose title is "Title", while an empty
    // string is taken as a text that happens to be empty. A test may call this several times.
    void show(std::optional<std::string> text) {
        draft = std::make_shared<TagDraft>(std::move(text), std::vector<std::string>{}, std::nullopt);
        host.pumpWidget(toolkit::SizedBox::make({})); // a navigator keeps its first page: start afresh
        // The view and the fixture work on the same draft, so a test can change the code or the
        // selection through `draft` and then look at the tree, or type into the tree and then look
        // at `draft`.
        host.pumpWidget(Talvo::themed(
            toolkit::Navigator::make({.home = TagEditorView::make({.draft = draft,
                                                                   .codeStyle = {.fontSize = 13, .height = 1.45},
                                                                   .onSave = [this] { ++saves; },
                                                                   .insertInto = "home.ryx"})})));
    }
    // Reads the controller of the field itself and not the draft. The two may differ while the
    // field has the focus, which is what the rename test checks. A missing field gives an empty
    // string.
    std::string nameShown() {
        auto found = toolkit::find::byKey(host, toolkit::makeKey("tag-editor-name"));
        return found.empty() ? std::string()
                             : static_cast<const toolkit::EditableText&>(found[0].widget()).args.controller->text();
    }
    // Returns the marks handed to the layer at its last build, so a change to the draft needs a
    // pump before they are read again. Positions count UTF-16 units, not bytes. A missing layer
    // and a layer without marks both give an empty list.
    std::vector<ProblemMark> marks() {
        auto found = toolkit::find::byKey(host, toolkit::makeKey("tag-editor-marks"));
        if (found.empty()) return {};
        return static_cast<const ProblemMarksLayer&>(found[0].widget()).args.marks.value_or(std::vector<ProblemMark>{});
    }

    toolkit::HeadlessHost host{{1200, 700}};
    // Replaced by every show(), so a reference taken from the draft should not be kept across a
    // second call.
    std::shared_ptr<TagDraft> draft;
    int saves = 0;
};

// Follows the name in both directions: keys typed in the field must reach the draft's definition
// and its code, while code changed elsewhere must not reach the field as long as it has the focus.
TEST_F(TagEditorViewTest, TheNameFieldRenamesTheTagAndAClearedNameBlocksTheSave) {
    show(std::nullopt);
    EXPECT_EQ(nameShown(), "my-tag");
    EXPECT_TRUE(saveEnabled(host));
    // typeText names no target, so the field has to hold the focus before anything is typed.
    tapKey(host, "tag-editor-name");
    toolkit::EditableTextState* field = nullptr;
    // Selecting text is a method of the field's state, which is reached through the element and
    // not through the widget. The debug label picks the name field out of the other editable texts
    // in the window.
    for (auto& found : toolkit::find::byType<toolkit::EditableText>(host)) {
        if (static_cast<const toolkit::EditableText&>(found.widget()).args.debugLabel == "tag-editor-name")
            field = static_cast<toolkit::EditableTextState*>(
                static_cast<toolkit::StatefulElement*>(found.element)->state());
    }
    ASSERT_NE(field, nullptr);
    // With the whole name selected, the first typed letter replaces "my-tag"; otherwise the new
    // name would be added to the old one.
    field->selectAll();
    typeText(host, "pet-card");
    EXPECT_EQ(draft->definition().name, "pet-card");
    // Offset 0 means that the code still begins with the tag and that name is still its first
    // attribute: the rename rewrites the value in place.
    EXPECT_EQ(draft->text().find("<tag name=\"pet-card\""), 0u) << draft->text();
    EXPECT_NE(draft->text().find("title=\"Title\""), std::string::npos) << "only the name changed";

    // Code edited while the field has the focus leaves the field alone.
    const std::string typed = nameShown();
    // The new code calls the tag "other-tag" while the field shows "pet-card". If the view copied
    // the name back now, it would overwrite what the user is typing.
    draft->codeController().setValue(
        {"<tag name=\"other-tag\">\n    <p>x</p>\n</tag>\n", toolkit::TextSelection::collapsed(0)});
    // The view needs a frame to react to the new code; without it the next check would pass before
    // anything could have gone wrong.
    host.pump();
    EXPECT_EQ(nameShown(), typed);

    // Cleared: the attribute goes, the title is "New tag" and Save is off.
    field->selectAll();
    // One press is enough because the whole name is selected.
    testing::pressKey(host, toolkit::LogicalKeyboardKey::backspace);
    EXPECT_EQ(draft->definition().name, "");
    EXPECT_EQ(draft->title(), "New tag");
    EXPECT_FALSE(saveEnabled(host));
}

// Pairs the marks with the draft's issues by index, so the view has to hand them over in the same
// order and number.
TEST_F(TagEditorViewTest, MarksCoverOneCharacterAtLeastAndStayInsideTheText) {
    // The third text has four accented letters, each two bytes in UTF-8 but one UTF-16 unit, so it
    // is four longer in bytes than in units. A mark measured in bytes could run past the end
    // there.
    const std::string texts[] = {
        "<p>no tag here</p>",
        "<tag name=\"x\">\n    <p>$missing</p>\n</tag>\n",
        "<tag name=\"déjà-vu\" title=\"Été\">\n    <p>$nope</p>\n",
        "<tag>",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        show(text);
        // The limit is taken in UTF-16 units because the marks are counted in them.
        const std::size_t n = base::utf16Length(text);
        const std::vector<ProblemMark> shown = marks();
        ASSERT_EQ(shown.size(), draft->issues().size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const talvo_core::TagIssue& issue = draft->issues()[i];
            EXPECT_LE(shown[i].end, n);
            EXPECT_LE(shown[i].start, shown[i].end);
            EXPECT_TRUE(shown[i].isError);
            // An issue with no width would be invisible, so it is widened by one unit. One that
            // starts at the very end has no character to cover and is left out of this check: in
            // "<tag>", where n is 5, an issue from 5 to 5 cannot become 5 to 6.
            if (issue.start >= issue.end && static_cast<std::size_t>(issue.start) < n) {
                EXPECT_EQ(shown[i].end, shown[i].start + 1) << "an empty issue is marked over one character";
            }
            // The mark's message has to begin with the issue's own message; more text may follow
            // it.
            EXPECT_EQ(shown[i].message.find(issue.message), 0u);
        }
    }
    // An explicit empty string is needed here, since passing no text would bring up the template.
    show(std::string());
    EXPECT_TRUE(marks().empty()) << "an empty text has no marks";
}

// A mark over most of a long draft is cut to the lines about the view, and follows the code as it
// scrolls: what is marked in view stays marked.
TEST_F(TagEditorViewTest, AMarkOverALongDraftIsCutToTheLinesAboutTheView) {
    std::string text = "<tag name=\"long-card\" title=\"Title\">\n";
    // With the opening and the closing line this makes 400 lines. The reference $title has its
    // attribute in the first line.
    for (int i = 0; i < 398; ++i) text += "    <p>Line " + std::to_string(i) + " $title</p>\n";
    text.insert(text.find("Line 200") + 8, " $missing");
    text += "</tag>\n";
    show(text);
    // The long mark is picked by its width and not by its place in the list, as the draft has more
    // than one problem.
    auto widest = [](const std::vector<ProblemMark>& marks) {
        std::size_t most = 0;
        for (const ProblemMark& mark : marks) most = std::max(most, mark.end - mark.start);
        return most;
    };
    // Taken straight after the first build, before the marks are cut, to prove that there is a
    // long mark to cut at all.
    const std::vector<ProblemMark> all = marks();
    ASSERT_FALSE(all.empty());
    const std::size_t whole = widest(all);
    ASSERT_GT(whole, text.size() / 2) << "the draft's mark spans most of it";
    // Any change rebuilds the view: the field is laid out now, so the marks are cut.
    draft->codeController().setSelection(toolkit::TextSelection::collapsed(40));
    draft->setColor("blue");
    host.pump();
    // find() gives byte offsets while marks count UTF-16 units; the index converts one to the
    // other.
    const base::Utf16Index index(text);
    // This is the 122nd line of the draft. At 13 × 1.45 = 18.85 px a line it starts about 2280 px
    // down, more than three times the window's height of 700.
    const std::size_t screen = index.utf16Offset(text.find("Line 120 "));
    for (const ProblemMark& mark : marks()) EXPECT_LT(mark.end, screen) << "cut within a few screens of the top";
    // Without this check an empty list of marks would satisfy the loop above.
    EXPECT_GT(widest(marks()), 0u) << "the lines in view keep their mark";

    // The code's scroll view: the one that can scroll furthest.
    std::shared_ptr<toolkit::ScrollController> code;
    for (auto& found : toolkit::find::byType<toolkit::SingleChildScrollView>(host)) {
        const auto& controller = static_cast<const toolkit::SingleChildScrollView&>(found.widget()).args.controller;
        // A controller with no clients has no position to ask, so hasClients() has to come first.
        // The first usable controller is taken as it is, and a later one replaces it if it scrolls
        // further.
        if (controller && controller->hasClients() &&
            (!code || controller->position().maxScrollExtent() > code->position().maxScrollExtent()))
            code = controller;
    }
    ASSERT_TRUE(code);
    code->jumpTo(code->position().maxScrollExtent());
    // The marks are cut again when the view is rebuilt after the jump, so they are read after a
    // frame.
    host.pump();
    const std::size_t end = index.utf16Offset(text.find("Line 390 "));
    bool nearEnd = false;
    for (const ProblemMark& mark : marks()) nearEnd = nearEnd || (mark.start <= end && end < mark.end);
    EXPECT_TRUE(nearEnd) << "scrolled to the end, the last lines are marked";
}

// Keys under a mark that spans a long draft: the frame repainted where the edit landed holds what
// a whole repaint paints, the wave along the edited line and the message behind the first line's
// end included; a line break, which moves every line below, is painted whole.
TEST_F(TagEditorViewTest, AKeyUnderALongMarkPaintsWhatAWholeRepaintPaints) {
    std::string text = "<tag name=\"long-card\" title=\"Title\">\n";
    for (int i = 0; i < 398; ++i) text += "    <p>Line " + std::to_string(i) + " $title</p>\n";
    text += "</tag>\n";
    show(text);
    // The $title references are all declared, so the one issue left is the long one that the steps
    // below type under.
    ASSERT_EQ(draft->issues().size(), 1u);
    auto found = toolkit::find::byKey(host, toolkit::makeKey("tag-editor-code"));
    ASSERT_FALSE(found.empty());
    // The tap gives the code field the focus, so that the keys that follow land in it; the caret
    // itself is placed by caretAt.
    host.tapAt({found[0].rect.left + 60, found[0].rect.top + 30});
    host.pump();
    // The caret `back` characters before the end of the first `before`.
    auto caretAt = [&](const std::string& before, std::size_t back = 0) {
        const std::size_t at = draft->text().find(before);
        // A failed ASSERT leaves just this lambda and not the test, so the steps after it still
        // run and report under their own names.
        ASSERT_NE(at, std::string::npos) << before;
        draft->codeController().setSelection(toolkit::TextSelection::collapsed(
            static_cast<int>(base::Utf16Index(draft->text()).utf16Offset(at + before.size() - back))));
        host.pump();
    };
    // Compares the picture on screen with one painted from scratch; `step` names the edit in a
    // failure.
    auto expectWholePaint = [&](const std::string& step) {
        const toolkit::ImageDifference difference = testing::wholeRepaintDifference(host);
        EXPECT_EQ(difference.differingPixels, 0) << step << ": largest difference " << difference.maxDelta;
    };
    const int areasBefore = host.pipelineOwner().damageRepaints();
    caretAt("Line 1 ");
    typeText(host, "x");
    expectWholePaint("a letter");
    // If every frame were painted whole, the comparisons would pass without ever trying the
    // repaint by areas, so the count has to have grown.
    EXPECT_GT(host.pipelineOwner().damageRepaints(), areasBefore) << "repainted by areas";
    testing::pressKey(host, toolkit::LogicalKeyboardKey::backspace);
    expectWholePaint("a backspace");
    caretAt("Line 2 ");
    // The event is built by hand: the logical key carries the code point, and `character` the two
    // UTF-8 bytes that are inserted.
    toolkit::KeyEvent accented = toolkit::KeyEvent::down(toolkit::LogicalKeyboardKey::fromCharacter(U'é'));
    accented.character = "é";
    host.sendKeyEvent(accented);
    host.sendKeyEvent(toolkit::KeyEvent::up(accented.logicalKey));
    // The events are sent directly to the host, so the frame that shows the letter has to be
    // pumped here.
    host.pump();
    ASSERT_NE(draft->text().find("Line 2 é"), std::string::npos);
    expectWholePaint("a letter of two bytes");
    // This caret is in the first line, behind whose end the message is painted, so the letter also
    // pushes the message along. The value becomes "Tixtle", and the attribute that $title refers
    // to keeps its name.
    caretAt("title=\"Ti");
    typeText(host, "x");
    expectWholePaint("a letter on the message's line");
    // The letter turns name into naxme, so the tag loses its name and a second mark appears; the
    // backspace below restores both.
    caretAt("<tag na");
    typeText(host, "x");
    ASSERT_EQ(draft->issues().size(), 2u) << "the name is gone: a second issue, and the first one's message changes";
    expectWholePaint("a mark that comes");
    testing::pressKey(host, toolkit::LogicalKeyboardKey::backspace);
    ASSERT_EQ(draft->issues().size(), 1u);
    expectWholePaint("a mark that goes");
    caretAt("Line 3 ");
    testing::pressKey(host, toolkit::LogicalKeyboardKey::enter);
    ASSERT_NE(draft->text().find("Line 3 \n"), std::string::npos);
    expectWholePaint("a line break");
}

TEST_F(TagEditorViewTest, MakeAttributeKeepsItsFailureAndThenPutsTheCaretAfterTheReference) {
    const std::string text = "<tag name=\"pet-card\">\n    <p>Biscuit</p>\n</tag>\n";
    show(text);
    // The button is looked up again at every call, because a rebuild can replace the widget that
    // holds its callback.
    auto button = [&] {
        auto found = toolkit::find::byKey(host, toolkit::makeKey("tag-editor-make-attr"));
        return !found.empty() && static_cast<const toolkit::TextButton&>(found[0].widget()).args.onPressed != nullptr;
    };
    EXPECT_FALSE(button()) << "nothing selected";
    // The text is plain ASCII, so the byte offset can serve as a selection offset without
    // conversion. The 7 below is the length of "Biscuit".
    const int from = static_cast<int>(text.find("Biscuit"));
    draft->codeController().setSelection({from, from + 7});
    host.pump();
    ASSERT_TRUE(button());
    tapKey(host, "tag-editor-make-attr");
    ASSERT_TRUE(host.pumpAndSettle().ok());
    ASSERT_TRUE(hasKey(host, "tag-editor-attr-name"));
    // Nothing is tapped first: the dialog has to open with its name field focused for these keys
    // to arrive. The name starts with a digit and holds a blank, so it is refused.
    typeText(host, "1 bad");
    tapKey(host, "tag-editor-attr-yes");
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_TRUE(hasKey(host, "tag-editor-attr-error")) << "the dialog stays with its failure";
    EXPECT_EQ(draft->text(), text) << "nothing in the code changed";

    // A name that fits: the selection becomes $pet and the caret stands right after it.
    for (int i = 0; i < 5; ++i) testing::pressKey(host, toolkit::LogicalKeyboardKey::backspace);
    // The five backspaces before this take away the five characters of "1 bad" that the refused
    // attempt left, so the name is "pet" alone.
    typeText(host, "pet");
    tapKey(host, "tag-editor-attr-yes");
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_FALSE(hasKey(host, "tag-editor-attr-name"));
    // Searching with the dollar sign passes over "pet-card" in the name attribute and finds the
    // new reference.
    const std::size_t reference = draft->text().find("$pet");
    ASSERT_NE(reference, std::string::npos) << draft->text();
    // The 4 is the length of "$pet", so the caret is expected directly behind the reference with
    // nothing selected.
    EXPECT_EQ(draft->codeController().selection(), toolkit::TextSelection::collapsed(static_cast<int>(
                                                       base::Utf16Index(draft->text()).utf16Offset(reference + 4))));
}

TEST_F(TagEditorViewTest, TheCategoryMenuAndTheColourRowChangeTheLook) {
    show(std::nullopt);
    tapKey(host, "tag-editor-more");
    // Menus are settled before the next tap, so that the entry to be tapped has come to rest in
    // its place.
    ASSERT_TRUE(host.pumpAndSettle().ok());
    // The entry shows the current category behind its label, which for a new draft is "Your tags".
    ASSERT_FALSE(toolkit::find::text(host, "Category  Your tags").empty());
    tapKey(host, "tag-editor-category");
    ASSERT_TRUE(host.pumpAndSettle().ok());
    ASSERT_TRUE(hasKey(host, "tag-editor-category-Layout"));
    tapKey(host, "tag-editor-category-Layout");
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(draft->category(), "Layout");

    tapKey(host, "component-color-magenta");
    EXPECT_EQ(draft->color(), "magenta");
    tapKey(host, "tag-editor-icon");
    ASSERT_TRUE(host.pumpAndSettle().ok());
    tapKey(host, "tag-editor-icon-pets");
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(draft->icon(), "pets");
    // Looks for an entry that was not chosen, so its absence shows that the whole menu went and
    // not just the tapped icon.
    EXPECT_FALSE(hasKey(host, "tag-editor-icon-star")) << "the icon menu closed";
}

} // namespace
} // namespace corvane
