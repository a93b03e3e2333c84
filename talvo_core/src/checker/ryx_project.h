#pragma once

// The app-wide facts that the markup checker consults: ids with the tags that carry them and the
// readings they publish, whether the app targets a watch or reaches other addresses, its style
// aliases, models and counter fields (read from document texts by `add`), and what the app folder
// tells (pages, user tags, tag files, tool files and grants). Sets and maps only grow.

#include "talvo_core/src/checker/user_tag_definitions.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

/// Facts that many projects hold at once, read like a `std::optional<T>`. Copies share one value
/// and a write through `*` or `emplace` first takes a copy of its own where the value is shared, so
/// a folder's facts joined into the project of each of its files are not copied for each file.
template <typename T>
class SharedFacts {
public:
    SharedFacts() = default;
    SharedFacts(std::nullopt_t) {}
    SharedFacts(T value) : value_(std::make_shared<T>(std::move(value))) {}
    SharedFacts(std::optional<T> value) {
        if (value) value_ = std::make_shared<T>(std::move(*value));
    }

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T& value() const { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    T& operator*() {
        if (value_.use_count() > 1) value_ = std::make_shared<T>(*value_);
        return *value_;
    }
    T& emplace() {
        value_ = std::make_shared<T>();
        return *value_;
    }
    void reset() { value_.reset(); }

    friend bool operator==(const SharedFacts& a, const SharedFacts& b) {
        return a.value_ == b.value_ || (a && b ? *a == *b : !a && !b);
    }
    friend bool operator==(const SharedFacts& a, const T& b) { return a && *a == b; }

private:
    std::shared_ptr<T> value_;
};

struct RyxProject {
    using Names = std::set<std::string, std::less<>>;
    template <typename T>
    using ByName = std::map<std::string, T, std::less<>>;

    ByName<Names> readings; // lower-cased id to the readings its elements' attributes publish
    bool remote = false;
    bool wear = false;
    SharedFacts<Names> pages;                              // none when the caller does not know the pages
    SharedFacts<ByName<std::vector<std::string>>> appDocs; // app document to its bare page references
    SharedFacts<ByName<std::string>> wholePages;           // file name to "screen" or "app"
    ByName<Names> ids;                                     // id as written to the canonical tags that carry it
    Names models;
    ByName<Names> counters; // model name to its counter fields
    Names styles;
    SharedFacts<ByName<TagDefinition>> userTags; // from the app's tag files
    SharedFacts<ByName<std::string>> tagFiles;   // tag file entry to what is wrong with it ("" when read)
    SharedFacts<Names> toolGrants;               // the grants the surfaces loading this tool file give it
    SharedFacts<ByName<std::string>> toolFiles;  // tool reference to its problem ("" when fine)

    /// Adds the facts of one document's text. Never fails.
    void add(std::string_view text);
    /// A new project with the facts of each text, in order.
    static RyxProject of(const std::vector<std::string>& texts);
    /// The union of both projects; where both hold a map entry or user tag, see the definition.
    RyxProject merged(const RyxProject& other) const;
    /// Joins `other` into this project as `merged` does.
    void join(const RyxProject& other);
};

} // namespace talvo_core
