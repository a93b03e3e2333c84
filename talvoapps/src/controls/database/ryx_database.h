#pragma once

// RyxDatabase: the app database an app declares in its markup. One process-wide object holds the
// declared models, every row of every model in memory, the notifiers the markup reads ($db.*,
// $me, $me.*), the SQLite store the rows persist to through one ordered write chain, the backup,
// restore and whole-file peer sync over the app's own server, and the bridge to database sync
// (`RyxSyncLink`). Memory changes at once; the file follows in order.
//
// Sections of the implementation: ryx_database.cpp (declaration, loading, seeds, relations,
// variables, queries), ryx_database_writes.cpp (row writes, ids, authors, commands, the install's
// own row), ryx_database_sync.cpp (backup, restore, peer file sync, the sync bridge).
//
// UI thread only.

#include "talvoapps/src/controls/database/ryx_database_model.h"
#include "talvoapps/src/controls/database/ryx_sync_link.h"
#include "talvoapps/src/controls/database/ryx_write_chain.h"
#include "talvoapps/src/controls/language/ryx_path.h"
#include "talvoapps/src/controls/language/ryx_query_engine.h"

#include "base/clock.h"
#include "base/notifier.h"
#include "base/task.h"
#include "base/value.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

class SqliteRyxStore;

class RyxDatabase final : public RyxSyncDatabase, public std::enable_shared_from_this<RyxDatabase> {
public:
    using Duration = std::chrono::milliseconds;
    using Rows = std::vector<base::MapPtr>;
    using Int = base::ValueNotifier<std::int64_t>;
    using Text = base::ValueNotifier<std::string>;

    /// The identity the program hosting the engine supplies for the app it runs (the IDE's preview),
    /// and the app id the app's `<config>` declares.
    struct SyncIdentityTexts {
        std::optional<std::string> declaredAppId;
        std::optional<std::string> hostAppId;
        std::optional<std::string> hostSyncKey;
        std::optional<std::string> hostDataKeyStamp;
    };
    static SyncIdentityTexts& syncIdentityTexts();

    /// The process-wide database, made on first use.
    static RyxDatabase& instance();
    static std::shared_ptr<RyxDatabase> shared();
    /// Closes the current instance (timers, link, writes, store) and installs a fresh one.
    static base::Task<void> resetForScope();
    /// Drops the instance at once, without waiting for its writes (tests).
    static void dropInstance();
    /// Fills the engine's hooks: the row source of loops, the run services' database members, the
    /// element views' database variables and both path hooks. Each forwards to `instance()`.
    static void installEngineHooks();

    static std::optional<Duration> parseRyxDuration(std::string_view text);
    static std::string newUuid();
    /// The local wall-clock time as ISO-8601 text without a zone (milliseconds always,
    /// microseconds when not zero).
    static std::string nowText();
    /// The wall clock behind `nowText` (tests fix it).
    static std::function<std::chrono::system_clock::time_point()>& wallClock();
    /// Seed versions applied while no seed-version file can be written.
    static std::map<std::string, std::string>& memorySeedVersions();

    RyxDatabase();
    ~RyxDatabase() override;
    RyxDatabase(const RyxDatabase&) = delete;
    RyxDatabase& operator=(const RyxDatabase&) = delete;

    // ---- Declaration
    void registerSchemaElement(const RyxSchemaElement& element);
    bool hasModels() const { return !models_.empty(); }
    RyxModelPtr model(std::string_view modelName) const;
    /// The model of `<me>`, or null (also for a plain `<model name="me">`).
    RyxModelPtr meModel() const;
    const std::vector<RyxModelPtr>& models() const { return models_; }
    const std::string& databaseName() const { return name_; }
    std::int64_t version() const { return version_; }
    const std::optional<std::string>& syncBase() const { return syncBase_; }
    const std::optional<Duration>& backupEvery() const { return backupEvery_; }
    const std::optional<Duration>& syncEvery() const { return syncEvery_; }

    // ---- Loading
    base::Task<void> ensureLoaded();
    bool loaded() const { return loaded_; }
    /// Completes when every write appended so far has reached the file.
    base::Task<void> writesIdle();
    SqliteRyxStore* store() const { return store_.get(); }
    const Rows& rowsOf(std::string_view modelName) const;
    base::MapPtr findRow(std::string_view modelName, const base::Value& id) const;
    static bool idMatches(const base::Value& a, const base::Value& b);
    /// `_resolveRelation`: the related row copy, the list of child rows, none, or nullopt when the
    /// key is no relation of the row's model.
    std::optional<base::Value> resolveRelation(const base::MapPtr& row, std::string_view key) const;

    // ---- Reading
    RyxVariablePtr materializeVar(std::string_view name);
    base::ValueList query(std::string_view modelName, std::optional<std::int64_t> limit,
                          std::optional<std::string> order, RyxQueryEngine::Resolver resolver,
                          std::optional<std::string_view> where, std::optional<std::int64_t> offset = {});
    std::shared_ptr<Int> tableVersion(std::string_view modelName);
    const std::shared_ptr<Int>& changeCount() const { return changeCount_; }
    void bump(std::string_view modelName);
    Rows liveRows(std::string_view modelName) const;
    std::size_t liveRowCount(std::string_view modelName) const;

    // ---- Commands
    void handleCommand(const std::string& command, std::optional<std::string> args,
                       std::optional<base::ValueMap> formValues, RyxQueryEngine::Resolver resolver);
    void handleMeCommand(const std::string& verb, std::optional<std::string> args,
                         std::optional<base::ValueMap> formValues);
    static base::ValueMap parsePairs(std::optional<std::string_view> args);
    static std::vector<std::string> splitOutsideQuotes(std::string_view text);
    static std::pair<std::optional<base::Value>, std::optional<std::string>>
    splitLeadingId(std::optional<std::string_view> text);

    // ---- Writes
    base::Task<std::optional<base::Value>> create(std::string modelName, base::ValueMap values);
    base::Task<void> update(std::string modelName, base::Value id, base::ValueMap values);
    base::Task<void> toggle(std::string modelName, base::Value id, std::string field);
    base::Task<void> incrementBy(std::string modelName, base::Value id, std::string field, base::Value amount);
    /// `delete`: by id, by a condition, or every live row.
    base::Task<void> remove(std::string modelName, std::optional<base::Value> id = {},
                            std::optional<std::string> where = {}, RyxQueryEngine::Resolver resolver = {});
    base::Task<void> wipe();

    // ---- The install's own row
    base::Task<void> writeMe(base::ValueMap values);
    RyxRowWrite writeMeField(std::string_view field, const base::Value& value);
    base::Task<void> deleteMe();
    RyxRowWrite writeRowField(const base::MapPtr& row, std::string_view field, const base::Value& value);
    base::ValueMap meMap() const;
    std::optional<std::string> meRowId() const;

    // ---- Backup, restore and whole-file sync
    base::Task<bool> backupNow(bool force = false);
    base::Task<bool> syncNow();
    bool syncEnabled() const { return syncUrl_.has_value(); }
    static bool peerWins(const base::ValueMap& peer, const base::ValueMap& local);
    base::Task<std::string> ensureDeviceId();
    bool backupTimerActive() const { return backupTimer_.isActive(); }
    bool fileSyncTimerActive() const { return fileSyncTimer_.isActive(); }

    // ---- Status
    Text& backupStatus() { return backupStatus_; }
    Text& backupAt() { return backupAt_; }
    Text& syncStatus() { return syncStatus_; }
    Text& syncAt() { return syncAt_; }
    Text& installId() { return installId_; }
    bool changedSinceBackup() const { return changedSinceBackup_; }
    bool changedSinceFileSync() const { return changedSinceFileSync_; }
    const std::shared_ptr<RyxSyncLink>& syncLink() const { return syncLink_; }
    /// Completes when the sync link's start has settled (at once when none was started).
    base::Task<void> syncStarted();

    // ---- The sync link's view of the database
    std::string name() const override { return name_; }
    ryx_sync::ReplicaSchema syncSchema() override;
    std::vector<std::string> declaredModels() override;
    std::map<std::string, std::vector<Row>> liveRowsForSync() override;
    void applySyncedRows(const std::string& model, const RyxSyncDatabase::Rows& rows) override;
    void replaceAllSyncedRows(const std::map<std::string, std::vector<std::pair<std::string, Row>>>& rows) override;
    std::vector<std::string> shownIds(const std::string& model) override;
    base::Task<std::optional<std::string>> readSyncState() override;
    base::Task<void> writeSyncState(std::string text) override;

    /// `_syncIdFor`: the text id of a row moving to text ids.
    std::string syncIdFor(const RyxModel& model, const base::ValueMap& row, const base::ValueList& rows) const;
    /// (app id, whether the app declared it or the host supplied it).
    static std::pair<std::string, bool> syncAppId();

private:
    struct UnsignedRow {
        RyxModelPtr model;
        base::MapPtr row;
        std::vector<std::string> columns;
    };

    // Declaration and loading (ryx_database.cpp).
    void registerModel(const RyxSchemaElement& element, bool isMe);
    std::vector<base::ValueMap> parseSeed(const RyxSchemaElement& seed, const std::string& modelName);
    void wireRelationships();
    void buildStore();
    base::Task<void> runLoad(std::shared_ptr<RyxPending> pending);
    base::Task<void> refreshSeeds(std::set<std::string> createdTables);
    void seedWithoutLink(const std::set<std::string>& createdTables);
    base::Task<void> reopen(bool dropRows, bool closeLink);
    base::Task<void> closeLinkForRelink();
    RyxVariablePtr statusVar(Text& source);
    RyxVariablePtr meVar();
    void refreshMe();
    void ensureMeId();
    base::Value computeAggregate(const RyxModel& model, const RyxAggregate& aggregate) const;
    Rows& tableOf(const std::string& modelName);

    // Writes (ryx_database_writes.cpp).
    std::optional<base::Value> insertRow(const RyxModelPtr& model, const base::ValueMap& values,
                                         std::optional<base::Value> fixedId = {}, bool seed = false);
    void sign(const RyxModelPtr& model, const base::MapPtr& row, std::vector<std::string> columns);
    base::ValueMap withoutLocal(const RyxModel& model, const base::ValueMap& row) const;
    void startReadingInstallId();
    base::Task<void> readInstallId();
    void stampUnsigned();
    void persist(std::string what, std::function<base::Task<void>(SqliteRyxStore&)> step);
    base::Task<std::optional<std::string>> meReady();
    void eraseWhenOpen();
    std::optional<base::Value> nextIntegerId(const RyxModel& model);
    /// The row, once the rows are loaded; none with the "no row" warning of the verb.
    base::Task<base::MapPtr> loadedRow(std::string modelName, base::Value id, std::string verb);

    // Backup, restore, peer sync and the bridge (ryx_database_sync.cpp).
    void startBackupTimer();
    void startSyncTimer();
    base::Task<void> maybeRestore();
    static base::Task<std::optional<std::string>> defaultByteFetch(std::string url);
    base::Task<bool> pullPeers(std::optional<std::string> skip);
    bool mergePeerRows(const std::map<std::string, Rows>& peerRows);
    base::Task<std::vector<std::string>> listFiles(std::string url);
    base::Task<void> putFile(std::string url, std::filesystem::path file);
    base::Task<void> openRyxSync(std::set<std::string> createdTables);
    struct Identity {
        std::string appId;
        std::optional<std::string> syncKey;
        std::optional<ryx_sync::SyncDataKey> dataKey;
    };
    Identity syncIdentity() const;
    base::MapPtr rowFromSync(const RyxModel& model, const std::string& id, const Row& synced) const;
    base::ValueMap sqlValuesOf(const RyxModel& model, const base::ValueMap& row) const;

    std::string name_ = "app";
    std::int64_t version_ = 1;
    std::vector<RyxModelPtr> models_;
    std::optional<std::string> backupUrl_;
    std::optional<Duration> backupEvery_;
    base::Timer backupTimer_;
    bool changedSinceBackup_ = false;
    Text backupStatus_{"idle"};
    Text backupAt_;
    std::optional<std::string> restoreUrl_;
    std::optional<std::string> syncUrl_;
    std::optional<Duration> syncEvery_;
    base::Timer fileSyncTimer_;
    bool changedSinceFileSync_ = false;
    bool fileSyncRunning_ = false;
    Text syncStatus_{"idle"};
    Text syncAt_;
    std::optional<std::string> deviceId_;
    std::optional<std::string> syncBase_;
    std::shared_ptr<RyxSyncLink> syncLink_;
    Text installId_;
    std::shared_ptr<RyxPending> syncStarting_;
    std::unique_ptr<SqliteRyxStore> store_;
    std::map<std::string, Rows, std::less<>> rows_;
    std::map<std::string, std::shared_ptr<Int>, std::less<>> tableVersions_;
    std::map<std::string, RyxVariablePtr, std::less<>> aggregateVars_;
    bool loaded_ = false;
    std::shared_ptr<RyxPending> loading_;
    RyxWriteChain writeChain_;
    std::shared_ptr<Int> changeCount_ = std::make_shared<Int>(0);
    std::shared_ptr<RyxPending> installIdReading_;
    bool installIdPending_ = false;
    std::vector<UnsignedRow> unsignedRows_;
    RyxVariablePtr meVar_;
    std::map<std::string, RyxVariablePtr, std::less<>> meFieldVars_;
    std::map<const Text*, RyxVariablePtr> statusVars_;
    std::vector<base::ListenerHandle> listeners_;
    bool restoreSkipped_ = false;
    std::map<std::string, std::int64_t, std::less<>> largestIds_; // per table, while its last row holds it
};

} // namespace talvoapps
