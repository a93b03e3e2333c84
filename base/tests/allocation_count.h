#pragma once

// AllocationCount: the heap bytes that the code run on this thread inside its scope takes, counted
// at every operator new and delete of the test binary that links `base_allocation_count`. It is a
// measure for tests that compare costs across input sizes: the same run always counts the same.
//
//     base::testing::AllocationCount count;
//     parse(text);
//     EXPECT_LT(count.peakBytes(), 64 * text.size() + kConstant);

#include <cstddef>

namespace base::testing {

class AllocationCount {
public:
    AllocationCount();
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    /// The most bytes held at once since the scope began, past those held when it began.
    std::size_t peakBytes() const;
    /// Every byte handed out since the scope began, whether given back or not.
    std::size_t totalBytes() const;
    /// The allocations since the scope began.
    std::size_t allocations() const;

private:
    long long startLive_;
    long long startPeak_;
    std::size_t startTotal_;
    std::size_t startCount_;
};

} // namespace base::testing
