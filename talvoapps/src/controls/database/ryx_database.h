#pragma once

// RyxDatabase: the app database an app declares in its markup. One process-wide object holds the
// declared models, every row of every model in memory, the notifiers the markup reads ($db.*,
// $me, $me.*) and the SQLite store the rows persist to through one ordered write chain. Memory
// changes at once; the file follows in order. The process-wide object joins
// `base::ResettableState`: `resetAll()` drops it, as `dropInstance()` does.
//
// It owns three parts, each with its own data: the writes (`RyxDatabaseWrites`: row writes, ids,
// authors, commands, the install's own row; they see the database through `RyxWritesHost`), the
// backup (`RyxDatabaseBackup`: backup, restore, whole-file peer sync) and the bridge to database
// sync (`RyxDatabaseSync`, `RyxSyncLink`).
// ryx_database.cpp holds the declaration, loading, seeds, relations, variables, queries and the
// store's lifecycle (reopen, wipe).
//
// UI thread only.

#include "talvoapps/src/controls/database/ryx_database_backup.h"
#include "talvoapps/src/controls/database/ryx_database_model.h"
#include "talvoapps/src/controls/database/ryx_database_sync.h"
#include "talvoapps/src/controls/database/ryx_database_writes.h"
#include "talvoapps/src/controls/database/ryx_row_stamps.h"
#include "talvoapps/src/controls/database/ryx_sync_link.h"
#include "talvoapps/src/controls/database/ryx_write_chain.h"
#include "talvoapps/src/controls/language/ryx_path.h"
#include "talvoapps/src/controls/language/ryx_query_engine.h"

#include "base/clock.h"
#include "base/notifier.h"
#include "base/task.h"
#include "base/value.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace talvoapps {

class SqliteRyxStore;

class RyxDatabase final : public std::enable_shared_from_this<RyxDatabase>, private RyxWritesHost {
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
    /// Drops the instance at once, without waiting for its writes (tests; `resetAll()` does too).
    static void dropInstance();
    /// Fills the engine's hooks: the row source of loops, the run services' database members, the
    /// element views' database variables and both path hooks. Each forwards to `instance()`.
    static void installEngineHooks();

    static std::optional<Duration> parseRyxDuration(std::string_view text);
    static std::string newUuid() { return ryxNewUuid(); }
    /// The local wall-clock time as ISO-8601 text without a zone (milliseconds always,
    /// microseconds when not zero).
    static std::string nowText() { return ryxNowText(); }
    /// A local or zoned ISO-8601 date-time ("2024-05-01T10:00:00", with a space, or a date alone) as
    /// seconds read as UTC; none when the value is no date-time.
    static std::optional<std::time_t> parseRowTime(const base::Value& value);
    /// The wall clock behind `nowText` (tests fix it).
    static std::function<std::chrono::system_clock::time_point()>& wallClock() { return ryxWallClock(); }
    /// Seed versions applied while no seed-version file can be written.
    static std::map<std::string, std::string>& memorySeedVersions();

    RyxDatabase();
    ~RyxDatabase();
    RyxDatabase(const RyxDatabase&) = delete;
    RyxDatabase& operator=(const RyxDatabase&) = delete;

    // ---- Declaration
    void registerSchemaElement(const RyxSchemaElement& element);
    bool hasModels() const { return !models_.empty(); }
    RyxModelPtr model(std::string_view modelName) const override;
    /// The model of `<me>`, or null (also for a plain `<model name="me">`).
    RyxModelPtr meModel() const override;
    const std::vector<RyxModelPtr>& models() const override { return models_; }
    const std::string& databaseName() const override { return name_; }
    std::int64_t version() const { return version_; }
    const std::optional<std::string>& syncBase() const override { return syncBase_; }
    const std::optional<Duration>& backupEvery() const { return backupEvery_; }
    const std::optional<Duration>& syncEvery() const { return syncEvery_; }

    // ---- Loading
    base::Task<void> ensureLoaded() override;
    bool loaded() const override { return loaded_; }
    /// Completes when every write appended so far has reached the file.
    base::Task<void> writesIdle();
    SqliteRyxStore* store() const override { return store_.get(); }
    const Rows& rowsOf(std::string_view modelName) const;
    /// `_findRow`: the first row of the table whose id matches, found through the table's id index.
    /// Ids change only through the database itself.
    base::MapPtr findRow(std::string_view modelName, const base::Value& id) const override;
    /// Every row of the table whose id matches, in table order.
    Rows rowsWithId(std::string_view modelName, const base::Value& id) const override;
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
    void bump(std::string_view modelName) override;
    Rows liveRows(std::string_view modelName) const;
    std::size_t liveRowCount(std::string_view modelName) const;

    // ---- Commands
    void handleCommand(const std::string& command, std::optional<std::string> args,
                       std::optional<base::ValueMap> formValues, RyxQueryEngine::Resolver resolver) {
        writes_.handleCommand(command, std::move(args), std::move(formValues), std::move(resolver));
    }
    void handleMeCommand(const std::string& verb, std::optional<std::string> args,
                         std::optional<base::ValueMap> formValues) {
        writes_.handleMeCommand(verb, std::move(args), std::move(formValues));
    }
    static base::ValueMap parsePairs(std::optional<std::string_view> args) {
        return RyxDatabaseWrites::parsePairs(args);
    }
    static std::vector<std::string> splitOutsideQuotes(std::string_view text) {
        return RyxDatabaseWrites::splitOutsideQuotes(text);
    }
    static std::pair<std::optional<base::Value>, std::optional<std::string>>
    splitLeadingId(std::optional<std::string_view> text) {
        return RyxDatabaseWrites::splitLeadingId(text);
    }

    // ---- Writes
    base::Task<std::optional<base::Value>> create(std::string modelName, base::ValueMap values) {
        return writes_.create(std::move(modelName), std::move(values));
    }
    base::Task<void> update(std::string modelName, base::Value id, base::ValueMap values) {
        return writes_.update(std::move(modelName), std::move(id), std::move(values));
    }
    base::Task<void> toggle(std::string modelName, base::Value id, std::string field) {
        return writes_.toggle(std::move(modelName), std::move(id), std::move(field));
    }
    base::Task<void> incrementBy(std::string modelName, base::Value id, std::string field, base::Value amount) {
        return writes_.incrementBy(std::move(modelName), std::move(id), std::move(field), std::move(amount));
    }
    /// `delete`: by id, by a condition, or every live row.
    base::Task<void> remove(std::string modelName, std::optional<base::Value> id = {},
                            std::optional<std::string> where = {}, RyxQueryEngine::Resolver resolver = {}) {
        return writes_.remove(std::move(modelName), std::move(id), std::move(where), std::move(resolver));
    }
    /// Closes the store, deletes its file and side files, and loads afresh.
    base::Task<void> wipe() override;

    // ---- The install's own row
    base::Task<void> writeMe(base::ValueMap values) { return writes_.writeMe(std::move(values)); }
    RyxRowWrite writeMeField(std::string_view field, const base::Value& value) {
        return writes_.writeMeField(field, value);
    }
    base::Task<void> deleteMe() { return writes_.deleteMe(); }
    RyxRowWrite writeRowField(const base::MapPtr& row, std::string_view field, const base::Value& value) {
        return writes_.writeRowField(row, field, value);
    }
    base::ValueMap meMap() const { return writes_.meMap(); }
    std::optional<std::string> meRowId() const { return writes_.meRowId(); }

    // ---- Backup, restore and whole-file sync
    base::Task<bool> backupNow(bool force = false) { return backup_.backupNow(force); }
    base::Task<bool> syncNow() { return backup_.syncNow(); }
    bool syncEnabled() const { return syncUrl_.has_value(); }
    static bool peerWins(const base::ValueMap& peer, const base::ValueMap& local) {
        return RyxDatabaseBackup::peerWins(peer, local);
    }
    base::Task<std::string> ensureDeviceId() { return backup_.ensureDeviceId(); }
    bool backupTimerActive() const { return backup_.backupTimerActive(); }
    bool fileSyncTimerActive() const { return backup_.fileSyncTimerActive(); }

    // ---- Status
    Text& backupStatus() { return backup_.backupStatus(); }
    Text& backupAt() { return backup_.backupAt(); }
    Text& syncStatus() { return sync_.status(); }
    Text& syncAt() { return sync_.at(); }
    Text& installId() { return writes_.installId(); }
    bool changedSinceBackup() const { return backup_.changedSinceBackup(); }
    bool changedSinceFileSync() const { return backup_.changedSinceFileSync(); }
    const std::shared_ptr<RyxSyncLink>& syncLink() const { return sync_.link(); }
    /// The bridge to database sync: the link's view of the database.
    RyxDatabaseSync& syncBridge() override { return sync_; }
    /// Completes when the sync link's start has settled (at once when none was started).
    base::Task<void> syncStarted() { return sync_.started(); }
    /// (app id, whether the app declared it or the host supplied it).
    static std::pair<std::string, bool> syncAppId() { return RyxDatabaseSync::appId(); }

private:
    // The backup and the sync bridge reach the declaration, the rows, the store and the write
    // chain; the writes reach what `RyxWritesHost` offers.
    friend class RyxDatabaseBackup;
    friend class RyxDatabaseSync;

    // What only the writes reach, through `RyxWritesHost`.
    std::shared_ptr<RyxWritesHost> sharedHost() override;
    const std::weak_ptr<RyxWritesHost>& weakHost() override;
    RyxDatabaseBackup& backupPart() override { return backup_; }
    void appendRow(const std::string& modelName, const base::MapPtr& row) override;
    void removeRows(const std::string& modelName, const Rows& removed, RowsLeave leave) override;

    void registerModel(const RyxSchemaElement& element, bool isMe);
    std::vector<base::ValueMap> parseSeed(const RyxSchemaElement& seed, const std::string& modelName);
    void wireRelationships();
    void buildStore();
    base::Task<void> runLoad(std::shared_ptr<RyxPending> pending);
    base::Task<void> refreshSeeds(std::set<std::string> createdTables);
    base::Task<void> reopen(bool dropRows, bool closeLink);
    RyxVariablePtr statusVar(Text& source);
    RyxVariablePtr meVar();
    void refreshMe();
    base::Value computeAggregate(const RyxModel& model, const RyxAggregate& aggregate) const;
    Rows& tableOf(const std::string& modelName) override;
    /// Queues a row write on the write chain: `build` makes its statements when it joins its
    /// batch, `then` runs once its transaction has committed; a failure is warned about as the
    /// write of `what`.
    void persist(std::string what, std::function<std::optional<RyxStoreWrite>()> build,
                 std::function<void(std::int64_t rowid)> then = {}) override;
    /// The same with the statements made already.
    void persist(std::string what, RyxStoreWrite made, std::function<void(std::int64_t rowid)> then = {}) override;
    void persistWrite(RyxWriteChain::Write&& write);
    base::ValueMap sqlValuesOf(const RyxModel& model, const base::ValueMap& row) const;
    /// The insert (with `replace`, the insert or replace) of a model's rows, with what each of its
    /// parameters binds: the columns `sqlValuesOf` hands out.
    RyxInsertShape insertShapeOf(const RyxModel& model, bool replace) const override;

    /// A table's live rows as handed to queries, and the orders asked of them, kept until the
    /// table changes: a query that asks an order again walks its rows in that order until its
    /// page is full, as an index would.
    struct QueryIndex {
        std::size_t size = 0;
        const base::MapPtr* data = nullptr;
        base::ValueList live;
        /// The maps of `live`, place by place: a row's place is found by a scan of pointers.
        std::vector<const base::ValueMap*> maps;
        /// Orders asked once since the table changed, and those asked again, made.
        std::set<std::string, std::less<>> asked;
        std::map<std::string, std::vector<std::size_t>, std::less<>> orders;
    };
    static constexpr std::size_t kKeptOrders = 8;
    QueryIndex& queryIndex(const RyxModel& model);
    /// Whether the table's query index describes the table as it is.
    bool queryIndexFits(std::string_view modelName) const;
    /// After a row was appended to a table: when its index described the table just before
    /// (`fitted`), the index takes the row in at its places, and the change mark that follows
    /// keeps it.
    void appendedRow(const std::string& modelName, const base::MapPtr& row, bool fitted);
    /// After the fields of a live row changed in place: when the index describes the table, the
    /// row moves to its new places, and the change mark that follows keeps the index.
    void changedRow(const std::string& modelName, const base::MapPtr& row) override;
    /// After live rows left a table (erased, or kept as tombstones): when the index described the
    /// table just before (`fitted`), the rows leave its live rows and orders, which keep the order
    /// of the others, and the change mark that follows keeps it.
    void removedRows(const std::string& modelName, const Rows& removed, bool fitted);
    /// A table's rows by the text of their id (two ids that are not none match exactly when their
    /// texts are equal), so a write by id costs what the rows it touches cost. Made when first
    /// asked and kept as the query index is: while the table keeps its size and storage, taking in
    /// the changes that pass through it, and dropped by a change mark that did not.
    struct IdIndex {
        std::size_t size = 0;
        const base::MapPtr* data = nullptr;
        std::unordered_map<std::string, base::MapPtr> first; // the first row of each id, in table order
        bool repeated = false;                               // some id is held by more than one row
    };
    /// The table's id index, made afresh when it does not describe the table.
    IdIndex& idIndex(std::string_view modelName) const;
    bool idIndexFits(std::string_view modelName) const;
    /// After a row was appended to a table whose id index described it just before (`fitted`).
    void idAppended(const std::string& modelName, const base::MapPtr& row, bool fitted);
    /// After rows left a table whose id index described it just before (`fitted`).
    void idsRemoved(const std::string& modelName, const Rows& removed, bool fitted);
    /// After a row's id changed from `before`, or (with no `before`) after a change that kept
    /// every id: the index follows, and the change mark that comes next keeps it.
    void idsChanged(const std::string& modelName, const base::MapPtr& row = {},
                    const std::optional<base::Value>& before = std::nullopt) override;

    /// The query over copies of every live row (the reading every other path must equal).
    base::ValueList queryCopies(const RyxModel& model, std::optional<std::int64_t> limit,
                                std::optional<std::string> order, RyxQueryEngine::Resolver resolver,
                                std::optional<std::string_view> where, std::optional<std::int64_t> offset);
    /// The row as a query hands it out: a copy with "_model" and (unless declared) "mine".
    base::Value queryCopy(const RyxModel& model, const base::Value& row, bool addMine) const;

    // The declaration.
    std::string name_ = "app";
    std::int64_t version_ = 1;
    std::vector<RyxModelPtr> models_;
    std::optional<std::string> backupUrl_;
    std::optional<Duration> backupEvery_;
    std::optional<std::string> restoreUrl_;
    std::optional<std::string> syncUrl_;
    std::optional<Duration> syncEvery_;
    std::optional<std::string> syncBase_;
    // The rows, their store and the variables over them.
    std::unique_ptr<SqliteRyxStore> store_;
    std::map<std::string, Rows, std::less<>> rows_;
    std::map<std::string, std::shared_ptr<Int>, std::less<>> tableVersions_;
    std::map<std::string, RyxVariablePtr, std::less<>> aggregateVars_;
    std::map<std::string, QueryIndex, std::less<>> queryIndexes_;
    /// The table whose index the next change mark keeps (it took in the change itself).
    std::optional<std::string> indexKeptAtBump_;
    mutable std::map<std::string, IdIndex, std::less<>> idIndexes_;
    /// The table whose id index the next change mark keeps.
    std::optional<std::string> idsKeptAtBump_;
    bool loaded_ = false;
    std::shared_ptr<RyxPending> loading_;
    RyxWriteChain writeChain_;
    bool writeRunnerSet_ = false;
    std::shared_ptr<Int> changeCount_ = std::make_shared<Int>(0);
    RyxVariablePtr meVar_;
    std::map<std::string, RyxVariablePtr, std::less<>> meFieldVars_;
    std::map<const Text*, RyxVariablePtr> statusVars_;
    std::vector<base::ListenerHandle> listeners_;
    std::weak_ptr<RyxWritesHost> weakHost_; // this database as the writes hold it weakly

    RyxDatabaseWrites writes_{*this};
    RyxDatabaseBackup backup_{*this};
    RyxDatabaseSync sync_{*this};
};

} // namespace talvoapps
