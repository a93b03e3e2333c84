#pragma once

// Small blocks for the many short-lived objects of a widget tree (widgets, elements, states):
// each thread keeps a free list per size class, carved from chunks that are kept for reuse, so
// making and dropping a tree costs a few instructions per object instead of a trip through the
// general allocator. A block may be freed on any thread (it joins that thread's list). Under
// AddressSanitizer every block comes from the general allocator, so its checks still apply.

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace toolkit {

/// A block of at least `size` bytes, aligned for any object of alignment 16 or less.
void* allocateSmallBlock(std::size_t size);
/// Gives back a block of allocateSmallBlock(size) (null is ignored).
void freeSmallBlock(void* block, std::size_t size) noexcept;

/// A standard allocator over the small blocks (for std::allocate_shared).
template <typename T>
struct SmallBlockAllocator {
    using value_type = T;
    static_assert(alignof(T) <= 16, "small blocks are aligned to 16 bytes");

    SmallBlockAllocator() = default;
    template <typename U>
    SmallBlockAllocator(const SmallBlockAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return static_cast<T*>(allocateSmallBlock(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { freeSmallBlock(p, n * sizeof(T)); }

    template <typename U>
    bool operator==(const SmallBlockAllocator<U>&) const noexcept {
        return true;
    }
};

/// std::make_shared, with the object and its count in one small block.
template <typename T, typename... Args>
std::shared_ptr<T> makeSharedInSmallBlock(Args&&... args) {
    return std::allocate_shared<T>(SmallBlockAllocator<T>{}, std::forward<Args>(args)...);
}

/// A base whose objects, made with `new`, live in small blocks (its class needs a virtual
/// destructor when objects are deleted through a base pointer, so the size freed is the right one).
class InSmallBlocks {
public:
    static void* operator new(std::size_t size) { return allocateSmallBlock(size); }
    static void operator delete(void* block, std::size_t size) noexcept { freeSmallBlock(block, size); }
};

} // namespace toolkit
