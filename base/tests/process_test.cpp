#include "base/process.h"

#include <gtest/gtest.h>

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

} // namespace
