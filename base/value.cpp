/*
 * Implements a dynamic value and the insertion-ordered map it can hold. Scalars sit inside the
 * value itself, while lists and maps sit behind shared handles, so a write through one copy shows
 * in the others until a deep copy separates them. The deep walks recurse through file-local
 * helpers that carry a depth, and fall back to plain equality or a plain copy at the scalars. In
 * the map, an entry vector holds the order and the data, and a hash from key to position joins it
 * above a size threshold; whatever shifts positions must rebuild or empty that hash, since lookups
 * trust it whenever it is not empty.
 */
#include "base/value.h"

#include "base/json.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <tuple>

namespace base {

namespace {

// Nesting bound for the recursive walks; a list that contains itself stops here instead of overflowing.
constexpr int kMaxDepth = 512;

// 2^63 as a double: the first value past the int64 range.
constexpr double kTwoPow63 = 9223372036854775808.0;

// The lower bound is inclusive because -2^63 is itself an int64, while 2^63 is one past the
// largest. Casting a double outside this range, or a NaN, to int64 is undefined behaviour, so
// callers test here first.
bool fitsInt64(double value) { return std::isfinite(value) && value >= -kTwoPow63 && value < kTwoPow63; }

// Compares on the integer side, since converting the int to double would round it:
// 9007199254740993 (2^53 + 1) would become 2^53 and wrongly match that double. 1.5 fails the
// truncation test, and 1.0 becomes 1 and equals 1.
bool intEqualsDouble(std::int64_t integer, double number) {
    if (!fitsInt64(number) || number != std::trunc(number)) return false;
    return static_cast<std::int64_t>(number) == integer;
}

bool deepEqualsAt(const Value& a, const Value& b, int depth);

bool listsDeepEqual(const ValueList& a, const ValueList& b, int depth) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!deepEqualsAt(a[i], b[i], depth + 1)) return false;
    }
    return true;
}

// Keys are unique within a map, so equal sizes plus every key of `a` found in `b` prove the key
// sets equal; no second pass over `b` is needed.
bool mapsDeepEqual(const ValueMap& a, const ValueMap& b, int depth) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
        const Value* other = b.find(key);
        if (!other || !deepEqualsAt(value, *other, depth + 1)) return false;
    }
    return true;
}

// Depth starts at 0, so 513 nested levels are compared and anything deeper counts as unequal. Two
// handles to the same list or map are equal without a walk, which also settles a self-containing
// list compared with itself.
bool deepEqualsAt(const Value& a, const Value& b, int depth) {
    if (depth > kMaxDepth) return false;
    if (a.isList() && b.isList()) return a.asList() == b.asList() || listsDeepEqual(*a.asList(), *b.asList(), depth);
    if (a.isMap() && b.isMap()) return a.asMap() == b.asMap() || mapsDeepEqual(*a.asMap(), *b.asMap(), depth);
    return a == b;
}

// Scalars are returned as they are; containers are rebuilt, with anything below the depth bound
// replaced by none. A list reached by two paths is copied once for each path, so the copy no
// longer shares it.
Value deepCopyAt(const Value& value, int depth) {
    if (depth > kMaxDepth) return {};
    if (value.isList()) {
        ValueList items;
        items.reserve(value.asList()->size());
        for (const Value& item : *value.asList()) items.push_back(deepCopyAt(item, depth + 1));
        return Value::list(std::move(items));
    }
    if (value.isMap()) {
        auto map = std::make_shared<ValueMap>();
        for (const auto& [key, item] : *value.asMap()) map->set(key, deepCopyAt(item, depth + 1));
        return Value(std::move(map));
    }
    return value;
}

} // namespace

// A null handle leaves the value as none rather than as a list without storage. Code that sees the
// list kind relies on this when it dereferences the handle unchecked, as `size` and the deep walks
// do.
Value::Value(ListPtr list) {
    if (list) data_ = std::move(list);
}

Value::Value(MapPtr map) {
    if (map) data_ = std::move(map);
}

Value Value::list(ValueList items) { return Value(std::make_shared<ValueList>(std::move(items))); }

Value Value::list(std::initializer_list<Value> items) { return Value(std::make_shared<ValueList>(items)); }

Value Value::map(std::initializer_list<std::pair<std::string, Value>> entries) {
    return Value(std::make_shared<ValueMap>(entries));
}

Value Value::map(ValueMap entries) { return Value(std::make_shared<ValueMap>(std::move(entries))); }

bool Value::asBool(bool fallback) const {
    if (const bool* value = std::get_if<bool>(&data_)) return *value;
    return fallback;
}

// The range test comes before the cast, so 2.9 gives 2 and -2.9 gives -2, while 1e300, infinity
// and NaN give the fallback. A bool is not treated as a number here.
std::int64_t Value::asInt(std::int64_t fallback) const {
    if (const auto* value = std::get_if<std::int64_t>(&data_)) return *value;
    if (const auto* number = std::get_if<double>(&data_)) {
        if (fitsInt64(*number)) return static_cast<std::int64_t>(*number);
    }
    return fallback;
}

// Ints beyond 2^53 in magnitude may be rounded, as a double has 53 bits of precision.
double Value::asDouble(double fallback) const {
    if (const auto* number = std::get_if<double>(&data_)) return *number;
    if (const auto* value = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*value);
    return fallback;
}

// The static empty string lets a reference be returned for the other kinds too. A reference to
// real text is good only while this value lives and keeps that text.
const std::string& Value::asString() const {
    static const std::string empty;
    if (const auto* text = std::get_if<std::string>(&data_)) return *text;
    return empty;
}

const ListPtr& Value::asList() const {
    static const ListPtr none;
    if (const auto* list = std::get_if<ListPtr>(&data_)) return *list;
    return none;
}

const MapPtr& Value::asMap() const {
    static const MapPtr none;
    if (const auto* map = std::get_if<MapPtr>(&data_)) return *map;
    return none;
}

std::size_t Value::size() const {
    if (const auto* list = std::get_if<ListPtr>(&data_)) return (*list)->size();
    if (const auto* map = std::get_if<MapPtr>(&data_)) return (*map)->size();
    return 0;
}

Value Value::at(std::size_t index) const {
    const ListPtr& list = asList();
    if (!list || index >= list->size()) return {};
    return (*list)[index];
}

// Const because the handle does not change, only the list behind it; each value sharing that list
// sees the new item.
bool Value::push(Value item) const {
    const ListPtr& list = asList();
    if (!list) return false;
    list->push_back(std::move(item));
    return true;
}

Value Value::get(std::string_view key) const {
    const MapPtr& map = asMap();
    if (!map) return {};
    return map->get(key);
}

bool Value::contains(std::string_view key) const {
    const MapPtr& map = asMap();
    return map && map->contains(key);
}

bool Value::set(std::string_view key, Value value) const {
    const MapPtr& map = asMap();
    if (!map) return false;
    map->set(key, std::move(value));
    return true;
}

// The two mixed numeric cases must come first, because the variant comparison calls values of
// different kinds unequal. That still applies to a bool and an int: true does not equal 1.
bool Value::operator==(const Value& other) const {
    if (isInt() && other.isDouble())
        return intEqualsDouble(std::get<std::int64_t>(data_), std::get<double>(other.data_));
    if (isDouble() && other.isInt())
        return intEqualsDouble(std::get<std::int64_t>(other.data_), std::get<double>(data_));
    // Same kind: variant equality compares scalars by value and shared_ptrs by address.
    return data_ == other.data_;
}

bool deepEquals(const Value& a, const Value& b) { return deepEqualsAt(a, b, 0); }

Value Value::deepCopy() const { return deepCopyAt(*this, 0); }

std::ostream& operator<<(std::ostream& out, const Value& value) { return out << dumpJson(value); }

// ValueMap

ValueMap::ValueMap(std::initializer_list<Entry> entries) {
    // Entries go through `set`, so a repeated key overwrites in place: a=1, b=2, a=3 gives a=3,
    // b=2.
    entries_.reserve(entries.size());
    for (const Entry& entry : entries) set(entry.first, entry.second);
}

// The index can be copied as it stands because the entries keep their positions. Values are copied
// as handles, so nested lists and maps stay shared with the source.
ValueMap::ValueMap(const ValueMap& other) {
    if (other.entries_.empty()) return;
    if (!other.index_.empty()) index_ = other.index_;
    // Reserving before the insert gives one allocation: a copy of 5 entries has room for at least
    // 7, so two more keys can be added without moving the entries.
    entries_.reserve(other.entries_.size() + kCopyRoom);
    entries_.insert(entries_.end(), other.entries_.begin(), other.entries_.end());
}

// Builds a full copy first and then moves it in, so an exception while copying leaves this map
// unchanged.
ValueMap& ValueMap::operator=(const ValueMap& other) {
    if (this != &other) *this = ValueMap(other);
    return *this;
}

// Returns the position in `entries_`, or -1 when the key is missing. A non-empty index is taken as
// complete, so a key absent from it is reported missing without a scan.
std::ptrdiff_t ValueMap::indexOf(std::string_view key) const {
    if (!index_.empty()) {
        auto it = index_.find(key);
        return it == index_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
    }
    // Keys of one length often differ in their first character, which spares the full comparison.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const std::string& held = entries_[i].first;
        // Sizes are compared first, and the empty-key test keeps `key[0]` from reading an empty
        // view.
        if (held.size() == key.size() && (key.empty() || held[0] == key[0]) && std::string_view(held) == key)
            return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

// The pointer goes straight into the entry vector, so adding or removing a key can invalidate it.
const Value* ValueMap::find(std::string_view key) const {
    std::ptrdiff_t index = indexOf(key);
    return index < 0 ? nullptr : &entries_[static_cast<std::size_t>(index)].second;
}

Value* ValueMap::find(std::string_view key) {
    std::ptrdiff_t index = indexOf(key);
    return index < 0 ? nullptr : &entries_[static_cast<std::size_t>(index)].second;
}

Value ValueMap::get(std::string_view key) const {
    const Value* value = find(key);
    return value ? *value : Value();
}

std::optional<std::string> ValueMap::textAt(std::string_view key) const {
    const Value* value = find(key);
    if (!value || !value->isString()) return std::nullopt;
    return value->asString();
}

bool ValueMap::isTrue(std::string_view key) const {
    const Value* value = find(key);
    return value && value->isBool() && value->asBool();
}

void ValueMap::set(std::string_view key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    // A new key's value is made in its place rather than assigned over a none.
    append(key, std::move(value));
}

Value& ValueMap::operator[](std::string_view key) {
    if (Value* existing = find(key)) return *existing;
    return append(key, Value());
}

Value& ValueMap::append(std::string_view key, Value&& value) {
    // Maps are mostly small and filled one key at a time (records take their marks one by one,
    // often on a copy whose storage fits exactly), so the first growth leaves room for a few.
    if (entries_.size() == entries_.capacity()) entries_.reserve(std::max(kFirstCapacity, entries_.size() * 2));
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple(std::move(value)));
    // An existing index only gains the new last position. Without one, the 17th entry goes past
    // the threshold of 16 and indexes all entries at once.
    if (!index_.empty()) index_.emplace(entries_.back().first, entries_.size() - 1);
    else if (entries_.size() > kIndexThreshold) rebuildIndex();
    return entries_.back().second;
}

// Erasing shifts each later entry down by one, so the stored positions are stale and the index is
// rebuilt, not patched. Going from 17 entries to 16 empties it instead, and lookups return to
// scanning.
bool ValueMap::remove(std::string_view key) {
    std::ptrdiff_t index = indexOf(key);
    if (index < 0) return false;
    entries_.erase(entries_.begin() + index);
    if (entries_.size() > kIndexThreshold) rebuildIndex();
    else index_.clear();
    return true;
}

// Both must be emptied together: a leftover index would send `indexOf` to positions that no longer
// exist.
void ValueMap::clear() {
    entries_.clear();
    index_.clear();
}

std::vector<std::string> ValueMap::keys() const {
    std::vector<std::string> result;
    result.reserve(entries_.size());
    for (const Entry& entry : entries_) result.push_back(entry.first);
    return result;
}

void ValueMap::rebuildIndex() {
    index_.clear();
    index_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
}

} // namespace base
