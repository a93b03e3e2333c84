#include "corvane/ui/history/history_pane.h"

#include "base/files.h"
#include "base/preferences.h"
#include "base/task.h"
#include "corvane/models/app_session.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/git_app_fixture.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/tests/tools/test_controller.h"
#include "corvane/ui/history/replay_view.h"
#include "corvane/ui/kit/talvo.h"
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

TEST(HistoryPaneWords, TheQuestions) {
    EXPECT_EQ(HistoryPane::restoreQuestion({.message = "Edited home.ryx"}),
              "Your files become what they were at \"Edited home.ryx\". The versions after it leave the timeline. "
              "They are kept safe out of sight, but there is no button for them yet — so be sure.");
    EXPECT_EQ(HistoryPane::restoreQuestion({.message = "Edited home.ryx"}, true),
              "Your files become what they were at \"Edited home.ryx\". The versions after it leave the line. "
              "They are kept safe out of sight, but there is no button for them yet — so be sure.");
}

/// A pane over a session whose history is a real git store in a temporary folder.
class HistoryPaneTest : public testing::GitAppFixture {
protected:
    HistoryPaneTest() : GitAppFixture({{"home.ryx", "<p>Good morning</p>\n<p>Sunbeam Seats</p>"}}) {}

    void edit(const std::string& text, const std::string& message) { GitAppFixture::edit("home.ryx", text, message); }
    std::string onDisk() { return GitAppFixture::onDisk("home.ryx"); }
    /// The host (and its virtual clock) comes only now: the store's git runs before it on real time.
    void show() {
        host = std::make_unique<toolkit::HeadlessHost>(toolkit::Size{1400, 1000});
        host->pumpWidget(Talvo::themed(toolkit::ScaffoldMessenger::make(
            {.child = toolkit::Navigator::make({.home = HistoryPane::make({.session = session})})})));
        host->pump(100ms);
    }
    /// Whether the button keyed `key` takes presses.
    bool enabled(const std::string& key) {
        auto found = toolkit::find::byKey(*host, toolkit::makeKey(key));
        if (found.empty()) return false;
        const auto* button = dynamic_cast<const toolkit::OutlinedButton*>(&found[0].widget());
        return button && button->args.onPressed != nullptr;
    }
    ReplayController& replay() {
        auto found = toolkit::find::byType<ReplayView>(*host);
        EXPECT_EQ(found.size(), 1u);
        return *static_cast<const ReplayView&>(found.at(0).widget()).args.controller;
    }
};

TEST_F(HistoryPaneTest, ShowsEachVersionAndWhatItChanged) {
    edit("<p>Good evening</p>\n<p>Sunbeam Seats</p>", "Edited home.ryx");
    show();
    ASSERT_TRUE(settle([&] { return testing::hasKey(*host, "history-replay-view"); }));
    // The replay stands at its end, and the preview beside it shows the newest text.
    EXPECT_TRUE(shows("Finished · Edited home.ryx"));
    EXPECT_TRUE(shows("Version 2 of 2"));
    EXPECT_EQ(replay().previewText(), "<p>Good evening</p>\n<p>Sunbeam Seats</p>");
    EXPECT_TRUE(testing::hasKey(*host, "history-preview"));
    EXPECT_TRUE(enabled("history-undo"));
    EXPECT_FALSE(enabled("history-redo"));
    // The newest version is the current one: no way back to it is offered.
    EXPECT_FALSE(testing::hasKey(*host, "replay-restore"));
    testing::tapKey(*host, "replay-changes");
    ASSERT_TRUE(settle([&] { return testing::hasKey(*host, "history-changes-dialog"); }));
    EXPECT_EQ(toolkit::find::text(*host, "1 insertion · 1 deletion").size(), 1u);
    EXPECT_TRUE(shows("morning"));
    EXPECT_TRUE(shows("evening"));
    EXPECT_TRUE(shows("home.ryx"));
}

TEST_F(HistoryPaneTest, GoBackAsksAndKeepWatchingLeavesTheFiles) {
    edit("<p>Good evening</p>\n<p>Sunbeam Seats</p>", "Evening");
    edit("<p>Good evening</p>\n<p>Moon Seats</p>", "Moon");
    show();
    ASSERT_TRUE(settle([&] { return testing::hasKey(*host, "history-replay-view"); }));
    // At the start of the newest version the code shows the one before it, which can be gone back to.
    replay().seek(2);
    host->pump(16ms);
    ASSERT_TRUE(testing::hasKey(*host, "replay-restore"));
    testing::tapKey(*host, "replay-restore", 300ms);
    ASSERT_TRUE(settle([&] { return shows("Go back to this version?"); }));
    testing::tapKey(*host, "history-keep-watching", 300ms);
    host->pump(300ms);
    EXPECT_EQ(onDisk(), "<p>Good evening</p>\n<p>Moon Seats</p>");

    testing::tapKey(*host, "replay-restore", 300ms);
    ASSERT_TRUE(settle([&] { return testing::hasKey(*host, "history-go-back"); }));
    testing::tapKey(*host, "history-go-back", 300ms);
    ASSERT_TRUE(settle([&] { return onDisk() == "<p>Good evening</p>\n<p>Sunbeam Seats</p>"; }));
    // The pane read again stands at the version gone back to, the current one: its code in the
    // preview, and no way back to it offered.
    ASSERT_TRUE(settle([&] { return shows("Finished · Evening"); }));
    EXPECT_FALSE(shows("Finished · Moon"));
    EXPECT_EQ(replay().previewText(), "<p>Good evening</p>\n<p>Sunbeam Seats</p>");
    ASSERT_NE(replay().shownEntry(), nullptr);
    EXPECT_TRUE(replay().shownEntry()->isCurrent);
    EXPECT_FALSE(testing::hasKey(*host, "replay-restore"));
}

TEST_F(HistoryPaneTest, UndoAndRedoAreBusyActionsThroughTheSession) {
    edit("<p>Good evening</p>\n<p>Sunbeam Seats</p>", "Evening");
    show();
    ASSERT_TRUE(settle([&] { return testing::hasKey(*host, "history-replay-view"); }));
    testing::tapKey(*host, "history-undo");
    ASSERT_TRUE(settle([&] { return onDisk() == "<p>Good morning</p>\n<p>Sunbeam Seats</p>"; }));
    // Redo takes presses once the move has ended and the pane has read the history again.
    ASSERT_TRUE(settle([&] { return enabled("history-redo"); }));
    testing::tapKey(*host, "history-redo");
    ASSERT_TRUE(settle([&] { return onDisk() == "<p>Good evening</p>\n<p>Sunbeam Seats</p>"; }));
}

} // namespace
} // namespace corvane
