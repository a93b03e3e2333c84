/*
 * Checks that quitting writes pending edits before the program ends, that a hanging git holds up
 * the quit no longer than QuitPath::kLimit, and that SIGTERM and SIGHUP lead to a quit run from
 * the loop. The fixture opens a session on an app in a temporary folder, with its history over a
 * SlowGit. The session tests spawn QuitPath::run with a callback that sets a flag, then turn the
 * loop or move the fake clock and look at the flag. The signal test needs no session and counts
 * calls of a scoped quit handler.
 */
#include "corvane/ui/shell/quit_path.h"

#include "base/clock.h"
#include "base/files.h"
#include "base/loop.h"
#include "base/task.h"
#include "corvane/models/app_session.h"
#include "corvane/services/projects/project_history.h"
#include "corvane/tests/test_support.h"
#include "corvane/ui/kit/chrome_services.h"
#include "talvo_core/src/project/process_runner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// A git that never answers while `stuck`, and answers success otherwise.
class SlowGit final : public talvo_core::ProcessRunner {
public:
    bool stuck = false;
    std::vector<base::Completer<talvo_core::ProcessRunResult>> waiting;

    base::Task<talvo_core::ProcessRunResult> run(std::string, std::vector<std::string>,
                                                 talvo_core::ProcessOptions) override {
        if (!stuck) return answered();
        // The Completer stays in the list, so the task returned here is open until a test
        // completes it.
        waiting.emplace_back();
        return waiting.back().task();
    }
    talvo_core::ProcessHandle start(std::string, std::vector<std::string>, talvo_core::ProcessOptions) override {
        return talvo_core::ProcessHandle::finished({}, 0);
    }

private:
    static base::Task<talvo_core::ProcessRunResult> answered() { co_return talvo_core::ProcessRunResult{0, "", ""}; }
};

class NoWatch final : public corvane::FolderWatch {};

class QuitPathTest : public ::testing::Test {
protected:
    std::shared_ptr<corvane::AppSession> open() {
        corvane::RyxApp app = base::runTask(library.create({{"home.ryx", "v0"}}, "Notes"));
        auto history = std::make_shared<corvane::ProjectHistory>(app.dir, std::nullopt, git);
        return std::make_shared<corvane::AppSession>(
            app, corvane::AppLibrary::Files{{"home.ryx", "v0"}}, history, library,
            [](const std::string&, auto) { return std::make_unique<NoWatch>(); });
    }
    // Takes the flag by reference, as the loop's condition must see the change the quit callback
    // makes later.
    void settleFor(const bool& exited) {
        base::Loop::runUntil([&] { return exited; }, 5000);
    }

    base::FakeClock clock;
    base::ClockOverride useClock{clock};
    corvane::testing::TempFolder temp;
    corvane::AppLibrary library{(temp / "Talvo Apps").string(), (temp / "support").string()};
    std::shared_ptr<SlowGit> git = std::make_shared<SlowGit>();
};

TEST_F(QuitPathTest, PendingEditsAreWrittenBeforeTheProgramEnds) {
    auto session = open();
    base::runTask(session->save("home.ryx", "unsaved"));
    bool exited = false;
    base::spawn(corvane::QuitPath::run(
                    session,
                    [&] {
                        // The file is read inside the exit callback, so the edit has to be on disk
                        // at that moment and not just some time later.
                        exited = true;
                        EXPECT_EQ(base::readFile(fs::path(session->app().dir) / "home.ryx").valueOr(""), "unsaved");
                    }),
                "quit");
    settleFor(exited);
    EXPECT_TRUE(exited);
}

TEST_F(QuitPathTest, AHistoryThatHangsEndsTheWaitAfterFiveSeconds) {
    auto session = open();
    base::runTask(session->save("home.ryx", "unsaved"));
    // Set after open and save, which need git's answers to finish.
    git->stuck = true;
    bool exited = false;
    base::spawn(corvane::QuitPath::run(session, [&] { exited = true; }), "quit");
    // The clock moves only once a git call is pending, so the time counted is spent waiting for
    // the history.
    base::Loop::runUntil([&] { return !git->waiting.empty(); }, 5000);
    clock.advance(corvane::QuitPath::kLimit - 1ms);
    EXPECT_FALSE(exited);
    clock.advance(1ms);
    EXPECT_TRUE(exited);
    EXPECT_EQ(base::readFile(fs::path(session->app().dir) / "home.ryx").valueOr(""), "unsaved");
    // Cleared before the completions: a run() called by a resumed task would otherwise append to
    // the vector being iterated. The loop then runs until no spawned task is left that could still
    // refer to this test's locals.
    git->stuck = false;
    for (auto& waiting : git->waiting) waiting.complete(talvo_core::ProcessRunResult{0, "", ""});
    base::Loop::runUntil([] { return base::spawnedCount() == 0; }, 5000);
}

// The session logging out sends SIGTERM, a closed terminal SIGHUP: each ends the program through
// its quit, on the loop, once per signal.
TEST(QuitPathSignals, EndSignalsTakeTheProgramsQuitOnTheLoop) {
    int quits = 0;
    auto quit = corvane::ChromeServices::quit().scoped([&] { ++quits; });
    // Must exist before the first raise, since the default action of both signals ends the
    // process.
    corvane::QuitPath::EndSignals watch;
    int expected = 0;
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        ASSERT_EQ(std::raise(signal), 0);
        // raise returns after the handler has run, so an unchanged count shows that the quit was
        // left to the loop.
        EXPECT_EQ(quits, expected) << "nothing runs inside the signal";
        ++expected;
        base::Loop::runUntil([&] { return quits == expected; }, 5000);
        EXPECT_EQ(quits, expected);
    }
}

} // namespace
