#pragma once

// Preferences: keys to values in one JSON object file, rewritten atomically after every change.
//
// The file's folder is created on the first write. A file that is not a JSON object is moved aside
// (the same name plus ".corrupt"), a line is logged and the store starts empty: bad preferences never
// stop the program. Listeners hear every change that alters a value; `lastChangedKey` names it.
// Loop-thread object.

#include "base/error.h"
#include "base/notifier.h"
#include "base/value.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class Preferences : public ChangeNotifier {
public:
    /// A store in memory only, until `open` gives it a file.
    Preferences();
    /// Loads `file` (a missing file is an empty store).
    explicit Preferences(std::filesystem::path file);
    ~Preferences() override;
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    /// Switches to `file`: the values become the file's (none when it is missing). Listeners hear it when
    /// that changes any value, with an empty `lastChangedKey`.
    void open(std::filesystem::path file);
    /// The file, or an empty path for a store in memory.
    const std::filesystem::path& path() const { return path_; }

    bool contains(std::string_view key) const;
    std::vector<std::string> keys() const;

    /// Typed reads: a missing key or a value of another JSON type gives `fallback`. `getInt` also takes a
    /// whole-valued float; `getDouble` also takes an integer.
    std::string getString(std::string_view key, std::string_view fallback = {}) const;
    bool getBool(std::string_view key, bool fallback = false) const;
    std::int64_t getInt(std::string_view key, std::int64_t fallback = 0) const;
    double getDouble(std::string_view key, double fallback = 0.0) const;
    /// A copy of the stored value (changing it changes nothing stored), or none when missing.
    Value getValue(std::string_view key) const;

    /// Writes change the value in memory first, then save the file; the result is the save's. Writing the
    /// value already stored changes nothing and saves nothing.
    Status setString(std::string_view key, std::string_view value);
    Status setBool(std::string_view key, bool value);
    Status setInt(std::string_view key, std::int64_t value);
    Status setDouble(std::string_view key, double value);
    Status setValue(std::string_view key, const Value& value);
    Status remove(std::string_view key);
    /// Saves the current values again (after a failed save, for instance); a store in memory has nothing to do.
    Status flush();

    /// The key of the latest change heard by listeners.
    const std::string& lastChangedKey() const { return lastChangedKey_; }

private:
    void load();
    Status changed(std::string_view key);

    ValueMap& entries() const { return *values_.asMap(); }

    std::filesystem::path path_;
    Value values_; // always a map
    std::string lastChangedKey_;
};

} // namespace base
