// The History tool's words, actions and dots; when history views load again; and, over a real git
// store, the tool's busy Undo, its overlapping loads and the review of a version in the editor pane.

#include "corvane/ui/history/history_tool.h"

#include "base/clock.h"
#include "base/files.h"
#include "base/loop.h"
#include "base/notifier.h"
#include "base/preferences.h"
#include "base/task.h"
#include "corvane/models/app_session.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/git_app_fixture.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/tests/tools/test_controller.h"
#include "corvane/ui/editor/editor_pane.h"
#include "corvane/ui/editor/editor_pane_state.h"
#include "corvane/ui/history/history_reloads.h"
#include "corvane/ui/kit/talvo.h"
#include "talvo_core/src/project/process_runner.h"
#include "toolkit/controls/ink_well.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Units are cut off, not rounded: 59 min 59 s is still "59 min ago". An age below zero, a version
// dated 30 s ahead of now, reads as "just now".
TEST(HistoryToolWords, AgoCountsWholeUnits) {
    const auto now = std::chrono::system_clock::now();
    struct Row {
        std::chrono::seconds age;
        const char* expected;
    };
    const Row rows[] = {{59s, "just now"}, {-30s, "just now"},        {60s, "1 min ago"}, {59min + 59s, "59 min ago"},
                        {1h, "1 h ago"},   {23h + 59min, "23 h ago"}, {24h, "1 d ago"}};
    for (const Row& row : rows) EXPECT_EQ(HistoryTool::ago(now - row.age, now), row.expected) << row.age.count();
}

// The list runs from newest to oldest, as the timeline does, with the index as hash. An empty
// current equals no index, so no entry is marked.
std::vector<HistoryEntry> versions(std::size_t n, std::optional<std::size_t> current) {
    std::vector<HistoryEntry> list;
    for (std::size_t i = 0; i < n; ++i) list.push_back({.hash = std::to_string(i), .isCurrent = current == i});
    return list;
}

// The first two flags are Undo and Redo. Undo needs an older version after the current one and
// Redo a newer one before it: of three, index 0 allows Undo, index 2 Redo and index 1 both. The
// third flag needs more than one version; it stays on while a move runs or when no version is
// current, but a review turns it off too.
TEST(HistoryToolWords, TheEnabledActions) {
    using Enabled = HistoryTool::Enabled;
    struct Row {
        const char* what;
        std::size_t n;
        std::optional<std::size_t> current;
        bool busy, reviewing;
        Enabled expected;
    };
    const Row rows[] = {
        {"one version", 1, 0, false, false, {false, false, false}},
        {"the newest is current", 3, 0, false, false, {true, false, true}},
        {"the oldest is current", 3, 2, false, false, {false, true, true}},
        {"after an undo", 3, 1, false, false, {true, true, true}},
        {"while reviewing", 3, 1, false, true, {false, false, false}},
        {"while a move runs", 3, 1, true, false, {false, false, true}},
        {"no current version", 3, std::nullopt, false, false, {false, false, true}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(HistoryTool::enabled(versions(row.n, row.current), row.busy, row.reviewing), row.expected)
            << row.what;
}

// With index 1 current, index 0 is the newer version that Redo would reach and index 2 the older
// one that Undo would reach.
TEST(HistoryToolWords, AfterAnUndoTheVersionRedoReachesIsHollow) {
    const auto list = versions(3, 1);
    EXPECT_EQ(HistoryTool::dotOf(list, 0), HistoryTool::Dot::newer);
    EXPECT_EQ(HistoryTool::dotOf(list, 1), HistoryTool::Dot::current);
    EXPECT_EQ(HistoryTool::dotOf(list, 2), HistoryTool::Dot::older);
}

TEST(HistoryReloads, ABurstLoadsOnceAndNotificationsDuringALoadMakeOneMoreAfterIt) {
    base::FakeClock clock;
    // In place before the reloads are made, so that their delayed starts wait for clock.advance
    // and not for real time.
    base::ClockOverride useClock(clock);
    base::ChangeNotifier session;
    std::vector<int> started;
    HistoryReloads reloads([&](int number) { started.push_back(number); });
    // Following a notifier starts load 1 at once, without the clock moving.
    reloads.follow(&session);
    ASSERT_EQ(started, std::vector<int>{1});
    for (int i = 0; i < 5; ++i) session.notifyListeners();
    clock.advance(1ms);
    EXPECT_EQ(started, std::vector<int>{1}) << "no load beside the one running";
    // The end of load 1 lets the waiting request through. The five notifications had been kept as
    // one, so a single load 2 follows.
    reloads.ended(1);
    clock.advance(1ms);
    EXPECT_EQ(started, (std::vector<int>{1, 2})) << "the burst made one more load";
    // Nothing was notified during load 2, so its end starts no other.
    reloads.ended(2);
    clock.advance(1ms);
    EXPECT_EQ(started.size(), 2u);
    // With no load running, a burst still waits for the clock and becomes one load, not three.
    for (int i = 0; i < 3; ++i) session.notifyListeners();
    clock.advance(1ms);
    EXPECT_EQ(started, (std::vector<int>{1, 2, 3}));
}

TEST(HistoryReloads, ALoadOfTheSessionBeforeIsNoLongerCurrent) {
    base::FakeClock clock;
    base::ClockOverride useClock(clock);
    // Declared before the reloads that follow them, so both notifiers outlive their follower.
    base::ChangeNotifier first, second;
    std::vector<int> started;
    HistoryReloads reloads([&](int number) { started.push_back(number); });
    reloads.follow(&first);
    // The second session does not wait for load 1 to end: load 2 starts at once, and the numbers
    // run on across sessions, so a late result can be told from the current one.
    reloads.follow(&second);
    EXPECT_FALSE(reloads.current(1));
    EXPECT_TRUE(reloads.current(2));
    reloads.ended(1); // late: changes nothing
    // The first notifier is no longer followed, so this adds no load 3.
    first.notifyListeners();
    clock.advance(1ms);
    EXPECT_EQ(started, (std::vector<int>{1, 2}));
    // After the stop the second notifier is not heard either.
    reloads.stop();
    second.notifyListeners();
    clock.advance(1ms);
    EXPECT_EQ(started.size(), 2u);
}

/// An editor pane over a session whose history is a real git store in a temporary folder.
class HistoryToolTest : public testing::GitAppFixture {
protected:
    // kMorning is static, so it can go to the base constructor before the members of this class
    // exist.
    HistoryToolTest() : GitAppFixture({{"home.ryx", kMorning}, {"about.ryx", "<p>About</p>"}}) {}

    // Waits for the task to end. The tests call it before show(), while git still runs on real
    // time without the host's virtual clock.
    std::vector<HistoryEntry> timeline() { return base::runTask(session->history().timeline()); }
    // Mounts the pane, turns it to the history tool and hands out its state, so that tests can
    // read fields that are not on the screen. The reference points into the mounted tree and ends
    // with it.
    EditorPaneState& show() {
        host = std::make_unique<toolkit::HeadlessHost>(toolkit::Size{1600, 1000});
        host->pumpWidget(Talvo::themed(toolkit::ScaffoldMessenger::make(
            {.child = toolkit::Navigator::make(
                 {.home = EditorPane::make(
                      {.controller = controller.get(), .session = session, .preferences = &preferences})})})));
        host->pump(100ms);
        auto found = toolkit::find::byType<EditorPane>(*host);
        EXPECT_EQ(found.size(), 1u);
        // The casts are unchecked: they rest on EditorPane being a stateful widget whose state is
        // an EditorPaneState.
        EditorPaneState& pane =
            *static_cast<EditorPaneState*>(static_cast<toolkit::StatefulElement*>(found[0].element)->state());
        // Changed inside setState so that the pane builds again with the tool open; the pump after
        // it does the building.
        pane.setState([&] { pane.setTool("history"); });
        host->pump(100ms);
        return pane;
    }
    /// Whether the tool's action keyed `key` takes taps.
    bool actionOn(const std::string& key) {
        auto found = toolkit::find::byKey(*host, toolkit::makeKey(key));
        if (found.empty()) return false;
        // A missing key and a widget that is no InkWell both count as off, so false does not prove
        // that the action is on the screen.
        const auto* well = dynamic_cast<const toolkit::InkWell*>(&found[0].widget());
        return well && well->args.onTap != nullptr;
    }

    // Each text differs from the one before in a single line, the first and then the second, so
    // every step reads as one insertion and one deletion.
    static constexpr const char* kMorning = "<p>Good morning</p>\n<p>Sunbeam Seats</p>";
    static constexpr const char* kEvening = "<p>Good evening</p>\n<p>Sunbeam Seats</p>";
    static constexpr const char* kMoon = "<p>Good evening</p>\n<p>Moon Seats</p>";
};

TEST_F(HistoryToolTest, TheToolListsTheVersionsAndUndoIsABusyAction) {
    edit("home.ryx", kEvening, "Edited home.ryx");
    show();
    ASSERT_TRUE(settle([&] { return shows("now · just now"); }));
    EXPECT_TRUE(shows("Edited home.ryx"));
    EXPECT_TRUE(actionOn("history-undo"));
    EXPECT_FALSE(actionOn("history-redo"));
    testing::tapKey(*host, "history-undo");
    // While the move runs both moves are off.
    EXPECT_FALSE(actionOn("history-undo"));
    // The file changes before the tool has read the history again, so the disk and the Redo button
    // are waited for one after the other.
    ASSERT_TRUE(settle([&] { return onDisk("home.ryx") == kMorning; }));
    // The row that was current is one Redo reaches now.
    ASSERT_TRUE(settle([&] { return actionOn("history-redo"); }));
    // The store holds the opening and one edit; after the undo the opening is current and nothing
    // older is left.
    EXPECT_FALSE(actionOn("history-undo"));
}

TEST_F(HistoryToolTest, OverlappingLoadsApplyOnlyTheLastStarted) {
    edit("home.ryx", kEvening, "Evening");
    std::shared_ptr<AppSession> first = session;
    std::shared_ptr<AppSession> second =
        base::runTask(controller->createApp("Other", {{"home.ryx", "<p>Other</p>"}}, "iPhone 15", {"phone"}));
    // Lets the second store finish its first version before the host and its virtual clock exist.
    base::runTask(second->history().idle());
    host = std::make_unique<toolkit::HeadlessHost>(toolkit::Size{400, 800});
    std::shared_ptr<AppSession> shown = first;
    base::ChangeNotifier turned;
    // The builder reads shown by reference, so a notification from turned gives the mounted tool
    // another session without a new tree.
    host->pumpWidget(Talvo::themed(toolkit::Navigator::make(
        {.home = toolkit::ListenableBuilder::make(
             {.listenable = &turned, .builder = [&shown](toolkit::BuildContext&, const toolkit::WidgetPtr&) {
                  return HistoryTool::make({.session = shown});
              }})})));
    // The first session's load starts, then the tool turns to the second before it has ended:
    // whichever ends last, the second is the one shown.
    shown = second;
    turned.notifyListeners();
    host->pump(16ms);
    // Waiting until no spawned task is left means that the first session's load has ended too.
    // Checking earlier could miss a late result that replaces the right list.
    ASSERT_TRUE(settle([&] { return base::spawnedCount() == 0 && shows("Other"); }));
    // Further frames give a wrongly applied result the chance to be drawn before its absence is
    // checked.
    for (int i = 0; i < 10; ++i) host->pump(16ms);
    EXPECT_FALSE(shows("Evening"));
    EXPECT_TRUE(shows("now · just now"));
    session = second;
}

TEST_F(HistoryToolTest, ReviewingAVersionShowsItsDiffItsTextAndDotsItsFiles) {
    edit("home.ryx", kEvening, "Edited home.ryx");
    edit("home.ryx", kMoon, "Moon");
    const std::vector<HistoryEntry> versions = timeline();
    // Newest first these are kMoon, kEvening and the opening, so index 1 is a version with a newer
    // and an older neighbour.
    ASSERT_EQ(versions.size(), 3u);
    EditorPaneState& pane = show();
    ASSERT_TRUE(settle([&] { return testing::hasKey(*host, "history-" + versions[1].hash); }));
    testing::tapKey(*host, "history-" + versions[1].hash);
    // The review's lines are filled once its load has ended, which makes them the sign to wait for
    // before reading the other review fields.
    ASSERT_TRUE(settle([&] { return pane.reviewLines_.has_value(); }));
    EXPECT_TRUE(shows("Looking at \u201cEdited home.ryx\u201d"));
    EXPECT_TRUE(shows("1 insertion · 1 deletion"));
    // The review shows the text as of that version, not the newest one, and the preview takes the
    // same text.
    EXPECT_EQ(pane.reviewText_, kEvening);
    EXPECT_EQ(pane.reviewPaths_, std::set<std::string>{"home.ryx"});
    EXPECT_EQ(*pane.previewInputs().reviewText, kEvening);
    // Edits are refused: the code stays as it is.
    const std::string code = pane.code().text();
    // Undo reports its refusal; formatting and indenting return nothing here, so the unchanged
    // text is their proof.
    EXPECT_FALSE(pane.undoEdit());
    pane.formatCode(EditorPaneState::Tidy::asked);
    pane.indentLines();
    EXPECT_EQ(pane.code().text(), code);

    // Another file opened during the review shows at the same version, untouched: "No changes".
    pane.openFile("about.ryx");
    ASSERT_TRUE(settle([&] { return pane.reviewLines_ && pane.reviewText_ == "<p>About</p>"; }));
    EXPECT_TRUE(shows("No changes"));
    // The dots belong to the version and not to the open file, so looking at another file leaves
    // them as they were.
    EXPECT_EQ(pane.reviewPaths_, std::set<std::string>{"home.ryx"});

    testing::tapKey(*host, "history-done");
    host->pump(100ms);
    EXPECT_FALSE(pane.reviewing());
    EXPECT_FALSE(pane.previewInputs().reviewText.has_value());
}

TEST_F(HistoryToolTest, ReviewCases) {
    edit("home.ryx", kEvening, "Evening");
    edit("about.ryx", "<p>About us</p>", "About");
    // Newest first: "About" (about.ryx), "Evening" (home.ryx), the opening (both, about.ryx first).
    const std::vector<HistoryEntry> versions = timeline();
    ASSERT_EQ(versions.size(), 3u);
    EditorPaneState& pane = show();
    struct Row {
        const char* what;
        std::optional<std::string> open; ///< none: no file open
        std::size_t version;
        std::string expectOpen;
        std::string expectText;
    };
    // The opening touches both files with about.ryx first, yet home.ryx stays because it is among
    // them. "About" does not touch home.ryx, so about.ryx takes its place. With no tab open,
    // "Evening" brings up its single file.
    const Row rows[] = {
        {"a touched file stays open though not the first changed", "home.ryx", 2, "home.ryx", kMorning},
        {"an untouched open file gives way to the first changed", "home.ryx", 0, "about.ryx", "<p>About us</p>"},
        {"with no file open the first changed file opens", std::nullopt, 1, "home.ryx", kEvening},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one pane, so the review of the row before is ended first.
        pane.review(std::nullopt);
        if (row.open) {
            pane.openFile(*row.open);
        } else {
            while (!pane.tabs_.empty()) pane.closeTab(pane.tabs_.front());
        }
        host->pump(16ms);
        // Confirms the starting point; without it a row could pass because the expected file was
        // open already.
        ASSERT_EQ(pane.file_, row.open);
        pane.review(versions[row.version]);
        ASSERT_TRUE(settle([&] { return pane.reviewLines_.has_value(); }));
        EXPECT_EQ(pane.file_, row.expectOpen);
        EXPECT_EQ(pane.reviewText_, row.expectText);
    }

    // A late first load is dropped: the second review is the one shown.
    pane.review(versions[0]);
    // Called with no pump in between, so the first review is still loading when the second takes
    // over.
    pane.review(versions[1]);
    ASSERT_TRUE(settle([&] { return pane.reviewLines_.has_value(); }));
    for (int i = 0; i < 10; ++i) host->pump(16ms);
    // Both the entry and the text are compared, as a late load could leave the new heading over
    // the old file's text.
    EXPECT_EQ(pane.reviewEntry_->hash, versions[1].hash);
    EXPECT_EQ(pane.reviewText_, kEvening);

    // A version whose only file the app no longer has: the file is not opened, so not made anew.
    pane.review(std::nullopt);
    pane.openFile("home.ryx");
    // Removed after home.ryx is open, so the pane has a file to stay with when the version's own
    // file cannot be shown.
    pane.ws_.remove("about.ryx");
    pane.review(versions[0]);
    ASSERT_TRUE(settle([&] { return pane.reviewLines_.has_value(); }));
    EXPECT_EQ(pane.file_, "home.ryx");
    EXPECT_FALSE(pane.ws_.has("about.ryx"));
    // The version still names the file it changed, though the app lacks it; the open home.ryx was
    // not part of that version and so has no changes.
    EXPECT_EQ(pane.reviewPaths_, std::set<std::string>{"about.ryx"});
    EXPECT_TRUE(shows("No changes"));
}

TEST_F(HistoryToolTest, GoBackFromTheReviewRestoresAndEndsTheReview) {
    edit("home.ryx", kEvening, "Evening");
    edit("home.ryx", kMoon, "Moon");
    const std::vector<HistoryEntry> versions = timeline();
    EditorPaneState& pane = show();
    pane.review(versions[1]);
    ASSERT_TRUE(settle([&] { return pane.reviewLines_.has_value(); }));
    testing::tapKey(*host, "history-restore", 300ms);
    ASSERT_TRUE(settle([&] { return shows("Go back to this version?"); }));
    // The editor asks with the wording that says "line"; the other form of the question says
    // "timeline" and would not match.
    EXPECT_TRUE(shows("leave the line"));
    testing::tapKey(*host, "history-keep-looking", 300ms);
    // Gives the dialog time to close; neither the review nor the file may have changed by then.
    host->pump(300ms);
    EXPECT_TRUE(pane.reviewing());
    EXPECT_EQ(onDisk("home.ryx"), kMoon);
    testing::tapKey(*host, "history-restore", 300ms);
    ASSERT_TRUE(settle([&] { return testing::hasKey(*host, "history-go-back"); }));
    testing::tapKey(*host, "history-go-back", 300ms);
    // Going back does two things, writing the older text and ending the review, and both are
    // waited for together.
    ASSERT_TRUE(settle([&] { return onDisk("home.ryx") == kEvening && !pane.reviewing(); }));
    // The version gone back to is the current one: the newer one is for Redo.
    ASSERT_TRUE(settle([&] { return actionOn("history-redo"); }));
}

TEST_F(HistoryToolTest, DoneGivesBackTheCodeAndTheReplayChangesNoFile) {
    edit("home.ryx", kEvening, "Evening");
    EditorPaneState& pane = show();
    // A caret away from the start, so that its return after the replay can be told from a reset to
    // 0.
    pane.code().setSelection(toolkit::TextSelection::collapsed(5));
    const std::string before = pane.code().text();
    // The editor's first save writes the file tidied; the replay writes nothing after it.
    ASSERT_TRUE(settle([&] { return base::spawnedCount() == 0 && onDisk("home.ryx") == before; }));
    const std::string saved = onDisk("home.ryx");
    pane.startReplay();
    pane.startReplay(); // a second start while one runs changes nothing
    ASSERT_TRUE(settle([&] { return pane.replay_ != nullptr; }));
    // Kept to show that a later start leaves this same replay in place instead of making a new
    // one.
    auto running = pane.replay_;
    EXPECT_TRUE(testing::hasKey(*host, "screen-replay"));
    EXPECT_TRUE(pane.editsRefused());
    // Thirty steps of 50 ms let the replay run for 1.5 s of the host's time, so a write during
    // playback would show in the file check at the end.
    for (int i = 0; i < 30; ++i) host->pump(50ms);
    pane.startReplay();
    EXPECT_EQ(pane.replay_, running);
    testing::tapKey(*host, "replay-close");
    host->pump(100ms);
    EXPECT_EQ(pane.replay_, nullptr);
    // Closing must bring back the text and the caret from before, while the file still holds what
    // was saved before the replay began.
    EXPECT_EQ(pane.code().text(), before);
    EXPECT_EQ(pane.code().selection(), toolkit::TextSelection::collapsed(5));
    EXPECT_EQ(onDisk("home.ryx"), saved);
}

} // namespace
} // namespace corvane
