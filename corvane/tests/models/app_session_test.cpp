#include "corvane/models/app_session.h"

#include "base/clock.h"
#include "base/files.h"
#include "base/loop.h"
#include "base/task.h"
#include "corvane/services/projects/project_history.h"
#include "corvane/tests/test_support.h"
#include "talvo_core/src/project/process_runner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using corvane::AppLibrary;
using corvane::AppSession;
using corvane::OutsideChange;
using corvane::RyxApp;
using namespace std::chrono_literals;

/// Answers every git command with success, a fresh name for each tree and commit it writes, and
/// keeps the message of each commit.
class RecordingGit final : public talvo_core::ProcessRunner {
public:
    std::vector<std::string> commits;

    base::Task<talvo_core::ProcessRunResult> run(std::string, std::vector<std::string> arguments,
                                                 talvo_core::ProcessOptions) override {
        auto has = [&](std::string_view word) {
            return std::find(arguments.begin(), arguments.end(), word) != arguments.end();
        };
        if (has("write-tree"))
            co_return talvo_core::ProcessRunResult{0, "tree" + std::to_string(++written_) + "\n", ""};
        auto message = std::find(arguments.begin(), arguments.end(), "-m");
        if (has("commit-tree") && message != arguments.end() && message + 1 != arguments.end()) {
            commits.push_back(*(message + 1));
            co_return talvo_core::ProcessRunResult{0, "commit" + std::to_string(commits.size()) + "\n", ""};
        }
        co_return talvo_core::ProcessRunResult{0, "", ""};
    }
    talvo_core::ProcessHandle start(std::string, std::vector<std::string>, talvo_core::ProcessOptions) override {
        return talvo_core::ProcessHandle::finished({}, 0);
    }

private:
    int written_ = 0;
};

/// A folder watch that reports nothing by itself; the tests report changes to the session.
class SilentWatch final : public corvane::FolderWatch {};

class AppSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        library = std::make_unique<AppLibrary>((temp / "Talvo Apps").string(), (temp / "support").string());
    }

    std::shared_ptr<AppSession> open(AppLibrary::Files files, bool linked = false) {
        RyxApp app = base::runTask(library->create(files, "Notes"));
        if (linked) app.linked = true; // a linked folder takes every text file from outside
        auto history = std::make_shared<corvane::ProjectHistory>(app.dir, std::nullopt, git);
        auto session = std::make_shared<AppSession>(
            app, files, history, *library, [](const std::string&, auto) { return std::make_unique<SilentWatch>(); });
        session->watchOutside();
        return session;
    }

    std::string disk(const AppSession& session, const std::string& path) {
        return base::readFile(fs::path(session.app().dir) / path).valueOr("(missing)");
    }
    void writeOutside(const AppSession& session, const std::string& path, const std::string& text) {
        ASSERT_TRUE(base::writeFile(fs::path(session.app().dir) / path, text).ok());
    }
    /// Lets the loop run the spawned saves and reads (worker replies) without moving the clock.
    void settle() {
        base::Loop::runUntil([] { return base::spawnedCount() == 0; }, 5000);
    }
    /// Moves the fake clock and lets what it started finish.
    void pass(base::Duration by) {
        clock.advance(by);
        settle();
    }
    /// A change reported by the watch, taken after the 150 ms quiet and the double read.
    void reportOutside(AppSession& session, const std::string& path) {
        session.noteOutside((fs::path(session.app().dir) / path).string());
        clock.advance(AppSession::kOutsideDelay); // the first read, then the wait between the reads
        pass(AppSession::kSettleDelay);
    }

    base::FakeClock clock;
    base::ClockOverride useClock{clock};
    corvane::testing::TempFolder temp;
    std::shared_ptr<RecordingGit> git = std::make_shared<RecordingGit>();
    std::unique_ptr<AppLibrary> library;
};

TEST_F(AppSessionTest, EditsWithinTheSaveDelayAreWrittenOnceWithTheLastText) {
    auto session = open({{"home.ryx", "v0"}});
    for (const char* text : {"v1", "v2", "v3"}) {
        base::runTask(session->save("home.ryx", text));
        pass(100ms);
    }
    pass(199ms); // 300 ms after the first edit, 299 after the last
    EXPECT_EQ(disk(*session, "home.ryx"), "v0");
    pass(1ms);
    EXPECT_EQ(disk(*session, "home.ryx"), "v3");
    EXPECT_EQ(session->saveError(), std::nullopt);
}

TEST_F(AppSessionTest, AHistoryBatchNamesItsFilesOrItsMessage) {
    auto session = open({{"home.ryx", "a"}, {"about.ryx", "b"}});
    base::runTask(session->save("home.ryx", "a2"));
    base::runTask(session->save("about.ryx", "b2"));
    pass(AppSession::kHistoryDelay);
    ASSERT_EQ(git->commits.size(), 1u);
    EXPECT_EQ(git->commits.back(), "Edited 2 files");

    base::runTask(session->save("home.ryx", "a3"));
    pass(AppSession::kHistoryDelay);
    EXPECT_EQ(git->commits.back(), "Edited home.ryx");

    // An edit with a message is written at once and names the next entry.
    base::runTask(session->save("about.ryx", "b3", "Added a title"));
    EXPECT_EQ(disk(*session, "about.ryx"), "b3");
    pass(AppSession::kHistoryDelay);
    EXPECT_EQ(git->commits.back(), "Added a title");

    // The text a file already has records nothing.
    std::size_t before = git->commits.size();
    base::runTask(session->save("about.ryx", "b3"));
    pass(AppSession::kHistoryDelay);
    EXPECT_EQ(git->commits.size(), before);
}

TEST_F(AppSessionTest, ItsOwnWriteNeverComesBackAsAnOutsideChange) {
    auto session = open({{"home.ryx", "v0"}});
    base::runTask(session->save("home.ryx", "mine"));
    pass(AppSession::kSaveDelay);
    reportOutside(*session, "home.ryx");
    EXPECT_TRUE(session->takeOutsideChanges().empty());
    EXPECT_EQ(session->text("home.ryx"), "mine");
}

TEST_F(AppSessionTest, NotesFilesCountFromOutsideOnlyInALinkedFolder) {
    for (bool linked : {false, true}) {
        auto session = open({{"home.ryx", "v0"}}, linked);
        writeOutside(*session, "notes.txt", "remember");
        reportOutside(*session, "notes.txt");
        auto taken = session->takeOutsideChanges();
        if (linked) {
            ASSERT_EQ(taken.size(), 1u);
            EXPECT_EQ(taken[0].path, "notes.txt");
            EXPECT_EQ(session->text("notes.txt"), "remember");
        } else {
            EXPECT_TRUE(taken.empty());
            EXPECT_EQ(session->text("notes.txt"), std::nullopt);
        }
    }
}

TEST_F(AppSessionTest, SkippedPathsAndFilesStillBeingWrittenWait) {
    auto session = open({{"home.ryx", "v0"}});
    for (const char* path : {".git/home.ryx", "build/x.ryx", ".home.ryx.3.corvane-tmp", "node_modules/a/b.ryx"}) {
        session->noteOutside((fs::path(session->app().dir) / path).string());
    }
    clock.advance(AppSession::kOutsideDelay);
    EXPECT_EQ(base::spawnedCount(), 0u); // nothing was waiting

    writeOutside(*session, "home.ryx", "half");
    session->noteOutside((fs::path(session->app().dir) / "home.ryx").string());
    clock.advance(AppSession::kOutsideDelay);
    writeOutside(*session, "home.ryx", "whole"); // between the two reads
    pass(AppSession::kSettleDelay);
    EXPECT_TRUE(session->takeOutsideChanges().empty());
    clock.advance(AppSession::kOutsideDelay);
    pass(AppSession::kSettleDelay);
    EXPECT_EQ(session->takeOutsideChanges(), (std::vector<OutsideChange>{{"home.ryx", false, std::nullopt}}));
    EXPECT_EQ(session->text("home.ryx"), "whole");
}

TEST_F(AppSessionTest, AnOutsideChangeOverAPendingEditKeepsBothTexts) {
    auto session = open({{"home.ryx", "v0"}, {"about.ryx", "a0"}});
    base::runTask(session->save("home.ryx", "mine"));
    writeOutside(*session, "home.ryx", "theirs");
    pass(AppSession::kSaveDelay); // the save finds the outside change and leaves the disk alone
    EXPECT_EQ(disk(*session, "home.ryx"), "theirs");
    reportOutside(*session, "home.ryx");
    EXPECT_EQ(session->takeOutsideChanges(), (std::vector<OutsideChange>{{"home.ryx", false, "mine"}}));
    EXPECT_EQ(session->text("home.ryx"), "theirs");

    // The same before the save fired, and for a file deleted outside.
    base::runTask(session->save("about.ryx", "edited"));
    fs::remove(fs::path(session->app().dir) / "about.ryx");
    reportOutside(*session, "about.ryx");
    EXPECT_EQ(session->takeOutsideChanges(), (std::vector<OutsideChange>{{"about.ryx", true, "edited"}}));
    EXPECT_EQ(session->text("about.ryx"), std::nullopt);
    pass(AppSession::kSaveDelay);
    EXPECT_FALSE(fs::exists(fs::path(session->app().dir) / "about.ryx"));
}

TEST_F(AppSessionTest, AReadOnlyFolderKeepsTheTextWithTheSentence) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
    auto session = open({{"home.ryx", "v0"}});
    ::chmod(session->app().dir.c_str(), 0555);
    base::runTask(session->save("home.ryx", "kept"));
    pass(AppSession::kSaveDelay);
    ASSERT_TRUE(session->saveError().has_value());
    EXPECT_EQ(*session->saveError(),
              "Could not save home.ryx: Permission denied. Your text is kept here and saved as soon as the folder "
              "can be written.");
    EXPECT_EQ(disk(*session, "home.ryx"), "v0");
    EXPECT_EQ(session->text("home.ryx"), "kept");

    ::chmod(session->app().dir.c_str(), 0755);
    base::runTask(session->flushSaves());
    EXPECT_EQ(disk(*session, "home.ryx"), "kept");
    EXPECT_EQ(session->saveError(), std::nullopt);
}

TEST_F(AppSessionTest, AFailedWriteKeepsTheTextPendingUntilAFlushSucceeds) {
    auto session = open({{"home.ryx", "v0"}});
    const fs::path file = fs::path(session->app().dir) / "home.ryx";
    fs::remove(file);
    fs::create_directories(file / "in-the-way");
    base::runTask(session->save("home.ryx", "kept"));
    pass(AppSession::kSaveDelay);
    ASSERT_TRUE(session->saveError().has_value());
    EXPECT_TRUE(session->saveError()->starts_with("Could not save home.ryx: Is a directory. Your text is kept here"))
        << *session->saveError();
    fs::remove_all(file);
    base::runTask(session->flushSaves());
    EXPECT_EQ(disk(*session, "home.ryx"), "kept");
    EXPECT_EQ(session->saveError(), std::nullopt);
}

TEST_F(AppSessionTest, AFailedRecordUpdateKeepsTheOldRecord) {
    auto session = open({{"home.ryx", "v0"}});
    RyxApp renamed = session->app();
    renamed.name = "Renamed";
    renamed.dir = (temp / "missing/deeper").string();
    ASSERT_TRUE(base::writeFile(temp / "missing", "a file where the folder would be").ok());
    EXPECT_THROW(base::runTask(session->updateApp(renamed)), base::Exception);
    EXPECT_EQ(session->app().name, "Notes");
}

TEST_F(AppSessionTest, EntryMarkupPrefersTheEntryThenAnAppThenHome) {
    struct Case {
        AppLibrary::Files files;
        std::optional<std::string> entry;
    };
    const std::vector<Case> cases = {
        {{{"b.ryx", "<p>b</p>"}, {"home.ryx", "<p>home</p>"}}, "<p>home</p>"},
        {{{"b.ryx", "<p>b</p>"}, {"main.ryx", "<p>main</p>"}, {"x.ryx", "<app>\n</app>"}}, "<p>main</p>"},
        {{{"b.ryx", "<p>b</p>"}, {"home.ryx", "<p>home</p>"}, {"index.ryx", "<app>\n</app>"}}, "<app>\n</app>"},
        {{{"b.ryx", "<p>b</p>"}, {"a.RYX", "<p>a</p>"}}, "<p>a</p>"},
        {{{"notes.txt", "x"}}, std::nullopt},
    };
    RyxApp app;
    app.entry = "main.ryx";
    for (const auto& c : cases) {
        AppSession session(app, c.files, nullptr, *library);
        EXPECT_EQ(session.entryRyx(), c.entry);
    }
}

} // namespace
