#include "talvoapps/src/controls/database/ryx_database_writes.h"

// Sections: ids; insert, create, update, toggle, increment, delete; authors and the install id;
// commands; the install's own row and writes through variables.

#include "base/ascii.h"
#include "base/files.h"
#include "ryx_sync/src/core/hlc.h"
#include "talvoapps/src/controls/database/ryx_database_backup.h"
#include "talvoapps/src/controls/database/ryx_database_sync.h"
#include "talvoapps/src/controls/database/ryx_row_stamps.h"
#include "talvoapps/src/controls/database/ryx_sync_vault.h"
#include "talvoapps/src/controls/database/sqlite_ryx_store.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include <algorithm>
#include <charconv>
#include <errno.h>
#include <system_error>
#include <tuple>

namespace talvoapps {

RyxWritesHost::~RyxWritesHost() = default;

namespace {

bool isLive(const base::MapPtr& row) { return row && row->get("deleted_at").isNone(); }

/// The device id a row carries, or none before it is known.
base::Value deviceValue(const std::optional<std::string>& device) {
    return device ? base::Value(*device) : base::Value();
}

/// The text read as a number: numbers stay, texts read as an integer or a decimal number.
std::optional<base::Value> numberFrom(const base::Value& value) { return ryxNumberOf(value); }

base::Value numberOr0(const base::Value& value) { return numberFrom(value).value_or(base::Value(std::int64_t(0))); }

base::Value add(const base::Value& a, const base::Value& b) {
    if (a.isInt() && b.isInt()) return a.asInt() + b.asInt();
    return a.asDouble() + b.asDouble();
}

base::Value subtract(const base::Value& a, const base::Value& b) {
    if (a.isInt() && b.isInt()) return a.asInt() - b.asInt();
    return a.asDouble() - b.asDouble();
}

base::Value negate(const base::Value& a) { return a.isInt() ? base::Value(-a.asInt()) : base::Value(-a.asDouble()); }

bool sameNumber(const base::Value& a, const base::Value& b) { return a.asDouble() == b.asDouble(); }

/// An integer written with an optional sign and decimal digits, or "0x" and hexadecimal digits.
std::optional<std::int64_t> integerText(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int radix = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t out = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, radix);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -out : out;
}

} // namespace

// ---- Ids

std::optional<base::Value> RyxDatabaseWrites::nextIntegerId(const RyxModel& owner,
                                                            const std::vector<base::MapPtr>& table) {
    const SqliteRyxStore* store = database_.store();
    if (store && store->hasTextIds(owner.name)) return base::Value(ryxNewUuid());
    // The largest id is remembered while the table's last row holds it, so a burst of inserts
    // does not scan the table each time.
    auto known = largestIds_.find(owner.name);
    if (known != largestIds_.end() && !table.empty()) {
        const base::Value* last = table.back()->find("id");
        if (last && *last == base::Value(known->second)) return base::Value(known->second + 1);
    }
    std::int64_t highest = 0;
    for (const base::MapPtr& row : table) {
        const base::Value id = row->get("id");
        if (id.isInt()) highest = std::max(highest, id.asInt());
    }
    return base::Value(highest + 1);
}

// ---- Insert and create

RyxDatabaseWrites::RowShape& RyxDatabaseWrites::rowShapeOf(const RyxModelPtr& owner) {
    RowShape& shape = rowShape_;
    if (shape.model.lock() == owner && shape.timestamps == owner->timestamps && shape.tombstones == owner->tombstones &&
        shape.fields == owner->fields.size())
        return shape;
    // The keys in the order insertRow sets them, so a repeated name keeps the same place.
    base::ValueMap row;
    row.set("id", base::Value());
    for (const RyxField& field : owner->fields) row.set(field.name, base::Value());
    if (owner->timestamps) {
        row.set("created_at", base::Value());
        row.set("updated_at", base::Value());
    }
    row.set("created_by", base::Value());
    row.set("updated_by", base::Value());
    if (owner->tombstones) {
        row.set("deleted_at", base::Value());
        row.set("device", base::Value());
    }
    auto placeOf = [&row](std::string_view key) {
        std::size_t place = 0;
        while (place < row.size() && row.entryAt(place).first != key) ++place;
        return place;
    };
    RowShape made{owner, owner->timestamps, owner->tombstones, owner->fields.size()};
    for (const RyxField& field : owner->fields) made.fieldPlaces.push_back(placeOf(field.name));
    made.id = placeOf("id");
    made.createdAt = placeOf("created_at");
    made.updatedAt = placeOf("updated_at");
    made.createdBy = placeOf("created_by");
    made.updatedBy = placeOf("updated_by");
    made.deletedAt = placeOf("deleted_at");
    made.device = placeOf("device");
    made.insert = database_.insertShapeOf(*owner, owner->tombstones);
    for (const RyxInsertShape::Param& param : made.insert.params) made.paramPlaces.push_back(placeOf(param.column));
    made.row = std::move(row);
    shape = std::move(made);
    return shape;
}

std::optional<base::Value> RyxDatabaseWrites::insertRow(const RyxModelPtr& owner, const base::ValueMap& values,
                                                        std::optional<base::Value> fixedId, bool seed) {
    return insertGiven(owner, values, std::move(fixedId), seed);
}

template <typename Given>
std::optional<base::Value> RyxDatabaseWrites::insertGiven(const RyxModelPtr& owner, const Given& values,
                                                          std::optional<base::Value> fixedId, bool seed) {
    RowShape& shape = rowShapeOf(owner);
    // Every column starts as none, so only the ones given a value are set, each at its place.
    auto row = std::make_shared<base::ValueMap>(shape.row);
    for (std::size_t k = 0; k < owner->fields.size(); ++k) {
        const RyxField& field = owner->fields[k];
        base::Value& place = row->valueAt(shape.fieldPlaces[k]);
        const base::Value* given = values.find(field.name);
        if (!given || given->isNone() || (given->isString() && given->asString().empty())) {
            if (field.defaultValue) {
                place = field.coerce(base::Value(*field.defaultValue));
                continue;
            }
            if (field.required) {
                warnDatabase("#db." + owner->name + ".create missing required field \"" + field.name +
                             "\" — row not created");
                return std::nullopt;
            }
            continue;
        }
        base::Value coerced = field.coerce(*given);
        if (!coerced.isNone()) place = std::move(coerced);
    }
    if (owner->timestamps) {
        std::string now = ryxNowText();
        row->valueAt(shape.createdAt) = now;
        row->valueAt(shape.updatedAt) = std::move(now);
    }
    if (seed) {
        row->valueAt(shape.createdBy) = std::string();
        row->valueAt(shape.updatedBy) = std::string();
    } else {
        const std::string& me = installId_.value();
        row->valueAt(shape.createdBy) = me;
        row->valueAt(shape.updatedBy) = me;
        keepUnsigned(owner, row, {"created_by", "updated_by"});
    }

    const RyxWritesHost::Rows& table = database_.tableOf(owner->name);
    base::Value id;
    if (fixedId) id = *fixedId;
    else if (owner->tombstones) id = ryxNewUuid();
    else id = *nextIntegerId(*owner, table);
    row->valueAt(shape.id) = id;
    if (owner->tombstones) {
        row->valueAt(shape.deletedAt) = base::Value();
        row->valueAt(shape.device) = deviceValue(database_.backupPart().deviceId());
    }

    // The statement holds the row as it is now: each parameter a copy of its column, made as
    // large as the last row's at once.
    RyxSqlParams params;
    params.reserve(shape.paramBytes);
    for (std::size_t p = 0; p < shape.paramPlaces.size(); ++p) {
        const base::Value& value = row->entryAt(shape.paramPlaces[p]).second;
        const std::optional<std::size_t>& field = shape.insert.params[p].field;
        if (field && !value.isNone() && !owner->fields[*field].storedAsIs())
            params.add(owner->fields[*field].toSql(value));
        else params.add(value);
    }
    shape.paramBytes = params.bytes().size();
    RyxStoreWrite write{owner, {}};
    write.statements.emplace_back(shape.insert.sql, std::move(params));

    base::MapPtr tombstone = fixedId ? database_.findRow(owner->name, id) : nullptr;
    if (tombstone && !isLive(tombstone)) {
        // A row made again under its fixed id takes its tombstone's place, so lookups find it at once.
        tombstone->clear();
        for (const auto& [key, value] : *row) tombstone->set(key, value);
        row = tombstone;
        database_.idsChanged(owner->name);
    } else {
        database_.appendRow(owner->name, row);
        if (id.isInt()) largestIds_[owner->name] = id.asInt();
    }
    if (owner->tombstones && database_.syncBridge().link())
        database_.syncBridge().link()->recordCreate(owner->name, RyxExpression::text(id), withoutLocal(*owner, *row));

    std::string what = owner->name + " insert";
    if (owner->tombstones) {
        database_.persist(std::move(what), std::move(write));
        return id;
    }
    std::weak_ptr<RyxWritesHost> weak = database_.weakHost();
    database_.persist(std::move(what), std::move(write), [owner, row, id, weak](std::int64_t rowid) {
        if (!id.isInt() || rowid == id.asInt()) return;
        const base::Value before = row->get("id");
        row->set("id", rowid);
        if (auto database = weak.lock()) {
            database->idsChanged(owner->name, row, before);
            database->bump(owner->name);
        }
    });
    return id;
}

base::Task<std::optional<base::Value>> RyxDatabaseWrites::create(std::string modelName, base::ValueMap values) {
    auto self = database_.sharedHost();
    RyxModelPtr owner = database_.model(base::toLowerAscii(modelName));
    if (!owner) {
        warnDatabase("create on unknown model \"" + modelName + "\"");
        co_return std::nullopt;
    }
    if (!database_.loaded()) co_await database_.ensureLoaded();
    co_return createLoaded(owner, values);
}

std::optional<base::Value> RyxDatabaseWrites::createLoaded(const RyxModelPtr& owner, const base::ValueMap& values) {
    return createGiven(owner, values);
}

template <typename Given>
std::optional<base::Value> RyxDatabaseWrites::createGiven(const RyxModelPtr& owner, const Given& values) {
    std::optional<base::Value> id = insertGiven(owner, values, std::nullopt, false);
    if (id) database_.bump(owner->name);
    return id;
}

// ---- Update, toggle, increment

base::Task<void> RyxDatabaseWrites::update(std::string modelName, base::Value id, base::ValueMap values) {
    auto self = database_.sharedHost();
    RyxModelPtr owner = database_.model(base::toLowerAscii(modelName));
    if (!owner) {
        warnDatabase("update on unknown model \"" + modelName + "\"");
        co_return;
    }
    co_await database_.ensureLoaded();
    base::MapPtr row = database_.findRow(owner->name, id);
    if (!row) {
        warnDatabase("#db." + owner->name + ".update: no row with id " + RyxExpression::text(id));
        co_return;
    }
    const base::Value idBefore = row->get("id");
    base::ValueMap sql;
    base::ValueMap synced;
    for (const auto& [key, value] : values) {
        const RyxField* field = owner->field(base::toLowerAscii(key));
        if (!field) {
            warnDatabase("#db." + owner->name + ".update: \"" + key + "\" is not a declared field — ignored");
            continue;
        }
        base::Value coerced = field->coerce(value);
        row->set(field->name, coerced);
        sql.set(field->name, field->toSql(coerced));
        if (!field->local) synced.set(field->name, coerced);
    }
    if (sql.empty()) co_return;
    if (owner->timestamps) {
        const std::string now = ryxNowText();
        row->set("updated_at", now);
        sql.set("updated_at", now);
        synced.set("updated_at", now);
    }
    bool announce = false;
    for (const auto& [key, value] : synced)
        if (key != "updated_at") announce = true;
    if (announce && database_.syncBridge().link())
        database_.syncBridge().link()->recordUpdate(owner->name, RyxExpression::text(row->get("id")), synced);
    sign(owner, row, {"updated_by"});
    sql.set("updated_by", row->get("updated_by"));
    if (owner->tombstones) {
        const base::Value device = deviceValue(database_.backupPart().deviceId());
        row->set("device", device);
        sql.set("device", device);
    }
    database_.changedRow(owner->name, row);
    // A model may declare a field named "id".
    if (row->get("id") == idBefore) database_.idsChanged(owner->name);
    else database_.idsChanged(owner->name, row, idBefore);
    database_.bump(owner->name);
    base::Value rowId = row->get("id");
    database_.persist(owner->name + " update", [owner, rowId, sql]() -> std::optional<RyxStoreWrite> {
        return RyxStoreWrite{owner, {SqliteRyxStore::updateStatement(*owner, rowId, sql)}};
    });
}

base::Task<base::MapPtr> RyxDatabaseWrites::loadedRow(std::string modelName, base::Value id, std::string verb) {
    auto self = database_.sharedHost();
    // The row is looked up once the rows are in memory, so a write issued during the load finds it.
    if (database_.model(modelName)) co_await database_.ensureLoaded();
    base::MapPtr row = database_.findRow(modelName, id);
    if (!row) warnDatabase("#db." + modelName + "." + verb + ": no row with id " + RyxExpression::text(id));
    co_return row;
}

base::Task<void> RyxDatabaseWrites::toggle(std::string modelName, base::Value id, std::string field) {
    auto self = database_.sharedHost();
    const std::string lowered = base::toLowerAscii(modelName);
    base::MapPtr row = co_await loadedRow(lowered, id, "toggle");
    if (!row) co_return;
    const base::Value current = row->get(base::toLowerAscii(field));
    const bool next = !(current.isBool() && current.asBool());
    base::ValueMap values;
    values.set(field, next);
    co_await update(lowered, id, std::move(values));
}

base::Task<void> RyxDatabaseWrites::incrementBy(std::string modelName, base::Value id, std::string field,
                                                base::Value amount) {
    auto self = database_.sharedHost();
    const std::string lowered = base::toLowerAscii(modelName);
    base::MapPtr row = co_await loadedRow(lowered, id, "increment");
    if (!row) co_return;
    base::Value current = numberOr0(row->get(base::toLowerAscii(field)));
    base::ValueMap values;
    values.set(field, add(current, amount));
    co_await update(lowered, id, std::move(values));
}

// ---- Delete

base::Task<void> RyxDatabaseWrites::remove(std::string modelName, std::optional<base::Value> id,
                                           std::optional<std::string> where, RyxQueryEngine::Resolver resolver) {
    auto self = database_.sharedHost();
    RyxModelPtr owner = database_.model(base::toLowerAscii(modelName));
    if (!owner) {
        warnDatabase("delete on unknown model \"" + modelName + "\"");
        co_return;
    }
    co_await database_.ensureLoaded();
    RyxWritesHost::Rows selected;
    if (id) {
        selected = database_.rowsWithId(owner->name, *id);
    } else {
        std::optional<RyxQueryEngine::Condition> condition;
        if (where) condition.emplace(*where, resolver);
        for (const base::MapPtr& row : database_.tableOf(owner->name))
            if (isLive(row) && (!condition || condition->matches(base::Value(row)))) selected.push_back(row);
    }
    if (selected.empty()) co_return;
    if (owner->tombstones) {
        const std::string now = ryxNowText();
        const base::Value device = deviceValue(database_.backupPart().deviceId());
        for (const base::MapPtr& row : selected) {
            row->set("deleted_at", now);
            row->set("updated_at", now);
            row->set("device", device);
            if (database_.syncBridge().link())
                database_.syncBridge().link()->recordDelete(owner->name, RyxExpression::text(row->get("id")));
            base::ValueMap sql{{"deleted_at", now}, {"updated_at", now}, {"device", device}};
            base::Value rowId = row->get("id");
            database_.persist(owner->name + " tombstone", [owner, rowId, sql]() -> std::optional<RyxStoreWrite> {
                return RyxStoreWrite{owner, {SqliteRyxStore::updateStatement(*owner, rowId, sql)}};
            });
        }
        database_.removeRows(owner->name, selected, RyxWritesHost::RowsLeave::asTombstones);
        database_.bump(owner->name);
        co_return;
    }
    base::ValueList ids;
    for (const base::MapPtr& row : selected) ids.push_back(row->get("id"));
    database_.removeRows(owner->name, selected, RyxWritesHost::RowsLeave::erased);
    database_.bump(owner->name);
    database_.persist(owner->name + " delete", [owner, ids]() -> std::optional<RyxStoreWrite> {
        return RyxStoreWrite{owner, {SqliteRyxStore::removeStatement(*owner, ids)}};
    });
}

// ---- Authors and the install id

void RyxDatabaseWrites::sign(const RyxModelPtr& owner, const base::MapPtr& row,
                             std::initializer_list<std::string_view> columns) {
    const std::string& me = installId_.value();
    for (std::string_view column : columns) row->set(column, me);
    keepUnsigned(owner, row, columns);
}

void RyxDatabaseWrites::keepUnsigned(const RyxModelPtr& owner, const base::MapPtr& row,
                                     std::initializer_list<std::string_view> columns) {
    if (installId_.value().empty() && installIdRead_ == InstallIdRead::reading)
        unsignedRows_.push_back({owner, row, std::vector<std::string>(columns.begin(), columns.end())});
}

base::ValueMap RyxDatabaseWrites::withoutLocal(const RyxModel& owner, const base::ValueMap& row) const {
    if (!owner.hasLocalFields()) return row;
    base::ValueMap out;
    for (const auto& [key, value] : row) {
        const RyxField* field = owner.field(key);
        if (!field || !field->local) out.set(key, value);
    }
    return out;
}

void RyxDatabaseWrites::startReadingInstallId() {
    installIdRead_ = InstallIdRead::reading;
    base::spawn(readInstallId(), "RyxDatabase install id");
}

base::Task<void> RyxDatabaseWrites::readInstallId() {
    auto self = database_.sharedHost();
    try {
        SecureRyxSyncVault vault;
        ryx_sync::SyncInstallKey key = co_await RyxSyncLink::installKey(vault, RyxDatabaseSync::appId().first);
        installId_.setValue(key.installId());
    } catch (const std::exception&) {
        // Without an install key the rows keep the empty author.
    }
    installIdRead_ = InstallIdRead::done;
    stampUnsigned();
}

void RyxDatabaseWrites::stampUnsigned() {
    std::vector<UnsignedRow> taken = std::exchange(unsignedRows_, {});
    const std::string& me = installId_.value();
    if (me.empty() || taken.empty()) return;
    std::vector<std::string> noted;
    for (const UnsignedRow& entry : taken) {
        base::ValueMap stamped;
        for (const std::string& column : entry.columns) {
            const base::Value value = entry.row->get(column);
            if (!value.isNone() && !(value.isString() && value.asString().empty())) continue;
            entry.row->set(column, me);
            stamped.set(column, me);
        }
        if (stamped.empty()) continue;
        if (std::find(noted.begin(), noted.end(), entry.model->name) == noted.end()) noted.push_back(entry.model->name);
        RyxModelPtr owner = entry.model;
        base::MapPtr row = entry.row;
        // The id is read when the write runs, after any correction of the row's insert before it.
        database_.persist(owner->name + " author", [owner, row, stamped]() -> std::optional<RyxStoreWrite> {
            return RyxStoreWrite{owner, {SqliteRyxStore::updateStatement(*owner, row->get("id"), stamped)}};
        });
    }
    for (const std::string& table : noted) database_.bump(table);
}

// ---- Commands

namespace {

/// Hands `visit` each piece of `text` between the commas outside quotes, as a view into it.
template <typename Visit>
void forEachPieceOutsideQuotes(std::string_view text, Visit visit) {
    std::size_t start = 0;
    // Most texts have no quotes: they are cut at each comma found by a search, not byte by byte.
    if (text.find('\'') == std::string_view::npos && text.find('"') == std::string_view::npos) {
        for (std::size_t comma; (comma = text.find(',', start)) != std::string_view::npos; start = comma + 1)
            visit(text.substr(start, comma - start));
        visit(text.substr(start));
        return;
    }
    char quote = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ',') {
            visit(text.substr(start, at - start));
            start = at + 1;
        }
    }
    visit(text.substr(start));
}

} // namespace

std::vector<std::string_view> RyxDatabaseWrites::splitViewsOutsideQuotes(std::string_view text) {
    std::vector<std::string_view> items;
    forEachPieceOutsideQuotes(text, [&](std::string_view item) { items.push_back(item); });
    return items;
}

std::vector<std::string> RyxDatabaseWrites::splitOutsideQuotes(std::string_view text) {
    std::vector<std::string> items;
    for (std::string_view item : splitViewsOutsideQuotes(text)) items.emplace_back(item);
    return items;
}

namespace {

/// Hands `visit` each "key=value" of a command's text, in order: the key trimmed and in lower
/// case, the value trimmed and taken out of its quotes. A piece without a key is left out.
template <typename Visit>
void forEachPair(std::optional<std::string_view> args, Visit visit) {
    if (!args || base::trimAscii(*args).empty()) return;
    std::string lowered;
    forEachPieceOutsideQuotes(*args, [&](std::string_view item) {
        std::size_t equals = item.find('=');
        if (equals == std::string_view::npos || equals == 0) return;
        const std::string_view key = base::trimAscii(item.substr(0, equals));
        std::string_view value = base::trimAscii(item.substr(equals + 1));
        if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // Keys are mostly written in lower case already.
        if (std::none_of(key.begin(), key.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
            visit(key, value);
            return;
        }
        lowered = base::toLowerAscii(key);
        visit(std::string_view(lowered), value);
    });
}

/// A command's pairs as a create reads them, without a map between: a repeated key finds its
/// last value, as in the map `parsePairs` makes.
class CommandPairs {
public:
    explicit CommandPairs(std::optional<std::string_view> args) {
        pairs_.reserve(kFirstRoom);
        forEachPair(args, [&](std::string_view key, std::string_view value) {
            pairs_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(value));
        });
    }
    bool empty() const { return pairs_.empty(); }
    const base::Value* find(std::string_view key) const {
        for (auto pair = pairs_.rbegin(); pair != pairs_.rend(); ++pair)
            if (pair->first == key) return &pair->second;
        return nullptr;
    }
    base::ValueMap map() && {
        base::ValueMap out;
        for (auto& [key, value] : pairs_) out.set(key, std::move(value));
        return out;
    }

private:
    static constexpr std::size_t kFirstRoom = 4;
    std::vector<std::pair<std::string, base::Value>> pairs_;
};

} // namespace

base::ValueMap RyxDatabaseWrites::parsePairs(std::optional<std::string_view> args) {
    base::ValueMap pairs;
    forEachPair(args, [&](std::string_view key, std::string_view value) { pairs.set(key, base::Value(value)); });
    return pairs;
}

std::pair<std::optional<base::Value>, std::optional<std::string>>
RyxDatabaseWrites::splitLeadingId(std::optional<std::string_view> text) {
    if (!text || base::trimAscii(*text).empty()) return {std::nullopt, std::nullopt};
    std::size_t comma = text->find(',');
    std::string_view head = base::trimAscii(text->substr(0, comma));
    std::optional<std::string> rest;
    if (comma != std::string_view::npos) rest = std::string(text->substr(comma + 1));
    if (auto integer = integerText(head)) return {base::Value(*integer), rest};
    if (!head.empty() && head.find('=') == std::string_view::npos) return {base::Value(std::string(head)), rest};
    return {std::nullopt, rest};
}

void RyxDatabaseWrites::eraseWhenOpen() {
    base::spawn(
        [](std::shared_ptr<RyxWritesHost> self) -> base::Task<void> {
            RyxDatabaseSync& sync = self->syncBridge();
            try {
                co_await sync.started();
            } catch (const std::exception&) {}
            if (std::shared_ptr<RyxSyncLink> link = sync.link()) {
                co_await link->erase();
                co_return;
            }
            if (sync.status().value() != "local") sync.status().setValue("error");
            warnDatabase("#db.sync.erase: RYX Sync is not running for \"" + self->databaseName() +
                         "\" (it could not start), so nothing was erased");
        }(database_.sharedHost()),
        "RyxDatabase erase");
}

// One `#db.` command as the tables below run it: for a model verb, the model and the command's
// own words for its warnings.
struct RyxDatabaseWrites::CommandCall {
    std::string modelName;
    RyxModelPtr model;     // the model named, for a model verb
    std::string_view verb; // the command's own words for a command that names no model
    std::optional<std::string> args;
    std::optional<base::ValueMap> formValues;
    RyxQueryEngine::Resolver resolver;

    /// "#db.<model>.<verb>", made only for a warning.
    std::string prefix() const {
        return "#db." + (modelName.empty() ? std::string() : modelName + ".") + std::string(verb);
    }
};

const RyxDatabaseWrites::CommandTable& RyxDatabaseWrites::commands() {
    static const CommandTable table = {
        {"backup",
         [](RyxDatabaseWrites& writes, const CommandCall&) {
             base::spawn(writes.database_.backupPart().backupNow(true), "RyxDatabase backup");
         }},
        {"sync",
         [](RyxDatabaseWrites& writes, const CommandCall&) {
             RyxWritesHost& database = writes.database_;
             if (database.syncBridge().link()) base::spawn(database.syncBridge().link()->round(), "RyxSyncLink round");
             else if (!database.syncBase()) base::spawn(database.backupPart().syncNow(), "RyxDatabase sync");
         }},
        {"sync.erase",
         [](RyxDatabaseWrites& writes, const CommandCall&) {
             if (writes.database_.syncBase()) writes.eraseWhenOpen();
             else warnDatabase("#db.sync.erase needs <database sync=\"on\"> (or a sync URL); nothing happened");
         }},
        {"wipe", [](RyxDatabaseWrites& writes,
                    const CommandCall&) { base::spawn(writes.database_.wipe(), "RyxDatabase wipe"); }},
    };
    return table;
}

const RyxDatabaseWrites::CommandTable& RyxDatabaseWrites::modelVerbs() {
    // Increment and decrement differ in the sign of the amount only.
    static constexpr CommandRun step = [](RyxDatabaseWrites& writes, const CommandCall& call) {
        auto [id, rest] = splitLeadingId(call.args);
        std::vector<std::string> parts;
        const std::string restText = rest.value_or("");
        for (std::string_view part : base::splitAt(restText, ','))
            if (!base::trimAscii(part).empty()) parts.emplace_back(base::trimAscii(part));
        if (!id || parts.empty()) {
            const std::string prefix = call.prefix();
            warnDatabase(prefix + " usage: " + prefix + ":$row.id,field[,amount]");
            return;
        }
        base::Value amount = std::int64_t(1);
        if (parts.size() > 1) amount = numberFrom(base::Value(parts[1])).value_or(amount);
        if (call.verb == "decrement") amount = negate(amount);
        base::spawn(writes.incrementBy(call.modelName, *id, parts[0], amount), "RyxDatabase increment");
    };
    static const CommandTable table = {
        {"create",
         [](RyxDatabaseWrites& writes, const CommandCall& call) {
             CommandPairs pairs(call.args);
             // Loaded, the create runs through at once: it needs no task of its own.
             const bool loaded = writes.database_.loaded();
             if (pairs.empty() && call.formValues) {
                 if (loaded) (void)writes.createLoaded(call.model, *call.formValues);
                 else base::spawn(writes.create(call.modelName, *call.formValues), "RyxDatabase create");
                 return;
             }
             if (loaded) (void)writes.createGiven(call.model, pairs);
             else base::spawn(writes.create(call.modelName, std::move(pairs).map()), "RyxDatabase create");
         }},
        {"decrement", step},
        {"delete",
         [](RyxDatabaseWrites& writes, const CommandCall& call) {
             const std::string& modelName = call.modelName;
             std::string text(base::trimAscii(call.args.value_or("")));
             if (text.empty()) {
                 warnDatabase("#db." + modelName + ".delete needs an id or a condition (#db." + modelName +
                              ".delete:where done == true); use #db." + modelName + ".truncate to clear the table");
                 return;
             }
             if (text.starts_with("where(") || text.starts_with("where ")) {
                 std::string condition = text.substr(6);
                 if (text.starts_with("where(") && !condition.empty() && condition.back() == ')') condition.pop_back();
                 base::spawn(writes.remove(modelName, std::nullopt, condition, call.resolver), "RyxDatabase delete");
                 return;
             }
             std::optional<base::Value> id;
             if (auto integer = integerText(text)) id = base::Value(*integer);
             else if (text.find('=') == std::string::npos) id = base::Value(text);
             if (!id) {
                 warnDatabase("#db." + modelName + ".delete: \"" + text + "\" is not an id");
                 return;
             }
             base::spawn(writes.remove(modelName, id), "RyxDatabase delete");
         }},
        {"increment", step},
        {"toggle",
         [](RyxDatabaseWrites& writes, const CommandCall& call) {
             auto [id, rest] = splitLeadingId(call.args);
             std::string field(base::trimAscii(rest.value_or("")));
             if (!id || field.empty()) {
                 warnDatabase("#db." + call.modelName + ".toggle usage: #db." + call.modelName +
                              ".toggle:$row.id,field");
                 return;
             }
             base::spawn(writes.toggle(call.modelName, *id, field), "RyxDatabase toggle");
         }},
        {"truncate",
         [](RyxDatabaseWrites& writes, const CommandCall& call) {
             base::spawn(writes.remove(call.modelName), "RyxDatabase truncate");
         }},
        {"update",
         [](RyxDatabaseWrites& writes, const CommandCall& call) {
             auto [id, rest] = splitLeadingId(call.args);
             if (!id) {
                 warnDatabase("#db." + call.modelName + ".update needs an id: #db." + call.modelName +
                              ".update:$row.id,field=value");
                 return;
             }
             base::ValueMap values = parsePairs(rest);
             if (values.empty() && call.formValues) values = *call.formValues;
             base::spawn(writes.update(call.modelName, *id, std::move(values)), "RyxDatabase update");
         }},
    };
    return table;
}

std::vector<std::string> RyxDatabaseWrites::commandNames() {
    std::vector<std::string> names;
    for (const auto& [name, run] : commands()) names.emplace_back(name);
    return names;
}

std::vector<std::string> RyxDatabaseWrites::modelVerbNames() {
    std::vector<std::string> names;
    for (const auto& [name, run] : modelVerbs()) names.emplace_back(name);
    return names;
}

void RyxDatabaseWrites::handleCommand(const std::string& command, std::optional<std::string> args,
                                      std::optional<base::ValueMap> formValues, RyxQueryEngine::Resolver resolver) {
    auto find = [](const CommandTable& table, std::string_view name) {
        auto found = std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.first == name; });
        return found == table.end() ? nullptr : found->second;
    };
    if (CommandRun run = find(commands(), command)) {
        run(*this, CommandCall{{}, {}, command, std::move(args), std::move(formValues), std::move(resolver)});
        return;
    }
    std::size_t dot = command.find('.');
    if (dot == std::string::npos || dot == 0) {
        warnDatabase("#db." + command + " — expected #db.<model>.<verb>");
        return;
    }
    const std::string modelName = base::toLowerAscii(std::string_view(command).substr(0, dot));
    const std::string verb = base::toLowerAscii(std::string_view(command).substr(dot + 1));
    RyxModelPtr model = database_.model(modelName);
    if (!model) {
        warnDatabase("#db." + modelName + "." + verb + " — unknown model \"" + modelName + "\"");
        return;
    }
    if (CommandRun run = find(modelVerbs(), verb)) {
        run(*this, CommandCall{modelName, std::move(model), verb, std::move(args), std::move(formValues),
                               std::move(resolver)});
        return;
    }
    warnDatabase("#db." + modelName + "." + verb +
                 " — unknown verb (create/update/toggle/increment/decrement/delete/truncate)");
}

void RyxDatabaseWrites::handleMeCommand(const std::string& verb, std::optional<std::string> args,
                                        std::optional<base::ValueMap> formValues) {
    const std::string lowered = base::toLowerAscii(verb);
    if (lowered == "update" || lowered == "create" || lowered == "set") {
        base::ValueMap values = parsePairs(args);
        if (values.empty() && formValues) values = *formValues;
        base::spawn(writeMe(std::move(values)), "RyxDatabase writeMe");
        return;
    }
    if (lowered == "increment" || lowered == "decrement") {
        std::vector<std::string> parts;
        const std::string argText = args.value_or("");
        for (std::string_view part : base::splitAt(argText, ',')) parts.emplace_back(base::trimAscii(part));
        const std::string field = parts.empty() ? std::string() : parts[0];
        base::Value amount = std::int64_t(1);
        if (parts.size() > 1) amount = numberFrom(base::Value(parts[1])).value_or(amount);
        if (lowered == "decrement") amount = negate(amount);
        base::Value current = numberOr0(meMap().get(base::toLowerAscii(field)));
        (void)writeMeField(field, add(current, amount));
        return;
    }
    if (lowered == "delete") {
        base::spawn(deleteMe(), "RyxDatabase deleteMe");
        return;
    }
    warnDatabase("#me." + verb + ": $me takes update, increment, decrement and delete.");
}

// ---- The install's own row

std::optional<std::string> RyxDatabaseWrites::meRowId() const {
    if (installId_.value().empty()) return std::nullopt;
    return ryx_sync::seedRowId(database_.databaseName(), "me", installId_.value());
}

base::ValueMap RyxDatabaseWrites::meMap() const {
    base::ValueMap out;
    RyxModelPtr me = database_.meModel();
    if (me) {
        for (const RyxField& field : me->fields) {
            if (field.isCounter()) out.set(field.name, std::int64_t(0));
            else out.set(field.name, field.defaultValue ? field.coerce(*field.defaultValue) : base::Value(""));
        }
    }
    std::optional<std::string> rowId = meRowId();
    base::MapPtr row = me && rowId ? database_.findRow("me", *rowId) : nullptr;
    const bool exists = isLive(row);
    if (exists)
        for (const auto& [key, value] : *row) out.set(key, value);
    out.set("id", installId_.value());
    out.set("exists", exists);
    out.set("_model", "me");
    out.set("_rowid", rowId ? base::Value(*rowId) : base::Value());
    return out;
}

void RyxDatabaseWrites::ensureMeId() {
    if (!installId_.value().empty()) return;
    if (database_.syncBase()) {
        if (!database_.models().empty()) base::spawn(database_.ensureLoaded(), "RyxDatabase load");
        return;
    }
    if (!readingStarted()) startReadingInstallId();
}

base::Task<std::optional<std::string>> RyxDatabaseWrites::meReady() {
    auto self = database_.sharedHost();
    co_await database_.ensureLoaded();
    for (int check = 0; check < 100 && installId_.value().empty(); ++check) co_await base::delay(50);
    co_return meRowId();
}

base::Task<void> RyxDatabaseWrites::writeMe(base::ValueMap values) {
    auto self = database_.sharedHost();
    RyxModelPtr me = database_.meModel();
    if (!me) {
        warnDatabase("$me has no fields yet: declare them in a <me> inside your <database>, e.g. <me><field "
                     "name=\"name\"/></me>.");
        co_return;
    }
    std::optional<std::string> rowId = co_await meReady();
    if (!rowId) {
        warnDatabase("$me: this install's id is not known yet, so nothing was written.");
        co_return;
    }
    base::ValueMap kept;
    for (const auto& [key, value] : values) {
        const std::string lowered = base::toLowerAscii(key);
        if (me->field(lowered)) kept.set(lowered, value);
        else warnDatabase("<me> has no field \"" + key + "\" (declare it with <field name=\"" + key + "\"/>).");
    }
    base::MapPtr row = database_.findRow("me", *rowId);
    if (isLive(row)) {
        if (!kept.empty()) co_await update("me", *rowId, std::move(kept));
        co_return;
    }
    if (insertRow(me, kept, base::Value(*rowId))) database_.bump("me");
}

RyxRowWrite RyxDatabaseWrites::writeMeField(std::string_view rawField, const base::Value& value) {
    const std::string field = base::toLowerAscii(rawField);
    RyxModelPtr me = database_.meModel();
    if (!me) {
        warnDatabase("$me." + field + ": declare it in a <me> inside your <database>, e.g. <me><field name=\"" + field +
                     "\"/></me>.");
        return RyxRowWrite::refused;
    }
    static const std::set<std::string, std::less<>> kReadOnly = {"id",         "exists",     "created_at",
                                                                 "updated_at", "created_by", "updated_by"};
    if (kReadOnly.count(field)) {
        warnDatabase("$me." + field + " is read-only.");
        return RyxRowWrite::refused;
    }
    const RyxField* declared = me->field(field);
    if (!declared) {
        warnDatabase("<me> has no field \"" + field + "\" (declare it with <field name=\"" + field + "\"/>).");
        return RyxRowWrite::refused;
    }
    std::optional<std::string> rowId = meRowId();
    base::MapPtr row = rowId ? database_.findRow("me", *rowId) : nullptr;
    if (declared->isCounter() && isLive(row)) {
        base::Value current = numberOr0(row->get(field));
        std::optional<base::Value> next = numberFrom(value);
        if (!next) {
            warnDatabase("$me." + field + " is a counter: \"" + RyxExpression::text(value) + "\" is not a number.");
            return RyxRowWrite::refused;
        }
        if (sameNumber(*next, current)) return RyxRowWrite::written;
        base::spawn(incrementBy("me", base::Value(*rowId), field, subtract(*next, current)), "RyxDatabase $me");
        return RyxRowWrite::written;
    }
    base::ValueMap values;
    values.set(field, value);
    base::spawn(writeMe(std::move(values)), "RyxDatabase $me");
    return RyxRowWrite::written;
}

base::Task<void> RyxDatabaseWrites::deleteMe() {
    auto self = database_.sharedHost();
    std::optional<std::string> rowId = co_await meReady();
    if (!rowId || !database_.meModel() || !database_.findRow("me", *rowId)) co_return;
    co_await remove("me", base::Value(*rowId));
}

RyxRowWrite RyxDatabaseWrites::writeRowField(const base::MapPtr& row, std::string_view rawField,
                                             const base::Value& value) {
    if (!row) return RyxRowWrite::notARow;
    const base::Value modelName = row->get("_model");
    if (modelName.isString() && modelName.asString() == "me" && row->contains("_rowid"))
        return writeMeField(rawField, value);
    const base::Value id = row->get("id");
    if (id.isNone() || !database_.loaded()) return RyxRowWrite::notARow;
    RyxModelPtr owner;
    if (modelName.isString()) {
        RyxModelPtr named = database_.model(modelName.asString());
        if (named && database_.findRow(named->name, id)) owner = named;
    }
    if (!owner) {
        for (const RyxModelPtr& candidate : database_.models()) {
            if (!database_.findRow(candidate->name, id)) continue;
            owner = candidate;
            break;
        }
    }
    if (!owner) return RyxRowWrite::notARow;
    if (owner == database_.meModel()) {
        const base::Value author = database_.findRow(owner->name, id)->get("created_by");
        if (author.isString() && author.asString() == installId_.value() && !installId_.value().empty())
            return writeMeField(rawField, value);
        warnDatabase("This <me> row is someone else's: only $me." + std::string(rawField) + " writes your own.");
        return RyxRowWrite::refused;
    }
    const std::string field = base::toLowerAscii(rawField);
    static const std::set<std::string, std::less<>> kReadOnly = {"id", "created_at", "updated_at", "created_by",
                                                                 "updated_by"};
    if (kReadOnly.count(field)) {
        warnDatabase(owner->name + "." + field + " is read-only: the database sets it.");
        return RyxRowWrite::refused;
    }
    const RyxField* declared = owner->field(field);
    if (!declared) return RyxRowWrite::notARow;
    if (!declared->isCounter()) {
        base::ValueMap values;
        values.set(field, value);
        base::spawn(update(owner->name, id, std::move(values)), "RyxDatabase row write");
        return RyxRowWrite::written;
    }
    base::Value current = numberOr0(database_.findRow(owner->name, id)->get(field));
    std::optional<base::Value> next = numberFrom(value);
    if (!next) {
        warnDatabase(owner->name + "." + field + " is a counter: \"" + RyxExpression::text(value) +
                     "\" is not a number.");
        return RyxRowWrite::refused;
    }
    if (!sameNumber(*next, current))
        base::spawn(incrementBy(owner->name, id, field, subtract(*next, current)), "RyxDatabase row write");
    return RyxRowWrite::written;
}

} // namespace talvoapps
