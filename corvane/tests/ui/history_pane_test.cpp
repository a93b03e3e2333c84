/*
 * Checks the history pane's wording, then drives the pane over a session that records versions
 * with git. The fixture creates one app and waits for its opening version; a test adds more with
 * edit() and only then calls show() to open the window. From there it taps widgets by key and uses
 * settle() to wait for a condition, on the window or in the file on disk. Teardown goes the other
 * way: widgets and host first, then the session, then the app.
 */
#include "corvane/ui/history_pane.h"

#include "base/files.h"
#include "base/preferences.h"
#include "base/task.h"
#include "corvane/models/app_session.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/tests/tools/test_controller.h"
#include "corvane/ui/talvo.h"
#include "talvo_core/src/project/process_runner.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace corvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(HistoryPaneWords, WhenAndTheQuestion) {
    const auto now = std::chrono::system_clock::now();
    struct Row {
        std::chrono::seconds age;
        std::string expected;
    };
    // Each pair sits on both sides of a change of unit, and parts of a unit are dropped: 3599 s is
    // 59 min and 86399 s is 23 h. An age of -5 s is a time slightly in the future, as a clock set
    // back would give, and still reads "just now".
    const std::vector<Row> rows = {{-5s, "just now"},     {59s, "just now"},  {60s, "1 min ago"},
                                   {3599s, "59 min ago"}, {3600s, "1 h ago"}, {86399s, "23 h ago"}};
    for (const Row& row : rows) EXPECT_EQ(HistoryPane::when(now - row.age, now), row.expected) << row.age.count();
    // From 24 hours on the text is no longer an age but holds a time of day. Only the colon is
    // checked, because the rest depends on when the test runs.
    EXPECT_NE(HistoryPane::when(now - 24h, now).find(':'), std::string::npos);
    EXPECT_EQ(HistoryPane::restoreQuestion({.message = "Edited home.ryx"}),
              "Your files become what they were at \"Edited home.ryx\". The versions after it leave the timeline. "
              "They are kept safe out of sight, but there is no button for them yet — so be sure.");
}

/// A pane over a session whose history is a real git store in a temporary folder.
class HistoryPaneTest : public ::testing::Test {
protected:
    // Builds the controller from parts that stay inside the temporary folder, then creates an app
    // with one two-line file. The tests compare against those two lines, so their text matters.
    void SetUp() override {
        CorvaneController::Parts parts;
        parts.library = std::make_unique<AppLibrary>((temp / "Talvo Apps").string(), (temp / "support").string());
        // Handed over as a plain pointer: the fixture keeps ownership, and the preferences must
        // outlive the controller.
        parts.preferences = &preferences;
        parts.history = [](const std::string& dir, std::optional<std::string> gitDir) {
            return std::make_shared<ProjectHistory>(dir, gitDir, std::make_shared<talvo_core::SystemProcessRunner>());
        };
        parts.watch = [](const std::string&, auto) { return std::make_unique<testing::SilentWatch>(); };
        controller = std::make_unique<CorvaneController>(std::move(parts));
        base::runTask(controller->refresh());
        // The session is shared with the pane later on, and the fixture's own reference is dropped
        // in TearDown before the app is closed.
        session = base::runTask(controller->createApp(
            "petBlue", {{"home.ryx", "<p>Good morning</p>\n<p>Sunbeam Seats</p>"}}, "iPhone 15", {"phone"}));
        // The version the opening records comes first.
        base::runTask(session->history().idle());
    }
    void TearDown() override {
        // An empty box replaces the pane while the session still exists, so its widgets are taken
        // down before what they use. The host is null when a test never reached show().
        if (host) host->pumpWidget(toolkit::SizedBox::make({}));
        host.reset();
        session.reset();
        if (controller) base::runTask(controller->closeApp());
    }
    // Saves, flushes the history and waits until it is idle, so that the version is recorded
    // before the next edit starts. Without the wait two quick edits might not give the two
    // separate versions that the row numbers rely on.
    void edit(const std::string& text, const std::string& message) {
        base::runTask(session->save("home.ryx", text, message));
        base::runTask(session->flushHistory());
        base::runTask(session->history().idle());
    }
    // Reads the file itself and not the session's copy, so a test sees what undo, redo or going
    // back really wrote. A file that can't be read gives an empty text.
    std::string onDisk() { return base::readFile(fs::path(session->app().dir) / "home.ryx").valueOr(""); }
    /// The host (and its virtual clock) comes only now: the store's git runs before it on real time.
    void show() {
        host = std::make_unique<toolkit::HeadlessHost>(toolkit::Size{1400, 1000});
        host->pumpWidget(Talvo::themed(toolkit::ScaffoldMessenger::make(
            {.child = toolkit::Navigator::make({.home = HistoryPane::make({.session = session})})})));
        host->pump(100ms);
    }
    bool settle(const std::function<bool()>& done) { return testing::settleUntil(*host, done); }
    /// Whether the button keyed `key` takes presses.
    bool enabled(const std::string& key) {
        auto found = toolkit::find::byKey(*host, toolkit::makeKey(key));
        if (found.empty()) return false;
        // False covers three cases: no widget with this key, a widget that isn't an
        // OutlinedButton, and a button without a press handler.
        const auto* button = dynamic_cast<const toolkit::OutlinedButton*>(&found[0].widget());
        return button && button->args.onPressed != nullptr;
    }
    bool shows(const std::string& text) { return !toolkit::find::textContaining(*host, text).empty(); }

    // Members are destroyed from the bottom up, so the folder and the preferences go last, after
    // the controller and session that use them.
    testing::TempFolder temp;
    base::Preferences preferences{(temp / "preferences.json").string()};
    std::unique_ptr<toolkit::HeadlessHost> host;
    std::unique_ptr<CorvaneController> controller;
    std::shared_ptr<AppSession> session;
};

TEST_F(HistoryPaneTest, ShowsEachVersionAndWhatItChanged) {
    edit("<p>Good evening</p>\n<p>Sunbeam Seats</p>", "Edited home.ryx");
    show();
    // Rows are numbered from the newest, so row 1 is the opening version and its presence means
    // both versions have loaded.
    ASSERT_TRUE(settle([&] { return testing::hasKey(*host, "history-row-1"); }));
    EXPECT_TRUE(shows("now · just now"));
    EXPECT_TRUE(shows("Edited home.ryx"));
    EXPECT_TRUE(enabled("history-undo"));
    EXPECT_FALSE(enabled("history-redo"));
    testing::tapKey(*host, "history-changes-0");
    ASSERT_TRUE(settle([&] { return testing::hasKey(*host, "history-changes-dialog"); }));
    // Only the first line differs between the versions, which counts as one line taken out and one
    // put in.
    EXPECT_EQ(toolkit::find::text(*host, "1 insertion · 1 deletion").size(), 1u);
    EXPECT_TRUE(shows("morning"));
    EXPECT_TRUE(shows("evening"));
    EXPECT_TRUE(shows("home.ryx"));
}

TEST_F(HistoryPaneTest, GoBackAsksAndKeepWatchingLeavesTheFiles) {
    edit("<p>Good evening</p>\n<p>Sunbeam Seats</p>", "Evening");
    edit("<p>Good evening</p>\n<p>Moon Seats</p>", "Moon");
    show();
    // With three versions, 0 is "Moon", 1 is "Evening" and 2 the opening one, so this button goes
    // back one step.
    ASSERT_TRUE(settle([&] { return testing::hasKey(*host, "history-restore-1"); }));
    testing::tapKey(*host, "history-restore-1", 300ms);
    ASSERT_TRUE(settle([&] { return shows("Go back to this version?"); }));
    testing::tapKey(*host, "history-keep-watching", 300ms);
    // Gives an unwanted restore time to show itself before the file is read; there is no condition
    // to wait for when nothing should happen.
    host->pump(300ms);
    EXPECT_EQ(onDisk(), "<p>Good evening</p>\n<p>Moon Seats</p>");

    testing::tapKey(*host, "history-restore-1", 300ms);
    ASSERT_TRUE(settle([&] { return testing::hasKey(*host, "history-go-back"); }));
    testing::tapKey(*host, "history-go-back", 300ms);
    // The Sunbeam line is back while the evening greeting stays, which tells "Evening" apart from
    // both its neighbours.
    ASSERT_TRUE(settle([&] { return onDisk() == "<p>Good evening</p>\n<p>Sunbeam Seats</p>"; }));
}

TEST_F(HistoryPaneTest, UndoAndRedoAreBusyActionsThroughTheSession) {
    edit("<p>Good evening</p>\n<p>Sunbeam Seats</p>", "Evening");
    show();
    // Undo needs an older version to move to, so the tap waits until the second row is there.
    ASSERT_TRUE(settle([&] { return testing::hasKey(*host, "history-row-1"); }));
    testing::tapKey(*host, "history-undo");
    ASSERT_TRUE(settle([&] { return onDisk() == "<p>Good morning</p>\n<p>Sunbeam Seats</p>"; }));
    // Redo takes presses once the move has ended and the pane has read the history again.
    ASSERT_TRUE(settle([&] { return enabled("history-redo"); }));
    testing::tapKey(*host, "history-redo");
    // Redo has to bring back the edited text exactly, so the round trip loses nothing.
    ASSERT_TRUE(settle([&] { return onDisk() == "<p>Good evening</p>\n<p>Sunbeam Seats</p>"; }));
}

} // namespace
} // namespace corvane
