#pragma once

// PersistedGlobals: the variables of a persisting `<globals>` element keep their values across
// runs of the app. Every change of a tracked variable is written 300 ms later (a burst once) to
// `globals.json` in the directory of the app's storage scope, one JSON object by variable name;
// the next run puts the saved values back. Each storage scope has its own file, so two apps never
// share a stored value. Writes are atomic; a failed write becomes a "storage" author warning and a
// log line. `flushAll` at shutdown (and each instance's destructor) writes what is still pending.
//
// UI thread only.

#include "talvoapps/src/controls/language/ryx_path.h"
#include "talvoapps/src/scope/ryx_scope.h"

#include "base/error.h"
#include "base/value.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

class PersistedGlobals {
public:
    static constexpr std::chrono::milliseconds kSaveDelay{300};
    static constexpr std::string_view kFileName = "globals.json";

    explicit PersistedGlobals(RyxScope scope);
    /// Writes a pending save.
    ~PersistedGlobals();
    PersistedGlobals(const PersistedGlobals&) = delete;
    PersistedGlobals& operator=(const PersistedGlobals&) = delete;

    /// The process-wide instance of a scope, and of the current scope.
    static PersistedGlobals& forScope(const RyxScope& scope);
    static PersistedGlobals& current() { return forScope(RyxScope::current()); }
    /// Writes the pending saves of every process-wide instance; the application calls it when it quits.
    static void flushAll();

    /// Tracks the variables (lower-cased name → variable): each change schedules a save. On the first
    /// call the file is read; a variable whose saved value differs takes the saved value.
    void track(const std::map<std::string, RyxVariablePtr, std::less<>>& variables);

    /// Whether the saved values hold the name (false before the file has been read).
    bool hasSaved(std::string_view name);
    /// The saved value, or none.
    base::Value savedValue(std::string_view name);

    /// Cancels the pending save and writes the current values now.
    base::Status flush();

    /// Whether a save is scheduled and not yet written.
    bool hasPendingSave() const;

    const RyxScope& scope() const { return scope_; }

    /// Whether a value can be stored: a text, a number, a boolean, or a list or map that JSON can
    /// encode (no cycles, nothing but storable values and none inside).
    static bool storable(const base::Value& value);

private:
    struct Impl;
    enum class Report { no, yes };

    void load();
    void scheduleSave();
    base::Status writeTo(const std::filesystem::path& file, Report report = Report::yes);
    std::optional<std::filesystem::path> findFile(Report report = Report::yes);

    RyxScope scope_;
    std::unique_ptr<Impl> impl_;
};

} // namespace talvoapps
