/*
 * Checks how ProjectHistory keeps the versions of a project folder in a git store of its own.
 * Tests with FakeGit script git's answers to pin the exact arguments, standard input and error
 * sentences, while tests on the RealHistory fixture mostly run the installed git and read the
 * files and refs back. Two refs carry the state: refs/heads/main is the newest version and
 * refs/corvane/pos the one the files show, so undo and redo move the second alone and a record
 * moves both. Operations are tasks that wait in a queue, and base::runTask drives one to its
 * result.
 */
#include "corvane/services/projects/project_history.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/log.h"
#include "talvo_core/host/install_command.h"
#include "talvo_core/src/project/process_guard.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <tuple>

namespace {

using corvane::HistoryEntry;
using corvane::ProjectHistory;
using talvo_core::ProcessRunResult;
using CoreTempFolder = talvo_core::testing::TempFolder;
namespace fs = std::filesystem;

/// Answers each git command by its name, and remembers every argument vector.
class FakeGit final : public talvo_core::ProcessRunner {
public:
    // Keyed by git command name, such as "write-tree". A command without an answer here fails with
    // exit code 1 and no output, so a test must list each command that has to succeed.
    std::map<std::string, ProcessRunResult> answers;
    std::vector<std::vector<std::string>> calls;
    std::vector<std::optional<std::string>> inputs; // each call's standard input

    // Logs the call before looking up its answer, so commands that fail are seen in `calls` too.
    // `calls` and `inputs` grow together and share their indexes.
    base::Task<ProcessRunResult> run(std::string, std::vector<std::string> arguments,
                                     talvo_core::ProcessOptions options) override {
        calls.push_back(arguments);
        inputs.push_back(options.standardInput);
        // The first six arguments are the two -c pairs, --git-dir and --work-tree, which puts the
        // command at index 6. A shorter vector counts as an unknown command.
        std::string command = arguments.size() > 6 ? arguments[6] : "";
        auto found = answers.find(command);
        co_return found == answers.end() ? ProcessRunResult{1, "", ""} : found->second;
    }
    // Starts nothing and hands back a handle that is already finished.
    talvo_core::ProcessHandle start(std::string, std::vector<std::string>, talvo_core::ProcessOptions) override {
        return talvo_core::ProcessHandle::finished({}, 1);
    }
};

// A missing file reads as empty text, so tests for absence ask fs::exists instead.
std::string readText(const std::string& path) { return base::readFile(path).valueOr(""); }

/// A project folder with a history store over the real git.
class RealHistory : public ::testing::Test {
protected:
    std::string write(const std::string& path, const std::string& text) { return project.write(path, text); }
    // Gives nullopt both when nothing changed and when git failed; lastError() tells the two
    // apart.
    std::optional<HistoryEntry> record(const std::string& reason, std::vector<std::string> paths) {
        return base::runTask(history->record(reason, std::move(paths)));
    }
    std::vector<HistoryEntry> timeline() { return base::runTask(history->timeline()); }
    // Goes through the history's own git(), so the command reaches the same store. The exit code
    // is dropped and the output trimmed: a failed command shows up as wrong or empty text.
    std::string git(std::vector<std::string> arguments) {
        return std::string(base::trimAscii(base::runTask(history->git(std::move(arguments))).standardOutput));
    }
    // A prefix that ends in a slash lists every ref below it. Empty pieces are skipped, so that no
    // matching refs gives an empty list and not one empty name.
    std::vector<std::string> refs(const std::string& prefix) {
        std::vector<std::string> names;
        std::string listing = git({"for-each-ref", "--format=%(refname)", prefix});
        for (auto line : base::splitAt(listing, '\n')) {
            if (!line.empty()) names.emplace_back(line);
        }
        return names;
    }

    // Declared first because the initializer of `history` reads its path. Members are destroyed in
    // reverse order, so the history goes before its folder does.
    CoreTempFolder project;
    std::shared_ptr<talvo_core::SystemProcessRunner> runner = std::make_shared<talvo_core::SystemProcessRunner>();
    // With nullopt as the second argument the store lies in .corvane/history inside the project.
    // Some tests replace this object to give another store folder or git program.
    std::unique_ptr<ProjectHistory> history = std::make_unique<ProjectHistory>(project.path(), std::nullopt, runner);
};

// An empty path list returns before any git command, so it does not create a store either. Reading
// and undoing look for the store first and answer "nothing" without it.
TEST(ProjectHistory, RecordWithoutPathsRunsNoCommand) {
    CoreTempFolder project;
    auto fake = std::make_shared<FakeGit>();
    ProjectHistory history(project.path(), std::nullopt, fake);
    EXPECT_EQ(base::runTask(history.record("Nothing", {})), std::nullopt);
    EXPECT_TRUE(fake->calls.empty());
    EXPECT_FALSE(history.isInitialized());
    EXPECT_EQ(history.gitDir(), project.path() + "/.corvane/history");
    EXPECT_TRUE(base::runTask(history.timeline()).empty());
    EXPECT_FALSE(base::runTask(history.canUndo()));
    EXPECT_FALSE(base::runTask(history.undo()));
    EXPECT_TRUE(fake->calls.empty()); // nothing reads a store that does not exist
}

TEST(ProjectHistory, EveryCommandNamesTheStoreAndTheWorkTree) {
    CoreTempFolder project;
    // The folder alone makes the history treat its store as present, so the first command is the
    // one under test and not git init.
    project.mkdir(".corvane/history");
    auto fake = std::make_shared<FakeGit>();
    ProjectHistory history(project.path(), std::nullopt, fake);
    base::runTask(history.timeline());
    ASSERT_FALSE(fake->calls.empty());
    // The limit keeps the timeline to its 200 newest versions. Fields are parted by the 0x1f byte,
    // which leaves tabs and spaces in a subject harmless. Since --decorate-refs admits only
    // refs/corvane/pos, a filled %D field marks the version the files show.
    EXPECT_EQ(fake->calls[0],
              (std::vector<std::string>{"-c", "core.autocrlf=false", "-c", "core.quotePath=false",
                                        "--git-dir=" + project.path() + "/.corvane/history",
                                        "--work-tree=" + project.path(), "log", "--first-parent", "--max-count=200",
                                        "--decorate=full", "--decorate-refs=refs/corvane/pos",
                                        "--format=%H%x1f%P%x1f%ct%x1f%D%x1f%s", "refs/heads/main"}));
}

// Follows one record from commit c1 with tree t1 to commit c2 with tree t2, and fixes the order of
// the commands between them.
TEST(ProjectHistory, ARecordWritesItsCommitFromTheTreeAndMovesBothRefsInOneUpdate) {
    CoreTempFolder project;
    project.mkdir(".corvane/history");
    auto fake = std::make_shared<FakeGit>();
    // One line for each ref: name, commit and tree. Both refs stand at c1, so the position is at
    // the tip and no later version has to be set aside.
    fake->answers["for-each-ref"] = {0, "refs/heads/main\tc1\tt1\nrefs/corvane/pos\tc1\tt1\n", ""};
    for (const char* command : {"reset", "add", "update-ref"}) fake->answers[command] = {0, "", ""};
    // A tree other than t1 means that there is a change to record.
    fake->answers["write-tree"] = {0, "t2\n", ""};
    fake->answers["commit-tree"] = {0, "c2\n", ""};
    ProjectHistory history(project.path(), std::nullopt, fake);
    auto entry = base::runTask(history.record("Edited", {"home.ryx"}));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->hash, "c2");
    std::vector<std::vector<std::string>> commands;
    // Drops the six leading arguments that the test above already pins.
    for (const auto& call : fake->calls) commands.emplace_back(call.begin() + 6, call.end());
    // The order matters: reset loads the index from main without touching the files, add stages
    // just the named path on top, and write-tree turns that index into the tree to commit. The
    // refs come last, so a failure in any earlier step leaves both where they were.
    EXPECT_EQ(commands,
              (std::vector<std::vector<std::string>>{{"for-each-ref", "--format=%(refname)\t%(objectname)\t%(tree)",
                                                      "refs/heads/main", "refs/corvane/pos"},
                                                     {"reset", "--mixed", "--quiet", "refs/heads/main"},
                                                     {"add", "-A", "--", "home.ryx"},
                                                     {"write-tree"},
                                                     {"commit-tree", "t2", "-p", "c1", "-m", "Edited"},
                                                     {"update-ref", "--stdin"}}));
    // The trailing c1 is the value main must still have, or git refuses the update. Both lines
    // travel in one input, which git applies as a whole or not at all, so the position cannot move
    // without main.
    EXPECT_EQ(fake->inputs.back(), "update refs/heads/main c2 c1\nupdate refs/corvane/pos c2\n");

    // A refused update (main moved meanwhile) records nothing and says why.
    fake->answers["update-ref"] = {128, "", "fatal: cannot lock ref 'refs/heads/main'"};
    // The other answers still stand, so this record gets as far as update-ref before it fails.
    EXPECT_EQ(base::runTask(history.record("Edited", {"home.ryx"})), std::nullopt);
    EXPECT_EQ(history.lastError(), "Another program changed the history while this version was saved: save again.");
}

// Feeds git's failure output through write-tree and compares the whole sentence the user would
// read.
TEST(ProjectHistory, AFailedSaveSaysWhatToDoInOneSentence) {
    struct Row {
        // Exit code, standard output and standard error. The sentence is chosen from the error
        // text, except for code 124 with no text, which is read as the time limit.
        ProcessRunResult writeTree;
        std::string reason; // "<store>" stands for the store's folder
    };
    // Two rows hold two error lines each, and the sentence must name the cause: "No space left on
    // device" wins over the later "error building trees". The lock file's path is taken from git's
    // own message, so that row needs no placeholder.
    const std::vector<Row> rows = {
        {{128, "", "fatal: Unable to create '/p/.corvane/history/index.lock': File exists.\n\nAnother git process..."},
         "History is locked by another program: close it and save again, or delete /p/.corvane/history/index.lock if "
         "none is running."},
        {{128, "", "error: unable to write file: No space left on device\nfatal: git-write-tree: error building trees"},
         "History cannot be kept: the disk is full; free some space, then save again."},
        {{128, "",
          "error: insufficient permission for adding an object\nfatal: Unable to create '/x': Permission denied"},
         "History cannot be kept: <store> is not writable; let your user write to it, then save again."},
        {{124, "", ""}, "History did not answer within 30 seconds: save again in a moment."},
        {{128, "", "error: object file is empty\nfatal: loose object is corrupt"},
         "History in <store> is damaged: move that folder aside (it keeps the old versions) and save again to start a "
         "new history."},
    };
    // Each row gets a new folder, fake and history, so an error left by one row cannot satisfy the
    // next.
    for (const Row& row : rows) {
        CoreTempFolder project;
        project.mkdir(".corvane/history");
        auto fake = std::make_shared<FakeGit>();
        fake->answers["for-each-ref"] = {0, "refs/heads/main\tc1\tt1\nrefs/corvane/pos\tc1\tt1\n", ""};
        // The steps before write-tree succeed, which makes the row's result the first failure.
        for (const char* command : {"reset", "add"}) fake->answers[command] = {0, "", ""};
        fake->answers["write-tree"] = row.writeTree;
        ProjectHistory history(project.path(), std::nullopt, fake);
        EXPECT_EQ(base::runTask(history.record("Edited", {"home.ryx"})), std::nullopt);
        std::string expected = row.reason;
        // The store's path is known only once the temporary folder exists. The 7 is the length of
        // "<store>"; rows without the mark stay as they are.
        if (std::size_t at = expected.find("<store>"); at != std::string::npos)
            expected.replace(at, 7, history.gitDir());
        EXPECT_EQ(history.lastError(), expected) << row.writeTree.standardError;
    }
}

// A name is unquoted only when it has both an opening and a closing quote, so the lone quote in
// the last row comes back unchanged. Inside quotes, octal escapes are single bytes: \303\251
// becomes the two UTF-8 bytes of é.
TEST(ProjectHistory, ListedPathsAreUnquoted) {
    struct Case {
        std::string listed, path;
    } cases[] = {
        {"home.ryx", "home.ryx"},
        {"caf\xC3\xA9.ryx", "caf\xC3\xA9.ryx"},
        {"\"say \\\"hi\\\".ryx\"", "say \"hi\".ryx"},
        {"\"a\\tb\\\\c\"", "a\tb\\c"},
        {"\"caf\\303\\251\"", "caf\xC3\xA9"},
        {"\"", "\""},
    };
    for (const Case& row : cases) EXPECT_EQ(ProjectHistory::unquotePath(row.listed), row.path) << row.listed;
}

TEST(ProjectHistory, TheTimelineSkipsShortLinesAndReadsABadTimeAsTheEpoch) {
    CoreTempFolder project;
    project.mkdir(".corvane/history");
    auto fake = std::make_shared<FakeGit>();
    // Mixes \r\n, \n and a bare \r as line ends. The literal is cut after some \x1f escapes
    // because the next character ("1", "F" or "5") is a hex digit and would otherwise be read as
    // part of the escape.
    fake->answers["log"] = {
        0,
        "h2\x1fh1\x1f"
        "1700000000\x1frefs/corvane/pos\x1fSecond\r\nbroken\x1fline\x1f\x1f\nh1\x1fh0\x1fsoon\x1f\x1f"
        "First\rh0\x1f\x1f"
        "5\x1f\x1f\n",
        ""};
    ProjectHistory history(project.path(), std::nullopt, fake);
    std::vector<HistoryEntry> entries = base::runTask(history.timeline());
    using std::chrono::seconds;
    using Time = std::chrono::system_clock::time_point;
    // The "broken" line has four fields instead of five and is dropped. "soon" is no number, so h1
    // gets time 0, while h0 keeps its time 5 although its subject is empty. Only h2 carries the
    // position ref.
    EXPECT_EQ(entries, (std::vector<HistoryEntry>{{"h2", "Second", Time(seconds(1700000000)), true},
                                                  {"h1", "First", Time(seconds(0)), false},
                                                  {"h0", "", Time(seconds(5)), false}}));
}

TEST(ProjectHistory, WithoutGitTheErrorSaysHowToInstallItAndTheStoreIsGone) {
    CoreTempFolder project;
    project.write("home.ryx", "<p>Hi</p>");
    // Makes the install hint independent of the machine: ID=fedora leads to the dnf command below.
    // The replacement lasts as long as `release` does.
    auto release = talvo_core::HostFiles::osRelease.scoped([] { return std::string("ID=fedora\n"); });
    // The last argument names the git program to run, here a path where no file exists.
    ProjectHistory history(project.path(), std::nullopt, std::make_shared<talvo_core::SystemProcessRunner>(),
                           project / "no-such-git");
    base::LogCapture log;
    EXPECT_EQ(base::runTask(history.record("Opened", {"home.ryx"})), std::nullopt);
    EXPECT_EQ(history.lastError(),
              "History needs git, which is not installed: sudo dnf install git, then reopen the app.");
    // A failed git init must not leave a half-made store, or later calls would take it for a
    // usable one.
    EXPECT_FALSE(history.isInitialized());
    // 127 is the usual exit code for a program that was not found.
    EXPECT_TRUE(log.contains("CORVANE-HISTORY: git init failed (127): "));
}

// A missing project folder gets a sentence of its own with the full path, apart from the one for
// missing git.
TEST(ProjectHistory, AMissingProjectFolderIsSaidPlainly) {
    CoreTempFolder parent;
    ProjectHistory history(parent / "gone", std::nullopt, std::make_shared<talvo_core::SystemProcessRunner>());
    EXPECT_EQ(base::runTask(history.record("Opened", {"home.ryx"})), std::nullopt);
    EXPECT_EQ(history.lastError(), "History cannot be kept: the folder " + parent.path() + "/gone does not exist.");
}

// overview() gathers in one call what timeline(), canUndo() and canRedo() tell separately, so
// every stage checks that they agree.
TEST_F(RealHistory, TheOverviewSaysWhereUndoAndRedoCanGo) {
    struct Row {
        std::string after; // what was done last
        std::size_t entries;
        bool canUndo, canRedo;
    };
    std::vector<Row> seen;
    // Compares the overview with the three single calls, then keeps a short row of it for the
    // table at the end.
    auto look = [&](const std::string& after) {
        const corvane::HistoryOverview overview = base::runTask(history->overview());
        EXPECT_EQ(overview.entries, timeline()) << after;
        EXPECT_EQ(overview.canUndo, base::runTask(history->canUndo())) << after;
        EXPECT_EQ(overview.canRedo, base::runTask(history->canRedo())) << after;
        seen.push_back({after, overview.entries.size(), overview.canUndo, overview.canRedo});
    };
    look("nothing");
    write("home.ryx", "<p>A</p>");
    ASSERT_TRUE(record("Opened", {"home.ryx"}));
    look("one version");
    write("home.ryx", "<p>B</p>");
    ASSERT_TRUE(record("Edited", {"home.ryx"}));
    look("two versions");
    ASSERT_TRUE(base::runTask(history->undo()));
    look("undo");
    ASSERT_TRUE(base::runTask(history->redo()));
    look("redo");
    // One version cannot be undone because it has no parent. With two versions, undo takes the
    // position to the first, so only redo is left, and redo swaps the answers back. The count
    // stays 2 throughout, as moving the position removes no version.
    const std::vector<std::tuple<std::string, std::size_t, bool, bool>> expected = {
        {"nothing", 0, false, false}, {"one version", 1, false, false}, {"two versions", 2, true, false},
        {"undo", 2, false, true},     {"redo", 2, true, false},
    };
    // Stops here on a length mismatch, since the loop indexes `expected` by the rows seen.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(std::tie(seen[i].after, seen[i].entries, seen[i].canUndo, seen[i].canRedo), expected[i]);
}

TEST_F(RealHistory, RecordsOnlyWhatChangedAndAddsTheIgnoreBlockOnce) {
    // Has no line feed at its end: the block must start on a line of its own and not run on from
    // "build/".
    write(".gitignore", "build/");
    write("home.ryx", "<p>One</p>");
    auto first = record("Opened Notes", {"home.ryx"});
    ASSERT_TRUE(first.has_value()) << history->lastError().value_or("");
    EXPECT_EQ(first->message, "Opened Notes");
    EXPECT_TRUE(first->isCurrent);
    EXPECT_EQ(history->lastError(), std::nullopt);
    EXPECT_EQ(readText(project / ".gitignore"), "build/\n# Talvo Apps project history (do not commit)\n.corvane/\n");
    // The file is as recorded, so the tree would be the same and no version is added.
    EXPECT_EQ(record("Again", {"home.ryx"}), std::nullopt);
    EXPECT_EQ(timeline().size(), 1u);

    // A store made again does not add the block twice, and never records itself.
    fs::remove_all(history->gitDir());
    ASSERT_TRUE(record("Opened again", {"home.ryx"}).has_value());
    EXPECT_EQ(readText(project / ".gitignore"), "build/\n# Talvo Apps project history (do not commit)\n.corvane/\n");
    // The history wrote to .gitignore itself, yet the version holds home.ryx alone, because only
    // the paths passed to record() are staged.
    EXPECT_EQ(git({"ls-tree", "-r", "--name-only", "HEAD"}), "home.ryx");
}

TEST_F(RealHistory, UndoAndRedoMoveThePositionAlongTheLine) {
    write("home.ryx", "one");
    auto first = record("First", {"home.ryx"});
    write("home.ryx", "two");
    auto second = record("Second", {"home.ryx"});
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(base::runTask(history->canUndo()));
    EXPECT_FALSE(base::runTask(history->canRedo()));

    EXPECT_TRUE(base::runTask(history->undo()));
    EXPECT_EQ(readText(project / "home.ryx"), "one");
    // The timeline starts from main and not from the position, so the undone version is still
    // listed first and only the current mark has moved.
    std::vector<HistoryEntry> entries = timeline();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].hash, second->hash);
    EXPECT_FALSE(entries[0].isCurrent);
    EXPECT_TRUE(entries[1].isCurrent);
    EXPECT_TRUE(base::runTask(history->canRedo()));
    EXPECT_FALSE(base::runTask(history->canUndo()));
    EXPECT_FALSE(base::runTask(history->undo())); // the first snapshot has no parent
    EXPECT_EQ(readText(project / "home.ryx"), "one");

    EXPECT_TRUE(base::runTask(history->redo()));
    EXPECT_EQ(readText(project / "home.ryx"), "two");
    // The position is at the tip again, with no later version to go to.
    EXPECT_FALSE(base::runTask(history->redo()));
    EXPECT_TRUE(timeline()[0].isCurrent);
}

// After the undo the position is at First while main is still at Second. Third is built on First,
// which would leave Second without a ref, so a ref under refs/corvane/discarded/ holds on to it.
TEST_F(RealHistory, ARecordAfterUndoKeepsTheCutTipUnderADiscardedRef) {
    write("home.ryx", "one");
    record("First", {"home.ryx"});
    write("home.ryx", "two");
    auto second = record("Second", {"home.ryx"});
    ASSERT_TRUE(base::runTask(history->undo()));
    write("home.ryx", "three");
    auto third = record("Third", {"home.ryx"});
    ASSERT_TRUE(second && third);

    std::vector<std::string> discarded = refs("refs/corvane/discarded/");
    ASSERT_EQ(discarded.size(), 1u);
    EXPECT_EQ(git({"rev-parse", discarded[0]}), second->hash);
    std::vector<HistoryEntry> entries = timeline();
    // Third and First: the discarded Second is no longer on the line.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].hash, third->hash);
    EXPECT_EQ(entries[1].message, "First");
    EXPECT_TRUE(refs("refs/corvane/kept/").empty()); // the files showed the position: nothing to keep
}

TEST_F(RealHistory, RestoreDeletesARecordedFileAndKeepsAnUnrecordedOne) {
    write("home.ryx", "home");
    auto first = record("First", {"home.ryx"});
    write("about.ryx", "about");
    write("say \"hi\".ryx", "quoted"); // listed C-quoted by git
    record("Added two", {"about.ryx", "say \"hi\".ryx"});
    write("notes.txt", "mine");
    ASSERT_TRUE(first);

    // about.ryx and the quoted name are recorded in the newest version but absent from the first,
    // so restoring deletes them. notes.txt was never passed to record() and is not the history's
    // to remove.
    EXPECT_TRUE(base::runTask(history->restore(first->hash)));
    EXPECT_FALSE(fs::exists(project / "about.ryx"));
    EXPECT_FALSE(fs::exists(project / "say \"hi\".ryx"));
    EXPECT_EQ(readText(project / "notes.txt"), "mine");
    EXPECT_EQ(readText(project / "home.ryx"), "home");
    // A well-formed hash that names no commit is refused with false.
    EXPECT_FALSE(base::runTask(history->restore("0123456789abcdef0123456789abcdef01234567")));
}

// The files differ from the position when undo starts, so their state is committed under
// refs/corvane/kept/ before "one" is written over it.
TEST_F(RealHistory, AnOutsideEditIsKeptBeforeTheFilesAreRewritten) {
    write("home.ryx", "one");
    record("First", {"home.ryx"});
    write("home.ryx", "two");
    auto second = record("Second", {"home.ryx"});
    write("home.ryx", "edited outside");
    write("about.ryx", "never recorded");
    ASSERT_TRUE(second);

    ASSERT_TRUE(base::runTask(history->undo()));
    EXPECT_EQ(readText(project / "home.ryx"), "one");
    std::vector<std::string> kept = refs("refs/corvane/kept/");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(git({"show", kept[0] + ":home.ryx"}), "edited outside");
    // The kept commit hangs off Second, the version that was edited.
    EXPECT_EQ(git({"rev-parse", kept[0] + "^"}), second->hash);
    // about.ryx was never recorded, so it is not taken into the kept version.
    EXPECT_EQ(git({"ls-tree", "-r", "--name-only", kept[0]}), "home.ryx");
    EXPECT_EQ(timeline().size(), 2u);
    // Keeping the edit must not add to the timeline or move main.
    EXPECT_EQ(git({"rev-parse", "refs/heads/main"}), second->hash);
}

TEST_F(RealHistory, ALinkedFolderKeepsItsStoreOutsideAndItsIgnoreFileUntouched) {
    CoreTempFolder support;
    // An explicit store folder replaces the one inside the project. With no store in the project
    // there is nothing to ignore, so .gitignore is not created.
    history = std::make_unique<ProjectHistory>(project.path(), support / "history/abc", runner);
    write("home.ryx", "one");
    ASSERT_TRUE(record("Opened", {"home.ryx"}).has_value());
    EXPECT_TRUE(fs::is_directory(support / "history/abc"));
    EXPECT_FALSE(fs::exists(project / ".gitignore"));
    EXPECT_FALSE(fs::exists(project / ".corvane"));
}

TEST_F(RealHistory, AHangingGitIsKilledAndTheQueueGoesOn) {
    CoreTempFolder tools;
    std::string fifo = tools / "pid";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The script must call git by its full path, to run the real one and not search for it again.
    std::optional<std::string> realGit = talvo_core::findOnPath("git");
    ASSERT_TRUE(realGit);
    // The first run hangs after reporting its pid; later runs are the real git.
    std::string script = tools.write("git", "#!/bin/sh\nif [ ! -e \"" + tools.path() + "/hung\" ]; then\n  : > \"" +
                                                tools.path() + "/hung\"\n  echo $$ > \"" + fifo +
                                                "\"\n  exec sleep 120\nfi\nexec \"" + *realGit + "\" \"$@\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    history = std::make_unique<ProjectHistory>(project.path(), std::nullopt, runner, script);
    write("home.ryx", "one");

    // Declared outside the block because it is finished after the fake clock is gone: its git runs
    // need real time.
    base::Task<std::optional<HistoryEntry>> next;
    pid_t pid = 0;
    {
        // Only the hanging run sees the fake clock: under it every wait for a process reaches the limit.
        base::FakeClock clock;
        base::ClockOverride useClock(clock);
        auto hung = history->record("Opened", {"home.ryx"});
        next = history->record("Opened again", {"home.ryx"});
        // Opening a fifo to read waits for the writer, so this returns only once the script runs.
        // The script then execs sleep, which keeps the process number just read.
        std::ifstream(fifo) >> pid; // the first git is running
        ASSERT_GT(pid, 0);
        EXPECT_EQ(base::runTask(std::move(hung)), std::nullopt); // the clock reaches the 30 s limit
    }
    // Signal 0 sends nothing and only asks whether the process exists. A killed child that nobody
    // waited for would still be found, so ESRCH shows that it was reaped too.
    EXPECT_EQ(::kill(pid, 0), -1); // killed and reaped
    EXPECT_EQ(errno, ESRCH);
    // Checked before the queued record is driven to its end, since a record that succeeds clears
    // the error.
    EXPECT_EQ(history->lastError(), "History did not answer within 30 seconds: save again in a moment.");
    auto entry = base::runTask(std::move(next));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(history->lastError(), std::nullopt);
    EXPECT_EQ(entry->message, "Opened again");
}

TEST_F(RealHistory, AFailedOperationReachesOnlyItsCallerAndTheQueueGoesOn) {
    write("home.ryx", "one");
    base::Task<std::optional<HistoryEntry>> refused;
    base::Task<void> after;
    {
        // Refuses every process while it is in scope, so the first record fails inside this block.
        talvo_core::ProcessGuard::Override guard(
            [](const std::string&, const std::vector<std::string>&) { return base::Status(base::Error("Refused.")); });
        refused = history->record("Refused", {"home.ryx"});
        after = history->idle();
    }
    // The refusal stays in its own task and is thrown only to whoever runs that task. The idle()
    // task queued behind it ends normally.
    EXPECT_ANY_THROW(base::runTask(std::move(refused)));
    base::runTask(std::move(after));
    EXPECT_TRUE(record("Opened", {"home.ryx"}).has_value());
}

} // namespace
