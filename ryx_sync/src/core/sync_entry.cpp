#include "ryx_sync/src/core/sync_entry.h"

#include "base/utf16.h"
#include "ryx_sync/src/core/sync_error.h"

#include <cmath>

namespace ryx_sync {

namespace {

constexpr std::size_t kMaxNameLength = 128;

std::string nameIn(const base::Value& json, std::string_view kind, std::string_view key) {
    base::Value value = json.get(key);
    if (value.isString()) {
        std::size_t length = base::utf16Length(value.asString());
        if (length >= 1 && length <= kMaxNameLength) return value.asString();
    }
    throw SyncFormatError("op " + std::string(kind) + ": " + std::string(key));
}

const char* kindName(const base::Value& value) {
    switch (value.kind()) {
    case base::Value::Kind::none: return "Null";
    case base::Value::Kind::boolean: return "bool";
    case base::Value::Kind::integer: return "int";
    case base::Value::Kind::number: return "double";
    case base::Value::Kind::string: return "String";
    case base::Value::Kind::list: return "List";
    case base::Value::Kind::map: return "Map";
    }
    return "unknown";
}

} // namespace

base::Value SetOp::toJson() const {
    base::ValueMap out{{"o", "set"}, {"m", model}, {"r", rowId}, {"f", base::Value::map(fields)}};
    if (create) out.set("c", true);
    return base::Value::map(std::move(out));
}

base::Value IncOp::toJson() const {
    return base::Value::map({{"o", "inc"}, {"m", model}, {"r", rowId}, {"f", field}, {"n", amount}});
}

base::Value DeleteOp::toJson() const { return base::Value::map({{"o", "del"}, {"m", model}, {"r", rowId}}); }

void checkJsonValue(const base::Value& value, int depth) {
    if (depth < 0) throw SyncFormatError("value nested too deep");
    switch (value.kind()) {
    case base::Value::Kind::none:
    case base::Value::Kind::boolean:
    case base::Value::Kind::integer:
    case base::Value::Kind::string: return;
    case base::Value::Kind::number:
        if (!std::isfinite(value.asDouble())) throw SyncFormatError("a number that is not finite");
        return;
    case base::Value::Kind::list:
        for (const base::Value& item : *value.asList()) checkJsonValue(item, depth - 1);
        return;
    case base::Value::Kind::map:
        for (const auto& [key, item] : *value.asMap()) checkJsonValue(item, depth - 1);
        return;
    }
    throw SyncFormatError(std::string("not a JSON value: ") + kindName(value));
}

SyncOp syncOpFromJson(const base::Value& json) {
    base::Value kind = json.get("o");
    if (!kind.isString()) throw SyncFormatError("op: o");
    const std::string& o = kind.asString();
    if (o == "set") {
        base::Value fields = json.get("f");
        if (!fields.isMap() || fields.size() == 0) throw SyncFormatError("op set: f");
        SetOp op;
        for (const auto& [name, value] : *fields.asMap()) {
            if (name.empty()) throw SyncFormatError("op set: a field name");
            checkJsonValue(value, 32);
            op.fields.set(name, value);
        }
        base::Value create = json.get("c");
        if (!create.isNone() && !create.isBool()) throw SyncFormatError("op set: c");
        op.create = create.asBool(false);
        op.model = nameIn(json, o, "m");
        op.rowId = nameIn(json, o, "r");
        return op;
    }
    if (o == "inc") {
        base::Value amount = json.get("n");
        if (!amount.isInt() || amount.asInt() > IncOp::kMaxAmount || amount.asInt() < -IncOp::kMaxAmount)
            throw SyncFormatError("op inc: n");
        IncOp op;
        op.amount = amount.asInt();
        op.model = nameIn(json, o, "m");
        op.rowId = nameIn(json, o, "r");
        op.field = nameIn(json, o, "f");
        return op;
    }
    if (o == "del") {
        DeleteOp op;
        op.model = nameIn(json, o, "m");
        op.rowId = nameIn(json, o, "r");
        return op;
    }
    checkJsonValue(json, 32);
    return UnknownOp{json};
}

base::Value syncOpToJson(const SyncOp& op) {
    return std::visit([](const auto& kind) { return kind.toJson(); }, op);
}

SyncEntry SyncEntry::fromJson(const base::Value& json, std::string author) {
    base::Value n = json.get("n");
    if (!n.isInt() || n.asInt() <= 0) throw SyncFormatError("entry: n");
    base::Value h = json.get("h");
    if (!h.isString()) throw SyncFormatError("entry: h");
    base::Value ops = json.get("ops");
    if (!ops.isList() || ops.size() == 0) throw SyncFormatError("entry: ops");
    SyncEntry entry;
    entry.n = n.asInt();
    try {
        entry.h = Hlc::parse(h.asString());
    } catch (const SyncFormatError&) {
        throw SyncFormatError("entry: h");
    }
    entry.ops.reserve(ops.size());
    for (const base::Value& op : *ops.asList()) {
        if (!op.isMap()) throw SyncFormatError("entry: an op");
        entry.ops.push_back(syncOpFromJson(op));
    }
    entry.author = std::move(author);
    return entry;
}

base::Value SyncEntry::toJson() const {
    base::ValueList list;
    list.reserve(ops.size());
    for (const SyncOp& op : ops) list.push_back(syncOpToJson(op));
    return base::Value::map({{"v", 2}, {"n", n}, {"h", h.toString()}, {"ops", base::Value::list(std::move(list))}});
}

} // namespace ryx_sync
