#pragma once

// Entries (`SyncEntry`): one change set of one install, with its author's number, its stamp and its
// operations (`SyncOp`: set, increment, delete, or an unknown kind kept whole). Entries come from
// other installs, so reading them is strict: every name and value is checked, and a failure is a
// `SyncFormatError` with one of the short texts the sync notes quote ("entry: n", "op inc: n", ...).

#include "base/value.h"
#include "ryx_sync/src/core/hlc.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace ryx_sync {

struct SetOp {
    std::string model;
    std::string rowId;
    base::ValueMap fields; // at least one when read
    bool create = false;

    base::Value toJson() const;
};

struct IncOp {
    static constexpr std::int64_t kMaxAmount = 9007199254740991; // 2^53 - 1

    std::string model;
    std::string rowId;
    std::string field;
    std::int64_t amount = 0;

    base::Value toJson() const;
};

struct DeleteOp {
    std::string model;
    std::string rowId;

    base::Value toJson() const;
};

/// An operation of a kind this version does not know, written back unchanged.
struct UnknownOp {
    base::Value raw;

    base::Value toJson() const { return raw; }
};

using SyncOp = std::variant<SetOp, IncOp, DeleteOp, UnknownOp>;

/// Reads one operation; throws `SyncFormatError`.
SyncOp syncOpFromJson(const base::Value& json);
base::Value syncOpToJson(const SyncOp& op);

/// Checks that `value` is a JSON value nested at most `depth` levels below itself; throws
/// `SyncFormatError` ("value nested too deep", "a number that is not finite").
void checkJsonValue(const base::Value& value, int depth = 32);

struct SyncEntry {
    std::int64_t n = 0; // the author's entry number, at least 1
    Hlc h;
    std::vector<SyncOp> ops;
    std::string author; // not in the JSON form; empty when unknown

    /// Reads the JSON form; throws `SyncFormatError`.
    static SyncEntry fromJson(const base::Value& json, std::string author = {});
    base::Value toJson() const;
};

} // namespace ryx_sync
