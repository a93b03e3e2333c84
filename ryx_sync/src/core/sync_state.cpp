#include "ryx_sync/src/core/sync_state.h"

#include "base/json.h"
#include "ryx_sync/src/core/sync_entry.h"
#include "ryx_sync/src/core/sync_error.h"

#include <algorithm>

namespace ryx_sync {

namespace {

// UTF-8 bytes sort as code points; texts compare as UTF-16 code units, where a character beyond
// U+FFFF (a surrogate pair) sorts before U+E000..U+FFFF. Only that one pair of lead-byte ranges differs.
int compareCodeUnits(std::string_view a, std::string_view b) {
    auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (mismatch.first == a.end()) return mismatch.second == b.end() ? 0 : -1;
    if (mismatch.second == b.end()) return 1;
    auto rank = [](unsigned char byte) -> int {
        if (byte >= 0xF0) return 0xED * 2 + 1; // a surrogate pair: after U+D7FF, before U+E000
        return byte * 2;
    };
    int left = rank(static_cast<unsigned char>(*mismatch.first));
    int right = rank(static_cast<unsigned char>(*mismatch.second));
    // Continuation bytes (0x80..0xBF) of one lead compare as they are.
    return left < right ? -1 : 1;
}

void appendSortedJson(std::string& out, const base::Value& value) {
    if (value.isMap()) {
        std::vector<const base::ValueMap::Entry*> members;
        members.reserve(value.size());
        for (const auto& entry : *value.asMap()) members.push_back(&entry);
        std::sort(members.begin(), members.end(),
                  [](const auto* a, const auto* b) { return compareCodeUnits(a->first, b->first) < 0; });
        out += '{';
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i) out += ',';
            out += base::dumpJson(base::Value(members[i]->first));
            out += ':';
            appendSortedJson(out, members[i]->second);
        }
        out += '}';
        return;
    }
    if (value.isList()) {
        out += '[';
        bool first = true;
        for (const base::Value& item : *value.asList()) {
            if (!first) out += ',';
            first = false;
            appendSortedJson(out, item);
        }
        out += ']';
        return;
    }
    out += base::dumpJson(value);
}

std::string stampText(const base::Value& value, std::string_view what) {
    if (!value.isString()) throw SyncFormatError("a state: " + std::string(what) + " is not a stamp text");
    return value.asString();
}

std::optional<Hlc> optionalStamp(const base::Value& row, std::string_view key) {
    base::Value value = row.get(key);
    if (value.isNone()) return std::nullopt;
    return Hlc::parse(stampText(value, key));
}

const base::Value& expectMap(const base::Value& value, std::string_view what) {
    if (!value.isMap()) throw SyncFormatError("a state: " + std::string(what) + " is not an object");
    return value;
}

} // namespace

std::string sortedJson(const base::Value& value) {
    std::string out;
    appendSortedJson(out, value);
    return out;
}

const FieldValue* RowState::field(std::string_view name) const {
    for (const auto& [key, value] : fields)
        if (key == name) return value.get();
    return nullptr;
}

std::int64_t RowState::count(std::string_view name) const {
    for (const auto& [key, value] : counts)
        if (key == name) return value;
    return 0;
}

void RowState::touched(const Hlc& stamp) {
    if (!writeStamp || stamp > *writeStamp) writeStamp = stamp;
}

base::Value RowState::toJson() const {
    base::ValueMap f;
    for (const auto& [name, value] : fields) f.set(name, base::Value::list({value->value, value->stamp.toString()}));
    base::ValueMap out{{"f", base::Value::map(std::move(f))}};
    if (!counts.empty()) {
        base::ValueMap i;
        for (const auto& [name, total] : counts) i.set(name, total);
        out.set("i", base::Value::map(std::move(i)));
    }
    if (deleteStamp) out.set("d", deleteStamp->toString());
    if (createStamp) out.set("c", createStamp->toString());
    if (writeStamp) out.set("u", writeStamp->toString());
    return base::Value::map(std::move(out));
}

RowState RowState::fromJson(const base::Value& json) {
    expectMap(json, "a row");
    RowState row;
    base::Value f = json.get("f");
    if (!f.isNone()) {
        for (const auto& [name, pair] : *expectMap(f, "a row's f").asMap()) {
            if (!pair.isList() || pair.size() != 2) throw SyncFormatError("a state: a field value is not a pair");
            auto value =
                std::make_shared<FieldValue>(FieldValue{pair.at(0), Hlc::parse(stampText(pair.at(1), "a field"))});
            row.fields.emplace_back(name, std::move(value));
        }
    }
    base::Value i = json.get("i");
    if (!i.isNone()) {
        for (const auto& [name, total] : *expectMap(i, "a row's i").asMap()) {
            if (!total.isNumber()) throw SyncFormatError("a state: a count is not a number");
            row.counts.emplace_back(name, total.asInt());
        }
    }
    row.deleteStamp = optionalStamp(json, "d");
    row.createStamp = optionalStamp(json, "c");
    row.writeStamp = optionalStamp(json, "u");
    return row;
}

bool SyncState::see(const std::string& author, std::int64_t n) {
    std::vector<HeadRange>& ranges = heads_[author];
    std::size_t lo = 0, hi = ranges.size();
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (ranges[mid].last < n - 1) lo = mid + 1;
        else hi = mid;
    }
    if (lo < ranges.size()) {
        HeadRange& range = ranges[lo];
        if (range.first <= n && n <= range.last) return false;
        if (range.first == n + 1) {
            range.first = n;
            return true;
        }
        if (range.last == n - 1) {
            range.last = n;
            if (lo + 1 < ranges.size() && ranges[lo + 1].first == n + 1) {
                range.last = ranges[lo + 1].last;
                ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(lo + 1));
            }
            return true;
        }
    }
    ranges.insert(ranges.begin() + static_cast<std::ptrdiff_t>(lo), HeadRange{n, n});
    return true;
}

RowState& SyncState::rowFor(const std::string& model, const std::string& rowId) { return models_[model][rowId]; }

void SyncState::set(const SetOp& op, const Hlc& h) {
    RowState& row = rowFor(op.model, op.rowId);
    if (op.create && !row.createStamp) row.createStamp = h;
    if (!h.isZero()) row.touched(h);
    for (const auto& [name, value] : op.fields) {
        auto slot = std::find_if(row.fields.begin(), row.fields.end(),
                                 [&name = name](const auto& f) { return f.first == name; });
        if (slot != row.fields.end()) {
            const FieldValue& old = *slot->second;
            if (h < old.stamp) continue;
            if (h == old.stamp && compareCodeUnits(sortedJson(value), sortedJson(old.value)) <= 0) continue;
            slot->second = std::make_shared<FieldValue>(FieldValue{value, h});
        } else {
            row.fields.emplace_back(name, std::make_shared<FieldValue>(FieldValue{value, h}));
        }
    }
}

bool SyncState::apply(const SyncEntry& entry) {
    if (!entry.author.empty() && !see(entry.author, entry.n)) return false;
    bool keptUnknown = false;
    for (const SyncOp& op : entry.ops) {
        if (const auto* setOp = std::get_if<SetOp>(&op)) {
            set(*setOp, entry.h);
        } else if (const auto* inc = std::get_if<IncOp>(&op)) {
            RowState& row = rowFor(inc->model, inc->rowId);
            auto slot = std::find_if(row.counts.begin(), row.counts.end(),
                                     [&](const auto& c) { return c.first == inc->field; });
            if (slot == row.counts.end()) row.counts.emplace_back(inc->field, inc->amount);
            else slot->second += inc->amount;
            row.touched(entry.h);
        } else if (const auto* del = std::get_if<DeleteOp>(&op)) {
            RowState& row = rowFor(del->model, del->rowId);
            if (!row.deleteStamp || entry.h < *row.deleteStamp) row.deleteStamp = entry.h;
        } else if (!keptUnknown) {
            keptUnknown = true;
            unknown_.push_back(base::Value::map({{"author", entry.author}, {"entry", entry.toJson()}}));
        }
    }
    return true;
}

void SyncState::reseed(const std::vector<SetOp>& seeds) {
    for (const SetOp& seed : seeds) set(seed, Hlc::zero());
}

const RowState* SyncState::row(std::string_view model, std::string_view rowId) const {
    const RowMap* rows = models_.find(model);
    return rows ? rows->find(rowId) : nullptr;
}

std::int64_t SyncState::headOf(std::string_view author) const {
    const auto* ranges = heads_.find(author);
    return ranges && !ranges->empty() ? ranges->back().last : 0;
}

base::Value SyncState::toJson() const {
    base::ValueMap out;
    if (!heads_.empty()) {
        base::ValueMap heads;
        for (const auto& [author, ranges] : heads_) {
            base::ValueList list;
            for (const HeadRange& range : ranges) list.push_back(base::Value::list({range.first, range.last}));
            heads.set(author, base::Value::list(std::move(list)));
        }
        out.set("heads", base::Value::map(std::move(heads)));
    }
    base::ValueMap models;
    for (const auto& [model, rows] : models_) {
        base::ValueMap rowForms;
        for (const auto& [id, row] : rows) rowForms.set(id, row.toJson());
        models.set(model, base::Value::map(std::move(rowForms)));
    }
    out.set("models", base::Value::map(std::move(models)));
    if (!unknown_.empty()) out.set("unknown", base::Value::list(unknown_));
    return base::Value::map(std::move(out));
}

SyncState SyncState::fromJson(const base::Value& json) {
    expectMap(json, "the state");
    SyncState state;
    base::Value heads = json.get("heads");
    if (!heads.isNone()) {
        for (const auto& [author, ranges] : *expectMap(heads, "heads").asMap()) {
            if (!ranges.isList()) throw SyncFormatError("a state: a head is not a list");
            std::vector<HeadRange>& list = state.heads_[author];
            for (const base::Value& range : *ranges.asList()) {
                if (!range.isList() || range.size() != 2 || !range.at(0).isNumber() || !range.at(1).isNumber())
                    throw SyncFormatError("a state: a head range is not a pair of numbers");
                list.push_back(HeadRange{range.at(0).asInt(), range.at(1).asInt()});
            }
        }
    }
    base::Value models = json.get("models");
    if (!models.isNone()) {
        for (const auto& [model, rows] : *expectMap(models, "models").asMap()) {
            RowMap& target = state.models_[model];
            target.reserve(rows.size());
            for (const auto& [id, row] : *expectMap(rows, "a model").asMap()) target[id] = RowState::fromJson(row);
        }
    }
    base::Value unknown = json.get("unknown");
    if (!unknown.isNone()) {
        if (!unknown.isList()) throw SyncFormatError("a state: unknown is not a list");
        for (const base::Value& item : *unknown.asList()) state.unknown_.push_back(item);
    }
    return state;
}

} // namespace ryx_sync
