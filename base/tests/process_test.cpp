#include "base/process.h"

#include "base/log.h"
#include "base/loop.h"
#include "base/tests/escaping_waiter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Process, RunsWithArgumentsInputAndEnvironment) {
    base::ProcessOptions options;
    options.input = "from stdin";
    options.environment["CORVANE_PROCESS_TEST"] = "set";
    // Arguments reach the program as they are: no shell splits or expands them.
    auto result = base::runTask(
        base::runProcess({"sh", "-c", "cat; printf ' %s %s' \"$1\" \"$CORVANE_PROCESS_TEST\"; echo oops >&2; exit 3",
                          "sh", "a b; $HOME"},
                         options));
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.output, "from stdin a b; $HOME set");
    EXPECT_EQ(result.errors, "oops\n");
}

TEST(Process, MissingProgramFailsWithAReadableSentence) {
    try {
        base::runTask(base::runProcess({"corvane-no-such-program"}));
        FAIL();
    } catch (const base::Exception& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Could not start corvane-no-such-program: ", 0), 0u) << error.what();
    }
}

// The waiter resumes inside the child's exit callback: what its code throws there is reported and
// goes no further, and the loop goes on to the next program.
TEST(Process, WhatTheWaiterThrowsOnResumingIsReportedAndTheLoopCarriesOn) {
    base::LogCapture capture;
    int exitCode = -2;
    auto waiter = [&]() -> base::testing::EscapingWaiter {
        std::vector<std::string> argv{"sh", "-c", "exit 4"};
        base::ProcessResult result = co_await base::runProcess(std::move(argv));
        exitCode = result.exitCode;
        throw base::Exception("The caller broke.");
    };
    base::testing::EscapingWaiter waiting = waiter();
    ASSERT_TRUE(base::Loop::runUntil([&] { return waiting.done(); }, 30000));
    EXPECT_EQ(exitCode, 4);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{std::string(
                                   "[Process] A finished program could not be handled: The caller broke.")});
    EXPECT_EQ(base::runTask(base::runProcess({"sh", "-c", "exit 5"})).exitCode, 5);
}

} // namespace
