#pragma once

// OrderedMap: text keys in insertion order with hashed lookup, for the merged state's models, rows
// and heads, whose JSON forms and listings keep the order in which keys first appeared.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace ryx_sync {

template <typename T>
class OrderedMap {
public:
    using Entry = std::pair<std::string, T>;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }

    const T* find(std::string_view key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    T* find(std::string_view key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    /// The value of `key`, added at the end (default-made) when missing.
    T& operator[](std::string_view key) {
        if (T* found = find(key)) return *found;
        index_.emplace(std::string(key), entries_.size());
        entries_.emplace_back(std::string(key), T{});
        return entries_.back().second;
    }
    void reserve(std::size_t count) { index_.reserve(count); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::deque<Entry> entries_; // no moves as it grows
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
};

} // namespace ryx_sync
