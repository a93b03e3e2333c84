#include "talvoapps/src/controls/database/sqlite_ryx_store.h"

#include "base/ascii.h"
#include "base/crypto.h"
#include "base/worker.h"
#include "talvoapps/src/scope/ryx_scope.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>

namespace talvoapps {

// Handed over by the loop thread, taken and answered by the SQLite thread, under the lock.
struct SqliteRyxStore::Batch::HandOver {
    std::mutex lock;
    std::vector<Packed> writes;
    std::vector<RyxWriteOutcome> outcomes;
    /// A message is on its way to the SQLite thread, or that thread is running the writes: it takes
    /// every chunk handed over before it lets go, so the loop wakes it only once it has.
    bool asked = false;
};

namespace {

using HandOver = SqliteRyxStore::Batch::HandOver;
using Packed = SqliteRyxStore::Batch::Packed;

// ---- Packed writes: per write its count of statements; per statement the place of its text,
// its count of parameters, the length of their bytes and the bytes (`RyxSqlParams`).

using PackedKind = RyxSqlParams::Kind;

template <typename T>
void putRaw(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T takeRaw(const char*& at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

void pack(Packed& packed, const RyxStoreWrite& write) {
    std::string& out = packed.bytes;
    putRaw(out, static_cast<std::uint32_t>(write.statements.size()));
    for (const RyxSqlStatement& statement : write.statements) {
        // The writes of a burst share one text.
        std::size_t text = packed.texts.size();
        while (text > 0 && packed.texts[text - 1] != statement.sql) --text;
        if (text == 0) {
            packed.texts.push_back(statement.sql);
            text = packed.texts.size();
        }
        putRaw(out, static_cast<std::uint32_t>(text - 1));
        putRaw(out, statement.params.size());
        putRaw(out, static_cast<std::uint32_t>(statement.params.bytes().size()));
        out.append(statement.params.bytes());
    }
    ++packed.writes;
}

/// The parameters of one packed statement, read in place.
struct PackedStatement {
    std::uint32_t count;
    const char* params;
};

/// One statement of a packed write: its shared text and its parameters.
struct PackedStep {
    const std::shared_ptr<const std::string>* sql;
    PackedStatement params;
};

/// The batches on their way to the SQLite thread, by number: a message names its batch.
class HandOvers {
public:
    static HandOvers& shared() {
        static HandOvers table;
        return table;
    }
    std::int64_t add(std::shared_ptr<HandOver> handOver) {
        std::lock_guard guard(lock_);
        table_.emplace(++last_, std::move(handOver));
        return last_;
    }
    std::shared_ptr<HandOver> find(std::int64_t number) {
        std::lock_guard guard(lock_);
        auto found = table_.find(number);
        return found == table_.end() ? nullptr : found->second;
    }
    void remove(std::int64_t number) {
        std::lock_guard guard(lock_);
        table_.erase(number);
    }

private:
    std::mutex lock_;
    std::map<std::int64_t, std::shared_ptr<HandOver>> table_;
    std::int64_t last_ = 0;
};

// ---- Checkpoints: a file's log is copied into the file itself on a thread of its own, so that a
// commit, and whoever waits for it, never waits for that copy and its flush to the disk. The
// copy runs only while the SQLite thread holds the file open: that thread settles the file's
// checkpoint before it closes the file or checkpoints it itself.

/// The log's length in pages past which a commit asks for a checkpoint (SQLite's own mark).
constexpr int kCheckpointPages = 1000;

/// The files whose checkpoint is asked for or running, by path.
class Checkpoints {
public:
    static Checkpoints& shared() {
        // Never destroyed: the threads that use it may outlive the statics of this file.
        static Checkpoints* table = new Checkpoints;
        return *table;
    }
    /// Whether a checkpoint of `path` is newly asked for (none was asked or running).
    bool ask(const std::string& path) {
        std::lock_guard guard(lock_);
        return states_.try_emplace(path, State::asked).second;
    }
    /// On the checkpoint thread: whether the checkpoint asked for `path` is still wanted; it runs
    /// from now until `finish`.
    bool start(const std::string& path) {
        std::lock_guard guard(lock_);
        auto found = states_.find(path);
        if (found == states_.end()) return false;
        found->second = State::running;
        return true;
    }
    void finish(const std::string& path) {
        {
            std::lock_guard guard(lock_);
            states_.erase(path);
        }
        finished_.notify_all();
    }
    /// Drops the checkpoint asked for `path`, or waits for the one running to end.
    void settle(const std::string& path) {
        std::unique_lock guard(lock_);
        auto found = states_.find(path);
        if (found != states_.end() && found->second == State::asked) {
            states_.erase(found);
            return;
        }
        finished_.wait(guard, [&] { return !states_.count(path); });
    }

private:
    enum class State { asked, running };
    std::mutex lock_;
    std::condition_variable finished_;
    std::map<std::string, State> states_;
};

/// The thread that checkpoints, or none once the program ends.
std::atomic<base::Worker*>& checkpointWorker() {
    static std::atomic<base::Worker*> worker = nullptr;
    return worker;
}

/// Copies the log of the file at `path` into the file, with a connection of its own that reads
/// and writes nothing else, as far as no reader or writer of the file stands in the way.
class CheckpointHandler final : public base::WorkerHandler {
public:
    base::Value handle(const base::Value& message) override {
        const std::string path = message.get("path").asString();
        if (!Checkpoints::shared().start(path)) return {};
        struct Finish {
            const std::string& path;
            ~Finish() { Checkpoints::shared().finish(path); }
        } finish{path};
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 2000);
            // The pragma reads the file first, which puts the new connection in log mode (the call
            // alone, on a connection that has read nothing, does nothing). A checkpoint that cannot
            // copy every page leaves the rest to the next; the file stays whole either way.
            sqlite3_exec(db, "PRAGMA wal_checkpoint(PASSIVE)", nullptr, nullptr, nullptr);
        }
        sqlite3_close_v2(db);
        return {};
    }
    bool freshReplies() const override { return true; }
};

/// The log hook of every file the SQLite thread writes, in place of SQLite's own checkpoint after
/// a commit: a log past the mark is handed to the checkpoint thread (copied at once when there
/// is none).
int askForACheckpoint(void*, sqlite3* db, const char* name, int pages) {
    if (pages < kCheckpointPages) return SQLITE_OK;
    base::Worker* worker = checkpointWorker().load();
    const char* file = sqlite3_db_filename(db, name);
    if (!worker || !file || !*file) {
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    if (Checkpoints::shared().ask(file)) {
        base::Value message = base::Value::map();
        message.set("path", std::string(file));
        worker->send(message);
    }
    return SQLITE_OK;
}

/// Settles the checkpoint of a connection's file, before the SQLite thread closes or checkpoints it.
void settleCheckpoint(sqlite3* db) {
    const char* file = sqlite3_db_filename(db, "main");
    if (file && *file) Checkpoints::shared().settle(file);
}

// ---- The worker: every connection lives on its thread, named by a key.

class SqliteHandler final : public base::WorkerHandler {
public:
    base::Value handle(const base::Value& message) override {
        const std::string op = message.get("op").asString();
        const std::string key = message.get("key").asString();
        if (op == "open") return openConnection(key, message.get("path").asString(), message.get("readOnly").asBool());
        if (op == "batch writes") {
            takeBatch(key, message.get("batch").asInt(), message.get("end").asString());
            return {};
        }
        if (op == "close") {
            closeConnection(key);
            return {};
        }
        sqlite3* db = connection(key);
        if (op == "query") return query(db, message.get("sql").asString(), message.get("params"));
        if (op == "table") return table(db, message.get("sql").asString());
        if (op == "exec") {
            const std::string sql = message.get("sql").asString();
            if (const base::Value* packed = message.asMap()->find("packed")) {
                const auto count = static_cast<std::uint32_t>(message.get("count").asInt());
                run(db, keptStatement(db, sql), sql, PackedStatement{count, packed->asString().data()});
            } else {
                execute(db, sql, message.get("params"));
            }
            return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db));
        }
        if (op == "batch") {
            runBatch(db, message.get("steps"));
            return {};
        }
        if (op == "checkpoint") {
            settleCheckpoint(db);
            if (sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) != SQLITE_OK)
                fail(db, "PRAGMA wal_checkpoint(TRUNCATE)");
            return {};
        }
        throw base::Exception("Unknown SQLite operation " + op + ".");
    }

    void dispose() override {
        for (auto& [key, db] : connections_) {
            forget(db);
            settleCheckpoint(db);
            sqlite3_close_v2(db);
        }
        connections_.clear();
    }

    // Every reply is built from SQL results for its own message.
    bool freshReplies() const override { return true; }

private:
    base::Value openConnection(const std::string& key, const std::string& path, bool readOnly) {
        if (connections_.count(key)) return {};
        sqlite3* db = nullptr;
        // Each connection lives on this thread alone, so SQLite need not lock around every call.
        int flags =
            (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
            std::string message = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close_v2(db);
            throw base::Exception("unable to open database file " + path + ": " + message);
        }
        sqlite3_busy_timeout(db, 2000);
        // Each write commits without waiting for the disk, and a killed process loses none that
        // committed; the file is checkpointed whole before it is sent anywhere.
        if (!readOnly) {
            sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
            sqlite3_wal_hook(db, &askForACheckpoint, nullptr);
        }
        connections_[key] = db;
        return {};
    }

    void closeConnection(const std::string& key) {
        auto found = connections_.find(key);
        if (found == connections_.end()) return;
        // Closing takes back a transaction still open.
        for (auto& [number, running] : running_)
            if (running.db == found->second) lose(running, "The database file was closed.");
        forget(found->second);
        settleCheckpoint(found->second);
        sqlite3_close_v2(found->second);
        connections_.erase(found);
    }

    sqlite3* connection(const std::string& key) {
        auto found = connections_.find(key);
        if (found == connections_.end()) throw base::Exception("The database file is not open.");
        return found->second;
    }

    static void fail(sqlite3* db, const std::string& sql) {
        throw base::Exception(std::string(sqlite3_errmsg(db)) + " (" + sql.substr(0, 200) + ")");
    }

    struct Statement {
        sqlite3_stmt* stmt = nullptr;
        ~Statement() { sqlite3_finalize(stmt); }
    };

    static void prepare(sqlite3* db, const std::string& sql, const base::Value& params, Statement& statement) {
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement.stmt, nullptr) != SQLITE_OK)
            fail(db, sql);
        bind(statement.stmt, params);
    }

    static int bind(sqlite3_stmt* stmt, const base::Value& params) {
        if (const base::ListPtr& list = params.asList()) return bind(stmt, *list);
        return 0;
    }

    /// Texts are bound where they stand: the values outlive the statement's run. Gives the count bound.
    static int bind(sqlite3_stmt* stmt, const base::ValueList& values) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const base::Value& value = values[i];
            int at = static_cast<int>(i + 1);
            if (value.isNone()) sqlite3_bind_null(stmt, at);
            else if (value.isBool()) sqlite3_bind_int64(stmt, at, value.asBool() ? 1 : 0);
            else if (value.isInt()) sqlite3_bind_int64(stmt, at, value.asInt());
            else if (value.isDouble()) sqlite3_bind_double(stmt, at, value.asDouble());
            else {
                const std::string& text = value.asString();
                sqlite3_bind_text(stmt, at, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
            }
        }
        return static_cast<int>(values.size());
    }

    static base::Value columnValue(sqlite3_stmt* stmt, int column) {
        switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(stmt, column));
        case SQLITE_FLOAT: return sqlite3_column_double(stmt, column);
        case SQLITE_NULL: return {};
        default: {
            const char* text = static_cast<const char*>(sqlite3_column_blob(stmt, column));
            return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
        }
        }
    }

    static base::Value query(sqlite3* db, const std::string& sql, const base::Value& params) {
        Statement statement;
        prepare(db, sql, params, statement);
        base::ValueList rows;
        int columns = sqlite3_column_count(statement.stmt);
        int step;
        while ((step = sqlite3_step(statement.stmt)) == SQLITE_ROW) {
            base::ValueMap row;
            for (int c = 0; c < columns; ++c)
                row.set(sqlite3_column_name(statement.stmt, c), columnValue(statement.stmt, c));
            rows.push_back(base::Value::map(std::move(row)));
        }
        if (step != SQLITE_DONE) fail(db, sql);
        return base::Value::list(std::move(rows));
    }

    /// {"columns": names, "cells": the values of every row, row after row}: one list for the
    /// whole result, and no map a row on either thread.
    static base::Value table(sqlite3* db, const std::string& sql) {
        Statement statement;
        prepare(db, sql, base::Value(), statement);
        const int columns = sqlite3_column_count(statement.stmt);
        base::ValueList names;
        for (int c = 0; c < columns; ++c) names.emplace_back(sqlite3_column_name(statement.stmt, c));
        base::ValueList cells;
        int step;
        while ((step = sqlite3_step(statement.stmt)) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) cells.push_back(columnValue(statement.stmt, c));
        }
        if (step != SQLITE_DONE) fail(db, sql);
        base::Value out = base::Value::map();
        out.set("columns", base::Value::list(std::move(names)));
        out.set("cells", base::Value::list(std::move(cells)));
        return out;
    }

    /// Runs a statement kept prepared for its connection: the writes of a burst share their text.
    void execute(sqlite3* db, const std::string& sql, const base::Value& params) {
        run(db, keptStatement(db, sql), sql, params);
    }

    /// The statement of a text, prepared once for its connection and kept.
    sqlite3_stmt* keptStatement(sqlite3* db, const std::string& sql) {
        // A burst runs one text row after row.
        if (last_.db == db && last_.sql && *last_.sql == sql) return last_.stmt;
        sqlite3_stmt* stmt = keptStatementOf(db, sql);
        last_ = {db, std::make_shared<const std::string>(sql), stmt};
        return stmt;
    }

    /// The same for a shared text: the rows of a burst share one, known by its place without
    /// reading it. The text last run is held, so its place names no other text meanwhile.
    sqlite3_stmt* keptStatement(sqlite3* db, const std::shared_ptr<const std::string>& sql) {
        if (last_.db == db && last_.sql == sql) return last_.stmt;
        sqlite3_stmt* stmt = keptStatement(db, *sql);
        last_.sql = sql;
        return stmt;
    }

    sqlite3_stmt* keptStatementOf(sqlite3* db, const std::string& sql) {
        auto& kept = kept_[db];
        auto found = kept.find(sql);
        if (found == kept.end()) {
            if (kept.size() >= kKeptStatements) forget(db);
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                   nullptr) != SQLITE_OK) {
                sqlite3_finalize(stmt);
                fail(db, sql);
            }
            found = kept_[db].emplace(sql, stmt).first;
        }
        return found->second;
    }

    /// Binds a packed statement's parameters, its texts where they stand in the packed buffer.
    /// Gives the count bound.
    static int bind(sqlite3_stmt* stmt, const PackedStatement& statement) {
        const char* at = statement.params;
        for (int i = 1; i <= static_cast<int>(statement.count); ++i) {
            switch (static_cast<PackedKind>(*at++)) {
            case PackedKind::none: sqlite3_bind_null(stmt, i); break;
            case PackedKind::integer: sqlite3_bind_int64(stmt, i, takeRaw<std::int64_t>(at)); break;
            case PackedKind::number: sqlite3_bind_double(stmt, i, takeRaw<double>(at)); break;
            case PackedKind::text: {
                const auto size = takeRaw<std::uint32_t>(at);
                sqlite3_bind_text(stmt, i, at, static_cast<int>(size), SQLITE_STATIC);
                at += size;
                break;
            }
            }
        }
        return static_cast<int>(statement.count);
    }

    template <typename Params>
    static void run(sqlite3* db, sqlite3_stmt* stmt, const std::string& sql, const Params& params) {
        struct Rewind {
            sqlite3_stmt* stmt;
            ~Rewind() { sqlite3_reset(stmt); }
        } rewind{stmt};
        // Every parameter is bound afresh at each run, those not given to null, so a text bound in
        // place is never read after its run and the bindings need no clearing.
        const int count = sqlite3_bind_parameter_count(stmt);
        for (int at = bind(stmt, params) + 1; at <= count; ++at) sqlite3_bind_null(stmt, at);
        int step;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {}
        if (step != SQLITE_DONE) fail(db, sql);
    }

    /// Finalizes the statements kept for a connection.
    void forget(sqlite3* db) {
        if (last_.db == db) last_ = {};
        auto found = kept_.find(db);
        if (found == kept_.end()) return;
        for (auto& [sql, stmt] : found->second) sqlite3_finalize(stmt);
        kept_.erase(found);
    }

    void runBatch(sqlite3* db, const base::Value& steps) {
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, "BEGIN");
        try {
            for (std::size_t i = 0; i < steps.size(); ++i) {
                const base::Value step = steps.at(i);
                execute(db, step.at(0).asString(), step.at(1));
            }
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::string message = sqlite3_errmsg(db);
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw base::Exception(message);
        }
    }

    /// A batch being run: its transaction stays open across the messages that bring its writes,
    /// up to the one that ends it. Each write gets the rowid after its last statement, or why it
    /// failed. A failing statement takes back its own write (a savepoint around writes of several;
    /// SQLite takes back a single failed statement by itself), and the rest go on. When SQLite
    /// abandons the whole transaction, what it held is reported failed and the rest start a new one.
    struct Running {
        sqlite3* db = nullptr;
        bool inTransaction = false;
        /// Why no write of the batch can run (the file is not open, the first BEGIN failed).
        std::optional<std::string> refused;
        std::size_t firstOfTransaction = 0;
        std::vector<RyxWriteOutcome> outcomes;
    };

    static std::optional<std::string> begin(sqlite3* db) {
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) return std::nullopt;
        return std::string(sqlite3_errmsg(db)) + " (BEGIN)";
    }

    /// The transaction's writes failed with `why`.
    static void loseTransaction(Running& running, const std::string& why) {
        for (std::size_t i = running.firstOfTransaction; i < running.outcomes.size(); ++i)
            if (std::holds_alternative<std::int64_t>(running.outcomes[i])) running.outcomes[i] = why;
        running.firstOfTransaction = running.outcomes.size();
        running.inTransaction = false;
    }

    static void lose(Running& running, const std::string& why) {
        loseTransaction(running, why);
        running.db = nullptr;
        running.refused = why;
    }

    /// Takes what the loop has handed over of batch `number`, and commits with `end` "commit" (or
    /// takes it all back with "drop").
    void takeBatch(const std::string& key, std::int64_t number, const std::string& end) {
        auto [at, first] = running_.try_emplace(number);
        Running& running = at->second;
        if (first) {
            auto found = connections_.find(key);
            if (found == connections_.end()) running.refused = "The database file is not open.";
            else if (auto error = begin(found->second)) running.refused = std::move(error);
            else {
                running.db = found->second;
                running.inTransaction = true;
            }
        }
        std::shared_ptr<HandOver> handOver = HandOvers::shared().find(number);
        // Everything handed over until none is left, chunks that came while the others ran too.
        while (handOver) {
            std::vector<Packed> writes;
            {
                std::lock_guard guard(handOver->lock);
                writes.swap(handOver->writes);
                if (writes.empty()) handOver->asked = false;
            }
            if (writes.empty()) break;
            for (const Packed& packed : writes) runPacked(running, packed);
        }
        if (end.empty()) return;
        if (running.inTransaction) {
            if (end == "drop") {
                sqlite3_exec(running.db, "ROLLBACK", nullptr, nullptr, nullptr);
                loseTransaction(running, "The batch was dropped.");
            } else if (sqlite3_exec(running.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
                const std::string message = std::string(sqlite3_errmsg(running.db)) + " (COMMIT)";
                sqlite3_exec(running.db, "ROLLBACK", nullptr, nullptr, nullptr);
                loseTransaction(running, message);
            }
        }
        if (handOver) {
            std::lock_guard guard(handOver->lock);
            handOver->outcomes = std::move(running.outcomes);
        }
        running_.erase(at);
    }

    void runPacked(Running& running, const Packed& packed) {
        const char* at = packed.bytes.data();
        for (std::size_t write = 0; write < packed.writes; ++write) {
            const auto count = takeRaw<std::uint32_t>(at);
            steps_.clear();
            for (std::uint32_t k = 0; k < count; ++k) {
                const auto text = takeRaw<std::uint32_t>(at);
                const auto params = takeRaw<std::uint32_t>(at);
                const auto length = takeRaw<std::uint32_t>(at);
                steps_.push_back({&packed.texts[text], {params, at}});
                at += length;
            }
            runWrite(running, steps_);
        }
    }

    void runWrite(Running& running, const std::vector<PackedStep>& steps) {
        if (running.refused) {
            running.outcomes.emplace_back(*running.refused);
            return;
        }
        if (!running.inTransaction) {
            if (auto error = begin(running.db)) {
                running.outcomes.emplace_back(std::move(*error));
                return;
            }
            running.inTransaction = true;
            running.firstOfTransaction = running.outcomes.size();
        }
        sqlite3* db = running.db;
        const bool several = steps.size() > 1;
        if (several) sqlite3_exec(db, "SAVEPOINT ryx_write", nullptr, nullptr, nullptr);
        try {
            for (const PackedStep& step : steps) run(db, keptStatement(db, *step.sql), **step.sql, step.params);
            if (several) sqlite3_exec(db, "RELEASE ryx_write", nullptr, nullptr, nullptr);
            running.outcomes.emplace_back(static_cast<std::int64_t>(sqlite3_last_insert_rowid(db)));
        } catch (const std::exception& error) {
            running.outcomes.emplace_back(std::string(error.what()));
            if (sqlite3_get_autocommit(db)) {
                loseTransaction(running, error.what());
                return;
            }
            if (several) {
                sqlite3_exec(db, "ROLLBACK TO ryx_write", nullptr, nullptr, nullptr);
                sqlite3_exec(db, "RELEASE ryx_write", nullptr, nullptr, nullptr);
            }
        }
    }

    static constexpr std::size_t kKeptStatements = 64;

    std::map<std::string, sqlite3*> connections_;
    std::map<sqlite3*, std::map<std::string, sqlite3_stmt*, std::less<>>> kept_;
    struct {
        sqlite3* db = nullptr;
        std::shared_ptr<const std::string> sql;
        sqlite3_stmt* stmt = nullptr;
    } last_;
    std::map<std::int64_t, Running> running_;
    std::vector<PackedStep> steps_; // the statements of the packed write being run
};

base::Worker*& sqliteWorker() {
    static base::Worker* worker = nullptr;
    return worker;
}

base::Value params(base::ValueList values) { return base::Value::list(std::move(values)); }

// Messages are made outside the coroutines: brace lists of text literals inside a coroutine body
// trip GCC 12.
base::Value message(std::string op, std::string sql, base::ValueList values) {
    base::ValueMap out;
    out.set("op", std::move(op));
    if (!sql.empty()) out.set("sql", std::move(sql));
    if (!values.empty()) out.set("params", params(std::move(values)));
    return base::Value::map(std::move(out));
}

base::Value message(std::string op, std::string sql) {
    return message(std::move(op), std::move(sql), base::ValueList());
}

base::Value message(std::string op) { return message(std::move(op), std::string(), base::ValueList()); }

/// The "exec" message of a statement: its parameters go packed.
base::Value execMessage(const RyxSqlStatement& statement) {
    base::ValueMap out;
    out.set("op", "exec");
    out.set("sql", *statement.sql);
    out.set("packed", std::string(statement.params.bytes()));
    out.set("count", static_cast<std::int64_t>(statement.params.size()));
    return base::Value::map(std::move(out));
}

base::ValueList pair(base::Value first, base::Value second) {
    base::ValueList out;
    out.push_back(std::move(first));
    out.push_back(std::move(second));
    return out;
}

base::ValueList single(base::Value first) {
    base::ValueList out;
    out.push_back(std::move(first));
    return out;
}

base::Value batchMessage(base::ValueList steps) {
    base::Value out = message("batch");
    out.set("steps", base::Value::list(std::move(steps)));
    return out;
}

base::Value openMessage(std::string path, bool readOnly) {
    base::Value out = message("open");
    out.set("path", std::move(path));
    out.set("readOnly", readOnly);
    return out;
}

base::Value keyed(base::Value message, std::string key) {
    message.set("key", std::move(key));
    return message;
}

base::Value step(std::string sql, base::ValueList values = {}) {
    return base::Value::list({base::Value(std::move(sql)), params(std::move(values))});
}

const std::array<std::string, 2> kAuthors = {"created_by", "updated_by"};

std::string storeIdText(const base::Value& id) { return id.isString() ? id.asString() : std::to_string(id.asInt()); }

struct Columns {
    std::vector<std::string> names;
    base::ValueList values;
};

Columns columnsOf(const base::ValueMap& values) {
    Columns out;
    for (const auto& [name, value] : values) {
        out.names.push_back(name);
        out.values.push_back(value);
    }
    return out;
}

template <typename Names>
std::string insertText(std::string_view verb, std::string_view table, const Names& names) {
    std::string sql = std::string(verb) + " INTO " + SqliteRyxStore::quote(table) + " (";
    std::string marks;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) {
            sql += ", ";
            marks += ", ";
        }
        sql += SqliteRyxStore::quote(names[i]);
        marks += "?";
    }
    if (names.empty()) return std::string(verb) + " INTO " + SqliteRyxStore::quote(table) + " DEFAULT VALUES";
    return sql + ") VALUES (" + marks + ")";
}

template <typename Names>
std::shared_ptr<const std::string> insertSql(std::string_view verb, std::string_view table, const Names& names) {
    // A burst inserts into one table with the same columns row after row: its text is made once
    // and shared.
    thread_local struct {
        std::string verb;
        std::string table;
        std::vector<std::string> names;
        std::shared_ptr<const std::string> sql;
    } last;
    if (last.sql && last.verb == verb && last.table == table && std::ranges::equal(last.names, names)) return last.sql;
    last.verb = verb;
    last.table = table;
    last.names.assign(names.begin(), names.end());
    last.sql = std::make_shared<const std::string>(insertText(verb, table, names));
    return last.sql;
}

SqliteRyxStore::Models only(const RyxModelPtr& model) { return SqliteRyxStore::Models(1, model); }

std::vector<std::string> systemColumns(const RyxModel& model) {
    std::vector<std::string> out;
    if (model.timestamps) out.insert(out.end(), {"created_at", "updated_at"});
    if (model.tombstones) out.insert(out.end(), {"deleted_at", "device"});
    out.insert(out.end(), {"created_by", "updated_by"});
    return out;
}

} // namespace

SqliteRyxStore::SqliteRyxStore(std::string name) : name_(std::move(name)) {}

SqliteRyxStore::~SqliteRyxStore() {
    if (open_ && sqliteWorker()) sqliteWorker()->send(keyed(message("close"), key()));
}

void SqliteRyxStore::useDesktopSqlite() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Nothing reads SQLite's memory counts, which cost a lock around every allocation.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_initialize();
        // Stopped at exit, the SQLite thread first, which closes every connection (each once its
        // checkpoint is settled), then the checkpoints; stores that go later find no worker.
        struct Holder {
            std::unique_ptr<base::Worker> worker;
            void (*forget)();
            pid_t owner = ::getpid();
            ~Holder() {
                forget();
                // A forked child (a private session bus's watcher, for one) runs the exit handlers
                // on a copy of the process that has no worker thread to wait for.
                if (::getpid() != owner) {
                    (void)worker.release();
                    return;
                }
                worker->stop();
            }
        };
        static Holder checkpoints{
            base::Worker::start("SQLite checkpoints", [] { return std::make_unique<CheckpointHandler>(); }),
            [] { checkpointWorker() = nullptr; }};
        checkpointWorker() = checkpoints.worker.get();
        static Holder sqlite{base::Worker::start("SQLite", [] { return std::make_unique<SqliteHandler>(); }),
                             [] { sqliteWorker() = nullptr; }};
        sqliteWorker() = sqlite.worker.get();
    });
}

std::string SqliteRyxStore::quote(std::string_view identifier) {
    std::string out;
    out.reserve(identifier.size() + 2);
    out += '"';
    if (identifier.find('"') == std::string_view::npos) {
        out += identifier;
        return out + '"';
    }
    for (char c : identifier) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

std::string SqliteRyxStore::createTableSql(const RyxModel& model) {
    std::vector<std::string> columns;
    columns.push_back(model.tombstones || model.isMe ? "id TEXT PRIMARY KEY" : "id INTEGER PRIMARY KEY AUTOINCREMENT");
    for (const RyxField& field : model.fields)
        columns.push_back(quote(field.name) + " " + std::string(field.sqlType()));
    if (model.timestamps) columns.push_back("created_at TEXT, updated_at TEXT");
    if (model.tombstones) columns.push_back("deleted_at TEXT, device TEXT");
    columns.push_back("created_by TEXT, updated_by TEXT");
    std::string sql = "CREATE TABLE IF NOT EXISTS " + quote(model.name) + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + columns[i];
    return sql + ")";
}

std::vector<base::MapPtr> SqliteRyxStore::rowsFromTable(const RyxModel& model, base::Value table) {
    std::map<std::string, std::size_t, std::less<>> index;
    const base::Value names = table.get("columns");
    base::Value cells = table.get("cells");
    // Without the answer's own handle, a list held nowhere else can give its values away.
    table = base::Value();
    const bool owned = cells.isList() && cells.asList().use_count() == 1;
    for (std::size_t c = 0; c < names.size(); ++c) index[names.at(c).asString()] = c;
    struct Column {
        std::string name;
        std::optional<std::size_t> at;
        const RyxField* field;
    };
    std::vector<Column> columns;
    auto add = [&](const std::string& name, const RyxField* field) {
        auto found = index.find(name);
        columns.push_back(
            {name, found == index.end() ? std::nullopt : std::optional<std::size_t>(found->second), field});
    };
    add("id", nullptr);
    for (const RyxField& field : model.fields) add(field.name, &field);
    for (const std::string& column : systemColumns(model)) add(column, nullptr);
    std::vector<base::MapPtr> out;
    const std::size_t width = names.size();
    if (width == 0 || !cells.isList()) return out;
    base::ValueList& values = *cells.asList();
    out.reserve(values.size() / width);
    for (std::size_t start = 0; start + width <= values.size(); start += width) {
        auto map = std::make_shared<base::ValueMap>();
        for (const Column& column : columns) {
            if (!column.at) {
                map->set(column.name, base::Value());
                continue;
            }
            base::Value& value = values[start + *column.at];
            if (!owned) map->set(column.name, column.field ? column.field->fromSql(value) : value);
            else map->set(column.name, column.field ? column.field->fromSql(std::move(value)) : std::move(value));
        }
        out.push_back(std::move(map));
    }
    return out;
}

base::MapPtr SqliteRyxStore::rowFromSql(const RyxModel& model, const base::ValueMap& row) {
    auto out = std::make_shared<base::ValueMap>();
    out->set("id", row.get("id"));
    for (const RyxField& field : model.fields) out->set(field.name, field.fromSql(row.get(field.name)));
    for (const std::string& column : systemColumns(model)) out->set(column, row.get(column));
    return out;
}

std::string SqliteRyxStore::key() const { return path_ ? path_->string() : name_; }

base::Task<base::Value> SqliteRyxStore::run(base::Value message) {
    useDesktopSqlite();
    message.set("key", key());
    co_return co_await sqliteWorker()->call(std::move(message));
}

base::Task<void> SqliteRyxStore::open(Models models) {
    if (open_) co_return;
    useDesktopSqlite();
    auto folder = RyxScope::directory(RyxScope{});
    if (!folder) throw base::Exception(folder.error().message);
    path_ = folder.value() / fileName(name_);
    co_await run(openMessage(path_->string(), false));
    std::exception_ptr failure;
    try {
        base::Value tables = co_await run(message("query", "SELECT name FROM sqlite_master WHERE type='table'"));
        std::set<std::string> existing;
        for (std::size_t i = 0; i < tables.size(); ++i) existing.insert(tables.at(i).get("name").asString());
        for (const RyxModelPtr& model : models)
            if (!existing.count(model->name)) createdTables_.insert(model->name);
        co_await run(message("exec", "CREATE TABLE IF NOT EXISTS _ryx_meta (k TEXT PRIMARY KEY, v TEXT)"));
        co_await migrateToSyncIds(models, existing);
        for (const RyxModelPtr& model : models) {
            co_await run(message("exec", createTableSql(*model)));
            base::Value info = co_await run(message("query", "PRAGMA table_info(" + quote(model->name) + ")"));
            std::set<std::string> columns;
            textIdTables_.erase(model->name);
            deletedAtTables_.erase(model->name);
            for (std::size_t i = 0; i < info.size(); ++i) {
                const std::string column = info.at(i).get("name").asString();
                columns.insert(column);
                if (column == "id" && base::toLowerAscii(info.at(i).get("type").asString()) == "text")
                    textIdTables_.insert(model->name);
                if (column == "deleted_at") deletedAtTables_.insert(model->name);
            }
            auto addColumn = [&](const std::string& column, std::string_view type) {
                return run(message("exec", "ALTER TABLE " + quote(model->name) + " ADD COLUMN " + quote(column) + " " +
                                               std::string(type)));
            };
            for (const RyxField& field : model->fields) {
                if (columns.count(field.name)) continue;
                co_await addColumn(field.name, field.sqlType());
                columns.insert(field.name);
            }
            if (info.size() == 0) continue;
            for (const std::string& column : systemColumns(*model)) {
                if (columns.count(column)) continue;
                co_await addColumn(column, "TEXT");
                if (column == "deleted_at") deletedAtTables_.insert(model->name);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // No handle is kept, so the next operation opens the file and tries again. The close is
        // awaited: closing the last connection checkpoints the file under an exclusive lock, which
        // must be over before the caller, or anyone it tells, reads the file.
        createdTables_.clear();
        co_await run(message("close"));
        std::rethrow_exception(failure);
    }
    open_ = true;
}

base::Task<void> SqliteRyxStore::migrateToSyncIds(Models models, std::set<std::string> existing) {
    if (!syncIdFor) co_return;
    struct Candidate {
        RyxModelPtr model;
        base::ValueList rows;
        std::set<std::string> oldColumns;
    };
    std::vector<Candidate> candidates;
    for (const RyxModelPtr& model : models) {
        if (!model->tombstones || !existing.count(model->name)) continue;
        base::Value info = co_await run(message("query", "PRAGMA table_info(" + quote(model->name) + ")"));
        bool integerIds = false;
        std::set<std::string> columns;
        for (std::size_t i = 0; i < info.size(); ++i) {
            const std::string column = info.at(i).get("name").asString();
            columns.insert(column);
            const std::string type = base::toUpperAscii(info.at(i).get("type").asString());
            if (column == "id" && type.find("INT") != std::string::npos) integerIds = true;
        }
        if (integerIds) candidates.push_back({model, {}, std::move(columns)});
    }
    if (candidates.empty()) co_return;

    std::map<std::string, std::map<std::string, std::string>> idMap;
    for (Candidate& candidate : candidates) {
        base::Value rows =
            co_await run(message("query", "SELECT * FROM " + quote(candidate.model->name) + " ORDER BY id"));
        candidate.rows = *rows.asList();
        auto& ids = idMap[candidate.model->name];
        for (const base::Value& row : candidate.rows)
            ids[storeIdText(row.get("id"))] = syncIdFor(*candidate.model, *row.asMap(), candidate.rows);
    }

    auto mapped = [&](const RyxField& field, const base::Value& value) -> base::Value {
        auto target = idMap.find(field.referencedModel());
        if (value.isNone() || target == idMap.end()) return value;
        if (auto hit = target->second.find(storeIdText(value)); hit != target->second.end()) return hit->second;
        if (value.isString()) {
            auto number = ryxNumberOf(value);
            if (number && number->isInt()) {
                if (auto hit = target->second.find(std::to_string(number->asInt())); hit != target->second.end())
                    return hit->second;
            }
        }
        return value;
    };

    base::ValueList steps;
    for (const Candidate& candidate : candidates) {
        const RyxModel& model = *candidate.model;
        const std::string old = model.name + "__ryx_old";
        steps.push_back(step("ALTER TABLE " + quote(model.name) + " RENAME TO " + quote(old)));
        steps.push_back(step(createTableSql(model)));
        for (const base::Value& row : candidate.rows) {
            base::ValueMap values;
            values.set("id", idMap[model.name][storeIdText(row.get("id"))]);
            for (const RyxField& field : model.fields) {
                if (!candidate.oldColumns.count(field.name)) continue;
                values.set(field.name, field.references ? mapped(field, row.get(field.name)) : row.get(field.name));
            }
            if (model.timestamps) {
                values.set("created_at", row.get("created_at"));
                values.set("updated_at", row.get("updated_at"));
            }
            for (const std::string& author : kAuthors)
                if (candidate.oldColumns.count(author)) values.set(author, row.get(author));
            Columns columns = columnsOf(values);
            steps.push_back(step(*insertSql("INSERT", model.name, columns.names), std::move(columns.values)));
        }
        steps.push_back(step("DROP TABLE " + quote(old)));
    }
    for (const RyxModelPtr& model : models) {
        if (idMap.count(model->name) || !existing.count(model->name)) continue;
        for (const RyxField& field : model->fields) {
            auto target = idMap.find(field.referencedModel());
            if (!field.references || target == idMap.end()) continue;
            for (const auto& [oldId, newId] : target->second) {
                steps.push_back(step("UPDATE " + quote(model->name) + " SET " + quote(field.name) + " = ? WHERE " +
                                         quote(field.name) + " = ?",
                                     pair(newId, oldId)));
            }
        }
    }
    co_await run(batchMessage(std::move(steps)));
    idMap_ = std::move(idMap);
}

base::Task<RyxLoadResult> SqliteRyxStore::load(Models models) {
    co_await open(models);
    RyxLoadResult result;
    for (const RyxModelPtr& model : models) {
        const std::string table = quote(model->name);
        if (hasTextIds(model->name)) {
            base::Value missing =
                co_await run(message("query", "SELECT rowid AS r FROM " + table + " WHERE id IS NULL"));
            for (std::size_t i = 0; i < missing.size(); ++i) {
                co_await run(message("exec", "UPDATE " + table + " SET id = ? WHERE rowid = ?",
                                     pair(base::uuidV4(), missing.at(i).get("r"))));
            }
        }
        std::string sql = "SELECT * FROM " + table;
        if (!model->tombstones && deletedAtTables_.count(model->name)) sql += " WHERE deleted_at IS NULL";
        base::Value answer = co_await run(message("table", sql));
        result.rows[model->name] = rowsFromTable(*model, std::move(answer));
    }
    result.createdTables = createdTables_;
    co_return result;
}

base::Task<std::map<std::string, std::vector<base::MapPtr>>> SqliteRyxStore::readFile(std::filesystem::path file,
                                                                                      Models models) {
    useDesktopSqlite();
    const std::string connection = "read:" + file.string();
    auto call = [&](base::Value message) {
        message.set("key", connection);
        return sqliteWorker()->call(std::move(message));
    };
    std::map<std::string, std::vector<base::MapPtr>> out;
    std::exception_ptr failure;
    try {
        co_await call(openMessage(file.string(), true));
        base::Value tables = co_await call(message("query", "SELECT name FROM sqlite_master WHERE type='table'"));
        std::set<std::string> existing;
        for (std::size_t i = 0; i < tables.size(); ++i) existing.insert(tables.at(i).get("name").asString());
        for (const RyxModelPtr& model : models) {
            if (!existing.count(model->name)) continue;
            base::Value answer = co_await call(message("table", "SELECT * FROM " + quote(model->name)));
            out[model->name] = rowsFromTable(*model, std::move(answer));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await call(message("close"));
    if (failure) std::rethrow_exception(failure);
    co_return out;
}

RyxSqlParams::RyxSqlParams(const base::ValueList& values) {
    for (const base::Value& value : values) add(value);
}

char* RyxSqlParams::append(std::size_t bytes) {
    if (room_.size() - used_ < bytes) room_.resize(std::max(used_ + bytes, room_.size() * 2));
    char* at = room_.data() + used_;
    used_ += bytes;
    return at;
}

namespace {

/// Writes a kind and the bytes of a number at `at`.
template <typename Raw>
void putKind(char* at, RyxSqlParams::Kind kind, Raw raw) {
    *at = static_cast<char>(kind);
    std::memcpy(at + 1, &raw, sizeof raw);
}

} // namespace

void RyxSqlParams::add(const base::Value& value) {
    ++count_;
    constexpr std::size_t kNumber = 1 + sizeof(std::int64_t);
    switch (value.kind()) {
    case base::Value::Kind::none: *append(1) = static_cast<char>(Kind::none); return;
    case base::Value::Kind::boolean:
        putKind(append(kNumber), Kind::integer, std::int64_t(value.asBool() ? 1 : 0));
        return;
    case base::Value::Kind::integer: putKind(append(kNumber), Kind::integer, value.asInt()); return;
    case base::Value::Kind::number: putKind(append(kNumber), Kind::number, value.asDouble()); return;
    default: break;
    }
    // A list or a map has no text: the empty one.
    const std::string& text = value.asString();
    const auto size = static_cast<std::uint32_t>(text.size());
    char* at = append(1 + sizeof size + text.size());
    putKind(at, Kind::text, size);
    std::memcpy(at + 1 + sizeof size, text.data(), text.size());
}

RyxSqlStatement SqliteRyxStore::insertStatement(const RyxModel& model, const base::ValueMap& values) {
    Columns columns = columnsOf(values);
    return {insertSql("INSERT", model.name, columns.names), std::move(columns.values)};
}

RyxSqlStatement SqliteRyxStore::insertStatement(const RyxModel& model, const std::vector<std::string_view>& names,
                                                base::ValueList values, bool replace) {
    return {insertSql(replace ? "INSERT OR REPLACE" : "INSERT", model.name, names), std::move(values)};
}

RyxSqlStatement SqliteRyxStore::updateStatement(const RyxModel& model, const base::Value& id,
                                                const base::ValueMap& values) {
    Columns columns = columnsOf(values);
    std::string sql = "UPDATE " + quote(model.name) + " SET ";
    for (std::size_t i = 0; i < columns.names.size(); ++i) sql += (i ? ", " : "") + quote(columns.names[i]) + " = ?";
    columns.values.push_back(id);
    return {sql + " WHERE \"id\" = ?", std::move(columns.values)};
}

RyxSqlStatement SqliteRyxStore::upsertStatement(const RyxModel& model, const base::ValueMap& values) {
    Columns columns = columnsOf(values);
    return {insertSql("INSERT OR REPLACE", model.name, columns.names), std::move(columns.values)};
}

RyxSqlStatement SqliteRyxStore::removeStatement(const RyxModel& model, base::ValueList ids) {
    std::string marks;
    for (std::size_t i = 0; i < ids.size(); ++i) marks += i ? ",?" : "?";
    return {"DELETE FROM " + quote(model.name) + " WHERE \"id\" IN (" + marks + ")", std::move(ids)};
}

base::Task<std::int64_t> SqliteRyxStore::insert(RyxModelPtr model, base::ValueMap values) {
    co_await open(only(model));
    RyxSqlStatement statement = insertStatement(*model, values);
    base::Value rowid = co_await run(execMessage(statement));
    co_return rowid.asInt();
}

base::Task<void> SqliteRyxStore::update(RyxModelPtr model, base::Value id, base::ValueMap values) {
    if (values.empty()) co_return;
    co_await open(only(model));
    RyxSqlStatement statement = updateStatement(*model, id, values);
    co_await run(execMessage(statement));
}

base::Task<void> SqliteRyxStore::upsert(RyxModelPtr model, base::ValueMap values) {
    co_await open(only(model));
    RyxSqlStatement statement = upsertStatement(*model, values);
    co_await run(execMessage(statement));
}

// ---- Batches

namespace {

/// Writes handed over together at most: the thread is woken at most once per chunk, only when it
/// has run out of writes, and the first chunks are small so that it starts at once.
constexpr std::size_t kLargestChunk = 64;

base::Value batchWritesMessage(std::int64_t number, std::string end) {
    base::Value out = message("batch writes");
    out.set("batch", number);
    out.set("end", std::move(end));
    return out;
}

} // namespace

std::unique_ptr<SqliteRyxStore::Batch> SqliteRyxStore::batch() { return std::unique_ptr<Batch>(new Batch(*this)); }

SqliteRyxStore::Batch::Batch(SqliteRyxStore& store) : store_(&store), storeAlive_(store.alive_) {}

SqliteRyxStore::Batch::~Batch() {
    if (!number_) return;
    // Never ended: its transaction is taken back.
    if (!ended_ && !storeAlive_.expired() && sqliteWorker())
        sqliteWorker()->send(keyed(batchWritesMessage(number_, "drop"), store_->key()));
    HandOvers::shared().remove(number_);
}

void SqliteRyxStore::Batch::add(RyxStoreWrite&& write) {
    ++added_;
    if ((models_.empty() || models_.back() != write.model) &&
        std::find(models_.begin(), models_.end(), write.model) == models_.end())
        models_.push_back(write.model);
    pack(waiting_, write);
    // Until the file is open, the writes wait for the end, which opens it.
    if (waiting_.writes >= chunk_ && !storeAlive_.expired() && store_->isOpen()) {
        handOver(true);
        chunk_ = std::min(chunk_ * 2, kLargestChunk);
    }
}

void SqliteRyxStore::Batch::handOver(bool wake) {
    if (!handOver_) {
        handOver_ = std::make_shared<HandOver>();
        number_ = HandOvers::shared().add(handOver_);
    }
    if (!waiting_.writes) return;
    const std::size_t bytesPerWrite = waiting_.bytes.size() / waiting_.writes;
    bool send = false;
    {
        std::lock_guard guard(handOver_->lock);
        handOver_->writes.push_back(std::move(waiting_));
        // A thread already asked takes these writes before it lets go.
        if (wake && !handOver_->asked) send = handOver_->asked = true;
    }
    waiting_ = Packed{};
    waiting_.bytes.reserve(bytesPerWrite * std::min(chunk_ * 2, kLargestChunk));
    if (send) sqliteWorker()->send(keyed(batchWritesMessage(number_, std::string()), store_->key()));
}

base::Task<std::vector<RyxWriteOutcome>> SqliteRyxStore::Batch::end() {
    ended_ = true;
    std::vector<RyxWriteOutcome> outcomes;
    if (!added_) co_return outcomes;
    if (storeAlive_.expired()) throw base::Exception("The database file was closed.");
    if (!store_->isOpen()) co_await store_->open(models_);
    handOver(false);
    co_await store_->run(batchWritesMessage(number_, "commit"));
    {
        std::lock_guard guard(handOver_->lock);
        outcomes = std::move(handOver_->outcomes);
    }
    if (outcomes.size() != added_) throw base::Exception("The batch was not answered whole.");
    co_return outcomes;
}

base::Task<void> SqliteRyxStore::upsertAll(RyxModelPtr model, std::vector<base::ValueMap> rows) {
    if (rows.empty()) co_return;
    co_await open(only(model));
    base::ValueList steps;
    steps.reserve(rows.size());
    for (const base::ValueMap& row : rows) {
        Columns columns = columnsOf(row);
        steps.push_back(step(*insertSql("INSERT OR REPLACE", model->name, columns.names), std::move(columns.values)));
    }
    co_await run(batchMessage(std::move(steps)));
}

base::Task<void> SqliteRyxStore::remove(RyxModelPtr model, base::ValueList ids) {
    if (ids.empty()) co_return;
    co_await open(only(model));
    RyxSqlStatement statement = removeStatement(*model, std::move(ids));
    co_await run(execMessage(statement));
}

base::Task<void> SqliteRyxStore::writeMeta(std::string key, std::string value) {
    if (!open_) co_return;
    co_await run(message("exec", "INSERT OR REPLACE INTO _ryx_meta (k, v) VALUES (?, ?)",
                         pair(std::move(key), std::move(value))));
}

base::Task<std::optional<std::string>> SqliteRyxStore::readMeta(std::string key) {
    if (!open_) co_return std::nullopt;
    base::Value rows =
        co_await run(message("query", "SELECT v FROM _ryx_meta WHERE k = ? LIMIT 1", single(std::move(key))));
    if (rows.size() == 0 || !rows.at(0).get("v").isString()) co_return std::nullopt;
    co_return rows.at(0).get("v").asString();
}

base::Task<void> SqliteRyxStore::checkpoint() {
    if (!open_) co_return;
    co_await run(message("checkpoint"));
}

base::Task<void> SqliteRyxStore::checkpointsIdle() {
    useDesktopSqlite();
    base::Worker* worker = checkpointWorker().load();
    if (!worker) co_return;
    // The thread takes its messages in order, and a path nobody asked for runs nothing.
    co_await worker->call(base::Value::map());
}

base::Task<void> SqliteRyxStore::close() {
    if (!open_) co_return;
    open_ = false;
    co_await run(message("close"));
}

} // namespace talvoapps
