#pragma once

// The user's store setup record, `~/.talvo/store-setup.json`: one `SetupStep` per key of its
// "steps" object (the store guide's steps and the Apple membership). The record belongs to the
// store accounts; until they keep it, `StoreSetupFile` is the small reader and writer the guide
// uses through `StoreSetupFiles`. `storeReminders` gives the dated store requirements: a stand-in
// with none until the store accounts list them.

#include "base/error.h"

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace base {
class Value;
}

namespace corvane {

struct SetupStep {
    using Time = std::chrono::sys_time<std::chrono::microseconds>;

    bool done = false;
    std::optional<std::string> by; ///< "ticked" or "detected"
    std::optional<Time> at;
    std::optional<Time> started;
    std::optional<Time> remind;

    /// "done" always, the others only when set, times as ISO-8601 text in UTC.
    base::Value toJson() const;
    static SetupStep fromJson(const base::Value& json);
    bool operator==(const SetupStep&) const = default;
};

class StoreSetup {
public:
    using Time = SetupStep::Time;

    explicit StoreSetup(std::string path = {}) : path_(std::move(path)) {}

    /// `<folder>/.talvo/store-setup.json`.
    static std::string pathIn(const std::string& folder);
    /// The record in `path`; a missing or unreadable file gives an empty record.
    static StoreSetup load(const std::string& path);
    /// Merges the steps into the file as it is now (other keys and other steps stay, dropped steps
    /// go), with "version" 1, indented by two spaces; the folder is made first.
    base::Status save() const;

    /// Done now by `by`, keeping the step's start and reminder.
    void tick(const std::string& key, Time time, std::string by);
    bool done(const std::string& key) const;
    /// Removes the step's record here and, at the next save, from the file.
    void drop(const std::string& key);

    const std::string& path() const { return path_; }
    std::map<std::string, SetupStep> steps;

private:
    std::string path_;
    std::set<std::string> dropped_;
};

/// Where the guide reads and writes its record.
class StoreSetupFiles {
public:
    virtual ~StoreSetupFiles();
    virtual StoreSetup load() = 0;
    virtual base::Status save(const StoreSetup& setup) = 0;
};

class StoreSetupFile final : public StoreSetupFiles {
public:
    explicit StoreSetupFile(std::string path) : path_(std::move(path)) {}
    ~StoreSetupFile() override;

    StoreSetup load() override { return StoreSetup::load(path_); }
    base::Status save(const StoreSetup& setup) override { return setup.save(); }

private:
    std::string path_;
};

/// A dated store requirement.
struct StoreReminder {
    std::string key;
    std::string sentence; ///< begins "From <Month D, YYYY>" or "Since <Month D, YYYY>"
    std::string address;
    std::chrono::sys_days date;
};

/// The dated requirements due within 60 days of `today` or passed, for this computer's tools.
std::vector<StoreReminder> storeReminders(std::chrono::sys_days today, std::optional<int> xcodeMajor);

} // namespace corvane
