// The editor pane over a temporary app: names of new files, closing tabs, zoom, Enter between
// tags, the tidy after a pause, the debounced save, outside changes inside and outside the
// three-second window with the conflict bar's answers, the faults around outside changes, and
// the frame after a key against a whole repaint.

#include "corvane/ui/editor/editor_pane.h"

#include "base/files.h"
#include "base/loop.h"
#include "base/preferences.h"
#include "base/task.h"
#include "corvane/models/app_session.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/editor/user_components.h"
#include "corvane/services/projects/project_history.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/golden_picture.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/tests/tools/pane_fixture.h"
#include "corvane/tests/tools/test_controller.h"
#include "corvane/ui/editor/editor_pane_state.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/preview/editor_services.h"
#include "corvane/ui/tags/tag_draft.h"
#include "ryx_markup/text_check.h"
#include "talvo_core/src/checker/user_tag_files.h"
#include "talvo_core/src/format/ryx_format.h"
#include "talvo_core/src/project/process_runner.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using toolkit::KeyEvent;
using toolkit::LogicalKeyboardKey;
using toolkit::TextSelection;

// Checks how a typed answer becomes a path and what a new file starts with, through static
// functions of the pane, so neither an app nor a host is needed.
TEST(EditorPaneNames, NewFilePathsAndStarterText) {
    // Two of these names are there to be in the way: the profile file and screen.ryx make the rows
    // below fall back to a number.
    Workspace workspace(Workspace::Files{{"screens/home.ryx", ""}, {"screens/my-profile.ryx", ""}, {"screen.ryx", ""}});
    struct Row {
        const char* prefix;
        const char* answer;
        // Empty when the answer is blank and no file is to be made.
        std::optional<std::string> path;
    };
    // An ending typed along is dropped, letters become small and a space becomes a dash; a name
    // already taken gets -2. An answer with no usable character falls back to screen, which is
    // taken here, hence screen-2. The accented letter is left out without a dash in its place,
    // giving caf-menu.
    const Row rows[] = {
        {"screens/", "My Profile.ryx", "screens/my-profile-2.ryx"},
        {"screens/", "  Settings  ", "screens/settings.ryx"},
        {"", "!!!", "screen-2.ryx"},
        {"", "Café Menu", "caf-menu.ryx"},
        {"", "   ", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        EXPECT_EQ(EditorPane::newFilePath(workspace, row.prefix, row.answer), row.path);
    }
    // The same answer where nothing is in the way keeps its plain name.
    Workspace fresh(Workspace::Files{{"screens/home.ryx", ""}});
    EXPECT_EQ(EditorPane::newFilePath(fresh, "screens/", "My Profile.ryx"), "screens/my-profile.ryx");

    EXPECT_EQ(EditorPane::titleOfSlug("my-profile"), "My Profile");
    const std::string starter = EditorPane::starterText("My Profile");
    // The title is in capitals in the banner, between two equal runs of signs that get shorter as
    // the title gets longer.
    EXPECT_NE(starter.find("  <!-- " + std::string(21, '=') + " MY PROFILE " + std::string(21, '=') + " -->"),
              std::string::npos);
    EXPECT_NE(starter.find("<app-bar title=\"My Profile\"></app-bar>"), std::string::npos);
    // Eleven line breaks and none at the end make twelve lines.
    EXPECT_EQ(std::count(starter.begin(), starter.end(), '\n'), 11);
    EXPECT_FALSE(starter.ends_with("\n"));
    EXPECT_NE(EditorPane::starterText("A").find(std::string(24, '=') + " A "), std::string::npos);
    // However long the title, three signs remain on the left. The search text starts at the
    // comment's opening, so it proves exactly three.
    EXPECT_NE(EditorPane::starterText(std::string(60, 'x')).find("<!-- === X"), std::string::npos);
}

TEST(EditorPaneNames, ZoomStepsOnTenthsWithinItsRange) {
    struct Row {
        double scale;
        int step;
        double expected;
    };
    // The scale is rounded to a tenth before the step: 1.04 becomes 1.0 and then 1.1 or 0.9, not
    // 1.14 or 0.94. At 2.0 and 0.7 a step outwards changes nothing.
    const Row rows[] = {{1.04, 1, 1.1}, {1.04, -1, 0.9}, {2.0, 1, 2.0}, {0.7, -1, 0.7}, {1.0, 1, 1.1}};
    for (const Row& row : rows) EXPECT_DOUBLE_EQ(EditorPane::zoomed(row.scale, row.step), row.expected);
    EXPECT_EQ(EditorPane::clampScale(3.5), 2.0);
    EXPECT_EQ(EditorPane::clampScale(0.2), 0.7);
}

// Runs the pane in a headless host over an app in a temporary folder, with the host's clock moved
// by hand. Keys go in through the host as a user's would; time passes when a test calls pass, so a
// debounce can be checked to the millisecond, and files are read back from disk to see what was
// really written.
class EditorPaneTest : public testing::PaneFixture {
protected:
    EditorPaneTest() : PaneFixture({1280, 720}) {}

    // Waits for the app to be created, so its files are on disk before a pane is shown over it.
    std::shared_ptr<AppSession> open(AppLibrary::Files files) {
        return base::runTask(controller->createApp("Notes", std::move(files), "iPhone 15 Pro", {"phone"}));
    }

    /// Under a messenger, for the pane's snack bars.
    EditorPaneState& showWithSnacks(std::shared_ptr<AppSession> session) {
        return showPaneIn(Talvo::themed(toolkit::ScaffoldMessenger::make(
            {.child = toolkit::Navigator::make({.home = EditorPane::make({.controller = controller.get(),
                                                                          .session = std::move(session),
                                                                          .preferences = preferences.get()})})})));
    }

    // Without a messenger above it; a test that looks for a snack bar uses showWithSnacks instead.
    EditorPaneState& show(std::shared_ptr<AppSession> session) {
        return showPaneIn(Talvo::themed(toolkit::Navigator::make(
            {.home = EditorPane::make(
                 {.controller = controller.get(), .session = std::move(session), .preferences = preferences.get()})})));
    }

    /// Lets spawned saves and reads finish without moving the clock.
    void settle() {
        base::Loop::runUntil([] { return base::spawnedCount() == 0; }, 5000);
    }
    /// Moves the clock (timers fire in order) and lets what they started finish, then a frame.
    void pass(base::Duration by) {
        // The three steps belong in this order: the timers start work, the work finishes, and the
        // frame shows its result. With 0ms no timer is brought nearer, and just the work already
        // started finishes.
        host.clock().advance(by);
        settle();
        host.pump();
    }
    void focus(EditorPaneState& pane) {
        pane.codeFocus_->requestFocus();
        // A frame, so the focus has moved before the first key is sent.
        host.pump();
    }
    // Sends a down and an up event for each byte, so the text has to be ASCII. The clock stands
    // still and the frame comes after the last key, which makes the whole text one burst of
    // typing.
    void type(const std::string& text) {
        for (char c : text) {
            KeyEvent event = KeyEvent::down(LogicalKeyboardKey::fromCharacter(static_cast<char32_t>(c)));
            event.character = std::string(1, c);
            host.sendKeyEvent(event);
            host.sendKeyEvent(KeyEvent::up(event.logicalKey));
        }
        host.pump();
    }
    // For keys that act as commands: the event carries no character, so nothing is typed by it.
    void press(LogicalKeyboardKey key, toolkit::KeyModifiers modifiers = toolkit::KeyModifiers::none) {
        host.sendKeyEvent(KeyEvent::down(key, modifiers));
        host.sendKeyEvent(KeyEvent::up(key, modifiers));
        host.pump();
    }
    std::string disk(const AppSession& session, const std::string& path) {
        // Read from the disk, past the session and the workspace. A file that isn't there gives a
        // text no test expects, so the comparison fails with a readable message.
        return base::readFile(fs::path(session.app().dir) / path).valueOr("(missing)");
    }
    /// Another program writes `path`; the watch reports it, and the session takes it in after its
    /// quiet spell and double read.
    void changeOutside(AppSession& session, const std::string& path, const std::string& text, bool report = true) {
        // Written straight to the disk, so the session knows nothing of it until reportOutside
        // names the path. A test that passes false for the report can let its own save run into
        // the change first.
        ASSERT_TRUE(base::writeFile(fs::path(session.app().dir) / path, text).ok());
        if (report) reportOutside(session, path);
    }
    void reportOutside(AppSession& session, const std::string& path) {
        session.noteOutside((fs::path(session.app().dir) / path).string());
        // Two passes and not one long one: the first lets the work started after the quiet spell
        // finish before the clock moves on to the settle delay. Both delays count towards the
        // three seconds since the last key.
        pass(AppSession::kOutsideDelay);
        pass(AppSession::kSettleDelay);
    }
};

// Already laid out by the formatter, so the idle tidy finds nothing to do in it and tests can
// compare a tidied text with it directly.
const std::string kHome = talvo_core::formatRyx("<app>\n<screen>\n<box>\n<h1>Hi</h1>\n</box>\n</screen>\n</app>\n");

TEST_F(EditorPaneTest, TypingIsWrittenThreeHundredMillisecondsAfterTheLastKey) {
    auto session = open({{"home.ryx", kHome}});
    EditorPaneState& pane = show(session);
    focus(pane);
    // Just behind the word. The text is ASCII, so a byte position found in the string is also the
    // field's offset.
    const int at = static_cast<int>(kHome.find("Hi") + 2);
    pane.code().setSelection(TextSelection::collapsed(at));
    type("ya");
    EXPECT_EQ(pane.code().text().substr(kHome.find("Hi"), 4), "Hiya");
    // The clock hasn't moved since the last key, so this stands one millisecond before the write.
    pass(299ms);
    EXPECT_EQ(disk(*session, "home.ryx"), kHome);
    pass(1ms);
    // Compared with the field and not with a fixed text; the tidy, which waits 700 milliseconds,
    // hasn't run yet.
    EXPECT_EQ(disk(*session, "home.ryx"), pane.code().text());
}

TEST_F(EditorPaneTest, EnterBetweenTagsOpensAnIndentedLineAboveTheCloser) {
    auto session = open({{"notes.ryx", "<box></box>"}, {"tab.ryx", "\t<box>"}});
    EditorPaneState& pane = show(session);
    pane.openFile("notes.ryx");
    focus(pane);
    struct Row {
        std::string text;
        int caret;
        std::string expected;
    };
    // Between the two tags the closer moves to a line of its own and the caret's line gets four
    // spaces. Where the closer already has its line just the new one is added, six spaces deep:
    // the tag's two and four more. A tab in front is kept, with the four spaces after it.
    const Row rows[] = {{"<box></box>", 5, "<box>\n    \n</box>"},
                        {"  <box>\n  </box>", 7, "  <box>\n      \n  </box>"},
                        {"\t<box>", 6, "\t<box>\n\t    "}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Sets text and caret together, so the caret is never checked against the row before.
        pane.code().setValue({row.text, TextSelection::collapsed(row.caret)});
        press(LogicalKeyboardKey::enter);
        EXPECT_EQ(pane.code().text(), row.expected);
    }
}

TEST_F(EditorPaneTest, ClosingTabsOpensTheNeighbourOnTheLeft) {
    auto session = open({{"a.ryx", "<a></a>"}, {"b.ryx", "<b></b>"}, {"c.ryx", "<c></c>"}, {"d.ryx", "<d></d>"}});
    EditorPaneState& pane = show(session);
    for (const char* path : {"b.ryx", "c.ryx", "d.ryx"}) pane.openFile(path);
    host.pump();
    // The first file got its tab when the pane opened; the other three follow in the order they
    // were opened.
    ASSERT_EQ(pane.tabs_, (std::vector<std::string>{"a.ryx", "b.ryx", "c.ryx", "d.ryx"}));

    pane.closeTab("d.ryx"); // the open tab at index 3: the one at 2 opens
    EXPECT_EQ(pane.file_, "c.ryx");
    pane.closeTab("a.ryx"); // not the open file: nothing else changes
    EXPECT_EQ(pane.file_, "c.ryx");
    pane.openFile("b.ryx");
    pane.closeTab("b.ryx"); // the open first tab: the new first tab opens
    EXPECT_EQ(pane.file_, "c.ryx");
    pane.closeTab("c.ryx");
    host.pump();
    // With the last tab closed no file is open, and the pane shows its empty state instead of a
    // field.
    EXPECT_EQ(pane.file_, std::nullopt);
    EXPECT_TRUE(testing::hasKey(host, "editor-no-file"));
    EXPECT_TRUE(pane.ws_.has("a.ryx")); // the files stay in the app
}

TEST_F(EditorPaneTest, NewFileFromTheDialogIsSavedAtOnceAndOpened) {
    auto session = open({{"screens/home.ryx", kHome}});
    EditorPaneState& pane = show(session);
    pane.createFile("My Profile.ryx");
    // Saves without the 300 milliseconds typing waits for: the clock doesn't move here, yet the
    // file is on disk afterwards.
    pass(0ms);
    EXPECT_EQ(pane.file_, "screens/my-profile.ryx");
    EXPECT_EQ(disk(*session, "screens/my-profile.ryx"), EditorPane::starterText("My Profile"));
    // With or without the ending the answer leads to the same name, which the first file now
    // holds, so this one is numbered 2.
    pane.createFile("My Profile");
    EXPECT_EQ(pane.file_, "screens/my-profile-2.ryx");

    // The 300 milliseconds let the dialog finish opening before it is searched for its field.
    testing::tapKey(host, "editor-new-file", 300ms);
    ASSERT_TRUE(testing::hasKey(host, "new-file-name"));
    testing::tapKey(host, "new-file-create", 300ms); // an empty answer makes nothing
    EXPECT_EQ(pane.file_, "screens/my-profile-2.ryx");
}

TEST_F(EditorPaneTest, SavedZoomIsClampedAndKeysStepIt) {
    // Beyond the range, as an older or edited preference could be. It is brought into the range
    // when read, while the stored number stays.
    ASSERT_TRUE(preferences->setDouble(EditorPane::kCodeScaleKey, 3.5).ok());
    EditorPaneState& pane = show(open({{"home.ryx", kHome}}));
    EXPECT_EQ(pane.codeScale_, 2.0);
    focus(pane);
    pane.code().setSelection(TextSelection::collapsed(0));
    press(LogicalKeyboardKey::equal, toolkit::KeyModifiers::control); // at 2.0 nothing moves
    // The stored value shows that a step that moves nothing isn't saved either; a save would have
    // put 2.0 here.
    EXPECT_EQ(preferences->getDouble(EditorPane::kCodeScaleKey), 3.5);
    press(LogicalKeyboardKey::minus, toolkit::KeyModifiers::control);
    // A tenth down from the 2.0 in use, not from the 3.5 that was stored.
    EXPECT_DOUBLE_EQ(pane.codeScale_, 1.9);
    EXPECT_DOUBLE_EQ(preferences->getDouble(EditorPane::kCodeScaleKey), 1.9);
    press(LogicalKeyboardKey::digit0, toolkit::KeyModifiers::control);
    EXPECT_EQ(pane.codeScale_, 1.0);
}

/// The non-blank characters before `offset`.
std::string inkBefore(const std::string& text, int offset) {
    std::string ink;
    // The offset counts the field's units and the loop counts bytes, hence the conversion.
    for (std::size_t i = 0; i < toolkit::byteOffsetOf(text, offset); ++i) {
        // The cast matters for bytes above 127: isspace is undefined for negative values.
        if (!std::isspace(static_cast<unsigned char>(text[i]))) ink += text[i];
    }
    return ink;
}

TEST_F(EditorPaneTest, TidyAfterAPauseKeepsTheCaretBehindItsCharacterAndIsItsOwnUndoStep) {
    EditorPaneState& pane = show(open({{"home.ryx", kHome}}));
    focus(pane);
    const int boxLine = static_cast<int>(kHome.find("<box>"));
    // The start of the box's line: one behind the last line break before the tag.
    pane.code().setSelection(TextSelection::collapsed(static_cast<int>(kHome.rfind('\n', boxLine) + 1)));
    press(LogicalKeyboardKey::tab); // four more spaces before "<box>": untidy
    const std::string untidy = pane.code().text();
    ASSERT_NE(untidy, kHome);
    // The tidy moves nothing but blanks, so the visible characters in front of the caret are what
    // must stay the same; the offset itself changes.
    const std::string inkAtCaret = inkBefore(untidy, pane.code().selection().baseOffset);

    // One millisecond short of the pause. The debounced save has run by now, so the untidy text
    // was written to disk first.
    pass(699ms);
    EXPECT_EQ(pane.code().text(), untidy);
    pass(1ms);
    EXPECT_EQ(pane.code().text(), kHome);
    EXPECT_EQ(inkBefore(kHome, pane.code().selection().baseOffset), inkAtCaret);

    // The tidy is a step of its own, so the user can refuse the layout without losing what was
    // typed before it.
    press(LogicalKeyboardKey::keyZ, toolkit::KeyModifiers::control);
    EXPECT_EQ(pane.code().text(), untidy) << "one undo takes back the tidy alone";
    // The text undo put back is not tidied again on idle, not even after a caret move.
    pane.code().setSelection(TextSelection::collapsed(0));
    pass(1s);
    EXPECT_EQ(pane.code().text(), untidy);
    // A tidy here would be a new edit; the steps waiting to be redone show that none was made.
    EXPECT_TRUE(pane.history().canRedo());
    press(LogicalKeyboardKey::keyZ, toolkit::KeyModifiers::control);
    EXPECT_EQ(pane.code().text(), kHome) << "the second undo takes back the Tab";
    EXPECT_FALSE(pane.history().canUndo());
    // Two redos for the two steps, in the order they were made.
    press(LogicalKeyboardKey::keyZ, toolkit::KeyModifiers::control | toolkit::KeyModifiers::shift);
    press(LogicalKeyboardKey::keyZ, toolkit::KeyModifiers::control | toolkit::KeyModifiers::shift);
    EXPECT_EQ(pane.code().text(), kHome) << "redo brings the Tab and then the tidy back";
    EXPECT_FALSE(pane.history().canRedo());

    // Typing after an undo lets the tidy run again.
    press(LogicalKeyboardKey::keyZ, toolkit::KeyModifiers::control);
    ASSERT_EQ(pane.code().text(), untidy);
    pane.code().setSelection(TextSelection::collapsed(static_cast<int>(untidy.find("Hi") + 2)));
    type("!");
    pass(700ms);
    // The expected text is built from the untidy one with the new character put in, then
    // formatted: the pause after real typing lays out the whole file again, with what the undo
    // brought back.
    EXPECT_EQ(pane.code().text(), talvo_core::formatRyx(untidy.substr(0, untidy.find("Hi") + 2) + "!" +
                                                        untidy.substr(untidy.find("Hi") + 2)));
}

// The tidy after a pause keeps the caret in view: a line of text typed into a column, beside a
// line far wider than the pane, is laid out without the view moving sideways away from the caret.
TEST_F(EditorPaneTest, TheIdleTidyKeepsTheCaretInTheView) {
    // At about 8 pixels a character this line is some 3200 wide, far beyond the host's 1280, so
    // the view can scroll sideways a long way.
    const std::string wide(400, 'w');
    const std::string text = "<app>\n<screen>\n<column>\n<text>" + wide +
                             "</text>\n<text>Hi</text>\n</column>\n"
                             "</screen>\n</app>\n";
    struct Row {
        const char* what;
        std::string after; // the caret goes after this text
        std::string typed;
    };
    // The caret is placed at the far left, at the far right and in a short line below the wide
    // one; a view that stayed put or jumped to one side would fail at least one of them.
    const Row rows[] = {{"a stray text line at the left", "<column>\n", "Hello there"},
                        {"at the end of the wide line", wide, "!"},
                        {"inside the short text", "<text>H", "a"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EditorPaneState& pane = show(open({{"home.ryx", text}}));
        focus(pane);
        const std::string shown = pane.code().text();
        // Searched for in the text the pane shows, not in the one written to disk, so the caret is
        // right even if the pane changed something on opening.
        pane.code().setSelection(TextSelection::collapsed(static_cast<int>(shown.find(row.after) + row.after.size())));
        type(row.typed);
        pass(100ms);
        // The pause for the tidy is over with this, counted from the last key.
        pass(700ms);
        host.pump();
        const std::string now = pane.code().text();
        const int caret = pane.code().selection().extentOffset;
        const std::size_t at = toolkit::byteOffsetOf(now, caret);
        // The caret at 0 is taken apart because at - 1 would wrap around. On the first line rfind
        // finds no break and returns npos, and adding 1 makes that 0, the start of the text.
        const std::size_t lineStart = at == 0 ? 0 : now.rfind('\n', at - 1) + 1;
        // Bytes times the width of one character; this holds because the code font has one width
        // and the text is ASCII.
        const double x = static_cast<double>(at - lineStart) * pane.charWidth_.value_or(8);
        const toolkit::ScrollPosition& view = pane.codeHScroll_->position();
        EXPECT_GE(x, view.pixels()) << "the caret is left of the view";
        EXPECT_LE(x, view.pixels() + view.viewportDimension()) << "the caret is right of the view";
    }
}

// Tidy asked for on a file it cannot lay out without changing what it says: a sentence says
// where, and goes at the next edit.
TEST_F(EditorPaneTest, ATidyThatLeavesTheFileAsItIsSaysWhere) {
    const std::string text = "<app>\n    <screen>\n        <text>x<5</text>\n    </screen>\n</app>\n";
    // The formatter alone would change this text, so it is the pane that compares the outcome and
    // leaves the file as it is.
    ASSERT_EQ(talvo_core::formatRyx(text) == text, false);
    EditorPaneState& pane = show(open({{"home.ryx", text}}));
    focus(pane);
    pane.code().setSelection(TextSelection::collapsed(0));
    // The tidy the user asks for; unlike the one after a pause, it owes an answer when it does
    // nothing.
    press(LogicalKeyboardKey::keyF, toolkit::KeyModifiers::control | toolkit::KeyModifiers::shift);
    EXPECT_EQ(pane.code().text(), text);
    ASSERT_TRUE(testing::hasKey(host, "editor-tidy-note"));
    EXPECT_FALSE(toolkit::find::text(host, "Tidy left the code as it is: the \"<\" at line 3, column 16 starts no "
                                           "tag; write it as &lt;.")
                     .empty());
    // The note speaks of a text that is no longer the one shown, so any edit takes it away.
    type(" ");
    EXPECT_FALSE(testing::hasKey(host, "editor-tidy-note"));

    // The idle tidy says nothing.
    pass(1s);
    EXPECT_FALSE(testing::hasKey(host, "editor-tidy-note"));
}

TEST_F(EditorPaneTest, OutsideChangesInsideAndOutsideTheThreeSecondWindow) {
    auto session = open({{"home.ryx", kHome}, {"about.ryx", "<about></about>"}});
    EditorPaneState& pane = show(session);
    focus(pane);
    const int at = static_cast<int>(kHome.find("Hi") + 2);
    pane.code().setSelection(TextSelection::collapsed(at));
    type("!");
    // Long enough for the save and the tidy as well, so no unwritten typing stands against the
    // outside change.
    pass(3s);
    const std::string theirs = talvo_core::formatRyx("<app>\n<screen>\n<h1>Hello there</h1>\n</screen>\n</app>\n");
    changeOutside(*session, "home.ryx", theirs); // 3 s after the last keystroke: taken silently
    EXPECT_FALSE(testing::hasKey(host, "outside-conflict"));
    EXPECT_EQ(pane.code().text(), theirs);
    // The new text may be shorter than the old one, and the caret has to end inside it.
    EXPECT_LE(pane.code().selection().baseOffset, pane.code().value().length());

    type("?");
    // The typing is saved by now but less than three seconds old, so a change from outside counts
    // as a clash although the disk held the user's text.
    pass(1s);
    const std::string mine = pane.code().text();
    changeOutside(*session, "home.ryx", kHome);
    changeOutside(*session, "about.ryx", "<about>new</about>");
    EXPECT_TRUE(testing::hasKey(host, "outside-conflict"));
    EXPECT_EQ(pane.code().text(), mine);                               // the field keeps the user's text
    EXPECT_EQ(pane.ws_.file("home.ryx")->text, mine);                  // not merged
    EXPECT_EQ(pane.ws_.file("about.ryx")->text, "<about>new</about>"); // the other file is
    type("#");                                                         // nor saved while pending
    pass(1s);
    // What another program wrote stays on disk until the user has answered; a save in between
    // would decide for them.
    EXPECT_EQ(disk(*session, "home.ryx"), kHome);

    // Using theirs takes the text from disk into the field.
    pane.resolveConflict(false);
    // False stands for the other side's text; the typing done while the bar was up, the last sign
    // included, is given up.
    EXPECT_EQ(pane.code().text(), kHome);
}

TEST_F(EditorPaneTest, TheConflictBarsAnswers) {
    auto session = open({{"home.ryx", kHome}});
    EditorPaneState& pane = show(session);
    focus(pane);
    // Types before the heading's closer, lets the 500 milliseconds save it, and then has another
    // program write the file within the window. The outside text is built from the starting file,
    // so it contains none of the typing.
    auto raise = [&] {
        pane.code().setSelection(TextSelection::collapsed(static_cast<int>(pane.code().text().find("</h1>"))));
        type("x");
        pass(500ms);
        changeOutside(*session, "home.ryx", kHome + "<!-- theirs -->\n");
        ASSERT_TRUE(testing::hasKey(host, "outside-conflict"));
    };

    raise();
    testing::tapKey(host, "conflict-both", 300ms);
    ASSERT_TRUE(testing::hasKey(host, "conflict-theirs-text"));
    // Closing the comparison answers nothing; the clash stays open and saving stays held back.
    testing::tapKey(host, "conflict-later", 300ms); // the bar stays
    EXPECT_FALSE(testing::hasKey(host, "conflict-theirs-text"));
    EXPECT_TRUE(testing::hasKey(host, "outside-conflict"));

    // The dialog had the focus, so the field needs it back before keys reach it.
    focus(pane);
    type("y"); // "Keep mine" saves the text of now, not of the moment of the clash
    testing::tapKey(host, "conflict-mine");
    settle();
    EXPECT_FALSE(testing::hasKey(host, "outside-conflict"));
    EXPECT_EQ(disk(*session, "home.ryx"), pane.code().text());
    // The x came before the clash and the y while the bar was up; both are in the saved text.
    EXPECT_NE(pane.code().text().find("xy</h1>"), std::string::npos);

    raise();
    testing::tapKey(host, "conflict-theirs");
    EXPECT_FALSE(testing::hasKey(host, "outside-conflict"));
    // Taking the other text replaces the field's; undoing across it would mix steps of one text
    // into another.
    EXPECT_NE(pane.code().text().find("<!-- theirs -->"), std::string::npos);
    EXPECT_FALSE(pane.history().canUndo()); // a fresh history for the text from disk
}

// Faults around outside changes: none of them may lose typing.
TEST_F(EditorPaneTest, AnUnwrittenEditBesideAnOutsideChangeRaisesTheConflictAfterTheWindow) {
    auto session = open({{"home.ryx", kHome}});
    EditorPaneState& pane = show(session);
    focus(pane);
    // Puts the caret behind the heading's words; the one letter typed there must survive all that
    // follows.
    pane.code().setSelection(TextSelection::collapsed(static_cast<int>(kHome.find("</h1>"))));
    type("z");
    const std::string mine = pane.code().text();
    // The clock hasn't moved since the key, so the edit isn't on disk yet when the other program
    // writes.
    changeOutside(*session, "home.ryx", kHome + "<!-- theirs -->\n", /*report=*/false);
    pass(4s);                            // the debounced write finds the outside change and keeps the edit pending
    reportOutside(*session, "home.ryx"); // the watch's notice comes late
    // More than three seconds have passed since the key, so the window alone would take the change
    // silently. The edit that never reached the disk is what raises the bar.
    EXPECT_TRUE(testing::hasKey(host, "outside-conflict"));
    EXPECT_EQ(pane.code().text(), mine);
    testing::tapKey(host, "conflict-mine");
    settle();
    // Keeping one's own text has to write over the outside change that stopped the earlier save.
    EXPECT_EQ(disk(*session, "home.ryx"), mine);
}

TEST_F(EditorPaneTest, AnOutsideChangeOfAnotherFileJustTypedInIsHeldForThatFile) {
    auto session = open({{"home.ryx", kHome}, {"about.ryx", "<about></about>"}});
    EditorPaneState& pane = show(session);
    pane.openFile("about.ryx");
    focus(pane);
    // Seven characters make up the start tag, so the typing goes between the tags.
    pane.code().setSelection(TextSelection::collapsed(7));
    type("mine");
    const std::string mine = pane.code().text();
    // Leaves the file while its typing is fresh; the 500 milliseconds that follow save it and stay
    // within the window.
    pane.openFile("home.ryx");
    pass(500ms);
    changeOutside(*session, "about.ryx", "<about>theirs</about>");
    EXPECT_FALSE(testing::hasKey(host, "outside-conflict")); // the bar is the open file's
    // The outside text isn't merged behind the user's back, although the file isn't the one in
    // view.
    EXPECT_EQ(pane.ws_.file("about.ryx")->text, mine);
    pane.openFile("about.ryx");
    host.pump();
    // The clash was kept with its file and shows as soon as that file is opened again.
    EXPECT_TRUE(testing::hasKey(host, "outside-conflict"));
    EXPECT_EQ(pane.code().text(), mine);
}

TEST_F(EditorPaneTest, ATabTheWorkspaceLacksIsReadOnlyWithANote) {
    EditorPaneState& pane = show(open({{"home.ryx", kHome}}));
    // Opening a path the workspace doesn't hold still makes a tab, but creates no file.
    pane.openFile("gone.ryx");
    focus(pane);
    host.pump();
    EXPECT_TRUE(testing::hasKey(host, "editor-read-only"));
    type("lost");
    // A field that took the keys would show text with no file to save it to.
    EXPECT_EQ(pane.code().text(), "");
    EXPECT_FALSE(pane.ws_.has("gone.ryx"));
}

// A file whose bytes are not text (an image, a text in another encoding) is refused with the
// sentence that says why: its bytes reach neither the code field nor the preview, and nothing the
// developer does in the editor writes over them. A few stray bytes in a text are no reason.
TEST_F(EditorPaneTest, AFileThatIsNotTextIsRefusedWithASentenceAndKeptAsItWas) {
    // Built with a length, and with zero bytes in the middle, so a function that stops at the
    // first zero would see another text than the file holds.
    const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0') + "IEND";
    // Twenty-four bytes that aren't valid UTF-8, against two in the stray text below: the share of
    // such bytes decides, not whether there is one.
    const std::string latin1 = "<text>" + std::string(24, '\xE9') + "</text>";
    const std::string stray = "<box>\xFF\xFE</box>";
    auto session = open({{"home.ryx", kHome}, {"picture.ryx", picture}, {"latin.ryx", latin1}, {"stray.ryx", stray}});
    EditorPaneState& pane = show(session);
    for (const auto& [path, bytes] : {std::pair{"picture.ryx", picture}, std::pair{"latin.ryx", latin1}}) {
        SCOPED_TRACE(path);
        pane.openFile(path);
        focus(pane);
        host.pump();
        // The pane keeps the very sentence the check gives for this path and these bytes, so its
        // wording is decided in one place.
        EXPECT_EQ(pane.notText_, ryx_markup::refusalOfNonText(path, bytes));
        EXPECT_TRUE(testing::hasKey(host, "editor-not-text-sentence"));
        EXPECT_EQ(pane.code().text(), "");
        // The preview gets the pane's own preview text and not the file's bytes; no zero byte may
        // reach it.
        EXPECT_EQ(pane.previewInputs().codeText, pane.previewText_);
        EXPECT_EQ(pane.previewText_.str().find('\0'), std::string::npos);
        type("x");
        // With the key before and the idle second after, this tries typing, an asked tidy and the
        // debounced save on the refused file.
        pane.formatCode(EditorPaneState::Tidy::asked);
        pass(1s);
        // Disk and workspace are both checked: a change in the workspace alone would be written by
        // a later save.
        EXPECT_EQ(disk(*session, path), bytes);
        EXPECT_EQ(pane.ws_.file(path)->text, bytes);
    }
    pane.openFile("stray.ryx");
    host.pump();
    // Opening a readable file clears the refusal; it belongs to the file shown, not to the pane.
    EXPECT_EQ(pane.notText_, std::nullopt);
    EXPECT_FALSE(testing::hasKey(host, "editor-not-text"));
    EXPECT_NE(pane.code().text().find("<box>"), std::string::npos);
    pane.openFile("home.ryx");
    host.pump();
    // After the refused files the ordinary one still shows its whole text.
    EXPECT_EQ(pane.code().text(), kHome);
}

TEST_F(EditorPaneTest, TheScratchPaneEditsHomeWithoutSaving) {
    // Without a session there is no app, no folder and no save; the pane makes up its own
    // workspace with one file.
    EditorPaneState& pane = show(nullptr);
    EXPECT_EQ(pane.file_, "home.ryx");
    EXPECT_TRUE(testing::hasKey(host, "tab-home.ryx"));
    EXPECT_NE(pane.code().text().find("<h1>Welcome</h1>"), std::string::npos);
    focus(pane);
    pane.code().setSelection(TextSelection::collapsed(0));
    type("x");
    // The edit reaches the workspace at once, so the preview and the checks have it although
    // nothing is written.
    EXPECT_EQ(pane.ws_.file("home.ryx")->text, pane.code().text());
    pass(1s); // nothing to save to, nothing fails
}

// The workspace holds the field's own snapshot, never a copy; a text taken from it earlier stays as
// it was while the field, its checks and its tidy move on (no buffer anyone holds is written over).
TEST_F(EditorPaneTest, TheWorkspaceHoldsTheFieldsSnapshotAndATextTakenFromItStaysAsItWas) {
    EditorPaneState& pane = show(nullptr);
    focus(pane);
    pane.code().setSelection(TextSelection::collapsed(0));
    // Pairs the shared text with a separate copy of what it said at that moment, so a later change
    // to the shared buffer shows as a difference.
    std::vector<std::pair<SharedText, std::string>> taken;
    for (const char* key : {"a", "b", "c", "d"}) {
        type(key);
        const SharedText& text = pane.ws_.file("home.ryx")->text;
        // Asks for the same buffer, not just equal characters: a copy would pass the next line but
        // not this one.
        EXPECT_TRUE(text.shares(pane.sharedCode())) << key;
        EXPECT_EQ(text, pane.code().text()) << key;
        taken.emplace_back(text, text.str());
        if (std::string_view(key) == "b") taken.pop_back(); // let one go again, to be written over
    }
    // Six seconds without a key, so whatever waits for a pause has run before the next edit.
    pass(6s); // the tidy, the quick and the full check
    type("e");
    EXPECT_EQ(pane.ws_.file("home.ryx")->text, pane.code().text());
    // The last look comes after the tidy and one more edit, which are the moments a buffer in use
    // could be written to.
    for (const auto& [text, was] : taken) EXPECT_EQ(text.str(), was);
}

// A keystroke that makes a finding shows it 150 ms later, with the quick check; the problems
// line keeps its place meanwhile.
TEST_F(EditorPaneTest, TheFindingsOfAKeystrokeShowAtTheQuickCheck) {
    EditorPaneState& pane = show(open({{"home.ryx", kHome}}));
    pass(1ms); // the check of a file just opened runs at once
    ASSERT_TRUE(testing::hasKey(host, "editor-problems-clean"));
    focus(pane);
    // Three characters in, between the name and the sign that ends the tag, so the letter makes
    // another tag of it.
    pane.code().setSelection(TextSelection::collapsed(static_cast<int>(pane.code().text().find("<h1>") + 3)));
    type("x"); // "<h1x>"
    EXPECT_TRUE(testing::hasKey(host, "editor-problems-clean")) << "the line stays until the check answers";
    // Together with the next pass this fixes the wait at 150 milliseconds: one before it the line
    // still says what it said.
    pass(149ms);
    EXPECT_TRUE(testing::hasKey(host, "editor-problems-clean"));
    pass(1ms);
    EXPECT_FALSE(testing::hasKey(host, "editor-problems-clean"));
    EXPECT_TRUE(testing::hasKey(host, "editor-problems-toggle"));
    ASSERT_TRUE(testing::hasKey(host, "editor-problem-marks"));
    // Marks are placed by offset, so they are right just for the text that was checked.
    EXPECT_EQ(pane.checks_->checkedText(), pane.code().text()) << "the marks stand on the text shown";
    EXPECT_FALSE(pane.checks_->marks().empty());

    // Taking the letter back is as quick, after the tidy's pause too.
    pass(3s);
    press(LogicalKeyboardKey::backspace);
    // Removing one letter gives the starting file again, so the tidy in the three seconds before
    // changed nothing else.
    ASSERT_EQ(pane.code().text(), kHome);
    pass(150ms);
    EXPECT_TRUE(testing::hasKey(host, "editor-problems-clean"));
    EXPECT_TRUE(pane.checks_->marks().empty());
}

TEST_F(EditorPaneTest, MakeATagIsOfferedForASelectedRangeOfMarkupOnceTheComponentsHaveLoaded) {
    // The store opens when the test says so.
    base::Completer<std::shared_ptr<UserComponents>> opening;
    // Made ready here but handed to the pane later, when the completer is completed with it.
    auto store = std::make_shared<UserComponents>(talvo_core::ComponentLibrary((temp / "components").string()),
                                                  UserComponents::RegistryOf());
    auto session = open({{"home.ryx", kHome}, {"data.json", "{\"a\": 1}"}});
    EditorPaneState& pane = showPaneIn(Talvo::themed(toolkit::Navigator::make(
        {.home = EditorPane::make({.controller = controller.get(), .session = session, .openComponents = [opening] {
                                       // The pane gets a task that stays open until the test
                                       // completes it, so the time before loading can be looked
                                       // at.
                                       return opening.task();
                                   }})})));
    // Presses and releases the secondary button at a character. The caret's rectangle is in the
    // field's coordinates, so it is converted; one pixel to the right and half the line's height
    // put the pointer on the character itself.
    auto rightClick = [&](int offset) {
        toolkit::EditableTextState& field = *pane.field();
        const toolkit::Rect caret = field.caretRectFor(offset);
        const toolkit::Offset at =
            field.renderEditable()->localToGlobal({caret.left + 1, (caret.top + caret.bottom) / 2});
        // The down event names the pressed button and the up event has none left, under the same
        // pointer number, as one click.
        host.dispatchPointer(toolkit::makePointerEvent(toolkit::PointerEventKind::down, 9, at, {},
                                                       toolkit::PointerDeviceKind::mouse, toolkit::kSecondaryButton));
        host.dispatchPointer(
            toolkit::makePointerEvent(toolkit::PointerEventKind::up, 9, at, {}, toolkit::PointerDeviceKind::mouse, 0));
        ASSERT_TRUE(host.pumpAndSettle().ok());
    };
    auto closeMenu = [&] {
        // The host's far corner, away from the menu, where a tap closes it and chooses nothing.
        host.tapAt({1270, 710});
        ASSERT_TRUE(host.pumpAndSettle().ok());
    };
    const int from = static_cast<int>(kHome.find("<h1>"));
    // Five characters on from the closer's start, so the range ends behind the whole heading.
    const int to = static_cast<int>(kHome.find("</h1>") + 5);
    struct Row {
        const char* what;
        const char* path;
        bool loaded;
        bool range;
        bool offered;
    };
    // The order matters: the components can be loaded once and not unloaded, so the row before
    // loading comes first. Each of the next two lacks one condition, and the last has them all.
    const Row rows[] = {
        {"before the components have loaded", "home.ryx", false, true, false},
        {"a collapsed selection", "home.ryx", true, false, false},
        {"a file that is not markup", "data.json", true, true, false},
        {"a range of markup", "home.ryx", true, true, true},
    };
    for (const Row& row : rows) {
        // Completed at the first row that needs it; a completer takes one answer.
        if (row.loaded && !opening.isCompleted()) {
            opening.complete(store);
            host.pump();
        }
        pane.openFile(row.path);
        host.pump();
        // The data file is shorter than the heading's end, so the range stops at the end of its
        // text.
        const int end = std::min(to, pane.code().value().length());
        pane.code().setSelection(row.range ? TextSelection{1, end} : TextSelection::collapsed(1));
        // Within the range when there is one, so the click doesn't land outside the selection it
        // is about.
        rightClick(2);
        EXPECT_FALSE(toolkit::find::text(host, "Copy").empty()) << row.what << ": the usual items are there";
        EXPECT_EQ(!toolkit::find::text(host, "Make a Tag…").empty(), row.offered) << row.what;
        closeMenu();
    }
    // Chosen, it closes the menu and opens a draft made from the selected code.
    pane.code().setSelection(TextSelection{from, to});
    rightClick(from + 1);
    host.tapAt(toolkit::find::text(host, "Make a Tag…").back().rect.center());
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_TRUE(toolkit::find::text(host, "Make a Tag…").empty());
    ASSERT_EQ(pane.tagDrafts_.size(), 1u);
    // The draft is compared with what the snippet function makes of exactly the selected
    // characters.
    EXPECT_EQ(pane.tagDrafts_[0]->text(), talvo_core::tagFromSnippet(kHome.substr(from, to - from)));
    EXPECT_EQ(pane.activeTag_, pane.tagDrafts_[0]) << "the new draft is the one shown";
    EXPECT_EQ(pane.code().text(), kHome) << "the file is left as it was";
}

TEST_F(EditorPaneTest, AKeyWithThePreviewShownPaintsWhatAWholeRepaintPaints) {
    // The preview's bottom bar is fitted into its column, scaled down, with repaint boundaries in
    // it at fractions of a pixel.
    testing::useBundledFonts();
    // Ten paragraphs, so the changed one has neighbours on both sides that aren't repainted for a
    // reason of their own.
    std::string text = "<app>\n<screen>\n";
    for (int i = 0; i < 10; ++i) text += "<p style=\"p-4\">line " + std::to_string(i) + "</p>\n";
    text += "</screen>\n</app>\n";
    auto session = open({{"home.ryx", text}});
    EditorPaneState& pane = show(session);
    focus(pane);
    pane.code().setSelection(TextSelection::collapsed(static_cast<int>(text.find("line 5") + 4)));
    // Two frames before the key, so what is pending from the opening is painted and the next frame
    // has just the key's changes to draw.
    host.pumpFrame();
    host.pumpFrame();
    type("x");
    host.pumpFrame();
    // Compares the picture built up from partial repaints with one painted from nothing; a single
    // differing pixel means some area was left out.
    const toolkit::ImageDifference difference = testing::wholeRepaintDifference(host);
    EXPECT_EQ(difference.differingPixels, 0) << "largest difference " << difference.maxDelta;
}

TEST_F(EditorPaneTest, APaletteTagGoesInAsOneUndoStepWithItsTidy) {
    auto session = open({{"home.ryx", kHome}, {"data.json", "{\"a\": 1}"}, {"bare.ryx", "<p>Hi</p>\n"}});
    EditorPaneState& pane = show(session);
    pane.pickTool("tags");
    ASSERT_TRUE(host.pumpAndSettle().ok());
    focus(pane);
    // In the heading and not where the bar belongs, so the test can tell that the tag goes to its
    // place and not to the caret.
    const int at = static_cast<int>(kHome.find("Hi") + 2);
    pane.code().setSelection(TextSelection::collapsed(at));
    type("ya"); // typed just before: its own step, whatever the burst
    const std::string typed = pane.code().text();
    // Opens the group so that its tags are on the screen and can be tapped.
    testing::tapKey(host, "tag-group-Structure");
    testing::tapKey(host, "tag-app-bar");
    const std::string inserted = pane.code().text();
    const std::size_t screen = inserted.find("<screen>");
    const std::size_t bar = inserted.find("<app-bar title=\"\"/>");
    ASSERT_NE(bar, std::string::npos) << inserted;
    // The screen is four spaces deep inside the app, so its child stands at eight.
    EXPECT_EQ(inserted.substr(screen, bar - screen), "<screen>\n        ")
        << "the screen's first child, a level deeper";
    // The start tag up to and including the first quote has 16 characters, so the caret stands
    // between the two quotes.
    EXPECT_EQ(pane.code().selection(), TextSelection::collapsed(static_cast<int>(bar + 16))) << "inside the title";
    EXPECT_EQ(inserted, talvo_core::formatRyx(inserted)) << "tidied";
    // The first undo takes back the tag with its tidy and the second the typed letters. Were the
    // tag to join the typing before it, the first would give the starting file at once.
    ASSERT_TRUE(pane.undoEdit());
    EXPECT_EQ(pane.code().text(), typed);
    ASSERT_TRUE(pane.undoEdit());
    EXPECT_EQ(pane.code().text(), kHome);

    // A file without a screen takes the bar at the caret; a file that is not markup takes nothing.
    const TagEntry* appBar = nullptr;
    // Looks the entry up in the palette's own table, so the direct calls below use the same entry
    // a tap would.
    for (const TagGroup& group : kTagGroups())
        for (const TagEntry& entry : group.entries)
            if (entry.tag == "app-bar") appBar = &entry;
    ASSERT_TRUE(appBar);
    pane.openFile("bare.ryx");
    host.pump();
    pane.code().setSelection(TextSelection::collapsed(0));
    pane.insertTag(*appBar);
    // The caret was at 0 and there is no screen to go into, so the bar becomes the start of the
    // file.
    EXPECT_EQ(pane.code().text().find("<app-bar"), 0u) << pane.code().text();
    pane.openFile("data.json");
    host.pump();
    const std::string json = pane.code().text();
    pane.insertTag(*appBar);
    EXPECT_EQ(pane.code().text(), json);
}

// The fix of a <config> left open closes it after its start tag, leaves the screen as it was and
// goes in with its tidy as one undo step: one undo gives back exactly the text before it.
TEST_F(EditorPaneTest, TheFixOfAnOpenConfigKeepsTheScreenAndOneUndoTakesItBack) {
    // The config tag has no closer, so everything after it up to the end of the app reads as its
    // content.
    const std::string text =
        "<app>\n<config dark-mode=\"auto\">\n<screen>\n<box>\n<h1>Hi</h1>\n</box>\n</screen>\n</app>\n";
    EditorPaneState& pane = show(open({{"home.ryx", text}}));
    // The check of a file just opened has answered after this, and the problems line can be
    // opened.
    pass(1ms);
    focus(pane);
    ASSERT_TRUE(testing::hasKey(host, "editor-problems-toggle"));
    testing::tapKey(host, "editor-problems-toggle");
    // The button's key ends in the offset where the problem starts, here that of the open tag.
    const std::string fixKey = "editor-problem-fix-" + std::to_string(text.find("<config"));
    ASSERT_TRUE(testing::hasKey(host, fixKey));
    testing::tapKey(host, fixKey);
    const std::string fixed = pane.code().text();
    EXPECT_NE(fixed.find("<config dark-mode=\"auto\"></config>"), std::string::npos) << fixed;
    // First and last closer are the same one: the fix adds a single closer and leaves no second
    // behind.
    EXPECT_EQ(fixed.find("</config>"), fixed.rfind("</config>"));
    EXPECT_LT(fixed.find("</config>"), fixed.find("<screen>")) << fixed;
    // Long enough for the idle tidy. If the fix had left the text untidy, that would add a step
    // here and the single undo below would not be enough.
    pass(1s);
    ASSERT_TRUE(pane.undoEdit());
    EXPECT_EQ(pane.code().text(), text);
}

// "</" completes the closer; the name and ">" typed after it step over it.
TEST_F(EditorPaneTest, TypingTheNameAfterACompletedCloserStepsOverIt) {
    // The heading is left open, so there is a tag for the typed sign to close.
    const std::string text = "<app>\n<screen>\n<box>\n<h1>Hi\n</box>\n</screen>\n</app>\n";
    EditorPaneState& pane = show(open({{"home.ryx", text}}));
    focus(pane);
    pane.code().setSelection(TextSelection::collapsed(static_cast<int>(text.find("Hi") + 2)));
    // Two characters typed, and the rest of the closer is filled in behind them.
    type("</");
    EXPECT_NE(pane.code().text().find("<h1>Hi</h1>\n"), std::string::npos) << pane.code().text();
    type("h1>");
    EXPECT_NE(pane.code().text().find("<h1>Hi</h1>\n"), std::string::npos) << pane.code().text();
    // Keys that were put in instead of stepped over would leave the name standing twice.
    EXPECT_EQ(pane.code().text().find("</h1>h1>"), std::string::npos) << pane.code().text();
    type("!");
    EXPECT_NE(pane.code().text().find("<h1>Hi</h1>!\n"), std::string::npos) << "past the closer, typing goes in";
}

TEST_F(EditorPaneTest, ANewUserTagGoesIntoTagsAndTheEntryFileNamesIt) {
    // The definition as it is to stand in its own file; the parsed form and this text are handed
    // over together.
    const std::string tag = "<tag name=\"pet-greeting\">\n    <p>Hi, Biscuit</p>\n</tag>\n";
    auto session = open({{"home.ryx", kHome}});
    EditorPaneState& pane = showWithSnacks(session);
    focus(pane);
    // In front of the box's closer, so the new instance becomes the last thing inside the box.
    const int at = static_cast<int>(kHome.find("</box>"));
    pane.code().setSelection(TextSelection::collapsed(at));
    pane.insertTagDefinition(talvo_core::TagDefinition::parse(tag), tag);
    // Far less than the 300 milliseconds of the debounce, so a tag file found on disk now was
    // saved at once.
    pass(10ms);
    const std::string text = pane.code().text();
    EXPECT_NE(text.find("<pet-greeting/>"), std::string::npos) << text;
    // The entry file names the tag's file with a slash in front, while the workspace knows it
    // without one.
    EXPECT_EQ(talvo_core::configTags(text), std::vector<std::string>{"/tags/pet-greeting.ryx"});
    ASSERT_TRUE(pane.ws_.has("tags/pet-greeting.ryx"));
    EXPECT_EQ(pane.ws_.file("tags/pet-greeting.ryx")->text, tag);
    EXPECT_EQ(disk(*session, "tags/pet-greeting.ryx"), tag);
    EXPECT_FALSE(toolkit::find::text(host, "<pet-greeting> is now in this app too, in tags/pet-greeting.ryx.").empty());
    // The caret stood below where <config> went in: it moved with the text after it.
    const std::size_t caret = toolkit::byteOffsetOf(text, pane.code().selection().baseOffset);
    // The instance has 15 characters, and the caret must stand right behind it. Had it kept its
    // old offset, the config put in above would have left it somewhere earlier.
    EXPECT_EQ(text.substr(caret - 15, 15), "<pet-greeting/>") << text;

    // The tag is the app's now: a second insertion adds only the instance.
    pane.insertTagDefinition(talvo_core::TagDefinition::parse(tag), tag);
    // Still one entry: the file isn't named twice when the tag is used again.
    EXPECT_EQ(talvo_core::configTags(pane.code().text()), std::vector<std::string>{"/tags/pet-greeting.ryx"});
}

TEST_F(EditorPaneTest, ACaretAboveTheConfigElementStaysWhereItIs) {
    const std::string home =
        "<app>\n    <screen>\n        <p>Hi</p>\n    </screen>\n    <config tags=\"/tags/a-b.ryx\"/>\n</app>\n";
    auto session = open({{"home.ryx", home}});
    EditorPaneState& pane = show(session);
    // Above the config, so adding to its list changes nothing in front of the caret.
    const int caret = static_cast<int>(home.find("Hi"));
    pane.code().setSelection(TextSelection::collapsed(caret));
    pane.useTagsFile("/tags/c-d.ryx");
    // The new file goes behind the one already named, which stays.
    EXPECT_EQ(talvo_core::configTags(pane.code().text()), (std::vector<std::string>{"/tags/a-b.ryx", "/tags/c-d.ryx"}));
    // Moving the caret by the length of what was added would be wrong here, as the text before it
    // is the same.
    EXPECT_EQ(pane.code().selection(), TextSelection::collapsed(caret));
}

TEST_F(EditorPaneTest, ATagNamedOutsideTheRulesWritesNothing) {
    auto session = open({{"home.ryx", kHome}});
    EditorPaneState& pane = showWithSnacks(session);
    // Two names that would lead out of the tags folder, one without a hyphen and one with
    // capitals; the name becomes a path, so it is judged before anything is written.
    for (const char* name : {"../../../.profile", "pets/../../x", "nohyphen", "Big-Name"}) {
        const std::string tag = std::string("<tag name=\"") + name + "\">\n    <p>x</p>\n</tag>\n";
        // Taken anew for each name, so a file made by one of them is reported with that name.
        const std::vector<std::string> before = pane.ws_.paths();
        pane.insertTagDefinition(talvo_core::TagDefinition::parse(tag), tag);
        pass(10ms);
        EXPECT_EQ(pane.code().text(), kHome) << name;
        EXPECT_EQ(pane.ws_.paths(), before) << name;
        // The refusal is told to the user in a snack bar, which is why this pane is shown under a
        // messenger.
        auto snack = toolkit::find::byKey(host, toolkit::makeKey("editor-snack"));
        EXPECT_FALSE(snack.empty()) << name;
    }
    EXPECT_FALSE(fs::exists(fs::path(session->app().dir).parent_path().parent_path().parent_path() / ".profile.ryx"));
    // Not even the folder is made, so the refusal comes before the first step on the disk.
    EXPECT_FALSE(fs::exists(fs::path(session->app().dir) / "tags"));
}

} // namespace
} // namespace corvane
