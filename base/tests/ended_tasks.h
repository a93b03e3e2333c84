#pragma once

// endTestTasks: ends, at a test's teardown, what the test left under way: its spawned tasks, and
// with them the HTTP exchanges they waited for, which libsoup lets go on a later turn of the loop.
// Without it, one test's exchanges end, and run their code, in the next test.

#include "base/http.h"
#include "base/loop.h"
#include "base/task.h"

#include <gtest/gtest.h>

namespace base::testing {

inline void endTestTasks() {
    cancelSpawnedTasks();
    EXPECT_TRUE(Loop::runUntil([] { return exchangesUnderWay() == 0; }, 5000))
        << exchangesUnderWay() << " HTTP exchanges of this test are still under way";
    // Tasks spawned by what ended on the way go too.
    cancelSpawnedTasks();
}

} // namespace base::testing
