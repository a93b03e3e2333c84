#pragma once

// RyxSyncLink: ties one app database to one sync session and the install's replica. It records
// the database's local writes as replica operations, decides when rounds run (soon after a local
// change, on retries with a doubling, capped and jittered back-off, on the `sync_every` pace, on a
// polling timer, and on live notices), writes the merged rows back after each round (the changed
// rows, all rows, the missing rows, or all rows in chunks of 2000), keeps its saved state in the
// database's meta table (encoded on a worker thread), follows the app's lifecycle, erases the
// server's copy on request, and publishes the status, the time of the last good round and this
// install's id.
//
// UI thread only. Made as a shared pointer: its timers and rounds hold it weakly or for their run.

#include "base/notifier.h"
#include "base/task.h"
#include "base/value.h"
#include "ryx_sync/src/core/replica.h"
#include "ryx_sync/src/sync_data_key.h"
#include "ryx_sync/src/sync_protocol.h"
#include "talvoapps/src/controls/database/ryx_sync_vault.h"
#include "talvoapps/src/controls/device/ryx_app_lifecycle.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace ryx_sync {
class SyncEvents;
class SyncSession;
struct SyncRoundReport;
} // namespace ryx_sync

namespace talvoapps {

/// The calls the link makes on the app database.
class RyxSyncDatabase {
public:
    using Row = base::ValueMap;
    using Rows = std::vector<std::pair<std::string, std::optional<Row>>>; // id -> row, none for gone

    virtual ~RyxSyncDatabase();
    virtual std::string name() const = 0;
    /// The counter fields and seed operations of the schema.
    virtual ryx_sync::ReplicaSchema syncSchema() = 0;
    /// Every model the database declares.
    virtual std::vector<std::string> declaredModels() = 0;
    /// Model -> live rows (each with its "id"), without "deleted_at" and "device", dates as ISO-8601.
    virtual std::map<std::string, std::vector<Row>> liveRowsForSync() = 0;
    virtual void applySyncedRows(const std::string& model, const Rows& rows) = 0;
    /// Replaces every synced row: rows the map lacks are dropped.
    virtual void replaceAllSyncedRows(const std::map<std::string, std::vector<std::pair<std::string, Row>>>& rows) = 0;
    /// The ids of the rows the database shows for a model.
    virtual std::vector<std::string> shownIds(const std::string& model) = 0;
    /// The saved link state, after the database's pending writes.
    virtual base::Task<std::optional<std::string>> readSyncState() = 0;
    /// Chains the state after the database's other writes; warns on failure itself.
    virtual base::Task<void> writeSyncState(std::string text) = 0;
};

class RyxSyncLink : public std::enable_shared_from_this<RyxSyncLink> {
public:
    static constexpr auto kOfflineRetry = std::chrono::seconds(1);
    static constexpr auto kOfflinePoll = std::chrono::seconds(30);
    static constexpr auto kSaveEvery = std::chrono::seconds(2);
    static constexpr std::size_t kChunk = 2000;
    static constexpr std::string_view kStateKey = "ryx_sync.replica";

    using Duration = std::chrono::milliseconds;

    RyxSyncLink(std::shared_ptr<RyxSyncDatabase> database, std::string appId, std::optional<std::string> syncKey,
                base::ValueNotifier<std::string>& syncAt, std::string base,
                std::optional<ryx_sync::SyncDataKey> dataKey, std::optional<Duration> syncEvery,
                base::ValueNotifier<std::string>& installId, base::ValueNotifier<std::string>& status);
    ~RyxSyncLink();

    base::Task<void> open();
    base::Task<void> close();
    /// The running round, or a new one; never fails (failures become the status and a warning).
    base::Task<void> round();
    void roundSoon(Duration delay);
    base::Task<void> erase();

    void recordCreate(const std::string& model, const std::string& id, const base::ValueMap& row);
    void recordUpdate(const std::string& model, const std::string& id, const base::ValueMap& changes);
    void recordDelete(const std::string& model, const std::string& id);

    void didChangeAppLifecycleState(RyxAppLifecycle state);

    /// The install key of an app id, kept in `vault` (see the vault's `installKey`).
    static base::Task<ryx_sync::SyncInstallKey> installKey(SecureRyxSyncVault& vault, std::string appId) {
        return talvoapps::installKey(vault, std::move(appId));
    }
    static std::string installVaultKey(std::string_view appId) { return talvoapps::installVaultKey(appId); }

    std::shared_ptr<ryx_sync::Replica> replica() const;
    const std::shared_ptr<ryx_sync::SyncSession>& session() const { return session_; }
    Duration everyPace() const;
    static Duration everyFloor(std::string_view base);
    /// A time as UTC ISO-8601 text with milliseconds and "Z" (`$db.sync.at`).
    static std::string utcText(std::chrono::system_clock::time_point time);

    /// Draws the retry jitter in [0, 1); tests fix it.
    std::function<double()> jitter;
    /// The wall clock for "now" in UTC (retry-after times, `syncAt`); tests fix it.
    std::function<std::chrono::system_clock::time_point()> wallNow = [] { return std::chrono::system_clock::now(); };

private:
    base::Task<void> runRound();
    base::Task<void> after(ryx_sync::SyncRoundReport report);
    void retryOrSettle();
    void listen();
    base::Task<void> startNotices(std::shared_ptr<ryx_sync::SyncSession> session);
    base::Task<void> pollEvery(std::shared_ptr<ryx_sync::SyncSession> session);
    void pollAt(Duration interval);
    void unlisten();
    void stopFollowingLifecycle();
    void everyTick();
    void afterLocal();
    void save(bool later);
    base::Value stateJson() const;
    base::Task<void> writeStateNow();

    base::Task<void> adopt();
    void materializeChanged();
    void materializeAll();
    void materializeMissing();
    base::Task<void> showAllInChunks();
    std::optional<base::ValueMap> rowWithAuthors(const std::string& model, const std::string& id) const;
    std::vector<std::string> modelsToShow(bool withDeclared) const;

    std::shared_ptr<RyxSyncDatabase> database_;
    std::string appId_;
    std::optional<std::string> syncKey_;
    base::ValueNotifier<std::string>& syncAt_;
    std::string base_;
    std::optional<ryx_sync::SyncDataKey> dataKey_;
    std::optional<Duration> syncEvery_;
    base::ValueNotifier<std::string>& installId_;
    base::ValueNotifier<std::string>& status_;
    SecureRyxSyncVault vault_;
    std::shared_ptr<ryx_sync::SyncSession> session_;

    bool opened_ = false;
    bool closed_ = false;
    bool foreground_ = true;
    base::Timer soonTimer_;
    bool running_ = false;
    std::vector<base::Completer<void>> waiters_;
    bool again_ = false;
    base::Timer retryTimer_;
    std::optional<Duration> backoff_;
    std::optional<std::chrono::system_clock::time_point> notBefore_;
    base::Timer paceTimer_;
    std::optional<Duration> pacing_;
    base::Timer pollTimer_;
    std::optional<Duration> pollInterval_;
    std::shared_ptr<ryx_sync::SyncEvents> notices_;
    bool noticesStarting_ = false;
    bool savePending_ = false;
    base::Timer saveTimer_;
    bool adoptPending_ = false;
    bool showAllPending_ = false;
    std::optional<int> lifecycleListener_; // while open: the host's lifecycle notices
};

} // namespace talvoapps
