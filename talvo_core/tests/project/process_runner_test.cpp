#include "talvo_core/src/project/process_runner.h"

#include "base/files.h"
#include "talvo_core/src/project/process_guard.h"
#include "talvo_core/src/project/verbose.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using talvo_core::ProcessHandle;
using talvo_core::ProcessOptions;
using talvo_core::ProcessRunResult;
using talvo_core::SystemProcessRunner;
using talvo_core::testing::TempFolder;

ProcessRunResult runScript(const std::string& script, ProcessOptions options = {}) {
    SystemProcessRunner runner;
    return base::runTask(runner.run("/bin/sh", {"-c", script}, std::move(options)));
}

std::vector<std::string> allLines(ProcessHandle& handle) {
    std::vector<std::string> lines;
    while (auto line = base::runTask(handle.nextLine())) lines.push_back(line->line);
    return lines;
}

/// Writes one line into a FIFO that a test program waits on (the open waits for the program's side).
void release(const std::string& fifo) { std::ofstream(fifo) << "go\n"; }

TEST(SystemProcessRunner, RunCollectsBothOutputsAsValidText) {
    ProcessRunResult result = runScript("printf 'a\\377b\\n'; printf 'oops' >&2; exit 3");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.standardOutput, "a\xEF\xBF\xBD"
                                     "b\n");
    EXPECT_EQ(result.standardError, "oops");
    EXPECT_EQ(result.output(), "a\xEF\xBF\xBD"
                               "b\n\noops");

    TempFolder folder;
    ProcessOptions options;
    options.workingFolder = folder.path();
    options.environment = {{"TALVO_TEST_WORD", "word"}};
    result = runScript("pwd; echo \"$TALVO_TEST_WORD\"; printf ' \\n\\t' >&2", options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output(), folder.path() + "\nword\n"); // standard error of white space only is left out
}

TEST(SystemProcessRunner, RawOutputKeepsEveryByte) {
    ProcessOptions options;
    options.rawOutput = true;
    ProcessRunResult result = runScript("printf 'a\\000\\377b\\351\\n'; printf '\\000e\\376' >&2", options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, std::string("a\0\xFF"
                                                 "b\xE9\n",
                                                 6));
    EXPECT_EQ(result.standardError, std::string("\0e\xFE", 3));
}

TEST(SystemProcessRunner, StandardInputIsWrittenThenClosed) {
    ProcessOptions options;
    options.standardInput = "one\ntwo";
    EXPECT_EQ(runScript("cat", options).standardOutput, "one\ntwo");
    EXPECT_EQ(runScript("cat").standardOutput, ""); // without a text the input ends at once

    // More than a pipe holds, for a program that reads none of it: it ends, and so does the write.
    options.standardInput = std::string(1 << 20, 'x');
    EXPECT_EQ(runScript("exit 4", options).exitCode, 4);
    options.standardInput = std::string(1 << 20, 'y');
    EXPECT_EQ(runScript("wc -c", options).standardOutput.find("1048576"), 0u);
}

TEST(SystemProcessRunner, TheProgramGetsNoDescriptorButItsThreeStreams) {
    TempFolder folder;
    const int open = ::open((folder / "held").c_str(), O_CREAT | O_WRONLY, 0600); // no close-on-exec
    ASSERT_GE(open, 3);
    ProcessRunResult result = runScript("test -e /proc/$$/fd/" + std::to_string(open) + " && echo held || echo closed");
    ::close(open);
    EXPECT_EQ(result.standardOutput, "closed\n");
}

TEST(SystemProcessRunner, AProgramThatCannotStartGivesExitCode127) {
    SystemProcessRunner runner;
    ProcessRunResult missing = base::runTask(runner.run("talvo-no-such-program", {"x"}));
    EXPECT_EQ(missing.exitCode, 127);
    EXPECT_EQ(missing.standardOutput, "");
    EXPECT_FALSE(missing.standardError.empty());

    ProcessOptions options;
    options.workingFolder = "/no/such/folder";
    EXPECT_EQ(base::runTask(runner.run("/bin/true", {}, options)).exitCode, 127);
    EXPECT_THROW(runner.start("talvo-no-such-program", {}), base::Exception);
}

TEST(SystemProcessRunner, TheGuardSeesEveryStartAndItsRefusalReachesTheCaller) {
    std::vector<std::string> seen;
    talvo_core::ProcessGuard::Override guard([&](const std::string& program, const std::vector<std::string>& args) {
        seen.push_back(program + " " + args.at(0));
        return base::Status(base::Error("A test started a real process."));
    });
    SystemProcessRunner runner;
    EXPECT_THROW(base::runTask(runner.run("adb", {"devices"})), talvo_core::ProcessGuardError);
    EXPECT_THROW(runner.start("git", {"status"}), talvo_core::ProcessGuardError);
    EXPECT_EQ(seen, (std::vector<std::string>{"adb devices", "git status"}));
}

TEST(SystemProcessRunner, StartStreamsLinesOfBothOutputsInTheOrderTheyArrive) {
    // One pipe a step: a second open of one pipe could meet the first step's writer before it closes.
    TempFolder folder;
    std::string first = folder / "first", second = folder / "second";
    ASSERT_EQ(::mkfifo(first.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(second.c_str(), 0600), 0);
    SystemProcessRunner runner;
    ProcessHandle handle =
        runner.start("/bin/sh", {"-c", "echo one; read x < \"$1\"; echo two >&2; read x < \"$2\"; printf three", "sh",
                                 first, second});
    EXPECT_EQ(base::runTask(handle.nextLine())->line, "one");
    release(first);
    EXPECT_EQ(base::runTask(handle.nextLine())->line, "two");
    release(second);
    EXPECT_EQ(base::runTask(handle.nextLine())->line, "three"); // no line end: delivered at the stream's end
    EXPECT_FALSE(base::runTask(handle.nextLine()).has_value());
    EXPECT_EQ(base::runTask(handle.exitCode()), 0);

    ProcessHandle endings = runner.start("/bin/sh", {"-c", "printf 'a\\r\\nb\\rc\\n\\nd\\377\\n'; exit 5"});
    EXPECT_EQ(allLines(endings), (std::vector<std::string>{"a", "b", "c", "", "d\xEF\xBF\xBD"}));
    EXPECT_EQ(base::runTask(endings.exitCode()), 5);

    ProcessHandle fake = ProcessHandle::finished({"x", "y"}, 2);
    EXPECT_EQ(allLines(fake), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(base::runTask(fake.exitCode()), 2);
}

TEST(SystemProcessRunner, ATimeLimitKillsTheProgramAndWhatItStartedAndGives124) {
    TempFolder folder;
    std::string fifo = folder / "pids";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    base::FakeClock clock;
    base::ClockOverride useClock(clock);
    SystemProcessRunner runner;
    ProcessOptions options;
    options.timeLimit = std::chrono::seconds(5);
    auto task = runner.run("/bin/sh", {"-c", "sleep 120 & echo $$ $! > \"$1\"; wait", "sh", fifo}, options);
    task.start();
    pid_t shell = 0, sleeper = 0;
    std::ifstream(fifo) >> shell >> sleeper; // waits until both are running
    ASSERT_GT(shell, 0);
    ASSERT_GT(sleeper, 0);

    ProcessRunResult result = base::runTask(std::move(task)); // the fake clock reaches the limit
    EXPECT_EQ(result.exitCode, 124);
    EXPECT_EQ(::kill(shell, 0), -1); // reaped
    EXPECT_EQ(errno, ESRCH);
    // A killed process closes its outputs before it is a zombie: it may still be running its exit.
    std::string state;
    for (int look = 0; look < 1000000 && state != "Z" && state != "X"; ++look) {
        std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
        std::string pid, name;
        if (!(stat >> pid >> name >> state)) state = "X"; // reaped already
        std::this_thread::yield();
    }
    EXPECT_TRUE(state == "Z" || state == "X") << state;
}

TEST(SystemProcessRunner, AStartedProgramIsStoppedAtItsTimeLimitToo) {
    base::FakeClock clock;
    base::ClockOverride useClock(clock);
    SystemProcessRunner runner;
    ProcessOptions options;
    options.timeLimit = std::chrono::seconds(5);
    ProcessHandle handle = runner.start("/bin/sh", {"-c", "sleep 120 & wait"}, options);
    EXPECT_EQ(base::runTask(handle.exitCode()), 124);          // the fake clock reaches the limit
    EXPECT_EQ(base::runTask(handle.nextLine()), std::nullopt); // and both outputs have ended
}

TEST(FindOnPath, TestsOnlyTheNonEmptyEntries) {
    TempFolder folder;
    folder.write("bin/tool", "#!/bin/sh\n");
    talvo_core::testing::ScopedEnv path("PATH", "::" + folder.path() + "/bin:");
    EXPECT_EQ(talvo_core::findOnPath("tool"), folder.path() + "/bin/tool");
    EXPECT_EQ(talvo_core::findOnPath("sh"), std::nullopt);
    talvo_core::testing::ScopedEnv none("PATH", nullptr);
    talvo_core::testing::ScopedEnv windows("Path", folder.path() + "/bin");
    EXPECT_EQ(talvo_core::findOnPath("tool"), folder.path() + "/bin/tool");
}

TEST(Verbose, MasksTheSecretsItWasGiven) {
    talvo_core::Verbose::secret("abc");
    talvo_core::Verbose::secret("token-123456");
    EXPECT_EQ(talvo_core::Verbose::masked("Bearer token-123456 abc"), "Bearer *** abc");
}

} // namespace
