// The global operator new and delete of a test binary, counting the bytes of the calling thread
// while an AllocationCount is open on it. Sizes are the allocator's usable sizes, so a block counts
// the same when it is taken and when it is given back, whichever form of delete gives it back.

#include "base/tests/allocation_count.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

struct ThreadTally {
    int open = 0; // AllocationCount scopes open on this thread
    long long live = 0;
    long long peak = 0;
    std::size_t total = 0;
    std::size_t count = 0;
};

thread_local ThreadTally tally;

void noteTaken(void* block) {
    if (tally.open == 0 || !block) return;
    const auto size = static_cast<long long>(malloc_usable_size(block));
    tally.live += size;
    tally.peak = std::max(tally.peak, tally.live);
    tally.total += static_cast<std::size_t>(size);
    ++tally.count;
}

void noteGiven(void* block) {
    if (tally.open == 0 || !block) return;
    tally.live -= static_cast<long long>(malloc_usable_size(block));
}

void* take(std::size_t size, std::size_t alignment, bool mayFail) {
    if (size == 0) size = 1;
    for (;;) {
        void* block = nullptr;
        if (alignment <= alignof(std::max_align_t)) block = std::malloc(size);
        else if (posix_memalign(&block, alignment, size) != 0) block = nullptr;
        if (block) {
            noteTaken(block);
            return block;
        }
        std::new_handler handler = std::get_new_handler();
        if (!handler) {
            if (mayFail) return nullptr;
            throw std::bad_alloc();
        }
        handler();
    }
}

void give(void* block) {
    noteGiven(block);
    std::free(block);
}

} // namespace

namespace base::testing {

AllocationCount::AllocationCount()
    : startLive_(tally.live), startPeak_(tally.peak), startTotal_(tally.total), startCount_(tally.count) {
    // The peak of this scope starts from what is held now.
    tally.peak = tally.live;
    ++tally.open;
}

AllocationCount::~AllocationCount() {
    --tally.open;
    tally.peak = std::max(startPeak_, tally.peak);
}

std::size_t AllocationCount::peakBytes() const {
    return static_cast<std::size_t>(std::max(0LL, tally.peak - startLive_));
}

std::size_t AllocationCount::totalBytes() const { return tally.total - startTotal_; }

std::size_t AllocationCount::allocations() const { return tally.count - startCount_; }

} // namespace base::testing

void* operator new(std::size_t size) { return take(size, 0, false); }
void* operator new[](std::size_t size) { return take(size, 0, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return take(size, 0, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return take(size, 0, true); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return take(size, static_cast<std::size_t>(alignment), false);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return take(size, static_cast<std::size_t>(alignment), false);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return take(size, static_cast<std::size_t>(alignment), true);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return take(size, static_cast<std::size_t>(alignment), true);
}

void operator delete(void* block) noexcept { give(block); }
void operator delete[](void* block) noexcept { give(block); }
void operator delete(void* block, std::size_t) noexcept { give(block); }
void operator delete[](void* block, std::size_t) noexcept { give(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { give(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { give(block); }
void operator delete(void* block, std::align_val_t) noexcept { give(block); }
void operator delete[](void* block, std::align_val_t) noexcept { give(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { give(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { give(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { give(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { give(block); }
