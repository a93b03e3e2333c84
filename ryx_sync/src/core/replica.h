#pragma once

// Replica: one install's copy of one synced database. It holds the confirmed state merged from the
// server's log (with the declared seed rows), the install's own entries the server has not yet
// confirmed (pending), and the visible state: confirmed plus pending, which is what the app shows.
// It records which rows changed so that only those are written back into the app database.

#include "base/value.h"
#include "ryx_sync/src/core/hlc.h"
#include "ryx_sync/src/core/sync_entry.h"
#include "ryx_sync/src/core/sync_state.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ryx_sync {

/// The database's sync schema, made by the app database.
struct ReplicaSchema {
    std::map<std::string, std::set<std::string>> counters; // model -> counter fields
    std::vector<SetOp> seeds;                              // one create per declared seed row

    bool isCounter(std::string_view model, std::string_view field) const;
};

struct RowAuthors {
    std::string createdBy;
    std::string updatedBy;
};

/// Model -> changed row ids; the model "*" with no ids means every row may have changed.
using ChangedRows = std::map<std::string, std::set<std::string>>;

class Replica {
public:
    static constexpr std::string_view kAllModels = "*";

    Replica(std::string device, ReplicaSchema schema, std::int64_t firstNumber = 1,
            HlcClock::WallClock wallClock = HlcClock::systemMillis);

    const std::string& device() const { return device_; }
    const ReplicaSchema& schema() const { return schema_; }
    HlcClock& clock() { return clock_; }
    const SyncState& confirmed() const { return confirmed_; }
    const SyncState& visible() const { return visible_; }
    const std::vector<SyncEntry>& pending() const { return pending_; }
    std::int64_t seq() const { return seq_; }
    const Hlc& latest() const { return latest_; }
    std::int64_t epoch() const { return epoch_; }
    void setEpoch(std::int64_t epoch) { epoch_ = epoch; }
    std::int64_t next() const { return next_; }

    // Local changes: each becomes one pending entry, visible at once.
    std::string create(const std::string& model, const base::ValueMap& fields, const std::string& rowId);
    void update(const std::string& model, const std::string& rowId, const base::ValueMap& changes);
    /// `delete` of the row (a C++ keyword).
    void deleteRow(const std::string& model, const std::string& rowId);
    /// Appends one entry of `ops` to the pending entries (the step behind every local change).
    void local(std::vector<SyncOp> ops);

    // The visible state.
    std::optional<base::ValueMap> row(std::string_view model, std::string_view rowId) const;
    /// The present rows of a model in the state's order.
    std::vector<std::pair<std::string, base::ValueMap>> rows(std::string_view model) const;
    std::vector<std::string> ids(std::string_view model) const;
    std::optional<RowAuthors> authors(std::string_view model, std::string_view rowId) const;

    ChangedRows takeChanged();
    /// The sentences about stamps this replica refused or moved past since the last call; the
    /// session puts them into its round's report.
    std::vector<std::string> takeNotes() { return std::exchange(notes_, {}); }

    // Driven by the session.
    /// Merges the entries after `seq()`, except those of other installs stamped past the clock's
    /// drift bound, which are refused with a note: an entry further ahead than the bound is merged
    /// only when a row it sets already holds a stamp no more than the bound before its own (an edit
    /// of a row that an older far-ahead stamp holds). Returns how many were refused.
    int applyLogPage(const std::vector<std::pair<std::int64_t, SyncEntry>>& page);
    void skipLog(std::int64_t seq) { seq_ = std::max(seq_, seq); }
    base::Value snapshot() const;
    /// Replaces the confirmed state by a snapshot's; throws (and changes nothing) on a stamp beyond
    /// `limit` or an unreadable state.
    void restore(const base::Value& snapshot, const Hlc& limit);
    void reissuePending(std::optional<std::int64_t> lastN);

    void reschema(ReplicaSchema schema);
    base::Value toJson() const;
    /// Throws `SyncFormatError` for a missing or mistyped member.
    static Replica fromJson(const base::Value& json, ReplicaSchema schema,
                            HlcClock::WallClock wallClock = HlcClock::systemMillis);

private:
    std::optional<base::ValueMap> present(std::string_view model, const RowState* row) const;
    void mark(const SyncEntry& entry);
    void markAll();
    void rebuild(bool markAllRows = true);
    /// The stamp of a local change of `ops`: past every stamp the rows it sets hold in `state`.
    Hlc stampFor(const std::vector<SyncOp>& ops, const SyncState& state);

    std::string device_;
    ReplicaSchema schema_;
    HlcClock clock_;
    SyncState confirmed_;
    SyncState visible_;
    std::int64_t seq_ = 0;
    Hlc latest_;
    std::int64_t epoch_ = 0;
    std::vector<SyncEntry> pending_;
    std::int64_t next_ = 1;
    ChangedRows changed_;
    std::vector<std::string> notes_;
};

/// Microseconds since the Unix epoch: the first entry number of a fresh replica.
std::int64_t freshFirstNumber();

} // namespace ryx_sync
