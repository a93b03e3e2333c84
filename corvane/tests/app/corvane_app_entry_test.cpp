#include "corvane/app/corvane_app_entry.h"

#include "base/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The program's log filter, installed as the program installs it: the engine's failure reports
// reach the log, its debug chatter does not.
TEST(ProgramLogTest, KeepsFailureReportsAndDropsDebugLines) {
    struct Row {
        std::string line;
        bool kept;
    };
    const std::vector<Row> rows = {
        {"[TagManager] include /parts/header.ryx: No such file or directory", true},
        {"[TagManager] The builder of <card> failed: bad value", true},
        {"[TagManager] The element <chart> could not be built: out of range", true},
        {"[Draw] frame took 3 ms", true},
        {"[DEBUG] layout pass", false},
        {"[DEBUGGER] attached", false},
        {" [DEBUG] indented", true},
        {"Main widget: ready", false},
        {"main widget: lower case", true},
        {"Main widget ready", true},
        {"", true},
    };
    base::setLogFilter(corvane::keepLogLine);
    base::LogCapture capture;
    std::vector<std::string> expected;
    for (const Row& row : rows) {
        base::logLine(row.line);
        if (row.kept) expected.push_back(row.line);
    }
    base::setLogFilter({});
    EXPECT_EQ(capture.lines(), expected);
}

} // namespace
