#include "ryx_sync/src/core/replica.h"

#include "base/json.h"
#include "ryx_sync/src/core/sync_error.h"

#include <charconv>
#include <chrono>
#include <cmath>

namespace ryx_sync {

namespace {

// A counter's value as an integer: a number's integer part; anything else read as decimal text,
// 0 when that fails (null included).
std::int64_t counterValue(const base::Value& value) {
    if (value.isInt()) return value.asInt();
    if (value.isDouble()) {
        double number = value.asDouble();
        return std::isfinite(number) ? static_cast<std::int64_t>(std::trunc(number)) : 0;
    }
    if (!value.isString()) return 0;
    std::string_view text = value.asString();
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t out = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() ? out : 0;
}

base::Value member(const base::Value& json, std::string_view key, base::Value::Kind kind, std::string_view what) {
    base::Value slot = json.get(key);
    bool ok = slot.kind() == kind || (kind == base::Value::Kind::integer && slot.isNumber());
    if (!ok) throw SyncFormatError("a saved replica: " + std::string(key) + " is not " + std::string(what));
    return slot;
}

struct HeldStamp {
    Hlc stamp;
    std::string row; // "model/id" of the row that holds it
};

// The greatest stamp held by the rows that the sets of `ops` write: the stamps of their fields and
// their last writes. Increments add up and deletes win whatever their stamps, so only sets need a
// stamp past what a row holds.
HeldStamp heldStamp(const SyncState& state, const std::vector<SyncOp>& ops) {
    HeldStamp held;
    auto see = [&](const Hlc& stamp, const SetOp& op) {
        if (stamp > held.stamp) held = HeldStamp{stamp, op.model + "/" + op.rowId};
    };
    for (const SyncOp& op : ops) {
        const auto* set = std::get_if<SetOp>(&op);
        const RowState* row = set ? state.row(set->model, set->rowId) : nullptr;
        if (!row) continue;
        for (const auto& [name, value] : row->fields) see(value->stamp, *set);
        if (row->writeStamp) see(*row->writeStamp, *set);
    }
    return held;
}

std::string seconds(std::int64_t millis) { return std::to_string(millis / 1000) + " s"; }

} // namespace

std::int64_t freshFirstNumber() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool ReplicaSchema::isCounter(std::string_view model, std::string_view field) const {
    auto it = counters.find(std::string(model));
    return it != counters.end() && it->second.count(std::string(field)) != 0;
}

Replica::Replica(std::string device, ReplicaSchema schema, std::int64_t firstNumber, HlcClock::WallClock wallClock)
    : device_(std::move(device)), schema_(std::move(schema)), clock_(device_, std::move(wallClock)),
      next_(firstNumber) {
    confirmed_.reseed(schema_.seeds);
    visible_ = confirmed_.copy();
}

void Replica::local(std::vector<SyncOp> ops) {
    SyncEntry entry;
    entry.n = next_++;
    entry.ops = std::move(ops);
    entry.h = stampFor(entry.ops, visible_);
    entry.author = device_;
    visible_.apply(entry);
    mark(entry);
    pending_.push_back(std::move(entry));
}

std::string Replica::create(const std::string& model, const base::ValueMap& fields, const std::string& rowId) {
    std::vector<SyncOp> ops;
    ops.push_back(SetOp{model, rowId, fields, true});
    local(std::move(ops));
    return rowId;
}

void Replica::update(const std::string& model, const std::string& rowId, const base::ValueMap& changes) {
    std::optional<base::ValueMap> current = row(model, rowId);
    base::ValueMap plain;
    std::vector<SyncOp> increments;
    for (const auto& [field, value] : changes) {
        if (current && schema_.isCounter(model, field)) {
            std::int64_t now = counterValue(value);
            std::int64_t old = counterValue(current->get(field));
            if (now != old) increments.push_back(IncOp{model, rowId, field, now - old});
            continue;
        }
        plain.set(field, value);
    }
    std::vector<SyncOp> ops;
    if (!plain.empty()) ops.push_back(SetOp{model, rowId, std::move(plain), false});
    for (SyncOp& op : increments) ops.push_back(std::move(op));
    if (!ops.empty()) local(std::move(ops));
}

void Replica::deleteRow(const std::string& model, const std::string& rowId) {
    std::vector<SyncOp> ops;
    ops.push_back(DeleteOp{model, rowId});
    local(std::move(ops));
}

std::optional<base::ValueMap> Replica::present(std::string_view model, const RowState* state) const {
    if (!state || state->deleteStamp || (state->fields.empty() && state->counts.empty())) return std::nullopt;
    base::ValueMap out;
    for (const auto& [field, value] : state->fields) out.set(field, value->value);
    auto counters = schema_.counters.find(std::string(model));
    if (counters != schema_.counters.end()) {
        for (const std::string& field : counters->second)
            out.set(field, counterValue(out.get(field)) + state->count(field));
    }
    return out;
}

std::optional<base::ValueMap> Replica::row(std::string_view model, std::string_view rowId) const {
    return present(model, visible_.row(model, rowId));
}

std::vector<std::pair<std::string, base::ValueMap>> Replica::rows(std::string_view model) const {
    std::vector<std::pair<std::string, base::ValueMap>> out;
    const RowMap* rowMap = visible_.models().find(model);
    if (!rowMap) return out;
    out.reserve(rowMap->size());
    for (const auto& [id, state] : *rowMap) {
        if (auto shown = present(model, &state)) out.emplace_back(id, std::move(*shown));
    }
    return out;
}

std::vector<std::string> Replica::ids(std::string_view model) const {
    std::vector<std::string> out;
    const RowMap* rowMap = visible_.models().find(model);
    if (!rowMap) return out;
    for (const auto& [id, state] : *rowMap)
        if (!state.deleteStamp && (!state.fields.empty() || !state.counts.empty())) out.push_back(id);
    return out;
}

std::optional<RowAuthors> Replica::authors(std::string_view model, std::string_view rowId) const {
    const RowState* state = visible_.row(model, rowId);
    if (!state || state->deleteStamp) return std::nullopt;
    return RowAuthors{state->createStamp ? state->createStamp->device : std::string(),
                      state->writeStamp ? state->writeStamp->device : std::string()};
}

Hlc Replica::stampFor(const std::vector<SyncOp>& ops, const SyncState& state) {
    HeldStamp held = heldStamp(state, ops);
    Hlc stamp = clock_.after(held.stamp);
    if (stamp != clock_.last())
        notes_.push_back("the row " + held.row + " holds a stamp " + seconds(clock_.leadOf(held.stamp)) +
                         " ahead of this device's clock, more than the " + seconds(clock_.maxDriftMillis()) +
                         " a clock follows: this install's clock was moved past it for this change alone, so "
                         "that the change is not lost");
    return stamp;
}

ChangedRows Replica::takeChanged() { return std::exchange(changed_, {}); }

void Replica::mark(const SyncEntry& entry) {
    for (const SyncOp& op : entry.ops) {
        if (const auto* set = std::get_if<SetOp>(&op)) changed_[set->model].insert(set->rowId);
        else if (const auto* inc = std::get_if<IncOp>(&op)) changed_[inc->model].insert(inc->rowId);
        else if (const auto* del = std::get_if<DeleteOp>(&op)) changed_[del->model].insert(del->rowId);
    }
}

void Replica::markAll() { changed_[std::string(kAllModels)] = {}; }

void Replica::rebuild(bool markAllRows) {
    visible_ = confirmed_.copy();
    for (const SyncEntry& entry : pending_) visible_.apply(entry);
    if (markAllRows) markAll();
}

int Replica::applyLogPage(const std::vector<std::pair<std::int64_t, SyncEntry>>& page) {
    bool hadPending = !pending_.empty();
    std::vector<const SyncEntry*> fresh;
    int refused = 0;
    for (const auto& [s, entry] : page) {
        if (s <= seq_) continue;
        seq_ = s;
        bool own = entry.author == device_;
        if (!own && clock_.isPastDrift(entry.h)) {
            Hlc held = heldStamp(confirmed_, entry.ops).stamp;
            if (held.isZero() || entry.h.millis - held.millis > clock_.maxDriftMillis()) {
                notes_.push_back("an entry by " + entry.author + " is stamped " + seconds(clock_.leadOf(entry.h)) +
                                 " ahead of this device's clock, more than the " + seconds(clock_.maxDriftMillis()) +
                                 " a clock follows: it is refused, not merged, and this install's clock does not "
                                 "move ahead with it");
                ++refused;
                continue;
            }
        }
        clock_.observe(entry.h);
        if (entry.h > latest_) latest_ = entry.h;
        if (own) {
            next_ = std::max(next_, entry.n + 1);
            std::erase_if(pending_, [&entry = entry](const SyncEntry& p) { return p.n == entry.n && p.h == entry.h; });
        }
        confirmed_.apply(entry);
        if (!own) {
            if (!hadPending) visible_.apply(entry);
            fresh.push_back(&entry);
        }
    }
    if (hadPending && !fresh.empty()) rebuild(false);
    for (const SyncEntry* entry : fresh) mark(*entry);
    return refused;
}

base::Value Replica::snapshot() const {
    return base::Value::map({{"v", 2}, {"seq", seq_}, {"state", confirmed_.toJson()}});
}

void Replica::restore(const base::Value& snapshot, const Hlc& limit) {
    SyncState state = SyncState::fromJson(snapshot.get("state"));
    std::int64_t s = snapshot.get("seq").asInt();
    Hlc greatest;
    auto check = [&](const Hlc& stamp) {
        if (stamp.millis > limit.millis) throw SyncFormatError("a snapshot stamp from the future: " + stamp.toString());
        if (stamp > greatest) greatest = stamp;
    };
    for (const auto& [model, rows] : state.models()) {
        for (const auto& [id, row] : rows) {
            for (const auto& [field, value] : row.fields) check(value->stamp);
            for (const auto* stamp : {&row.createStamp, &row.writeStamp, &row.deleteStamp})
                if (*stamp) check(**stamp);
        }
    }
    for (const base::Value& kept : state.unknown()) check(SyncEntry::fromJson(kept.get("entry")).h);

    state.reseed(schema_.seeds);
    confirmed_ = std::move(state);
    seq_ = s;
    latest_ = greatest;
    std::int64_t head = confirmed_.headOf(device_);
    if (head >= next_) next_ = head + 1;
    clock_.observe(latest_);
    rebuild();
}

void Replica::reissuePending(std::optional<std::int64_t> lastN) {
    if (lastN && *lastN >= next_) next_ = *lastN + 1;
    // The clock goes back to the log's latest stamp, never to one past the drift bound; each entry
    // is still stamped past what the rows it sets hold in the confirmed state.
    if (!clock_.isPastDrift(latest_)) clock_.resetTo(latest_);
    for (SyncEntry& entry : pending_) {
        entry.n = next_++;
        entry.h = stampFor(entry.ops, confirmed_);
    }
    rebuild();
}

void Replica::reschema(ReplicaSchema schema) {
    schema_ = std::move(schema);
    confirmed_.reseed(schema_.seeds);
    rebuild();
}

base::Value Replica::toJson() const {
    base::ValueList pending;
    pending.reserve(pending_.size());
    for (const SyncEntry& entry : pending_) pending.push_back(entry.toJson());
    return base::Value::map({{"v", 2},
                             {"device", device_},
                             {"seq", seq_},
                             {"epoch", epoch_},
                             {"next", next_},
                             {"clock", clock_.last().toString()},
                             {"latest", latest_.toString()},
                             {"confirmed", confirmed_.toJson()},
                             {"pending", base::Value::list(std::move(pending))}});
}

Replica Replica::fromJson(const base::Value& json, ReplicaSchema schema, HlcClock::WallClock wallClock) {
    if (!json.isMap()) throw SyncFormatError("a saved replica is not an object");
    std::string device = member(json, "device", base::Value::Kind::string, "a text").asString();
    Replica replica(device, std::move(schema), 1, std::move(wallClock));
    replica.confirmed_ = SyncState::fromJson(member(json, "confirmed", base::Value::Kind::map, "an object"));
    replica.seq_ = member(json, "seq", base::Value::Kind::integer, "a number").asInt();
    replica.next_ = member(json, "next", base::Value::Kind::integer, "a number").asInt();
    base::Value epoch = json.get("epoch");
    if (!epoch.isNone() && !epoch.isNumber()) throw SyncFormatError("a saved replica: epoch is not a number");
    replica.epoch_ = epoch.asInt(0);
    replica.clock_.observeOwn(Hlc::parse(member(json, "clock", base::Value::Kind::string, "a text").asString()));
    base::Value latest = json.get("latest");
    if (!latest.isNone()) {
        if (!latest.isString()) throw SyncFormatError("a saved replica: latest is not a text");
        replica.latest_ = Hlc::parse(latest.asString());
    }
    base::Value pending = member(json, "pending", base::Value::Kind::list, "a list");
    for (const base::Value& entry : *pending.asList()) {
        if (!entry.isMap()) throw SyncFormatError("a saved replica: a pending entry is not an object");
        replica.pending_.push_back(SyncEntry::fromJson(entry, device));
    }
    replica.confirmed_.reseed(replica.schema_.seeds);
    replica.rebuild();
    replica.changed_.clear();
    return replica;
}

} // namespace ryx_sync
