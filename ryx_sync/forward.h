#pragma once

// Forward declarations of the sync package's public types.

namespace ryx_sync {

struct Hlc;
class HlcClock;
struct SetOp;
struct IncOp;
struct DeleteOp;
struct UnknownOp;
struct SyncEntry;
struct RowState;
class SyncState;
struct ReplicaSchema;
class Replica;

} // namespace ryx_sync
