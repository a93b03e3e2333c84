#pragma once

// Value: the markup engine's dynamic value — none, bool, 64-bit int, double, text, list or map.
//
// Lists and maps are shared, mutable handles: copying a Value copies the handle, and `==` on two
// lists or maps is identity (the same one), so a notifier sees a change only when a new list or map
// is assigned. Scalars compare by value, and an int and a double compare numerically (1 == 1.0).
// `deepEquals` compares contents.

#include "base/error.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace base {

class Value;
class ValueMap;

using ValueList = std::vector<Value>;
using ListPtr = std::shared_ptr<ValueList>;
using MapPtr = std::shared_ptr<ValueMap>;

class Value {
public:
    enum class Kind { none, boolean, integer, number, string, list, map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool value) : data_(value) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T value) : data_(fromIntegral(value)) {}
    Value(double value) : data_(value) {}
    Value(float value) : data_(static_cast<double>(value)) {}
    Value(const char* text) : data_(std::string(text ? text : "")) {}
    Value(std::string text) : data_(std::move(text)) {}
    Value(std::string_view text) : data_(std::string(text)) {}
    Value(ListPtr list);
    Value(MapPtr map);
    /// Any other pointer would silently become a bool.
    template <typename T>
    Value(T*) = delete;

    /// A new list holding `items`.
    static Value list(ValueList items = {});
    static Value list(std::initializer_list<Value> items);
    /// A new map holding `entries` in the given order (a repeated key keeps its first position and last value).
    static Value map(std::initializer_list<std::pair<std::string, Value>> entries = {});
    static Value map(ValueMap entries);
    /// The text, or none when there is none.
    static Value textOrNone(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool isNone() const { return kind() == Kind::none; }
    bool isBool() const { return kind() == Kind::boolean; }
    bool isInt() const { return kind() == Kind::integer; }
    bool isDouble() const { return kind() == Kind::number; }
    bool isNumber() const { return isInt() || isDouble(); }
    bool isString() const { return kind() == Kind::string; }
    bool isList() const { return kind() == Kind::list; }
    bool isMap() const { return kind() == Kind::map; }

    /// The bool, or `fallback` for any other kind.
    bool asBool(bool fallback = false) const;
    /// The int; a finite double in range is truncated toward zero; anything else gives `fallback`.
    std::int64_t asInt(std::int64_t fallback = 0) const;
    /// The double, or the int converted; anything else gives `fallback`.
    double asDouble(double fallback = 0.0) const;
    /// The text, or an empty string for any other kind.
    const std::string& asString() const;
    /// The shared list or map handle; null for any other kind.
    const ListPtr& asList() const;
    const MapPtr& asMap() const;

    /// Number of items of a list or entries of a map; 0 for anything else.
    std::size_t size() const;
    /// A list item, or none when out of range or not a list.
    Value at(std::size_t index) const;
    /// Appends to a list; returns false (and does nothing) when this is not a list.
    bool push(Value item) const;
    /// A map entry, or none when missing or not a map.
    Value get(std::string_view key) const;
    bool contains(std::string_view key) const;
    /// Sets a map entry (an existing key keeps its position); returns false when this is not a map.
    bool set(std::string_view key, Value value) const;

    /// Scalars by value (int and double numerically), lists and maps by identity.
    bool operator==(const Value& other) const;

    /// Structural equality: lists item by item, maps by key set and values regardless of order.
    friend bool deepEquals(const Value& a, const Value& b);

    /// A copy whose lists and maps are new ones (all the way down).
    Value deepCopy() const;

private:
    template <std::integral T>
    static auto fromIntegral(T value) {
        using Data = std::variant<std::monostate, bool, std::int64_t, double, std::string, ListPtr, MapPtr>;
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            if (value > static_cast<std::uint64_t>(INT64_MAX)) return Data(static_cast<double>(value));
        }
        return Data(static_cast<std::int64_t>(value));
    }

    std::variant<std::monostate, bool, std::int64_t, double, std::string, ListPtr, MapPtr> data_;
};

/// Writes the value as compact JSON (for logs and test failure messages; see base/json.h).
std::ostream& operator<<(std::ostream& out, const Value& value);

/// Map of text to Value in insertion order. Overwriting a key keeps its position; removing a key keeps the
/// order of the rest. Lookup is linear for small maps and through a hash index once the map grows.
class ValueMap {
public:
    using Entry = std::pair<std::string, Value>;
    using const_iterator = std::vector<Entry>::const_iterator;

    ValueMap() = default;
    ValueMap(std::initializer_list<Entry> entries);
    /// A copy keeps room for a few more entries: maps are mostly copied to be changed.
    ValueMap(const ValueMap& other);
    ValueMap& operator=(const ValueMap& other);
    ValueMap(ValueMap&&) noexcept = default;
    ValueMap& operator=(ValueMap&&) noexcept = default;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    const Entry& entryAt(std::size_t index) const { return entries_[index]; }
    /// The value of the entry at `index`, to change in place (its key and place stay).
    Value& valueAt(std::size_t index) { return entries_[index].second; }

    /// The value of `key`, or null when missing.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    /// The value of `key`, or none when missing.
    Value get(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    /// The text of `key`, or none when it is missing or holds something else.
    std::optional<std::string> textAt(std::string_view key) const;
    /// Whether `key` holds the bool true.
    bool isTrue(std::string_view key) const;
    /// Inserts at the end or overwrites in place.
    void set(std::string_view key, Value value);
    /// The value of `key`, inserting none at the end when missing.
    Value& operator[](std::string_view key);
    /// Removes `key`; returns whether it was there.
    bool remove(std::string_view key);
    void clear();
    std::vector<std::string> keys() const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::ptrdiff_t indexOf(std::string_view key) const;
    /// Appends an entry for a key that is not there.
    Value& append(std::string_view key, Value&& value);
    void rebuildIndex();

    /// Maps up to this many entries are searched in order, as record attributes are: scanning a
    /// row of a dozen fields costs less than building a hash index for it.
    static constexpr std::size_t kIndexThreshold = 16;
    static constexpr std::size_t kFirstCapacity = 4;
    static constexpr std::size_t kCopyRoom = 2;

    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_; // filled once size > threshold
};

} // namespace base
