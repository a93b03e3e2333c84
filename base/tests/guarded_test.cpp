#include "base/guarded.h"

#include "base/error.h"
#include "base/log.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(GuardedTest, LogsWhatEscapesWithItsComponentAndCarriesOn) {
    struct Row {
        const char* failure;
        void (*fn)();
        const char* line;
    };
    const Row rows[] = {
        {"Painting failed", [] { throw base::Exception("The canvas is gone."); },
         "[Host] Painting failed: The canvas is gone."},
        {"", [] { throw std::runtime_error("boom"); }, "[Host] boom"},
        {"A frame failed", [] { throw 42; }, "[Host] A frame failed: An unknown failure occurred."},
    };
    for (const Row& row : rows) {
        base::LogCapture capture;
        EXPECT_FALSE(base::guarded("Host", row.failure, row.fn));
        EXPECT_EQ(capture.lines(), std::vector<std::string>{row.line});
    }
    base::LogCapture capture;
    int calls = 0;
    EXPECT_TRUE(base::guarded("Host", [&] { ++calls; }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(capture.lines().empty());
}

// A C caller (here a GLib idle source) sees the handler return normally; the sources after it still run.
TEST(GuardedTest, AnExceptionInAGlibSourceDoesNotEndTheProgram) {
    base::LogCapture capture;
    std::vector<std::string> ran;
    g_idle_add(
        +[](gpointer data) -> gboolean {
            auto* order = static_cast<std::vector<std::string>*>(data);
            base::guarded("Test", "An idle source failed", [&] {
                order->push_back("throwing");
                throw base::Exception("Nothing to show.");
            });
            return G_SOURCE_REMOVE;
        },
        &ran);
    g_idle_add(
        +[](gpointer data) -> gboolean {
            static_cast<std::vector<std::string>*>(data)->push_back("next");
            return G_SOURCE_REMOVE;
        },
        &ran);
    while (ran.size() < 2 && g_main_context_iteration(nullptr, FALSE)) {}
    EXPECT_EQ(ran, (std::vector<std::string>{"throwing", "next"}));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"[Test] An idle source failed: Nothing to show."});
}

} // namespace
