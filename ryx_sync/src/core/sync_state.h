#pragma once

// SyncState: what a set of entries adds up to. Per field the value with the larger stamp wins (equal
// stamps: the greater canonical JSON text), counters add up, the earliest delete is kept, and per
// author the merged entry numbers are kept as ranges so that an entry merged twice has no second
// effect. Entries holding unknown operations are kept whole.

#include "base/value.h"
#include "ryx_sync/src/core/hlc.h"
#include "ryx_sync/src/core/ordered_map.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ryx_sync {

struct SetOp;
struct SyncEntry;

/// A field's winning value and the stamp that wrote it; shared between copies of a state.
struct FieldValue {
    base::Value value;
    Hlc stamp;
};

struct RowState {
    std::vector<std::pair<std::string, std::shared_ptr<const FieldValue>>> fields;
    std::vector<std::pair<std::string, std::int64_t>> counts;
    std::optional<Hlc> deleteStamp; // the earliest delete
    std::optional<Hlc> createStamp; // the first create merged
    std::optional<Hlc> writeStamp;  // the largest set (not at the zero stamp) or increment

    const FieldValue* field(std::string_view name) const;
    std::int64_t count(std::string_view name) const;
    /// `writeStamp` = the stamp when there is none or the stamp is greater.
    void touched(const Hlc& stamp);

    base::Value toJson() const;
    static RowState fromJson(const base::Value& json);
};

using RowMap = OrderedMap<RowState>;

struct HeadRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    bool operator==(const HeadRange&) const = default;
};

class SyncState {
public:
    /// Merges `entry`; false (and nothing changes) when its author's number was merged before.
    bool apply(const SyncEntry& entry);
    /// Merges seed operations at the zero stamp.
    void reseed(const std::vector<SetOp>& seeds);

    const RowState* row(std::string_view model, std::string_view rowId) const;
    /// The last number of the author's last range, 0 when none.
    std::int64_t headOf(std::string_view author) const;

    const OrderedMap<RowMap>& models() const { return models_; }
    const OrderedMap<std::vector<HeadRange>>& heads() const { return heads_; }
    const std::vector<base::Value>& unknown() const { return unknown_; }

    /// A deep copy sharing the immutable field values.
    SyncState copy() const { return *this; }

    base::Value toJson() const;
    /// Throws `SyncFormatError` for a member of the wrong type or a stamp that does not parse.
    static SyncState fromJson(const base::Value& json);

private:
    bool see(const std::string& author, std::int64_t n);
    RowState& rowFor(const std::string& model, const std::string& rowId);
    void set(const SetOp& op, const Hlc& h);

    OrderedMap<RowMap> models_;
    OrderedMap<std::vector<HeadRange>> heads_;
    std::vector<base::Value> unknown_;
};

/// Canonical JSON: object members sorted by key (code-unit order), no white space.
std::string sortedJson(const base::Value& value);

} // namespace ryx_sync
