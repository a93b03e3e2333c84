#pragma once

// SqliteRyxStore: the SQLite file of one app database ("ryx_" + name + ".db" in the default
// storage scope's folder). It opens the file once, creating missing tables and adding missing
// columns, moves the integer ids of a database that has just started to sync to text ids, loads
// every row once, writes single rows, reads other database files for the peer file sync, and
// keeps the key-value table `_ryx_meta`. Every statement runs on one process-wide worker thread,
// and a long log is copied into its file on a second one (`checkpointsIdle`); table and column
// names are always quoted and values always passed as parameters.
//
// UI thread only (the SQL itself runs on the worker).

#include "talvoapps/src/controls/database/ryx_database_model.h"

#include "base/task.h"
#include "base/value.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace talvoapps {

struct RyxLoadResult {
    std::map<std::string, std::vector<base::MapPtr>> rows;
    std::set<std::string> createdTables;
};

/// The parameters of one statement, copied into bytes as they are added: each its kind, then an
/// integer or a number in 8 bytes, or a text's length and its bytes (a list or map goes in as the
/// empty text, as rows share none with the SQLite thread). A statement holds one buffer whatever
/// its values, and the SQLite thread binds them where they stand.
class RyxSqlParams {
public:
    enum class Kind : char { none, integer, number, text };

    RyxSqlParams() = default;
    RyxSqlParams(const base::ValueList& values);
    void add(const base::Value& value);
    /// Makes room for this many bytes in all.
    void reserve(std::size_t bytes) {
        if (bytes > room_.size()) room_.resize(bytes);
    }
    std::uint32_t size() const { return count_; }
    std::string_view bytes() const { return {room_.data(), used_}; }

private:
    /// Where the next `bytes` go, made room for.
    char* append(std::size_t bytes);

    std::vector<char> room_; // the bytes, then room for more
    std::size_t used_ = 0;
    std::uint32_t count_ = 0;
};

/// One SQL statement with its parameters. The text is shared and never changed: the rows of a
/// burst into one table hold one copy of it.
struct RyxSqlStatement {
    RyxSqlStatement(std::string text, const base::ValueList& values)
        : sql(std::make_shared<const std::string>(std::move(text))), params(values) {}
    RyxSqlStatement(std::shared_ptr<const std::string> text, RyxSqlParams values)
        : sql(std::move(text)), params(std::move(values)) {}

    std::shared_ptr<const std::string> sql;
    RyxSqlParams params;
};

/// An insert of one table's rows: its text, and what each parameter binds, in order (a name
/// repeated keeps its first place and takes the later value, as in a map).
struct RyxInsertShape {
    struct Param {
        std::string column;
        /// The declared field (its place in the model's fields) whose SQL form the column takes;
        /// none: the column as the row holds it.
        std::optional<std::size_t> field;
    };
    std::vector<Param> params;
    std::shared_ptr<const std::string> sql;
};

/// One row write: its statements take effect together or not at all.
struct RyxStoreWrite {
    RyxModelPtr model;
    std::vector<RyxSqlStatement> statements;
};

/// What one write of a batch came to: the rowid of its last statement, or why it failed.
using RyxWriteOutcome = std::variant<std::int64_t, std::string>;

class SqliteRyxStore {
public:
    /// (model, row as read from SQL, all rows of its table in id order) → the row's new text id.
    using SyncIdFor =
        std::function<std::string(const RyxModel& model, const base::ValueMap& row, const base::ValueList& rows)>;
    using Models = std::vector<RyxModelPtr>;

    explicit SqliteRyxStore(std::string name);
    ~SqliteRyxStore();

    /// Chooses the SQLite set-up once per process. The library is linked, so this only
    /// initialises it and starts the worker that runs every statement.
    static void useDesktopSqlite();

    /// `_q`: an identifier between double quotes, inner double quotes doubled.
    static std::string quote(std::string_view identifier);
    /// The CREATE TABLE statement of a model.
    static std::string createTableSql(const RyxModel& model);
    /// The file name of a database: "ryx_" + name + ".db".
    static std::string fileName(std::string_view name) { return "ryx_" + std::string(name) + ".db"; }

    base::Task<void> open(Models models);
    base::Task<RyxLoadResult> load(Models models);
    /// The rows of the given models in another database file, which is opened read-only.
    base::Task<std::map<std::string, std::vector<base::MapPtr>>> readFile(std::filesystem::path file, Models models);
    /// The new row's SQLite rowid.
    base::Task<std::int64_t> insert(RyxModelPtr model, base::ValueMap values);
    base::Task<void> update(RyxModelPtr model, base::Value id, base::ValueMap values);
    base::Task<void> upsert(RyxModelPtr model, base::ValueMap values);
    base::Task<void> upsertAll(RyxModelPtr model, std::vector<base::ValueMap> rows);
    base::Task<void> remove(RyxModelPtr model, base::ValueList ids);

    /// Row writes run in one transaction, handed to the SQLite thread while the batch is still
    /// being made: the thread starts on the first writes at once, and `end` commits. A write that
    /// fails takes none of its statements into the file and the others still commit; when the
    /// whole transaction is lost, every write of it fails. A batch dropped before its end takes
    /// none of its writes into the file.
    class Batch {
    public:
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        /// Adds the next write.
        void add(RyxStoreWrite&& write);
        /// Ends the batch and answers once its transaction has committed, one outcome per write
        /// added, in order.
        base::Task<std::vector<RyxWriteOutcome>> end();

        /// The writes on their way to the SQLite thread, and what became of them.
        struct HandOver;
        /// Writes packed to cross to the SQLite thread together: their values are copied into one
        /// buffer, so that thread reads them in place and frees one buffer, not every value.
        struct Packed {
            std::vector<std::shared_ptr<const std::string>> texts; // each statement text once
            std::string bytes;
            std::size_t writes = 0;
        };

    private:
        friend class SqliteRyxStore;
        explicit Batch(SqliteRyxStore& store);
        void handOver(bool wake);

        SqliteRyxStore* store_;
        std::weak_ptr<const bool> storeAlive_;
        /// Writes not handed over yet: the file is not open, or they wait for their chunk.
        Packed waiting_;
        /// The models written, to open the file with when it is not open yet.
        std::vector<RyxModelPtr> models_;
        std::shared_ptr<HandOver> handOver_;
        std::int64_t number_ = 0;
        std::size_t added_ = 0;
        std::size_t chunk_ = 1;
        bool ended_ = false;
    };
    std::unique_ptr<Batch> batch();

    /// The statements of the single-row writes above, for a `Batch`.
    static RyxSqlStatement insertStatement(const RyxModel& model, const base::ValueMap& values);
    /// The insert (with `replace`, the insert or replace) of one row given as its column names and
    /// their values, in the same order.
    static RyxSqlStatement insertStatement(const RyxModel& model, const std::vector<std::string_view>& names,
                                           base::ValueList values, bool replace = false);
    static RyxSqlStatement updateStatement(const RyxModel& model, const base::Value& id, const base::ValueMap& values);
    static RyxSqlStatement upsertStatement(const RyxModel& model, const base::ValueMap& values);
    static RyxSqlStatement removeStatement(const RyxModel& model, base::ValueList ids);
    base::Task<void> writeMeta(std::string key, std::string value);
    base::Task<std::optional<std::string>> readMeta(std::string key);
    /// Moves every committed write into the file itself, so its bytes alone hold the database.
    base::Task<void> checkpoint();
    /// A file's log past 1,000 pages is copied into the file on a thread of its own after the
    /// commit, not within it: this completes once every copy asked for so far has run.
    static base::Task<void> checkpointsIdle();
    base::Task<void> close();

    bool isOpen() const { return open_; }
    bool hasTextIds(std::string_view table) const { return textIdTables_.find(table) != textIdTables_.end(); }
    const std::optional<std::filesystem::path>& path() const { return path_; }
    const std::string& name() const { return name_; }
    const std::set<std::string>& createdTables() const { return createdTables_; }
    /// Old id text → new id, per migrated table.
    const std::map<std::string, std::map<std::string, std::string>>& idMap() const { return idMap_; }

    SyncIdFor syncIdFor;

    /// A row read from SQL as a row map: "id", each declared field through `fromSql`, then the
    /// system columns the model carries.
    static base::MapPtr rowFromSql(const RyxModel& model, const base::ValueMap& row);
    /// The rows of a "table" answer (column names, then the values of every row in one list) as
    /// row maps.
    /// The values move into the rows when nobody else holds the answer's list.
    static std::vector<base::MapPtr> rowsFromTable(const RyxModel& model, base::Value table);

private:
    base::Task<void> migrateToSyncIds(Models models, std::set<std::string> existing);
    base::Task<base::Value> run(base::Value message);
    std::string key() const;

    std::string name_;
    bool open_ = false;
    std::optional<std::filesystem::path> path_;
    std::set<std::string> createdTables_;
    std::map<std::string, std::map<std::string, std::string>> idMap_;
    std::set<std::string, std::less<>> textIdTables_;
    std::set<std::string> deletedAtTables_;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace talvoapps
