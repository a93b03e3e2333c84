#pragma once

// LruCache: a bounded map that drops its least recently used entries first. It is bounded by a
// number of entries and, optionally, by a total cost (bytes, say) given per entry; the entry just
// inserted is kept even when it alone is over the cost bound. A hit through `find` makes the entry
// the most recently used; `peek` looks without touching. Lookups may take any key type the hash and
// the equality accept (`std::string_view` for a `std::string` key with transparent ones), so a hit
// need not build a key.
//
// Not synchronised: a cache shared by threads is guarded by its owner.

#include <cstddef>
#include <functional>
#include <limits>
#include <list>
#include <unordered_map>
#include <utility>

namespace base {

template <typename K, typename V, typename Hash = std::hash<K>, typename Equal = std::equal_to<K>>
class LruCache {
public:
    static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

    explicit LruCache(std::size_t capacity, std::size_t maxCost = kUnbounded)
        : capacity_(capacity), maxCost_(maxCost) {}
    // The order list points into the map's nodes: a copy would point into the original's.
    LruCache(const LruCache&) = delete;
    LruCache& operator=(const LruCache&) = delete;
    LruCache(LruCache&&) noexcept = default;
    LruCache& operator=(LruCache&&) noexcept = default;

    /// The entry's value, now the most recently used; null when absent. The pointer stays valid
    /// until the entry is erased or evicted.
    template <typename Key>
    V* find(const Key& key) {
        auto it = map_.find(key);
        if (it == map_.end()) return nullptr;
        order_.splice(order_.end(), order_, it->second.position);
        return &it->second.value;
    }
    /// The entry's value without touching it; null when absent.
    template <typename Key>
    const V* peek(const Key& key) const {
        auto it = map_.find(key);
        return it == map_.end() ? nullptr : &it->second.value;
    }
    template <typename Key>
    bool contains(const Key& key) const {
        return map_.find(key) != map_.end();
    }

    /// Stores `value` under `key` as the most recently used entry (replacing an entry of that key),
    /// then evicts the least recently used ones while over a bound. Answers the stored value.
    V& insert(K key, V value, std::size_t cost = 0) {
        auto found = map_.find(key);
        if (found != map_.end()) {
            cost_ -= found->second.cost;
            found->second.value = std::move(value);
            found->second.cost = cost;
            cost_ += cost;
            order_.splice(order_.end(), order_, found->second.position);
        } else {
            found = map_.emplace(std::move(key), Slot{std::move(value), cost, {}}).first;
            found->second.position = order_.insert(order_.end(), &*found);
            cost_ += cost;
        }
        V& stored = found->second.value;
        evictOverBounds();
        return stored;
    }

    /// Removes the entry; answers whether there was one.
    template <typename Key>
    bool erase(const Key& key) {
        auto it = map_.find(key);
        if (it == map_.end()) return false;
        eraseSlot(it);
        return true;
    }
    void clear() {
        order_.clear();
        map_.clear();
        cost_ = 0;
    }

    /// Calls `visit(key, value)` for each entry, the least recently used first.
    template <typename Visit>
    void forEach(Visit&& visit) const {
        for (const Entry* entry : order_) visit(entry->first, std::as_const(entry->second.value));
    }

    /// The least recently used key; the cache must not be empty.
    const K& oldest() const { return order_.front()->first; }

    std::size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    std::size_t capacity() const { return capacity_; }
    std::size_t maxCost() const { return maxCost_; }
    std::size_t cost() const { return cost_; }

private:
    struct Slot;
    using Entry = std::pair<const K, Slot>;
    using Order = std::list<Entry*>; // least recently used first; points into the map's nodes, which never move
    struct Slot {
        V value;
        std::size_t cost;
        typename Order::iterator position;
    };
    using Map = std::unordered_map<K, Slot, Hash, Equal>;

    void eraseSlot(typename Map::iterator it) {
        cost_ -= it->second.cost;
        order_.erase(it->second.position);
        map_.erase(it);
    }
    void evictOverBounds() {
        while (map_.size() > 1 && (map_.size() > capacity_ || cost_ > maxCost_))
            eraseSlot(map_.find(order_.front()->first));
    }

    std::size_t capacity_;
    std::size_t maxCost_;
    std::size_t cost_ = 0;
    Order order_;
    Map map_;
};

} // namespace base
