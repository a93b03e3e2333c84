#pragma once

// BlockList: a list of one record per line of a long text, held in blocks of a few hundred so that
// inserting or removing lines moves the records of the blocks they touch and renumbers the blocks,
// rather than moving every record behind them. Indexing finds the block by a search over the
// blocks' first indices. An element's address holds until the next change of the list's length.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <iterator>
#include <vector>

namespace toolkit {

template <typename T>
class BlockList {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t index) {
        Block& block = blocks_[blockOf(index)];
        return block.items[index - block.first];
    }
    const T& operator[](std::size_t index) const {
        const Block& block = blocks_[blockOf(index)];
        return block.items[index - block.first];
    }
    T& front() { return blocks_.front().items.front(); }
    const T& front() const { return blocks_.front().items.front(); }
    T& back() { return blocks_.back().items.back(); }
    const T& back() const { return blocks_.back().items.back(); }

    void clear() {
        blocks_.clear();
        size_ = 0;
    }
    /// Adds an item at the end.
    T& emplace_back() {
        if (blocks_.empty() || blocks_.back().items.size() >= 2 * kBlockItems) {
            Block& block = blocks_.emplace_back();
            block.first = size_;
            block.items.reserve(2 * kBlockItems);
        }
        ++size_;
        return blocks_.back().items.emplace_back();
    }
    /// Removes the `count` items at `at`.
    void erase(std::size_t at, std::size_t count) {
        splice(at, count, static_cast<T*>(nullptr), static_cast<T*>(nullptr));
    }
    /// Replaces the `removed` items at `at` with the items of [from, to), moved in.
    template <typename Iterator>
    void splice(std::size_t at, std::size_t removed, Iterator from, Iterator to) {
        assert(at + removed <= size_ && "BlockList::splice: the items replaced are not in the list");
        std::size_t first = 0, end = 0; // blocks [first, end) are cut anew
        std::vector<T> items;
        if (!blocks_.empty()) {
            first = blockOf(at);
            end = removed > 0 ? blockOf(at + removed - 1) + 1 : first + 1;
            const std::size_t origin = blocks_[first].first;
            auto take = [&](std::size_t b) {
                for (T& item : blocks_[b].items) items.push_back(std::move(item));
            };
            items.reserve(blocks_[end - 1].first + blocks_[end - 1].items.size() - origin +
                          std::size_t(std::distance(from, to)) + kBlockItems);
            for (std::size_t b = first; b < end; ++b) take(b);
            items.erase(items.begin() + std::ptrdiff_t(at - origin),
                        items.begin() + std::ptrdiff_t(at - origin + removed));
            items.insert(items.begin() + std::ptrdiff_t(at - origin), std::make_move_iterator(from),
                         std::make_move_iterator(to));
            // A block left small takes in the one behind it, so that blocks stay few.
            if (items.size() < kBlockItems / 2 && end < blocks_.size()) take(end++);
        }
        // The blocks cut from the items (into an empty list: from the items given, moved once): one
        // while they fit in twice a block, else about a block each.
        std::vector<Block> made;
        auto cut = [&](auto source, std::size_t size) {
            const std::size_t count = size == 0                 ? 0
                                      : size <= 2 * kBlockItems ? 1
                                                                : (size + kBlockItems - 1) / kBlockItems;
            made.resize(count);
            for (std::size_t i = 0, begin = 0; i < count; ++i) {
                const std::size_t stop = size * (i + 1) / count;
                made[i].items.reserve(stop - begin);
                for (std::size_t j = begin; j < stop; ++j)
                    made[i].items.push_back(std::move(source[std::ptrdiff_t(j)]));
                begin = stop;
            }
        };
        if (blocks_.empty()) {
            cut(from, std::size_t(std::distance(from, to)));
        } else {
            cut(items.begin(), items.size());
        }
        std::vector<T>().swap(items);
        blocks_.erase(blocks_.begin() + std::ptrdiff_t(first), blocks_.begin() + std::ptrdiff_t(end));
        blocks_.insert(blocks_.begin() + std::ptrdiff_t(first), std::make_move_iterator(made.begin()),
                       std::make_move_iterator(made.end()));
        size_ = 0;
        for (Block& block : blocks_) {
            block.first = size_;
            size_ += block.items.size();
        }
    }

    /// Walks the items in order.
    template <typename List, typename Item>
    class Walk {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = Item*;
        using reference = Item&;

        Walk() = default;
        Walk(List* list, std::size_t block, std::size_t at) : list_(list), block_(block), at_(at) {}
        Item& operator*() const { return list_->blocks_[block_].items[at_]; }
        Item* operator->() const { return &**this; }
        Walk& operator++() {
            if (++at_ >= list_->blocks_[block_].items.size()) {
                ++block_;
                at_ = 0;
            }
            return *this;
        }
        Walk operator++(int) {
            Walk before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Walk& other) const { return block_ == other.block_ && at_ == other.at_; }

    private:
        List* list_ = nullptr;
        std::size_t block_ = 0;
        std::size_t at_ = 0;
    };
    using iterator = Walk<BlockList, T>;
    using const_iterator = Walk<const BlockList, const T>;
    iterator begin() { return {this, 0, 0}; }
    iterator end() { return {this, blocks_.size(), 0}; }
    const_iterator begin() const { return {this, 0, 0}; }
    const_iterator end() const { return {this, blocks_.size(), 0}; }

private:
    /// Blocks hold about this many items: between half and twice as many once spliced.
    static constexpr std::size_t kBlockItems = 256;
    struct Block {
        std::size_t first = 0; ///< the index of its first item
        std::vector<T> items;  ///< never empty
    };

    std::size_t blockOf(std::size_t index) const {
        const auto it = std::upper_bound(blocks_.begin(), blocks_.end(), index,
                                         [](std::size_t at, const Block& block) { return at < block.first; });
        return std::size_t(it - blocks_.begin()) - 1;
    }

    std::vector<Block> blocks_;
    std::size_t size_ = 0;
};

} // namespace toolkit
