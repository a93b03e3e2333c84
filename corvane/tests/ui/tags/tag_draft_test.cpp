// A user-tag draft: its defaults, renaming through the name attribute with the caret kept where
// it stood, one preview refresh per burst of keys, when it counts as changed, the caret after
// Make Attribute, and the wording of the store's and the registry's failures.

#include "corvane/ui/tags/tag_draft.h"

#include "corvane/ui/code/syntax_runs.h"
#include "talvo_core/src/checker/component_markup.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using toolkit::TextSelection;

// Runs each draft on a clock that moves only when a test advances it. The override is declared
// after the clock, so it is lifted before the clock is destroyed.
class TagDraftTest : public ::testing::Test {
protected:
    base::FakeClock clock;
    base::ClockOverride use{clock};
};

TEST_F(TagDraftTest, ANewDraftHoldsTheTemplateAndItsLook) {
    // The arguments are the starting code, the names of the other saved tags and the saved
    // component being edited. With no code given the draft starts from the template, and with
    // nothing saved it counts as changed from the start.
    TagDraft draft(std::nullopt, {}, std::nullopt);
    EXPECT_EQ(draft.text(), TagDraft::templateText());
    EXPECT_EQ(draft.icon(), "widgets");
    EXPECT_EQ(draft.color(), "teal");
    EXPECT_EQ(draft.category(), "Your tags");
    EXPECT_TRUE(draft.dirty());
    EXPECT_EQ(draft.title(), "My tag");
    EXPECT_TRUE(draft.canSave()) << (draft.blocking() ? draft.blocking()->message : "");
    EXPECT_NE(draft.preview().value().find("<my-tag"), std::string::npos) << draft.preview().value();
    EXPECT_TRUE(draft.tabId().starts_with("new-"));
    // Two unsaved drafts may be open at once, so each needs a tab id of its own.
    TagDraft other(std::nullopt, {}, std::nullopt);
    EXPECT_NE(other.tabId(), draft.tabId());
}

TEST_F(TagDraftTest, RenamingRewritesTheNameAloneAndKeepsACaretBeforeIt) {
    // The é ahead of the tag makes byte offsets and UTF-16 offsets differ by one from there on, so
    // a rename that mixed up the two would misplace the caret.
    const std::string text = "<!-- é -->\n<tag name=\"my-tag\" title=\"Hi\">\n    <text>$title</text>\n</tag>\n";
    struct Row {
        const char* what;
        std::string newName;
        int caret;         // UTF-16 offset before the rename
        int expectedShift; // how far it moves
    };
    // The prefix is 17 bytes long, which makes 16 units, the spot right before the name attribute.
    const int beforeName = static_cast<int>(std::string("<!-- é -->\n<tag ").size()) - 1; // é is 2 bytes, 1 unit
    // The reference starts at byte 53, so the caret stands at unit 52. Changing my-tag to pet-card
    // adds two characters and moves it to 54, and my-t takes two away and moves it to 50.
    const int inBody = static_cast<int>(text.find("$title")) - 1;
    const Row rows[] = {
        {"a caret before the name stays", "pet-card", beforeName, 0},
        {"a caret in the body moves with the change", "pet-card", inBody, 2},
        {"a shorter name moves it back", "my-t", inBody, -2},
    };
    for (const Row& row : rows) {
        TagDraft draft(text, {}, std::nullopt);
        draft.codeController().setSelection(TextSelection::collapsed(row.caret));
        // The spaces around the name must be trimmed off and not written into the attribute.
        draft.setName("  " + row.newName + " ");
        EXPECT_NE(draft.text().find("name=\"" + row.newName + "\""), std::string::npos) << row.what;
        EXPECT_NE(draft.text().find("title=\"Hi\""), std::string::npos) << row.what;
        EXPECT_EQ(draft.codeController().selection(), TextSelection::collapsed(row.caret + row.expectedShift))
            << row.what;
    }

    // A name of blanks only removes the attribute altogether. The title then falls back to a
    // general one, and the draft can't be saved until it has a name.
    TagDraft cleared(text, {}, std::nullopt);
    cleared.setName("   ");
    EXPECT_EQ(cleared.text().find("name="), std::string::npos);
    EXPECT_EQ(cleared.title(), "New tag");
    EXPECT_FALSE(cleared.canSave());
}

// An offset before the change, or right at its start, stays where it is, and one behind it moves
// by the difference in length.
TEST_F(TagDraftTest, OffsetsMoveOnlyWhenTheyStandAfterTheChange) {
    struct Row {
        const char* before;
        const char* after;
        int offset;
        int expected;
    };
    // Putting XY in after ab leaves offset 2 alone and moves 5 to 7. Taking bc out sends both 2,
    // inside the removed text, and 3, at its end, to 1, where the text was cut. In the last two
    // pairs é counts as one unit, so 3 becomes 4.
    const Row rows[] = {
        {"abcdef", "abXYcdef", 1, 1}, {"abcdef", "abXYcdef", 2, 2}, {"abcdef", "abXYcdef", 5, 7},
        {"abcdef", "adef", 2, 1},     {"abcdef", "adef", 3, 1},     {"abcdef", "adef", 6, 4},
        {"éabc", "éaXbc", 3, 4},      {"éabc", "éaXbc", 1, 1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(offsetAfterRewrite(row.before, row.after, row.offset), row.expected)
            << row.before << " → " << row.after << " at " << row.offset;
}

TEST_F(TagDraftTest, ABurstOfKeysRefreshesThePreviewOnce150msAfterTheLast) {
    TagDraft draft(std::nullopt, {}, std::nullopt);
    // One counter follows the preview, the other the draft itself, because the two are told at
    // different times: the draft at each key, the preview only once typing pauses.
    int refreshed = 0, told = 0;
    base::ListenerHandle preview(draft.preview(), [&] { ++refreshed; });
    base::ListenerHandle notes(draft, [&] { ++told; });
    auto& code = draft.codeController();
    // The spot right behind the word Title in the template, where the keys go in.
    const int title = static_cast<int>(code.text().find("Title") + 5);
    for (const char* key : {"!", "!", "!"}) {
        code.setValue(
            {code.text().substr(0, title) + key + code.text().substr(title), TextSelection::collapsed(title)});
        // Each key comes 100 ms after the one before, less than the 150 ms wait, so the wait
        // starts again every time and no refresh has happened when the loop ends.
        clock.advance(100ms);
    }
    EXPECT_EQ(told, 3) << "every keystroke reaches the bar and the marks at once";
    EXPECT_EQ(refreshed, 0);
    code.setSelection(TextSelection::collapsed(0)); // a selection change alone
    // This completes 150 ms since the last key. Had moving the caret restarted the wait, the
    // preview would still be unrefreshed here.
    clock.advance(50ms);
    EXPECT_EQ(refreshed, 1);
    EXPECT_NE(draft.preview().value().find("Title!!!"), std::string::npos);
    // A long pause brings neither a second refresh nor another notice, so the earlier keys left no
    // waiting refresh behind.
    clock.advance(1s);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(told, 3);
}

TEST_F(TagDraftTest, ASavedDraftIsChangedOnlyWhenItsCodeOrLookDiffers) {
    TagDraft draft(std::nullopt, {}, std::nullopt);
    talvo_core::UserComponent saved;
    saved.id = "my-tag";
    // Blank space is added around the code on purpose, to show that it doesn't make the draft
    // count as changed.
    saved.ryx = "\n" + draft.text() + "  \n";
    saved.icon = "widgets";
    saved.color = "teal";
    saved.category = "Your tags";
    saved.kind = "tag";
    // From here on the draft compares itself with this component and no longer counts as unsaved.
    draft.savedAs(saved);
    EXPECT_FALSE(draft.dirty()) << "the code is compared trimmed";
    draft.setColor("blue");
    EXPECT_TRUE(draft.dirty());
    // Each look is set back before the next one is changed, so that a single difference has to be
    // enough to make the draft changed.
    draft.setColor("teal");
    draft.setIcon("pets");
    EXPECT_TRUE(draft.dirty());
    draft.setIcon("widgets");
    draft.setCategory("Forms");
    EXPECT_TRUE(draft.dirty());

    // A draft opened from a saved component takes the component's id for its tab and keeps its
    // code exactly, with the outer blank space that the comparison ignores.
    TagDraft opened(std::nullopt, {}, saved);
    EXPECT_EQ(opened.tabId(), "my-tag");
    EXPECT_EQ(opened.text(), saved.ryx);
}

TEST_F(TagDraftTest, MakeAttributePutsTheCaretRightAfterTheNewReference) {
    const std::string text = "<tag name=\"pet-greeting\">\n    <p>Good morning, Biscuit</p>\n</tag>\n";
    TagDraft draft(text, {}, std::nullopt);
    const int from = static_cast<int>(text.find("Biscuit"));
    // Selects the seven letters of Biscuit. They become the new attribute's value, and a reference
    // to it takes their place in the paragraph.
    draft.codeController().setSelection(TextSelection{from, from + 7});
    draft.attributeFromSelection("pet");
    const std::string& now = draft.text();
    const std::size_t reference = now.find("$pet");
    ASSERT_NE(reference, std::string::npos) << now;
    EXPECT_NE(now.find("pet=\"Biscuit\""), std::string::npos) << now;
    // The reference $pet is four characters long, so the caret lands just behind it. Its place is
    // looked up in the new text because the attribute added to the opening tag has pushed the body
    // along.
    EXPECT_EQ(draft.codeController().selection(), TextSelection::collapsed(static_cast<int>(reference + 4)));

    // Nothing happens without a selection; a name that does not fit throws and changes nothing.
    draft.codeController().setSelection(TextSelection::collapsed(3));
    draft.attributeFromSelection("x");
    EXPECT_EQ(draft.text(), now);
    const int good = static_cast<int>(now.find("Good"));
    draft.codeController().setSelection(TextSelection{good, good + 4});
    EXPECT_THROW(draft.attributeFromSelection("Bad Name"), talvo_core::ComponentError);
    EXPECT_EQ(draft.text(), now);
}

TEST_F(TagDraftTest, IssuesKnowTheOtherSavedNames) {
    // The template's own name is my-tag, so giving that as another tag's name makes a fresh draft
    // clash at once, and the clash blocks saving.
    TagDraft draft(std::nullopt, {"my-tag"}, std::nullopt);
    ASSERT_TRUE(draft.blocking());
    EXPECT_EQ(draft.blocking()->code, "RYX802");
    EXPECT_FALSE(draft.canSave());
    // Code without any tag element still makes a draft. It goes by the general title and has a
    // blocking issue with a code different from the clash above.
    TagDraft none(std::string("<p>no tag</p>"), {}, std::nullopt);
    EXPECT_EQ(none.title(), "New tag");
    ASSERT_TRUE(none.blocking());
    EXPECT_EQ(none.blocking()->code, "RYX801");
}

TEST(ComponentLookTest, TablesAndFailureTexts) {
    EXPECT_EQ(componentIcons().size(), 36u);
    EXPECT_EQ(componentIcon("pets"), "pets");
    // An unknown icon name shows the widgets icon, and an unknown colour likewise gets a fixed
    // fallback, so a component with a look this app doesn't know can still be drawn.
    EXPECT_EQ(componentIcon("no-such"), componentIcon("widgets"));
    EXPECT_EQ(componentColor("blue"), toolkit::Color(0xFF3D7BFF));
    EXPECT_EQ(componentColor("purple"), toolkit::Color(0xFF13B3A6));
    // Asserted rather than expected, because the next lines index into the list.
    ASSERT_EQ(tagCategories().size(), 10u);
    EXPECT_EQ(tagCategories()[0], "Your tags");
    EXPECT_EQ(tagCategories()[1], "Notes");

    using P = talvo_core::ComponentProblem;
    // Asked for at run time, so the expected sentences name whichever site the app is set to.
    const std::string host = componentSiteHost();
    struct Row {
        P problem;
        const char* message;
        std::optional<std::string> detail;
        std::string expected;
    };
    // For the common problems the registry's own message and detail are dropped in favour of a
    // fixed sentence, so "Run talvo pair first." never reaches the user. Server and invalid
    // problems keep their message, and the server row shows the detail added after a space.
    const Row rows[] = {
        {P::notFound, "404", std::nullopt, "No component has that code."},
        {P::offline, "x", std::nullopt, "Can't reach " + host + ". Check your connection."},
        {P::rateLimited, "x", std::nullopt, "Too many tries. Wait a minute, then try again."},
        {P::notSignedIn, "x", std::string("Run talvo pair first."),
         "Sharing needs this computer linked to " + host +
             ". Turn on Publish to Talvo Apps under the preview to link it."},
        {P::server, "The registry broke.", std::string("X"), "The registry broke. X"},
        {P::invalid, "Bad tag.", std::nullopt, "Bad tag."},
    };
    for (const Row& row : rows)
        EXPECT_EQ(componentProblem(talvo_core::ComponentError(row.problem, row.message, row.detail)), row.expected);
    // An exception of another type gets a general sentence, and its inner text, here boom, isn't
    // shown.
    EXPECT_EQ(componentProblem(std::runtime_error("boom")), "That didn't work. Try again.");
}

} // namespace
} // namespace corvane
