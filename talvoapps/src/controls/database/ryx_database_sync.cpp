// The app database's bridge to database sync.
//
// Sections: the part and the link's start; identity; opening the link; schema and rows; saved
// state and closing.

#include "talvoapps/src/controls/database/ryx_database_sync.h"

#include "talvoapps/src/controls/database/ryx_database.h"
#include "talvoapps/src/controls/database/sqlite_ryx_store.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "ryx_sync/src/core/hlc.h"
#include "ryx_sync/src/sync_data_key.h"
#include "ryx_sync/src/sync_protocol.h"

#include <cerrno>
#include <ctime>

namespace talvoapps {

namespace {

std::string syncErrorText(const std::exception& error) { return error.what(); }

std::string utcNowText() { return RyxSyncLink::utcText(RyxDatabase::wallClock()()); }

} // namespace

// ---- The part and the link's start

RyxDatabaseSync::RyxDatabaseSync(RyxDatabase& database) : database_(database) {}

RyxDatabaseSync::~RyxDatabaseSync() = default;

std::string RyxDatabaseSync::name() const { return database_.name_; }

void RyxDatabaseSync::startOpening(std::set<std::string> createdTables) {
    starting_ = std::make_shared<RyxPending>();
    base::spawn(
        [](std::shared_ptr<RyxDatabase> db, std::shared_ptr<RyxPending> done,
           std::set<std::string> tables) -> base::Task<void> {
            RyxDatabaseSync& sync = db->sync_;
            try {
                co_await sync.open(tables);
            } catch (const std::exception& error) {
                sync.status_.setValue("error");
                warnDatabase("RYX Sync could not start: " + syncErrorText(error));
                if (sync.link_ && !sync.link_->session()) sync.link_.reset();
                sync.seedWithoutLink(tables);
            }
            done->succeed();
        }(database_.shared_from_this(), starting_, std::move(createdTables)),
        "RyxDatabase sync start");
}

base::Task<void> RyxDatabaseSync::started() {
    auto self = database_.shared_from_this();
    if (auto starting = starting_) co_await starting->wait();
}

base::Task<void> RyxDatabaseSync::close() {
    auto self = database_.shared_from_this();
    if (auto link = std::exchange(link_, nullptr)) {
        try {
            co_await link->close();
        } catch (const std::exception&) {}
    }
}

void RyxDatabaseSync::seedWithoutLink(const std::set<std::string>& createdTables) {
    if (link_) return;
    if (!database_.writes_.readingStarted()) database_.writes_.startReadingInstallId();
    std::map<std::string, RyxSyncDatabase::Rows> byTable;
    std::vector<std::string> order;
    for (const ryx_sync::SetOp& op : syncSchema().seeds) {
        if (!createdTables.count(op.model) || !database_.rowsOf(op.model).empty()) continue;
        base::ValueMap row = op.fields;
        row.set("id", op.rowId);
        row.set("created_by", "");
        row.set("updated_by", "");
        if (!byTable.count(op.model)) order.push_back(op.model);
        byTable[op.model].emplace_back(op.rowId, std::move(row));
    }
    for (const std::string& table : order) applySyncedRows(table, byTable[table]);
}

// ---- The bridge: identity

std::pair<std::string, bool> RyxDatabaseSync::appId() {
    const RyxDatabase::SyncIdentityTexts& texts = RyxDatabase::syncIdentityTexts();
    if (texts.declaredAppId && !texts.declaredAppId->empty()) return {*texts.declaredAppId, true};
    if (texts.hostAppId && !texts.hostAppId->empty()) return {*texts.hostAppId, true};
    if (program_invocation_short_name && *program_invocation_short_name) return {program_invocation_short_name, false};
    return {"app", false};
}

RyxDatabaseSync::Identity RyxDatabaseSync::identity() const {
    const RyxDatabase::SyncIdentityTexts& texts = RyxDatabase::syncIdentityTexts();
    Identity identity;
    const bool hosted =
        database_.syncBase_ && ryx_sync::urlHost(*database_.syncBase_) == ryx_sync::urlHost(ryx_sync::hostedSyncBase());
    if (hosted) {
        identity.syncKey = texts.hostSyncKey;
        if (texts.hostDataKeyStamp) identity.dataKey = ryx_sync::SyncDataKey::tryParse(*texts.hostDataKeyStamp);
    }
    auto [app, declared] = appId();
    identity.appId = app;
    if (!declared) {
        identity.syncKey.reset();
        identity.dataKey.reset();
    }
    return identity;
}

std::string RyxDatabaseSync::syncIdFor(const RyxModel& owner, const base::ValueMap& row,
                                       const base::ValueList& rows) const {
    if (owner.seeds.empty()) return RyxDatabase::newUuid();
    if (owner.seedKey) {
        const base::Value key = row.get(*owner.seedKey);
        for (const base::ValueMap& seed : owner.seeds) {
            const base::Value seedKey = seed.get(*owner.seedKey);
            if (!seedKey.isNone() && !key.isNone() && RyxExpression::text(seedKey) == RyxExpression::text(key))
                return ryx_sync::seedRowId(database_.name_, owner.name, RyxExpression::text(seedKey));
        }
        return RyxDatabase::newUuid();
    }
    const base::Value id = row.get("id");
    if (!id.isInt() || id.asInt() < 1 || id.asInt() > static_cast<std::int64_t>(owner.seeds.size()))
        return RyxDatabase::newUuid();
    base::Value first;
    for (const base::Value& candidate : rows) {
        if (first.isNone() || candidate.get("id").asInt() < first.get("id").asInt()) first = candidate;
    }
    auto mine = RyxDatabase::parseRowTime(row.get("created_at"));
    auto firsts = first.isMap() ? RyxDatabase::parseRowTime(first.get("created_at")) : std::nullopt;
    const bool close = !mine || !firsts || std::llabs(static_cast<long long>(*mine - *firsts)) <= 2;
    return close ? ryx_sync::seedRowId(database_.name_, owner.name, std::to_string(id.asInt()))
                 : RyxDatabase::newUuid();
}

// ---- The bridge: opening the link

base::Task<void> RyxDatabaseSync::open(std::set<std::string> createdTables) {
    auto self = database_.shared_from_this();
    if (!database_.syncBase_ || link_) co_return;
    if (database_.syncUrl_ && database_.store_ && !(co_await database_.store_->readMeta("ryx_sync.imported"))) {
        try {
            co_await database_.backup_.pullPeers(std::nullopt);
            co_await database_.writeChain_.idle();
            co_await database_.store_->writeMeta("ryx_sync.imported", utcNowText());
        } catch (const std::exception& error) {
            warnDatabase("RYX Sync: the import from sync_url failed: " + syncErrorText(error));
        }
    }
    Identity identity = this->identity();
    const bool hosted = ryx_sync::urlHost(*database_.syncBase_) == ryx_sync::urlHost(ryx_sync::hostedSyncBase());
    if (!identity.dataKey && hosted) {
        const std::string host = std::string(ryx_sync::kHostedServiceHost);
        if (!RyxDatabase::syncIdentityTexts().hostDataKeyStamp)
            warnDatabase(
                "RYX Sync: \"" + database_.name_ + "\" is not synced. " + host +
                " takes only sealed data, and this build has no data key (a store or player build stamps one; or "
                "sync to your own server).");
        else
            warnDatabase("RYX Sync: \"" + database_.name_ +
                         "\" is not synced. The data key this build carries is not "
                         "<kid>:<base64url of 32 bytes>.");
        status_.setValue("local");
        seedWithoutLink(createdTables);
        co_return;
    }
    // The link holds the database through this part, which lives as long as the database.
    std::shared_ptr<RyxSyncDatabase> view(self, this);
    link_ =
        std::make_shared<RyxSyncLink>(std::move(view), identity.appId, identity.syncKey, at_, *database_.syncBase_,
                                      identity.dataKey, database_.syncEvery_, database_.writes_.installId(), status_);
    auto link = link_;
    co_await link->open();
    co_await database_.refreshSeeds(createdTables);
}

// ---- The bridge: schema and rows

std::vector<std::string> RyxDatabaseSync::declaredModels() {
    std::vector<std::string> names;
    for (const RyxModelPtr& each : database_.models_) names.push_back(each->name);
    return names;
}

ryx_sync::ReplicaSchema RyxDatabaseSync::syncSchema() {
    ryx_sync::ReplicaSchema schema;
    for (const RyxModelPtr& each : database_.models_) {
        for (const RyxField& field : each->fields)
            if (field.isCounter()) schema.counters[each->name].insert(field.name);
        for (std::size_t i = 0; i < each->seeds.size(); ++i) {
            const base::ValueMap& seed = each->seeds[i];
            std::string key = std::to_string(i + 1);
            if (each->seedKey && !seed.get(*each->seedKey).isNone())
                key = RyxExpression::text(seed.get(*each->seedKey));
            ryx_sync::SetOp op;
            op.model = each->name;
            op.rowId = ryx_sync::seedRowId(database_.name_, each->name, key);
            op.create = true;
            for (const RyxField& field : each->fields) {
                if (field.local) continue;
                base::Value value = seed.get(field.name);
                if (value.isNone() && field.defaultValue) value = *field.defaultValue;
                op.fields.set(field.name, field.coerce(value));
            }
            schema.seeds.push_back(std::move(op));
        }
    }
    return schema;
}

std::map<std::string, std::vector<RyxSyncDatabase::Row>> RyxDatabaseSync::liveRowsForSync() {
    std::map<std::string, std::vector<Row>> out;
    for (const RyxModelPtr& each : database_.models_) {
        auto& list = out[each->name];
        for (const base::MapPtr& row : database_.rowsOf(each->name)) {
            if (!row->get("deleted_at").isNone()) continue;
            Row copy = *row;
            copy.remove("deleted_at");
            copy.remove("device");
            list.push_back(std::move(copy));
        }
    }
    return out;
}

std::vector<std::string> RyxDatabaseSync::shownIds(const std::string& modelName) {
    std::vector<std::string> ids;
    for (const base::MapPtr& row : database_.rowsOf(modelName))
        if (row->get("deleted_at").isNone()) ids.push_back(RyxExpression::text(row->get("id")));
    return ids;
}

base::MapPtr RyxDatabaseSync::rowFromSync(const RyxModel& owner, const std::string& id, const Row& synced) const {
    auto row = std::make_shared<base::ValueMap>();
    row->set("id", id);
    for (const RyxField& field : owner.fields) row->set(field.name, field.coerce(synced.get(field.name)));
    auto timeOrNull = [](const base::Value& value) -> base::Value {
        if (!value.isString() || value.asString().size() > 40 || !RyxDatabase::parseRowTime(value)) return {};
        return value;
    };
    if (owner.timestamps) {
        row->set("created_at", timeOrNull(synced.get("created_at")));
        row->set("updated_at", timeOrNull(synced.get("updated_at")));
    }
    if (owner.tombstones) {
        row->set("deleted_at", base::Value());
        row->set("device", base::Value());
    }
    row->set("created_by", synced.get("created_by"));
    row->set("updated_by", synced.get("updated_by"));
    return row;
}

void RyxDatabaseSync::applySyncedRows(const std::string& modelName, const RyxSyncDatabase::Rows& synced) {
    RyxModelPtr owner = database_.model(modelName);
    if (!owner) return;
    RyxDatabase::Rows& table = database_.tableOf(owner->name);
    std::map<std::string, base::MapPtr> byId;
    for (const base::MapPtr& row : table) byId[RyxExpression::text(row->get("id"))] = row;
    std::set<std::string> gone;
    base::ValueList deletions;
    std::vector<base::ValueMap> upserts;
    for (const auto& [id, row] : synced) {
        auto existing = byId.find(id);
        if (!row) {
            if (existing != byId.end()) gone.insert(id);
            deletions.push_back(id);
            continue;
        }
        base::MapPtr made = rowFromSync(*owner, id, *row);
        for (const RyxField& field : owner->fields) {
            if (!field.local) continue;
            made->set(field.name, existing != byId.end() ? existing->second->get(field.name) : field.defaultCoerced());
        }
        if (existing != byId.end()) {
            existing->second->clear();
            for (const auto& [key, value] : *made) existing->second->set(key, value);
        } else {
            table.push_back(made);
            byId[id] = made;
        }
        upserts.push_back(database_.sqlValuesOf(*owner, *made));
    }
    if (!upserts.empty())
        database_.persist(owner->name + " sync rows", [owner, upserts]() -> std::optional<RyxStoreWrite> {
            RyxStoreWrite write{owner, {}};
            write.statements.reserve(upserts.size());
            for (const base::ValueMap& row : upserts)
                write.statements.push_back(SqliteRyxStore::upsertStatement(*owner, row));
            return write;
        });
    if (!gone.empty())
        std::erase_if(table,
                      [&](const base::MapPtr& row) { return gone.count(RyxExpression::text(row->get("id"))) > 0; });
    if (!deletions.empty())
        database_.persist(owner->name + " sync delete", [owner, deletions]() -> std::optional<RyxStoreWrite> {
            return RyxStoreWrite{owner, {SqliteRyxStore::removeStatement(*owner, deletions)}};
        });
    database_.bump(owner->name);
}

void RyxDatabaseSync::replaceAllSyncedRows(
    const std::map<std::string, std::vector<std::pair<std::string, Row>>>& rows) {
    for (const RyxModelPtr& each : database_.models_) {
        RyxSyncDatabase::Rows handed;
        auto given = rows.find(each->name);
        std::set<std::string> kept;
        if (given != rows.end())
            for (const auto& [id, row] : given->second) kept.insert(id);
        for (const base::MapPtr& row : database_.rowsOf(each->name)) {
            std::string id = RyxExpression::text(row->get("id"));
            if (!kept.count(id)) handed.emplace_back(id, std::nullopt);
        }
        if (given != rows.end())
            for (const auto& [id, row] : given->second) handed.emplace_back(id, row);
        applySyncedRows(each->name, handed);
    }
}

// ---- The bridge: saved state and reopening

base::Task<std::optional<std::string>> RyxDatabaseSync::readSyncState() {
    auto self = database_.shared_from_this();
    co_await database_.writeChain_.idle();
    if (!database_.store_) co_return std::nullopt;
    co_return co_await database_.store_->readMeta(std::string(RyxSyncLink::kStateKey));
}

base::Task<void> RyxDatabaseSync::writeSyncState(std::string text) {
    std::weak_ptr<RyxDatabase> weak = database_.weak_from_this();
    return database_.writeChain_.append([weak, text = std::move(text)]() -> base::Task<void> {
        auto database = weak.lock();
        if (!database || !database->store_) co_return;
        try {
            co_await database->store_->writeMeta(std::string(RyxSyncLink::kStateKey), text);
        } catch (const std::exception& error) {
            warnDatabase("RYX Sync: could not save its state: " + syncErrorText(error));
        }
    });
}

base::Task<void> RyxDatabaseSync::closeForRelink() {
    auto self = database_.shared_from_this();
    if (auto starting = starting_) {
        try {
            co_await starting->wait();
        } catch (const std::exception&) {}
    }
    std::shared_ptr<RyxSyncLink> link = std::exchange(link_, nullptr);
    starting_.reset();
    if (link) {
        try {
            co_await link->close();
        } catch (const std::exception&) {}
    }
    if (!database_.syncBase_) status_.setValue("idle");
}

} // namespace talvoapps
