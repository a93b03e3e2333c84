#pragma once

// A short list of trivially copyable entries kept inside its owner while it holds at most `N`;
// a longer one moves, whole, to one heap block that grows by doubling (the pointer to it takes the
// place of the inline entries). For the bookkeeping lists of tree nodes, which are nearly always
// short and made by the hundred each frame.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace toolkit {

template <typename T, std::uint32_t N>
class InlineList {
    static_assert(std::is_trivially_copyable_v<T> && N > 0);

public:
    InlineList() {}
    InlineList(const InlineList&) = delete;
    InlineList& operator=(const InlineList&) = delete;
    ~InlineList() {
        if (onHeap()) delete[] heap_;
    }

    T* begin() { return onHeap() ? heap_ : inline_; }
    T* end() { return begin() + size_; }
    const T* begin() const { return const_cast<InlineList*>(this)->begin(); }
    const T* end() const { return begin() + size_; }
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t index) {
        assert(index < size_ && "InlineList: index out of range");
        return begin()[index];
    }
    T& back() { return (*this)[size_ - 1]; }

    void push_back(const T& value) {
        if (size_ == capacity_) grow();
        begin()[size_++] = value;
    }
    void pop_back() {
        assert(size_ > 0 && "InlineList: pop_back of an empty list");
        --size_;
    }
    /// Drops the entries from `first` to the end.
    void eraseFrom(T* first) { size_ = static_cast<std::uint32_t>(first - begin()); }
    void clear() { size_ = 0; }

private:
    bool onHeap() const { return capacity_ > N; }
    void grow() {
        const std::uint32_t capacity = capacity_ * 2;
        T* grown = new T[capacity];
        std::copy(begin(), end(), grown);
        if (onHeap()) delete[] heap_;
        heap_ = grown;
        capacity_ = capacity;
    }

    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = N;
    union {
        T inline_[N];
        T* heap_;
    };
};

} // namespace toolkit
