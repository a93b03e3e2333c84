#pragma once

// PrefixSums: the running sums of a list of non-negative values, so that a field of many lines
// finds a line's start or top, and the line at an offset or height, in a number of steps that
// grows with the logarithm of the line count. The values sit in blocks of a few hundred, each with
// its own running sums, and the blocks' totals in a Fenwick tree: a changed value costs its block
// and a logarithm, and inserting or removing values (lines added or taken away) costs the blocks
// they touch and one pass over the blocks, not the list. Sums of doubles are exact where the
// values are (the laid-out heights are whole Pango units), so every answer equals the sum taken
// value by value.

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <vector>

namespace toolkit {

template <typename T>
class PrefixSums {
public:
    /// Holds `count` values, value `i` being `value(i)`, in time linear in the count.
    template <typename Value>
    void assign(std::size_t count, Value value) {
        std::vector<T> values;
        values.reserve(count);
        for (std::size_t i = 0; i < count; ++i) values.push_back(value(i));
        blocks_.clear();
        appendBlocks(values);
        countBlocks();
    }
    std::size_t size() const { return size_; }
    /// Value `index`.
    T value(std::size_t index) const {
        const Block& block = blocks_[blockOf(index)];
        const std::size_t at = index - block.first;
        return at == 0 ? block.runs[0] : block.runs[at] - block.runs[at - 1];
    }
    /// Adds `delta` to value `index`.
    void add(std::size_t index, T delta) {
        const std::size_t b = blockOf(index);
        Block& block = blocks_[b];
        for (std::size_t i = index - block.first; i < block.runs.size(); ++i) block.runs[i] += delta;
        for (std::size_t i = b + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
    }
    /// Replaces the `removed` values at `at` with `count` values, value `at + i` being `value(i)`.
    template <typename Value>
    void splice(std::size_t at, std::size_t removed, std::size_t count, Value value) {
        assert(at + removed <= size_ && "PrefixSums::splice: the values replaced are not in the list");
        // The values of the blocks the change reaches (an insertion at the end: the last), with the
        // change applied, are cut into blocks again; a block left small takes in the one behind it.
        std::size_t from = 0, to = 0;
        std::vector<T> values;
        if (!blocks_.empty()) {
            from = blockOf(at);
            to = removed > 0 ? blockOf(at + removed - 1) + 1 : from + 1;
            auto take = [&](std::size_t b) {
                const std::vector<T>& runs = blocks_[b].runs;
                for (std::size_t i = 0; i < runs.size(); ++i)
                    values.push_back(i == 0 ? runs[0] : runs[i] - runs[i - 1]);
            };
            const std::size_t first = blocks_[from].first;
            for (std::size_t b = from; b < to; ++b) take(b);
            values.erase(values.begin() + std::ptrdiff_t(at - first),
                         values.begin() + std::ptrdiff_t(at - first + removed));
            std::vector<T> added;
            added.reserve(count);
            for (std::size_t i = 0; i < count; ++i) added.push_back(value(i));
            values.insert(values.begin() + std::ptrdiff_t(at - first), added.begin(), added.end());
            if (values.size() < kBlockValues / 2 && to < blocks_.size()) take(to++);
        } else {
            for (std::size_t i = 0; i < count; ++i) values.push_back(value(i));
        }
        std::vector<Block> behind(std::make_move_iterator(blocks_.begin() + std::ptrdiff_t(to)),
                                  std::make_move_iterator(blocks_.end()));
        blocks_.resize(from);
        appendBlocks(values);
        for (Block& block : behind) blocks_.push_back(std::move(block));
        countBlocks();
    }
    /// The sum of the first `count` values.
    T prefix(std::size_t count) const {
        if (count == 0) return T{};
        const std::size_t b = blockOf(count - 1);
        return treePrefix(b) + blocks_[b].runs[count - 1 - blocks_[b].first];
    }
    /// The largest count of first values whose sum is at most `limit` (0 when even none is).
    std::size_t countWithin(T limit) const {
        if (size_ == 0 || limit < T{}) return 0;
        // The whole blocks within the limit, then the values of the next one.
        const std::size_t n = blocks_.size();
        std::size_t b = 0;
        T sum{};
        for (std::size_t step = std::bit_floor(n); step > 0; step >>= 1) {
            if (b + step > n || limit < sum + tree_[b + step]) continue;
            b += step;
            sum += tree_[b];
        }
        if (b == n) return size_;
        const std::vector<T>& runs = blocks_[b].runs;
        return blocks_[b].first + std::size_t(std::upper_bound(runs.begin(), runs.end(), limit - sum) - runs.begin());
    }

private:
    /// Blocks hold about this many values: between half and twice as many once spliced.
    static constexpr std::size_t kBlockValues = 256;
    struct Block {
        std::size_t first = 0; ///< the index of its first value
        std::vector<T> runs;   ///< runs[i]: the sum of its values up to value i; never empty
    };

    /// The block holding value `index` (the last block past the end).
    std::size_t blockOf(std::size_t index) const {
        const auto it = std::upper_bound(blocks_.begin(), blocks_.end(), index,
                                         [](std::size_t at, const Block& block) { return at < block.first; });
        return std::size_t(it - blocks_.begin()) - 1;
    }
    /// The sum of the first `count` blocks' values.
    T treePrefix(std::size_t count) const {
        T sum{};
        for (std::size_t i = count; i > 0; i -= i & (~i + 1)) sum += tree_[i];
        return sum;
    }
    /// `values` cut into blocks of about kBlockValues (at most twice as many), after the blocks held.
    void appendBlocks(const std::vector<T>& values) {
        if (values.empty()) return;
        const std::size_t count =
            values.size() <= 2 * kBlockValues ? 1 : (values.size() + kBlockValues - 1) / kBlockValues;
        for (std::size_t i = 0, from = 0; i < count; ++i) {
            const std::size_t to = values.size() * (i + 1) / count;
            Block& block = blocks_.emplace_back();
            block.runs.reserve(to - from);
            T sum{};
            for (std::size_t j = from; j < to; ++j) block.runs.push_back(sum += values[j]);
            from = to;
        }
    }
    /// Numbers the blocks' values and sums their totals into the tree.
    void countBlocks() {
        size_ = 0;
        tree_.assign(blocks_.size() + 1, T{});
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            blocks_[b].first = size_;
            size_ += blocks_[b].runs.size();
            tree_[b + 1] += blocks_[b].runs.back();
        }
        for (std::size_t i = 1; i < tree_.size(); ++i) {
            const std::size_t up = i + (i & (~i + 1));
            if (up < tree_.size()) tree_[up] += tree_[i];
        }
    }

    std::vector<Block> blocks_;
    std::vector<T> tree_; ///< tree_[i]: the sum of blocks (i − lowest bit of i, i]'s values
    std::size_t size_ = 0;
};

} // namespace toolkit
