#include "toolkit/widgets/small_blocks.h"

#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TOOLKIT_SMALL_BLOCKS_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOOLKIT_SMALL_BLOCKS_FROM_HEAP 1
#endif
#endif

namespace toolkit {
namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kLargest = 1024; // bigger blocks come from the general allocator
constexpr std::size_t kClasses = kLargest / kGranule;
constexpr std::size_t kChunkSize = 64 * 1024;

struct FreeBlock {
    FreeBlock* next;
};

// Chunks are never given back: their blocks are reused by whichever thread frees them. The list
// keeps them reachable, so a leak checker sees them as in use.
struct Chunks {
    std::mutex mutex;
    std::vector<void*> all;
};

char* newChunk() {
    static Chunks& chunks = *new Chunks;
    static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= kGranule);
    void* chunk = ::operator new(kChunkSize);
    std::lock_guard lock(chunks.mutex);
    chunks.all.push_back(chunk);
    return static_cast<char*>(chunk);
}

// Trivially constructed, so reaching it costs no guard.
struct ThreadBlocks {
    FreeBlock* free[kClasses];
    char* cursor;
    char* limit;
};
thread_local ThreadBlocks tBlocks;

std::size_t classOf(std::size_t size) { return size == 0 ? 0 : (size - 1) / kGranule; }

} // namespace

void* allocateSmallBlock(std::size_t size) {
#ifdef TOOLKIT_SMALL_BLOCKS_FROM_HEAP
    return ::operator new(size);
#else
    if (size > kLargest) return ::operator new(size);
    const std::size_t sizeClass = classOf(size);
    ThreadBlocks& blocks = tBlocks;
    if (FreeBlock* block = blocks.free[sizeClass]) {
        blocks.free[sizeClass] = block->next;
        return block;
    }
    const std::size_t bytes = (sizeClass + 1) * kGranule;
    if (static_cast<std::size_t>(blocks.limit - blocks.cursor) < bytes) {
        blocks.cursor = newChunk();
        blocks.limit = blocks.cursor + kChunkSize;
    }
    void* block = blocks.cursor;
    blocks.cursor += bytes;
    return block;
#endif
}

void freeSmallBlock(void* block, std::size_t size) noexcept {
    if (!block) return;
#ifdef TOOLKIT_SMALL_BLOCKS_FROM_HEAP
    ::operator delete(block, size);
#else
    if (size > kLargest) {
        ::operator delete(block, size);
        return;
    }
    const std::size_t sizeClass = classOf(size);
    ThreadBlocks& blocks = tBlocks;
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = blocks.free[sizeClass];
    blocks.free[sizeClass] = freed;
#endif
}

} // namespace toolkit
