#pragma once

// ParseArena: the memory of one parse by a C parser that takes allocator callbacks (the HTML5
// parser's `allocator`, `deallocator` and `userdata` options): blocks handed out front to back and
// released together when the arena goes, so many small allocations and the tree's teardown cost
// nothing, and no teardown walks a deep tree.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace base {

class ParseArena {
public:
    ParseArena() = default;
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;

    static void* allocate(void* arena, std::size_t size) { return static_cast<ParseArena*>(arena)->take(size); }
    static void release(void*, void*) {}

private:
    static constexpr std::size_t kBlockSize = 64 * 1024;
    static constexpr std::size_t kAlignment = alignof(std::max_align_t);

    void* take(std::size_t size) {
        size = (std::max<std::size_t>(size, 1) + kAlignment - 1) & ~(kAlignment - 1);
        if (size > left_) {
            // A request larger than a quarter block gets a block of its own; the current block stays in use.
            // Array new aligns every block for any fundamental type.
            if (size > kBlockSize / 4) {
                blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
                return blocks_.back().get();
            }
            blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(kBlockSize));
            next_ = blocks_.back().get();
            left_ = kBlockSize;
        }
        void* out = next_;
        next_ += size;
        left_ -= size;
        return out;
    }

    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* next_ = nullptr;
    std::size_t left_ = 0;
};

} // namespace base
