// The app database's file exchanges with the app's own server.
//
// Sections: backup and its timer; restore and downloads; the whole-file peer sync and its timer;
// the device id.

#include "talvoapps/src/controls/database/ryx_database_backup.h"

#include "talvoapps/src/controls/database/ryx_database.h"
#include "talvoapps/src/controls/database/ryx_database_network.h"
#include "talvoapps/src/controls/database/sqlite_ryx_store.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/scope/ryx_scope.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/json.h"

#include <ctime>

namespace talvoapps {

namespace {

// Exchanges the database file with the app's server in three ways: uploading it as a backup,
// downloading it when no local file exists, and trading whole files with peer devices. Backup and
// peer sync load the database first, wait for the write chain to drain and checkpoint the store
// before uploading, so the file holds what memory holds. Coroutines that work on the database keep
// a shared pointer to it across suspensions, while the timers hold it weakly. Downloads and
// uploads throw on failure; the public operations turn that into a warning and a status text.
void requireSuccess(const base::HttpResponse& response) {
    if (!response.isSuccess()) throw base::Exception("HTTP " + std::to_string(response.status));
}

} // namespace

// ---- Backup

void RyxDatabaseBackup::startTimers() {
    startBackupTimer();
    startSyncTimer();
}

// Stops future ticks only. A backup or sync already spawned holds its own share of the database
// and runs on.
void RyxDatabaseBackup::stopTimers() {
    backupTimer_.cancel();
    fileSyncTimer_.cancel();
}

// Afterwards an unforced backup does nothing until a change is marked, the device id is looked up
// again, and maybeRestore no longer downloads, so a deleted database is not refilled from the
// server's copy.
void RyxDatabaseBackup::forgetFile() {
    changedSinceBackup_ = false;
    changedSinceFileSync_ = false;
    deviceId_.reset();
    restoreSkipped_ = true;
}

// Cancelling first lets a repeated call replace the timer, and leaves none running when the URL or
// the interval is absent.
void RyxDatabaseBackup::startBackupTimer() {
    backupTimer_.cancel();
    if (!database_.backupUrl_ || !database_.backupEvery_) return;
    // A shared pointer captured here would form a cycle: the database owns the timer, and its
    // callback would own the database.
    std::weak_ptr<RyxDatabase> weak = database_.weak_from_this();
    backupTimer_ = base::Timer::periodic(*database_.backupEvery_, [weak] {
        if (auto database = weak.lock()) base::spawn(database->backupNow(), "RyxDatabase backup");
    });
}

// Returns true only once the server has accepted the file. `force` skips the check for changes,
// but not the need for a configured URL.
base::Task<bool> RyxDatabaseBackup::backupNow(bool force) {
    auto self = database_.shared_from_this();
    if (!database_.backupUrl_) {
        RyxWarnings::warn(RyxWarningKind::db, "backup requested but no backup_url configured");
        co_return false;
    }
    if (!force && !changedSinceBackup_) co_return false;
    // Loading comes first because the store may not exist before it; then the queued row writes
    // must reach the file that is about to be sent.
    co_await database_.ensureLoaded();
    co_await database_.writeChain_.idle();
    if (!database_.store_ || !database_.store_->path()) co_return false;
    const std::string url = *database_.backupUrl_;
    try {
        // Only the main file is uploaded, so pages still waiting in a write-ahead log would be
        // missing from the backup. A failure here returns before the status text is touched.
        co_await database_.store_->checkpoint();
    } catch (const std::exception& error) {
        RyxWarnings::warn(RyxWarningKind::db, "Backup to " + url + " failed: " + std::string(error.what()));
        co_return false;
    }
    backupStatus_.setValue("sending");
    try {
        // A refused upload (an error status, no connection) is a failed backup: the change stays
        // marked, so the next tick sends it again.
        requireSuccess(co_await RyxDatabaseNetwork::postFile(url, "database", *database_.store_->path()));
    } catch (const std::exception& error) {
        backupStatus_.setValue("error");
        RyxWarnings::warn(RyxWarningKind::db, "Backup to " + url + " failed: " + std::string(error.what()));
        co_return false;
    }
    changedSinceBackup_ = false;
    backupStatus_.setValue("ok");
    backupAt_.setValue(RyxDatabase::nowText());
    co_return true;
}

// ---- Restore and downloads

base::Task<std::optional<std::string>> RyxDatabaseBackup::defaultByteFetch(std::string url) {
    // Separates "nothing there" from failure: 200 gives the body, 404 gives none, and any other
    // status throws.
    const RyxDatabaseNetwork& network = RyxDatabaseNetwork::hook().get();
    std::string base = network.baseUrl ? network.baseUrl() : std::string();
    std::string target = base.empty() ? url : RyxDatabaseNetwork::joinToBase(base, url);
    std::string device = network.deviceId ? network.deviceId().value_or("unknown") : "unknown";
    base::HttpHeaders headers;
    // Credentials and the device id go only to the app's own origin, since a URL in the markup may
    // point elsewhere. An "unknown" device sends no header.
    if (RyxDatabaseNetwork::isOwnOrigin(target)) {
        if (network.authHeadersFor) headers = network.authHeadersFor(target);
        if (device != "unknown") headers.add("X-Device-Id", device);
    }
    base::HttpResponse response = co_await RyxDatabaseNetwork::get(target, std::move(headers));
    if (response.status == 200) co_return std::move(response.body);
    if (response.status == 404) co_return std::nullopt;
    throw base::Exception("HTTP " + std::to_string(response.status));
}

// Fills in a missing file and never replaces an existing one, so it has an effect only before the
// store has created its file. A failed download ends in a warning, not an exception.
base::Task<void> RyxDatabaseBackup::maybeRestore() {
    auto self = database_.shared_from_this();
    if (restoreSkipped_ || !database_.restoreUrl_) co_return;
    const std::string url = *database_.restoreUrl_;
    try {
        auto folder = RyxScope::directory(RyxScope{});
        if (!folder) throw base::Exception(folder.error().message);
        std::filesystem::path file = folder.value() / SqliteRyxStore::fileName(database_.name_);
        if (std::filesystem::exists(file)) co_return;
        std::optional<std::string> bytes = co_await defaultByteFetch(url);
        if (!bytes || bytes->empty()) co_return;
        // Written beside and renamed, so a crash leaves either no file or the whole one.
        if (auto written = base::writeFileAtomic(file, *bytes); !written)
            throw base::Exception(written.error().message);
    } catch (const std::exception& error) {
        RyxWarnings::warn(RyxWarningKind::db, "Restore from " + url + " failed: " + std::string(error.what()));
    }
}

// ---- The whole-file peer sync

void RyxDatabaseBackup::startSyncTimer() {
    fileSyncTimer_.cancel();
    // With a sync base declared, no whole-file timer runs. syncNow does not check this itself, so
    // a direct call still works.
    if (!database_.syncUrl_ || !database_.syncEvery_ || database_.syncBase_) return;
    std::weak_ptr<RyxDatabase> weak = database_.weak_from_this();
    fileSyncTimer_ = base::Timer::periodic(*database_.syncEvery_, [weak] {
        if (auto database = weak.lock()) base::spawn(database->syncNow(), "RyxDatabase sync");
    });
}

// Valid JSON that is not a list counts as no files, while text that does not parse throws and so
// ends the caller's sync round.
base::Task<std::vector<std::string>> RyxDatabaseBackup::listFiles(std::string url) {
    std::optional<std::string> text = co_await defaultByteFetch(url);
    auto decoded = base::parseJson(text.value_or(""));
    if (!decoded) throw base::Exception(decoded.error().message);
    std::vector<std::string> names;
    if (!decoded.value().isList()) co_return names;
    for (const base::Value& item : *decoded.value().asList()) names.push_back(RyxExpression::text(item));
    co_return names;
}

base::Task<void> RyxDatabaseBackup::putFile(std::string url, std::filesystem::path file) {
    requireSuccess(co_await RyxDatabaseNetwork::postFile(std::move(url), "database", std::move(file)));
}

// Pulls before it pushes, so the uploaded file already contains the peers' winning rows. Returns
// true when a peer row was merged or the own file was uploaded.
base::Task<bool> RyxDatabaseBackup::syncNow() {
    auto self = database_.shared_from_this();
    // The running state turns away a timer tick that arrives during a slow round. Each way out
    // below must set it back to idle, or no later sync would start.
    if (!database_.syncUrl_ || fileSync_ == FileSync::running) co_return false;
    fileSync_ = FileSync::running;
    const std::string url = *database_.syncUrl_;
    try {
        co_await database_.ensureLoaded();
        co_await database_.writeChain_.idle();
        if (!database_.store_ || !database_.store_->path()) {
            fileSync_ = FileSync::idle;
            co_return false;
        }
        // Each device uploads under its own name: id 1a2b3c4d gives "device-1a2b3c4d.db".
        // pullPeers gets this name so that it skips the device's own file.
        const std::string own = "device-" + co_await ensureDeviceId() + ".db";
        database_.syncStatus().setValue("syncing");
        bool changed = co_await pullPeers(own);
        // The merge has queued new upserts, so the chain must drain a second time before the file
        // is sent.
        co_await database_.writeChain_.idle();
        if (changedSinceFileSync_) {
            co_await database_.store_->checkpoint();
            co_await putFile(url + "/" + own, *database_.store_->path());
            changedSinceFileSync_ = false;
            changed = true;
        }
        database_.syncStatus().setValue("ok");
        database_.syncAt().setValue(RyxDatabase::nowText());
        fileSync_ = FileSync::idle;
        co_return changed;
    } catch (const std::exception& error) {
        database_.syncStatus().setValue("error");
        RyxWarnings::warn(RyxWarningKind::db, "Sync failed: " + std::string(error.what()));
    }
    fileSync_ = FileSync::idle;
    co_return false;
}

base::Task<bool> RyxDatabaseBackup::pullPeers(std::optional<std::string> skip) {
    auto self = database_.shared_from_this();
    if (!database_.store_ || !database_.store_->path() || !database_.syncUrl_) co_return false;
    const std::string url = *database_.syncUrl_;
    // One side file next to the database serves each peer in turn and is removed after reading.
    const std::filesystem::path peerFile = database_.store_->path()->string() + ".peer";
    bool changed = false;
    for (const std::string& name : co_await listFiles(url)) {
        if ((skip && name == *skip) || !name.ends_with(".db")) continue;
        std::optional<std::string> bytes = co_await defaultByteFetch(url + "/" + name);
        if (!bytes || bytes->empty()) continue;
        if (auto written = base::writeFileAtomic(peerFile, *bytes); !written)
            throw base::Exception(written.error().message);
        // An unreadable peer file costs only that peer, and the loop goes on. A failed listing or
        // download is not caught here and ends the whole round.
        try {
            auto peerRows = co_await database_.store_->readFile(peerFile, database_.models_);
            if (mergePeerRows(peerRows)) changed = true;
        } catch (const std::exception& error) {
            RyxWarnings::warn(RyxWarningKind::db, "Sync: could not read " + name + ": " + std::string(error.what()));
        }
        std::error_code ignored;
        std::filesystem::remove(peerFile, ignored);
    }
    co_return changed;
}

bool RyxDatabaseBackup::peerWins(const base::ValueMap& peer, const base::ValueMap& local) {
    const base::Value peerTime = peer.get("updated_at");
    const base::Value localTime = local.get("updated_at");
    auto peerAt = RyxDatabase::parseRowTime(peerTime);
    auto localAt = RyxDatabase::parseRowTime(localTime);
    // A peer row without a readable time never wins, even over a local row that also lacks one; a
    // peer row with a time beats a local row without.
    if (!peerAt) return false;
    if (!localAt) return true;
    // Same-form local texts: a later text is a later time, to the microsecond.
    const std::string& a = peerTime.asString();
    const std::string& b = localTime.asString();
    // Whole seconds decide first, then the text: 10:00:05.200 beats 10:00:05.100 although both
    // parse to the same second.
    if (*peerAt != *localAt) return *peerAt > *localAt;
    if (a != b) return a > b;
    auto deviceOf = [](const base::ValueMap& row) {
        const base::Value device = row.get("device");
        return device.isNone() ? std::string("null") : RyxExpression::text(device);
    };
    // With identical times the greater device text wins, so two devices comparing the same pair
    // settle on the same row. Full equality returns false, so reading an unchanged file again
    // writes nothing.
    return deviceOf(peer) > deviceOf(local);
}

// Merges into memory at once and queues one upsert per accepted row. Models the app does not
// declare and rows without an id are skipped.
bool RyxDatabaseBackup::mergePeerRows(const std::map<std::string, Rows>& peerRows) {
    bool any = false;
    for (const auto& [modelName, rows] : peerRows) {
        RyxModelPtr owner = database_.model(modelName);
        if (!owner) continue;
        bool changed = false;
        for (const base::MapPtr& peer : rows) {
            const base::Value id = peer->get("id");
            if (id.isNone()) continue;
            base::MapPtr local = database_.findRow(owner->name, id);
            if (!local) {
                // Has to be read before the append: the index is judged by the table's size and
                // storage, which push_back changes.
                const bool idsFitted = database_.idIndexFits(owner->name);
                auto row = std::make_shared<base::ValueMap>(*peer);
                database_.tableOf(owner->name).push_back(row);
                database_.idAppended(owner->name, row, idsFitted);
            } else if (peerWins(*peer, *local)) {
                // Refilled in place, so holders of this row pointer see the new values. The whole
                // row is replaced: a field the peer lacks disappears locally.
                local->clear();
                for (const auto& [key, value] : *peer) local->set(key, value);
            } else {
                continue;
            }
            changed = true;
            // The values are taken now and captured by copy, because the statement is built later,
            // when the write joins its batch.
            base::ValueMap sql = database_.sqlValuesOf(*owner, *peer);
            database_.persist("merge upsert", [owner, sql]() -> std::optional<RyxStoreWrite> {
                return RyxStoreWrite{owner, {SqliteRyxStore::upsertStatement(*owner, sql)}};
            });
        }
        if (!changed) continue;
        // A peer's row that wins over its local row keeps that row's id.
        database_.idsChanged(owner->name);
        // Called once per changed table, after all its rows, and after idsChanged, which lets the
        // id index outlive this change mark.
        database_.bump(owner->name);
        any = true;
    }
    return any;
}

// ---- The device id

base::Task<std::string> RyxDatabaseBackup::ensureDeviceId() {
    // Tries the cached id, then the host's, then the ".device" file beside the database, and last
    // a random one.
    auto self = database_.shared_from_this();
    if (deviceId_) co_return *deviceId_;
    const RyxDatabaseNetwork& network = RyxDatabaseNetwork::hook().get();
    std::optional<std::string> known = network.deviceId ? network.deviceId() : std::nullopt;
    if (known && *known != "unknown") {
        deviceId_ = *known;
    } else if (database_.store_ && database_.store_->path()) {
        const std::filesystem::path file = database_.store_->path()->string() + ".device";
        std::string id;
        if (auto text = base::readFile(file)) id = std::string(base::trimAscii(text.value()));
        if (id.empty()) {
            id = RyxDatabase::newUuid().substr(0, 8);
            // When the file cannot be written, the id lives in memory only and the next start
            // makes another.
            if (!base::writeFileAtomic(file, id)) id = RyxDatabase::newUuid().substr(0, 8);
        }
        deviceId_ = id;
    } else {
        deviceId_ = RyxDatabase::newUuid().substr(0, 8);
    }
    co_return *deviceId_;
}

} // namespace talvoapps
