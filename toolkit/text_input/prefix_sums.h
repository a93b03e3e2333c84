#pragma once

// PrefixSums: the running sums of a list of non-negative values (a Fenwick tree), so that a field
// of many lines finds a line's start or top, and the line at an offset or height, in a number of
// steps that grows with the logarithm of the line count, and a changed line costs as much. Sums of
// doubles are exact where the values are (the laid-out heights are whole Pango units), so every
// answer equals the sum taken line by line.

#include <bit>
#include <cstddef>
#include <vector>

namespace toolkit {

template <typename T>
class PrefixSums {
public:
    /// Holds `count` values, value `i` being `value(i)`, in time linear in the count.
    template <typename Value>
    void assign(std::size_t count, Value value) {
        tree_.assign(count + 1, T{});
        for (std::size_t i = 1; i <= count; ++i) tree_[i] += value(i - 1);
        for (std::size_t i = 1; i <= count; ++i) {
            const std::size_t up = i + (i & (~i + 1));
            if (up <= count) tree_[up] += tree_[i];
        }
    }
    std::size_t size() const { return tree_.empty() ? 0 : tree_.size() - 1; }
    /// Adds `delta` to value `index`.
    void add(std::size_t index, T delta) {
        for (std::size_t i = index + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
    }
    /// The sum of the first `count` values.
    T prefix(std::size_t count) const {
        T sum{};
        for (std::size_t i = count; i > 0; i -= i & (~i + 1)) sum += tree_[i];
        return sum;
    }
    /// The largest count of first values whose sum is at most `limit` (0 when even none is).
    std::size_t countWithin(T limit) const {
        const std::size_t n = size();
        if (n == 0 || limit < T{}) return 0;
        std::size_t at = 0;
        T sum{};
        for (std::size_t step = std::bit_floor(n); step > 0; step >>= 1) {
            if (at + step > n || limit < sum + tree_[at + step]) continue;
            at += step;
            sum += tree_[at];
        }
        return at;
    }

private:
    std::vector<T> tree_; ///< tree_[i]: the sum of the values (i − lowest bit of i, i]
};

} // namespace toolkit
