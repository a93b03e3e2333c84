#include "talvoapps/src/controls/database/ryx_database.h"

// Sections: backup and its timer; restore and downloads; the whole-file peer sync and its timer;
// the device id; the bridge to database sync (identity, opening the link, schema, synced rows,
// saved state, reopening).

#include "base/ascii.h"
#include "base/files.h"
#include "base/json.h"
#include "ryx_sync/src/core/hlc.h"
#include "ryx_sync/src/sync_data_key.h"
#include "ryx_sync/src/sync_protocol.h"
#include "talvoapps/src/controls/database/ryx_database_network.h"
#include "talvoapps/src/controls/database/sqlite_ryx_store.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/scope/ryx_scope.h"

#include <cerrno>
#include <ctime>

namespace talvoapps {

namespace {

constexpr auto warnSync = warnDatabase;

std::string syncErrorText(const std::exception& error) { return error.what(); }

constexpr auto syncIdText = RyxExpression::text;

/// A local or zoned ISO-8601 date-time as seconds, or none when the text is no date-time.
std::optional<std::time_t> parseTime(const base::Value& value) {
    if (!value.isString()) return std::nullopt;
    std::tm parts{};
    const char* text = value.asString().c_str();
    const char* rest = ::strptime(text, "%Y-%m-%dT%H:%M:%S", &parts);
    if (!rest) rest = ::strptime(text, "%Y-%m-%d %H:%M:%S", &parts);
    if (!rest) rest = ::strptime(text, "%Y-%m-%d", &parts);
    if (!rest) return std::nullopt;
    return ::timegm(&parts);
}

std::string utcNowText() { return RyxSyncLink::utcText(RyxDatabase::wallClock()()); }

void requireSuccess(const base::HttpResponse& response) {
    if (!response.isSuccess()) throw base::Exception("HTTP " + std::to_string(response.status));
}

} // namespace

// ---- Backup

void RyxDatabase::startBackupTimer() {
    backupTimer_.cancel();
    if (!backupUrl_ || !backupEvery_) return;
    std::weak_ptr<RyxDatabase> weak = weak_from_this();
    backupTimer_ = base::Timer::periodic(*backupEvery_, [weak] {
        if (auto database = weak.lock()) base::spawn(database->backupNow(), "RyxDatabase backup");
    });
}

base::Task<bool> RyxDatabase::backupNow(bool force) {
    auto self = shared_from_this();
    if (!backupUrl_) {
        warnSync("backup requested but no backup_url configured");
        co_return false;
    }
    if (!force && !changedSinceBackup_) co_return false;
    co_await ensureLoaded();
    co_await writeChain_.idle();
    if (!store_ || !store_->path()) co_return false;
    const std::string url = *backupUrl_;
    try {
        co_await store_->checkpoint();
    } catch (const std::exception& error) {
        warnSync("Backup to " + url + " failed: " + syncErrorText(error));
        co_return false;
    }
    backupStatus_.setValue("sending");
    try {
        // A refused upload (an error status, no connection) is a failed backup: the change stays
        // marked, so the next tick sends it again.
        requireSuccess(co_await RyxDatabaseNetwork::postFile(url, "database", *store_->path()));
    } catch (const std::exception& error) {
        backupStatus_.setValue("error");
        warnSync("Backup to " + url + " failed: " + syncErrorText(error));
        co_return false;
    }
    changedSinceBackup_ = false;
    backupStatus_.setValue("ok");
    backupAt_.setValue(nowText());
    co_return true;
}

// ---- Restore and downloads

base::Task<std::optional<std::string>> RyxDatabase::defaultByteFetch(std::string url) {
    const RyxDatabaseNetwork& network = RyxDatabaseNetwork::hook().get();
    std::string base = network.baseUrl ? network.baseUrl() : std::string();
    std::string target = base.empty() ? url : RyxDatabaseNetwork::joinToBase(base, url);
    std::string device = network.deviceId ? network.deviceId().value_or("unknown") : "unknown";
    base::HttpHeaders headers;
    if (RyxDatabaseNetwork::isOwnOrigin(target)) {
        if (network.authHeadersFor) headers = network.authHeadersFor(target);
        if (device != "unknown") headers.add("X-Device-Id", device);
    }
    base::HttpResponse response = co_await RyxDatabaseNetwork::get(target, std::move(headers));
    if (response.status == 200) co_return std::move(response.body);
    if (response.status == 404) co_return std::nullopt;
    throw base::Exception("HTTP " + std::to_string(response.status));
}

base::Task<void> RyxDatabase::maybeRestore() {
    auto self = shared_from_this();
    if (!restoreUrl_) co_return;
    const std::string url = *restoreUrl_;
    try {
        auto folder = RyxScope::directory(RyxScope{});
        if (!folder) throw base::Exception(folder.error().message);
        std::filesystem::path file = folder.value() / SqliteRyxStore::fileName(name_);
        if (std::filesystem::exists(file)) co_return;
        std::optional<std::string> bytes = co_await defaultByteFetch(url);
        if (!bytes || bytes->empty()) co_return;
        // Written beside and renamed, so a crash leaves either no file or the whole one.
        if (auto written = base::writeFileAtomic(file, *bytes); !written)
            throw base::Exception(written.error().message);
    } catch (const std::exception& error) {
        warnSync("Restore from " + url + " failed: " + syncErrorText(error));
    }
}

// ---- The whole-file peer sync

void RyxDatabase::startSyncTimer() {
    fileSyncTimer_.cancel();
    if (!syncUrl_ || !syncEvery_ || syncBase_) return;
    std::weak_ptr<RyxDatabase> weak = weak_from_this();
    fileSyncTimer_ = base::Timer::periodic(*syncEvery_, [weak] {
        if (auto database = weak.lock()) base::spawn(database->syncNow(), "RyxDatabase sync");
    });
}

base::Task<std::vector<std::string>> RyxDatabase::listFiles(std::string url) {
    std::optional<std::string> text = co_await defaultByteFetch(url);
    auto decoded = base::parseJson(text.value_or(""));
    if (!decoded) throw base::Exception(decoded.error().message);
    std::vector<std::string> names;
    if (!decoded.value().isList()) co_return names;
    for (const base::Value& item : *decoded.value().asList()) names.push_back(RyxExpression::text(item));
    co_return names;
}

base::Task<void> RyxDatabase::putFile(std::string url, std::filesystem::path file) {
    requireSuccess(co_await RyxDatabaseNetwork::postFile(std::move(url), "database", std::move(file)));
}

base::Task<bool> RyxDatabase::syncNow() {
    auto self = shared_from_this();
    if (!syncUrl_ || fileSyncRunning_) co_return false;
    fileSyncRunning_ = true;
    const std::string url = *syncUrl_;
    try {
        co_await ensureLoaded();
        co_await writeChain_.idle();
        if (!store_ || !store_->path()) {
            fileSyncRunning_ = false;
            co_return false;
        }
        const std::string own = "device-" + co_await ensureDeviceId() + ".db";
        syncStatus_.setValue("syncing");
        bool changed = co_await pullPeers(own);
        co_await writeChain_.idle();
        if (changedSinceFileSync_) {
            co_await store_->checkpoint();
            co_await putFile(url + "/" + own, *store_->path());
            changedSinceFileSync_ = false;
            changed = true;
        }
        syncStatus_.setValue("ok");
        syncAt_.setValue(nowText());
        fileSyncRunning_ = false;
        co_return changed;
    } catch (const std::exception& error) {
        syncStatus_.setValue("error");
        warnSync("Sync failed: " + syncErrorText(error));
    }
    fileSyncRunning_ = false;
    co_return false;
}

base::Task<bool> RyxDatabase::pullPeers(std::optional<std::string> skip) {
    auto self = shared_from_this();
    if (!store_ || !store_->path() || !syncUrl_) co_return false;
    const std::string url = *syncUrl_;
    const std::filesystem::path peerFile = store_->path()->string() + ".peer";
    bool changed = false;
    for (const std::string& name : co_await listFiles(url)) {
        if ((skip && name == *skip) || !name.ends_with(".db")) continue;
        std::optional<std::string> bytes = co_await defaultByteFetch(url + "/" + name);
        if (!bytes || bytes->empty()) continue;
        if (auto written = base::writeFileAtomic(peerFile, *bytes); !written)
            throw base::Exception(written.error().message);
        try {
            auto peerRows = co_await store_->readFile(peerFile, models_);
            if (mergePeerRows(peerRows)) changed = true;
        } catch (const std::exception& error) {
            warnSync("Sync: could not read " + name + ": " + syncErrorText(error));
        }
        std::error_code ignored;
        std::filesystem::remove(peerFile, ignored);
    }
    co_return changed;
}

bool RyxDatabase::peerWins(const base::ValueMap& peer, const base::ValueMap& local) {
    const base::Value peerTime = peer.get("updated_at");
    const base::Value localTime = local.get("updated_at");
    auto peerAt = parseTime(peerTime);
    auto localAt = parseTime(localTime);
    if (!peerAt) return false;
    if (!localAt) return true;
    // Same-form local texts: a later text is a later time, to the microsecond.
    const std::string& a = peerTime.asString();
    const std::string& b = localTime.asString();
    if (*peerAt != *localAt) return *peerAt > *localAt;
    if (a != b) return a > b;
    auto deviceOf = [](const base::ValueMap& row) {
        const base::Value device = row.get("device");
        return device.isNone() ? std::string("null") : RyxExpression::text(device);
    };
    return deviceOf(peer) > deviceOf(local);
}

bool RyxDatabase::mergePeerRows(const std::map<std::string, Rows>& peerRows) {
    bool any = false;
    for (const auto& [modelName, rows] : peerRows) {
        RyxModelPtr owner = model(modelName);
        if (!owner) continue;
        bool changed = false;
        for (const base::MapPtr& peer : rows) {
            const base::Value id = peer->get("id");
            if (id.isNone()) continue;
            base::MapPtr local = findRow(owner->name, id);
            if (!local) {
                tableOf(owner->name).push_back(std::make_shared<base::ValueMap>(*peer));
            } else if (peerWins(*peer, *local)) {
                local->clear();
                for (const auto& [key, value] : *peer) local->set(key, value);
            } else {
                continue;
            }
            changed = true;
            base::ValueMap sql = sqlValuesOf(*owner, *peer);
            persist("merge upsert", [owner, sql](SqliteRyxStore& store) { return store.upsert(owner, sql); });
        }
        if (!changed) continue;
        bump(owner->name);
        any = true;
    }
    return any;
}

// ---- The device id

base::Task<std::string> RyxDatabase::ensureDeviceId() {
    auto self = shared_from_this();
    if (deviceId_) co_return *deviceId_;
    const RyxDatabaseNetwork& network = RyxDatabaseNetwork::hook().get();
    std::optional<std::string> known = network.deviceId ? network.deviceId() : std::nullopt;
    if (known && *known != "unknown") {
        deviceId_ = *known;
    } else if (store_ && store_->path()) {
        const std::filesystem::path file = store_->path()->string() + ".device";
        std::string id;
        if (auto text = base::readFile(file)) id = std::string(base::trimAscii(text.value()));
        if (id.empty()) {
            id = newUuid().substr(0, 8);
            if (!base::writeFileAtomic(file, id)) id = newUuid().substr(0, 8);
        }
        deviceId_ = id;
    } else {
        deviceId_ = newUuid().substr(0, 8);
    }
    co_return *deviceId_;
}

// ---- The bridge: identity

std::pair<std::string, bool> RyxDatabase::syncAppId() {
    const SyncIdentityTexts& texts = syncIdentityTexts();
    if (texts.declaredAppId && !texts.declaredAppId->empty()) return {*texts.declaredAppId, true};
    if (texts.hostAppId && !texts.hostAppId->empty()) return {*texts.hostAppId, true};
    if (program_invocation_short_name && *program_invocation_short_name) return {program_invocation_short_name, false};
    return {"app", false};
}

RyxDatabase::Identity RyxDatabase::syncIdentity() const {
    const SyncIdentityTexts& texts = syncIdentityTexts();
    Identity identity;
    const bool hosted = syncBase_ && ryx_sync::urlHost(*syncBase_) == ryx_sync::urlHost(ryx_sync::hostedSyncBase());
    if (hosted) {
        identity.syncKey = texts.hostSyncKey;
        if (texts.hostDataKeyStamp) identity.dataKey = ryx_sync::SyncDataKey::tryParse(*texts.hostDataKeyStamp);
    }
    auto [appId, declared] = syncAppId();
    identity.appId = appId;
    if (!declared) {
        identity.syncKey.reset();
        identity.dataKey.reset();
    }
    return identity;
}

std::string RyxDatabase::syncIdFor(const RyxModel& owner, const base::ValueMap& row,
                                   const base::ValueList& rows) const {
    if (owner.seeds.empty()) return newUuid();
    if (owner.seedKey) {
        const base::Value key = row.get(*owner.seedKey);
        for (const base::ValueMap& seed : owner.seeds) {
            const base::Value seedKey = seed.get(*owner.seedKey);
            if (!seedKey.isNone() && !key.isNone() && RyxExpression::text(seedKey) == RyxExpression::text(key))
                return ryx_sync::seedRowId(name_, owner.name, RyxExpression::text(seedKey));
        }
        return newUuid();
    }
    const base::Value id = row.get("id");
    if (!id.isInt() || id.asInt() < 1 || id.asInt() > static_cast<std::int64_t>(owner.seeds.size())) return newUuid();
    base::Value first;
    for (const base::Value& candidate : rows) {
        if (first.isNone() || candidate.get("id").asInt() < first.get("id").asInt()) first = candidate;
    }
    auto mine = parseTime(row.get("created_at"));
    auto firsts = first.isMap() ? parseTime(first.get("created_at")) : std::nullopt;
    const bool close = !mine || !firsts || std::llabs(static_cast<long long>(*mine - *firsts)) <= 2;
    return close ? ryx_sync::seedRowId(name_, owner.name, std::to_string(id.asInt())) : newUuid();
}

// ---- The bridge: opening the link

base::Task<void> RyxDatabase::openRyxSync(std::set<std::string> createdTables) {
    auto self = shared_from_this();
    if (!syncBase_ || syncLink_) co_return;
    if (syncUrl_ && store_ && !(co_await store_->readMeta("ryx_sync.imported"))) {
        try {
            co_await pullPeers(std::nullopt);
            co_await writeChain_.idle();
            co_await store_->writeMeta("ryx_sync.imported", utcNowText());
        } catch (const std::exception& error) {
            warnSync("RYX Sync: the import from sync_url failed: " + syncErrorText(error));
        }
    }
    Identity identity = syncIdentity();
    const bool hosted = ryx_sync::urlHost(*syncBase_) == ryx_sync::urlHost(ryx_sync::hostedSyncBase());
    if (!identity.dataKey && hosted) {
        const std::string host = std::string(ryx_sync::kHostedServiceHost);
        if (!syncIdentityTexts().hostDataKeyStamp)
            warnSync("RYX Sync: \"" + name_ + "\" is not synced. " + host +
                     " takes only sealed data, and this build has no data key (a store or player build stamps one; or "
                     "sync to your own server).");
        else
            warnSync("RYX Sync: \"" + name_ +
                     "\" is not synced. The data key this build carries is not "
                     "<kid>:<base64url of 32 bytes>.");
        syncStatus_.setValue("local");
        seedWithoutLink(createdTables);
        co_return;
    }
    syncLink_ = std::make_shared<RyxSyncLink>(self, identity.appId, identity.syncKey, syncAt_, *syncBase_,
                                              identity.dataKey, syncEvery_, installId_, syncStatus_);
    auto link = syncLink_;
    co_await link->open();
    co_await refreshSeeds(createdTables);
}

// ---- The bridge: schema and rows

std::vector<std::string> RyxDatabase::declaredModels() {
    std::vector<std::string> names;
    for (const RyxModelPtr& each : models_) names.push_back(each->name);
    return names;
}

ryx_sync::ReplicaSchema RyxDatabase::syncSchema() {
    ryx_sync::ReplicaSchema schema;
    for (const RyxModelPtr& each : models_) {
        for (const RyxField& field : each->fields)
            if (field.isCounter()) schema.counters[each->name].insert(field.name);
        for (std::size_t i = 0; i < each->seeds.size(); ++i) {
            const base::ValueMap& seed = each->seeds[i];
            std::string key = std::to_string(i + 1);
            if (each->seedKey && !seed.get(*each->seedKey).isNone())
                key = RyxExpression::text(seed.get(*each->seedKey));
            ryx_sync::SetOp op;
            op.model = each->name;
            op.rowId = ryx_sync::seedRowId(name_, each->name, key);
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

std::map<std::string, std::vector<RyxSyncDatabase::Row>> RyxDatabase::liveRowsForSync() {
    std::map<std::string, std::vector<Row>> out;
    for (const RyxModelPtr& each : models_) {
        auto& list = out[each->name];
        for (const base::MapPtr& row : rowsOf(each->name)) {
            if (!row->get("deleted_at").isNone()) continue;
            Row copy = *row;
            copy.remove("deleted_at");
            copy.remove("device");
            list.push_back(std::move(copy));
        }
    }
    return out;
}

std::vector<std::string> RyxDatabase::shownIds(const std::string& modelName) {
    std::vector<std::string> ids;
    for (const base::MapPtr& row : rowsOf(modelName))
        if (row->get("deleted_at").isNone()) ids.push_back(syncIdText(row->get("id")));
    return ids;
}

base::MapPtr RyxDatabase::rowFromSync(const RyxModel& owner, const std::string& id, const Row& synced) const {
    auto row = std::make_shared<base::ValueMap>();
    row->set("id", id);
    for (const RyxField& field : owner.fields) row->set(field.name, field.coerce(synced.get(field.name)));
    auto timeOrNull = [](const base::Value& value) -> base::Value {
        if (!value.isString() || value.asString().size() > 40 || !parseTime(value)) return {};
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

base::ValueMap RyxDatabase::sqlValuesOf(const RyxModel& owner, const base::ValueMap& row) const {
    base::ValueMap sql;
    sql.set("id", row.get("id"));
    for (const RyxField& field : owner.fields) sql.set(field.name, field.toSql(row.get(field.name)));
    if (owner.timestamps) {
        sql.set("created_at", row.get("created_at"));
        sql.set("updated_at", row.get("updated_at"));
    }
    if (owner.tombstones) {
        sql.set("deleted_at", row.get("deleted_at"));
        sql.set("device", row.get("device"));
    }
    sql.set("created_by", row.get("created_by"));
    sql.set("updated_by", row.get("updated_by"));
    return sql;
}

void RyxDatabase::applySyncedRows(const std::string& modelName, const RyxSyncDatabase::Rows& synced) {
    RyxModelPtr owner = model(modelName);
    if (!owner) return;
    Rows& table = tableOf(owner->name);
    std::map<std::string, base::MapPtr> byId;
    for (const base::MapPtr& row : table) byId[syncIdText(row->get("id"))] = row;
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
        upserts.push_back(sqlValuesOf(*owner, *made));
    }
    if (!upserts.empty())
        persist(owner->name + " sync rows",
                [owner, upserts](SqliteRyxStore& store) { return store.upsertAll(owner, upserts); });
    if (!gone.empty())
        std::erase_if(table, [&](const base::MapPtr& row) { return gone.count(syncIdText(row->get("id"))) > 0; });
    if (!deletions.empty())
        persist(owner->name + " sync delete",
                [owner, deletions](SqliteRyxStore& store) { return store.remove(owner, deletions); });
    bump(owner->name);
}

void RyxDatabase::replaceAllSyncedRows(const std::map<std::string, std::vector<std::pair<std::string, Row>>>& rows) {
    for (const RyxModelPtr& each : models_) {
        RyxSyncDatabase::Rows handed;
        auto given = rows.find(each->name);
        std::set<std::string> kept;
        if (given != rows.end())
            for (const auto& [id, row] : given->second) kept.insert(id);
        for (const base::MapPtr& row : rowsOf(each->name)) {
            std::string id = syncIdText(row->get("id"));
            if (!kept.count(id)) handed.emplace_back(id, std::nullopt);
        }
        if (given != rows.end())
            for (const auto& [id, row] : given->second) handed.emplace_back(id, row);
        applySyncedRows(each->name, handed);
    }
}

// ---- The bridge: saved state and reopening

base::Task<std::optional<std::string>> RyxDatabase::readSyncState() {
    auto self = shared_from_this();
    co_await writeChain_.idle();
    if (!store_) co_return std::nullopt;
    co_return co_await store_->readMeta(std::string(RyxSyncLink::kStateKey));
}

base::Task<void> RyxDatabase::writeSyncState(std::string text) {
    std::weak_ptr<RyxDatabase> weak = weak_from_this();
    return writeChain_.append([weak, text = std::move(text)]() -> base::Task<void> {
        auto database = weak.lock();
        if (!database || !database->store_) co_return;
        try {
            co_await database->store_->writeMeta(std::string(RyxSyncLink::kStateKey), text);
        } catch (const std::exception& error) {
            warnSync("RYX Sync: could not save its state: " + syncErrorText(error));
        }
    });
}

base::Task<void> RyxDatabase::closeLinkForRelink() {
    auto self = shared_from_this();
    if (auto starting = syncStarting_) {
        try {
            co_await starting->wait();
        } catch (const std::exception&) {}
    }
    std::shared_ptr<RyxSyncLink> link = std::exchange(syncLink_, nullptr);
    syncStarting_.reset();
    if (link) {
        try {
            co_await link->close();
        } catch (const std::exception&) {}
    }
    if (!syncBase_) syncStatus_.setValue("idle");
}

base::Task<void> RyxDatabase::reopen(bool dropRows, bool closeLink) {
    auto self = shared_from_this();
    if (closeLink) co_await closeLinkForRelink();
    std::weak_ptr<RyxDatabase> weak = self;
    co_await writeChain_.append([weak, dropRows]() -> base::Task<void> {
        auto database = weak.lock();
        if (!database) co_return;
        if (auto loading = database->loading_) co_await loading->wait();
        if (database->store_) {
            try {
                co_await database->store_->close();
            } catch (const std::exception&) {}
            database->store_.reset();
        }
        if (dropRows)
            for (auto& [table, rows] : database->rows_) rows.clear();
        database->loaded_ = false;
        database->loading_.reset();
        // Writes queued meanwhile wait behind this step, so they reach the reopened store.
        co_await database->ensureLoaded();
    });
    co_await ensureLoaded();
}

} // namespace talvoapps
