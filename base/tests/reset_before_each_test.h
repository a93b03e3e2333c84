#pragma once

// resetBeforeEachTest: the one path by which a test binary starts every test from the state the
// program starts with. A binary registers its reset once, from a static in one of its own sources
// (`tests/reset_before_each_test.cpp` of each package):
//
//     const bool kResets = base::testing::resetBeforeEachTest([] { base::ResettableState::resetAll(); });
//
// The reset runs at the start of each test, before its fixture is made, so a fixture or a test
// that needs other state sets it itself and never puts it back by hand.

#include <gtest/gtest.h>

namespace base::testing {

/// Runs `reset` before every test of this binary. Answers true, for a static to hold.
inline bool resetBeforeEachTest(void (*reset)()) {
    class ResetBeforeEachTest final : public ::testing::EmptyTestEventListener {
    public:
        explicit ResetBeforeEachTest(void (*reset)()) : reset_(reset) {}
        void OnTestStart(const ::testing::TestInfo&) override { reset_(); }

    private:
        void (*reset_)();
    };
    // GoogleTest owns and deletes the listener when the binary ends.
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachTest(reset));
    return true;
}

} // namespace base::testing
