/*
 * Checks which text reaches a LogCapture and how base::format fills its placeholders. The log
 * tests open a capture, write through log or logLine and compare the captured lines; the format
 * rows need no capture. The filter is shared by the tests in the process, so the test that sets
 * one also takes it off.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(LogTest, LinesBeginWithTheComponent) {
    base::LogCapture capture;
    base::log("Draw", "frame took 3 ms");
    base::logLine("Main widget: ready");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[Draw] frame took 3 ms", "Main widget: ready"}));
    capture.clear();
    EXPECT_TRUE(capture.lines().empty());
}

TEST(LogTest, FilterDropsLinesBeforeCaptures) {
    // The predicate returns true for a line to keep and sees the composed text, brackets included.
    base::setLogFilter(
        [](std::string_view line) { return !line.starts_with("[TagManager]") && !line.starts_with("[DEBUG"); });
    base::LogCapture capture;
    base::log("TagManager", "registered");
    base::log("DEBUG", "noise");
    base::log("Draw", "kept");
    // An empty function removes the filter. Left in place, it would also act on the tests that run
    // later.
    base::setLogFilter({});
    base::log("TagManager", "kept without a filter");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[Draw] kept", "[TagManager] kept without a filter"}));
}

TEST(LogTest, NestedCapturesEachSeeEveryLine) {
    base::LogCapture outer;
    {
        base::LogCapture inner;
        base::log("A", "1");
        EXPECT_EQ(inner.lines().size(), 1u);
    }
    base::log("A", "2");
    EXPECT_EQ(outer.lines(), (std::vector<std::string>{"[A] 1", "[A] 2"}));
    EXPECT_TRUE(outer.contains("] 2"));
    EXPECT_FALSE(outer.contains("3"));
}

TEST(LogTest, ConcurrentWritersProduceWholeLines) {
    base::LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) base::log("Worker", base::format("thread {} line {}", t, i));
        });
    for (auto& thread : threads) thread.join();
    // Read after the joins, so each writer has finished: 4 threads of 200 lines give 800.
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 800u);
    for (const auto& line : lines) EXPECT_TRUE(line.starts_with("[Worker] thread ")) << line;
}

struct FormatCase {
    std::string expected;
    std::string actual;
};

TEST(FormatTest, Cases) {
    // Surplus arguments are ignored, a placeholder without an argument stays as text, and a
    // doubled brace gives a single one.
    const std::vector<FormatCase> cases = {
        {"3 of 10", base::format("{} of {}", 3, 10)},
        {"no placeholders", base::format("no placeholders", 1, 2)},
        {"a {} left", base::format("{} {} left", "a")},
        {"{literal} 7", base::format("{{literal}} {}", 7)},
        {"true/false 2.5", base::format("{}/{} {}", true, false, 2.5)},
        {"text: héllo", base::format("text: {}", std::string("héllo"))},
        {"", base::format("")},
        {"{", base::format("{")},
        {"x}", base::format("{}}", "x")},
    };
    for (const auto& row : cases) EXPECT_EQ(row.actual, row.expected);
}

} // namespace
