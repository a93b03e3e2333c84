#pragma once

// RecycledNodes: node allocation without the heap in steady state. A screen built again after the
// last one went registers the same readings, handlers and owners; their nodes are reused.

#include <cstddef>
#include <memory>
#include <utility>

namespace talvoapps {

/// An allocator for the nodes of node-based containers that come and go with the elements of a
/// screen: a freed node is kept for the next one of its type instead of going back to the heap.
/// Arrays (a hash table's buckets) come from the heap as usual. Main thread only.
template <typename T>
class RecycledNodes {
public:
    using value_type = T;
    RecycledNodes() = default;
    template <typename U>
    RecycledNodes(const RecycledNodes<U>&) {} // NOLINT: the allocator's conversion
    T* allocate(std::size_t n) {
        if (n == 1 && free_) return reinterpret_cast<T*>(std::exchange(free_, free_->next));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) {
        if (n != 1) return std::allocator<T>().deallocate(p, n);
        free_ = ::new (static_cast<void*>(p)) Free{free_};
    }
    template <typename U>
    bool operator==(const RecycledNodes<U>&) const {
        return true;
    }

private:
    struct Free {
        Free* next;
    };
    static_assert(sizeof(T) >= sizeof(Free) && alignof(T) >= alignof(Free));
    static inline Free* free_ = nullptr;
};

} // namespace talvoapps
