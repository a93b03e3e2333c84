#pragma once

// RyxDatabaseWrites: the app database's row writes — create, update, toggle, increment and
// delete, the next integer id, the authors of each row and the install id they are signed with,
// the `#db.*` and `#me.*` commands, and the install's own row (`$me`). A part of `RyxDatabase`,
// which owns it and which it sees through `RyxWritesHost` only; memory changes at once and the
// file follows through the database's write chain.
//
// UI thread only.

#include "talvoapps/src/controls/database/ryx_database_model.h"
#include "talvoapps/src/controls/database/sqlite_ryx_store.h"
#include "talvoapps/src/controls/language/ryx_path.h"
#include "talvoapps/src/controls/language/ryx_query_engine.h"

#include "base/notifier.h"
#include "base/task.h"
#include "base/value.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoapps {

class RyxDatabaseBackup;
class RyxDatabaseSync;

/// What the writes see of the database that owns them: its declaration, its tables and the
/// indexes over them, its write chain, its other parts and its lifetime. `RyxDatabase` implements
/// it; a change to a table goes through here so the indexes follow it.
class RyxWritesHost {
public:
    using Rows = std::vector<base::MapPtr>;
    /// How rows leave their table: erased from it, or kept in place as tombstones (their
    /// `deleted_at` set already).
    enum class RowsLeave : std::uint8_t { erased, asTombstones };

    // The declaration.
    virtual RyxModelPtr model(std::string_view modelName) const = 0;
    virtual RyxModelPtr meModel() const = 0;
    virtual const std::vector<RyxModelPtr>& models() const = 0;
    virtual const std::string& databaseName() const = 0;
    virtual const std::optional<std::string>& syncBase() const = 0;

    // The rows.
    virtual bool loaded() const = 0;
    virtual base::Task<void> ensureLoaded() = 0;
    /// The store, or null while none is open.
    virtual SqliteRyxStore* store() const = 0;
    virtual Rows& tableOf(const std::string& modelName) = 0;
    virtual base::MapPtr findRow(std::string_view modelName, const base::Value& id) const = 0;
    virtual Rows rowsWithId(std::string_view modelName, const base::Value& id) const = 0;
    /// Appends a row to its table; the table's indexes take it in.
    virtual void appendRow(const std::string& modelName, const base::MapPtr& row) = 0;
    /// Live rows of a table leave it; the table's indexes follow.
    virtual void removeRows(const std::string& modelName, const Rows& removed, RowsLeave leave) = 0;
    /// After the fields of a live row changed in place.
    virtual void changedRow(const std::string& modelName, const base::MapPtr& row) = 0;
    /// After a row's id changed from `before`, or (with no `before`) after a change that kept
    /// every id.
    virtual void idsChanged(const std::string& modelName, const base::MapPtr& row = {},
                            const std::optional<base::Value>& before = std::nullopt) = 0;
    /// The table's change mark: its variables and queries read it afresh.
    virtual void bump(std::string_view modelName) = 0;

    // The file.
    /// Queues a row write on the write chain: `build` makes its statements when it joins its
    /// batch, `then` runs once its transaction has committed.
    virtual void persist(std::string what, std::function<std::optional<RyxStoreWrite>()> build,
                         std::function<void(std::int64_t rowid)> then = {}) = 0;
    /// The same with the statements made already.
    virtual void persist(std::string what, RyxStoreWrite made, std::function<void(std::int64_t rowid)> then = {}) = 0;
    /// The insert (with `replace`, the insert or replace) of a model's rows, with what each of its
    /// parameters binds.
    virtual RyxInsertShape insertShapeOf(const RyxModel& model, bool replace) const = 0;
    /// Closes the store, deletes its file and loads afresh.
    virtual base::Task<void> wipe() = 0;

    // The other parts.
    virtual RyxDatabaseBackup& backupPart() = 0;
    virtual RyxDatabaseSync& syncBridge() = 0;

    // Lifetime: a write that waits keeps the database alive; a confirmation that comes later
    // holds it weakly.
    virtual std::shared_ptr<RyxWritesHost> sharedHost() = 0;
    virtual const std::weak_ptr<RyxWritesHost>& weakHost() = 0;

protected:
    virtual ~RyxWritesHost();
};

class RyxDatabaseWrites {
public:
    using Text = base::ValueNotifier<std::string>;

    explicit RyxDatabaseWrites(RyxWritesHost& database) : database_(database) {}
    RyxDatabaseWrites(const RyxDatabaseWrites&) = delete;
    RyxDatabaseWrites& operator=(const RyxDatabaseWrites&) = delete;

    // Rows.
    base::Task<std::optional<base::Value>> create(std::string modelName, base::ValueMap values);
    base::Task<void> update(std::string modelName, base::Value id, base::ValueMap values);
    base::Task<void> toggle(std::string modelName, base::Value id, std::string field);
    base::Task<void> incrementBy(std::string modelName, base::Value id, std::string field, base::Value amount);
    /// `delete`: by id, by a condition, or every live row.
    base::Task<void> remove(std::string modelName, std::optional<base::Value> id = {},
                            std::optional<std::string> where = {}, RyxQueryEngine::Resolver resolver = {});
    /// Adds a row in memory and appends its write; the row's id, or none when a required field is
    /// missing. A seed row is not signed.
    std::optional<base::Value> insertRow(const RyxModelPtr& model, const base::ValueMap& values,
                                         std::optional<base::Value> fixedId = {}, bool seed = false);
    /// `create` once the rows are loaded: the insert and the table's change mark.
    std::optional<base::Value> createLoaded(const RyxModelPtr& model, const base::ValueMap& values);

    // Commands.
    void handleCommand(const std::string& command, std::optional<std::string> args,
                       std::optional<base::ValueMap> formValues, RyxQueryEngine::Resolver resolver);
    /// The `#db.<command>` names `handleCommand` runs, in its table's order.
    static std::vector<std::string> commandNames();
    /// The `#db.<model>.<verb>` verbs `handleCommand` runs, in its table's order.
    static std::vector<std::string> modelVerbNames();
    void handleMeCommand(const std::string& verb, std::optional<std::string> args,
                         std::optional<base::ValueMap> formValues);
    static base::ValueMap parsePairs(std::optional<std::string_view> args);
    static std::vector<std::string> splitOutsideQuotes(std::string_view text);
    /// The same pieces as `splitOutsideQuotes`, as views into `text`.
    static std::vector<std::string_view> splitViewsOutsideQuotes(std::string_view text);
    static std::pair<std::optional<base::Value>, std::optional<std::string>>
    splitLeadingId(std::optional<std::string_view> text);

    // The install id: the author of this install's rows.
    Text& installId() { return installId_; }
    const Text& installId() const { return installId_; }
    /// Starts reading the install id from the keyring; rows written meanwhile are signed after.
    void startReadingInstallId();
    bool readingStarted() const { return installIdRead_ != InstallIdRead::notStarted; }

    // The install's own row.
    base::Task<void> writeMe(base::ValueMap values);
    RyxRowWrite writeMeField(std::string_view field, const base::Value& value);
    base::Task<void> deleteMe();
    RyxRowWrite writeRowField(const base::MapPtr& row, std::string_view field, const base::Value& value);
    base::ValueMap meMap() const;
    std::optional<std::string> meRowId() const;
    /// Asks for the install id when it is not known yet (the `$me` variables are read).
    void ensureMeId();

private:
    struct CommandCall;
    using CommandRun = void (*)(RyxDatabaseWrites& writes, const CommandCall& call);
    using CommandTable = std::vector<std::pair<std::string_view, CommandRun>>;
    static const CommandTable& commands();
    static const CommandTable& modelVerbs();

    /// `insertRow` and `createLoaded` over any values that find a value by its field's name.
    template <typename Given>
    std::optional<base::Value> insertGiven(const RyxModelPtr& model, const Given& values,
                                           std::optional<base::Value> fixedId, bool seed);
    template <typename Given>
    std::optional<base::Value> createGiven(const RyxModelPtr& model, const Given& values);

    /// How far the install id has been read from the keyring.
    enum class InstallIdRead : std::uint8_t { notStarted, reading, done };
    struct UnsignedRow {
        RyxModelPtr model;
        base::MapPtr row;
        std::vector<std::string> columns;
    };

    void sign(const RyxModelPtr& model, const base::MapPtr& row, std::initializer_list<std::string_view> columns);
    /// Keeps a row just signed with the empty author to sign again once the install id is read.
    void keepUnsigned(const RyxModelPtr& model, const base::MapPtr& row,
                      std::initializer_list<std::string_view> columns);
    base::ValueMap withoutLocal(const RyxModel& model, const base::ValueMap& row) const;
    base::Task<void> readInstallId();
    void stampUnsigned();
    base::Task<std::optional<std::string>> meReady();
    void eraseWhenOpen();
    /// The id of a new row of `model`, whose rows are `table`.
    std::optional<base::Value> nextIntegerId(const RyxModel& model, const std::vector<base::MapPtr>& table);
    /// The row, once the rows are loaded; none with the "no row" warning of the verb.
    base::Task<base::MapPtr> loadedRow(std::string modelName, base::Value id, std::string verb);

    RyxWritesHost& database_;
    Text installId_;
    InstallIdRead installIdRead_ = InstallIdRead::notStarted;
    std::vector<UnsignedRow> unsignedRows_;                       // signed once the install id is known
    std::map<std::string, std::int64_t, std::less<>> largestIds_; // per table, while its last row holds it
    /// The columns of the model last inserted into, in the order a new row sets them, none in each:
    /// a burst's rows start as a copy and are never regrown, and each column is set at its place.
    struct RowShape {
        std::weak_ptr<RyxModel> model;
        bool timestamps = false;
        bool tombstones = false;
        std::size_t fields = 0;
        base::ValueMap row;
        std::vector<std::size_t> fieldPlaces; // the place in `row` of each declared field
        std::size_t id = 0;
        std::size_t createdAt = 0;
        std::size_t updatedAt = 0;
        std::size_t createdBy = 0;
        std::size_t updatedBy = 0;
        std::size_t deletedAt = 0;
        std::size_t device = 0;
        RyxInsertShape insert;
        std::vector<std::size_t> paramPlaces; // the place in `row` each parameter of `insert` reads
        std::size_t paramBytes = 0;           // the packed parameters of the last row's insert
    };
    RowShape rowShape_;
    RowShape& rowShapeOf(const RyxModelPtr& model);
};

} // namespace talvoapps
