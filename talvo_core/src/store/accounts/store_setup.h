#pragma once

// The user's store setup record, `~/.talvo/store-setup.json`: one `SetupStep` per key of its
// "steps" object (the store guide's steps, "apple-membership" and "android-key-backup"). Saving
// merges into the file as it is on disk: other keys, and steps this record does not hold, stay.

#include "base/error.h"

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace base {
class Value;
}

namespace talvo_core {

struct SetupStep {
    using Time = std::chrono::sys_time<std::chrono::microseconds>;

    bool done = false;
    std::optional<std::string> by; ///< "ticked" or "detected"
    std::optional<Time> at;
    std::optional<Time> started;
    std::optional<Time> remind;

    /// "done" always, the others only when set, times as ISO-8601 text in UTC.
    base::Value toJson() const;
    /// Done only for the JSON value true; a time that is not text, or does not parse, is none.
    static SetupStep of(const base::Value& json);
    bool operator==(const SetupStep&) const = default;
};

/// Step records by key, in the order they were added (the order they are written in).
class SetupSteps {
public:
    using Entry = std::pair<std::string, SetupStep>;
    using iterator = std::vector<Entry>::iterator;
    using const_iterator = std::vector<Entry>::const_iterator;

    /// The record of `key`, added empty at the end when there is none.
    SetupStep& operator[](const std::string& key);
    iterator find(const std::string& key);
    const_iterator find(const std::string& key) const;
    bool contains(const std::string& key) const { return find(key) != end(); }
    void erase(const std::string& key);
    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<Entry> entries_;
};

class StoreSetup {
public:
    using Time = SetupStep::Time;

    explicit StoreSetup(std::string path = {}) : path_(std::move(path)) {}

    /// `<folder>/.talvo/store-setup.json`.
    static std::string pathIn(const std::string& folder);
    /// The record in `path`; never fails: a missing or damaged file gives the steps read before the
    /// damage, or none.
    static StoreSetup load(const std::string& path);
    /// Merges the steps into the file as it is now, with "version" 1, indented by two blanks, and
    /// replaces the file whole (a temporary file renamed over it). Fails when the file's "steps" is
    /// not an object, or the folder or file cannot be written.
    base::Status save() const;

    /// Done at `time` by `by`, keeping the step's start and reminder.
    void tick(const std::string& key, Time time, std::string by);
    bool done(const std::string& key) const;
    /// Removes the step's record here and, at the next save, from the file.
    void drop(const std::string& key);

    const std::string& path() const { return path_; }
    SetupSteps steps;

private:
    std::string path_;
    std::set<std::string> dropped_;
};

} // namespace talvo_core
