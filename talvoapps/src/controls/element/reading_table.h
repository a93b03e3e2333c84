#pragma once

// ReadingTable: the readings of one element by name, sorted in one vector. An element publishes
// a handful of readings, so a search of one small array beats a node per reading.

#include "talvoapps/src/controls/language/ryx_path.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoapps {

class ReadingTable {
public:
    using Entry = std::pair<std::string, RyxVariablePtr>;

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    void reserve(std::size_t count) { entries_.reserve(count); }
    void clear() { entries_.clear(); }
    /// Entries in the order of their names.
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    /// The notifier of that name, or null when the table has no such name.
    const RyxVariablePtr* find(std::string_view name) const {
        // A few entries are compared faster one by one than halved.
        if (entries_.size() <= kScanned) {
            for (const Entry& entry : entries_)
                if (entry.first == name) return &entry.second;
            return nullptr;
        }
        auto found = place(name);
        return found != entries_.end() && found->first == name ? &found->second : nullptr;
    }
    RyxVariablePtr* find(std::string_view name) {
        return const_cast<RyxVariablePtr*>(static_cast<const ReadingTable&>(*this).find(name));
    }
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    /// Takes entries in any order; of two with one name the later one stays.
    void assign(std::vector<Entry> entries) {
        // Sorted by insertion, which keeps the order of equal names: a table holds a handful.
        auto byName = [](const Entry& a, const Entry& b) { return a.first < b.first; };
        for (auto it = entries.begin(); it != entries.end(); ++it)
            std::rotate(std::upper_bound(entries.begin(), it, *it, byName), it, std::next(it));
        auto kept = entries.begin();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (kept != entries.begin() && std::prev(kept)->first == it->first) *std::prev(kept) = std::move(*it);
            else if (kept++ != it) *std::prev(kept) = std::move(*it);
        }
        entries.erase(kept, entries.end());
        entries_ = std::move(entries);
    }
    /// The notifier slot of that name, made (empty) when missing.
    RyxVariablePtr& slot(std::string_view name) {
        auto found = place(name);
        if (found == entries_.end() || found->first != name)
            found = entries_.emplace(found, std::string(name), nullptr);
        return found->second;
    }

private:
    std::vector<Entry>::const_iterator place(std::string_view name) const {
        return std::lower_bound(entries_.begin(), entries_.end(), name,
                                [](const Entry& entry, std::string_view text) { return entry.first < text; });
    }
    std::vector<Entry>::iterator place(std::string_view name) {
        return std::lower_bound(entries_.begin(), entries_.end(), name,
                                [](const Entry& entry, std::string_view text) { return entry.first < text; });
    }

    static constexpr std::size_t kScanned = 8;

    std::vector<Entry> entries_;
};

} // namespace talvoapps
