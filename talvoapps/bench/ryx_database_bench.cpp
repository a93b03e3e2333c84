// Speed of the app database: loading 10,000 rows of 6 fields from the file into memory up to the
// first `$db.todo.count`, and a burst of 1,000 `#db.todo.create` commands: the time each takes in
// memory, and (as the counter "catch_up_ms") how long after the last one the file holds them all.
// Beside them, at the same sizes, SQLite alone: 1,000 inserts committed as one transaction,
// against the burst from the first create until the file holds the last, once with smaller rows
// (no id, shorter times, empty authors) and once with the burst's own; and a query of 10,000 and
// 100,000 rows (a where of two clauses, an order of two keys, a page of 20 after 10), alone and
// after a change of the table, against SQLite answering it with an index.

#include "talvoapps/src/controls/database/ryx_database.h"
#include "talvoapps/src/controls/database/ryx_sync_vault.h"
#include "talvoapps/src/scope/ryx_scope.h"

#include "base/task.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {

using namespace talvoapps;

class NoKeyring final : public RyxSecureStorage {
public:
    base::Task<std::optional<std::string>> read(std::string) override { co_return std::nullopt; }
    base::Task<void> write(std::string, std::string) override { co_return; }
};

RyxSchemaElement element(std::string name, std::vector<std::pair<std::string, std::string>> attributes,
                         std::vector<RyxSchemaElement> children = {}) {
    return {std::move(name), std::move(attributes), std::move(children), {}};
}

RyxSchemaElement todoSchema() {
    std::vector<RyxSchemaElement> fields;
    for (const char* name : {"title", "note", "tag"}) fields.push_back(element("field", {{"name", name}}));
    fields.push_back(element("field", {{"name", "qty"}, {"type", "int"}}));
    fields.push_back(element("field", {{"name", "done"}, {"type", "bool"}}));
    fields.push_back(element("field", {{"name", "price"}, {"type", "float"}}));
    return element("database", {{"name", "bench"}}, {element("model", {{"name", "todo"}}, std::move(fields))});
}

struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("ryx_db_bench_" + std::to_string(::getpid()));
    Folder() {
        // A store let go just before closes its file on the SQLite thread meanwhile, removing its
        // side files while this runs.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        std::filesystem::create_directories(path);
        RyxScope::setSupportFolder(path);
        SecureRyxSyncVault::storage().set(
            [] { return std::static_pointer_cast<RyxSecureStorage>(std::make_shared<NoKeyring>()); });
        SecureRyxSyncVault::keyringUsable().set([]() -> base::Task<bool> { co_return true; });
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::shared_ptr<RyxDatabase> freshDatabase() {
    RyxDatabase::dropInstance();
    std::shared_ptr<RyxDatabase> db = RyxDatabase::shared();
    db->registerSchemaElement(todoSchema());
    return db;
}

void fillFile(const std::filesystem::path& file, int rows) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(
        db,
        "CREATE TABLE IF NOT EXISTS todo (id INTEGER PRIMARY KEY AUTOINCREMENT, \"title\" TEXT, \"note\" TEXT, "
        "\"tag\" TEXT, \"qty\" INTEGER, \"done\" INTEGER, \"price\" REAL, created_at TEXT, updated_at TEXT, "
        "created_by TEXT, updated_by TEXT); BEGIN",
        nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO todo (title, note, tag, qty, done, price, created_at, updated_at, created_by, "
                       "updated_by) VALUES (?, 'a note of some length', 'home', ?, ?, 2.5, '2024-05-01T10:00:00.000', "
                       "'2024-05-01T10:00:00.000', '', '')",
                       -1, &insert, nullptr);
    for (int i = 0; i < rows; ++i) {
        std::string title = "Task number " + std::to_string(i);
        sqlite3_bind_text(insert, 1, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, i);
        sqlite3_bind_int(insert, 3, i % 2);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void BM_LoadTenThousandRows(benchmark::State& state) {
    Folder folder;
    fillFile(folder.path / "ryx_bench.db", 10000);
    for (auto _ : state) {
        std::shared_ptr<RyxDatabase> db = freshDatabase();
        RyxVariablePtr count = db->materializeVar("db.todo.count");
        base::runTask(db->ensureLoaded());
        if (count->value().asInt() != 10000) state.SkipWithError("the rows did not load");
        // Letting the loaded rows go is no part of the next load.
        state.PauseTiming();
        base::runTask(db->writesIdle());
        count.reset();
        db.reset();
        RyxDatabase::dropInstance();
        state.ResumeTiming();
    }
    RyxDatabase::dropInstance();
}
BENCHMARK(BM_LoadTenThousandRows)->Unit(benchmark::kMillisecond);

void BM_CreateBurst(benchmark::State& state) {
    Folder folder;
    std::shared_ptr<RyxDatabase> db = freshDatabase();
    base::runTask(db->ensureLoaded());
    base::runTask(db->writesIdle());
    double catchUp = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) db->handleCommand("todo.create", "title=Bought milk,qty=2,done=true", {}, {});
        state.PauseTiming();
        auto last = std::chrono::steady_clock::now();
        base::runTask(db->writesIdle());
        catchUp += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - last).count();
        state.ResumeTiming();
    }
    state.counters["catch_up_ms"] = benchmark::Counter(catchUp / static_cast<double>(state.iterations()));
    state.counters["per_create_us"] = benchmark::Counter(1000.0 * static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    RyxDatabase::dropInstance();
}
BENCHMARK(BM_CreateBurst)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CreateBurstReachesTheFile(benchmark::State& state) {
    Folder folder;
    std::shared_ptr<RyxDatabase> db = freshDatabase();
    base::runTask(db->ensureLoaded());
    base::runTask(db->writesIdle());
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) db->handleCommand("todo.create", "title=Bought milk,qty=2,done=true", {}, {});
        base::runTask(db->writesIdle());
    }
    state.counters["per_row_us"] = benchmark::Counter(1000.0 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    RyxDatabase::dropInstance();
}
BENCHMARK(BM_CreateBurstReachesTheFile)->Unit(benchmark::kMillisecond)->UseRealTime();

/// SQLite alone, set up as the app database's file is (WAL, synchronous NORMAL): 1,000 rows a
/// round inserted through one prepared statement `insertSql` in one transaction, `bindRow` binding
/// each.
template <typename BindRow>
void batchedInserts(benchmark::State& state, const char* insertSql, BindRow bindRow) {
    Folder folder;
    sqlite3* db = nullptr;
    sqlite3_open((folder.path / "sqlite_alone.db").c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE TABLE todo (id INTEGER PRIMARY KEY "
                 "AUTOINCREMENT, \"title\" TEXT, \"note\" TEXT, \"tag\" TEXT, \"qty\" INTEGER, \"done\" INTEGER, "
                 "\"price\" REAL, created_at TEXT, updated_at TEXT, created_by TEXT, updated_by TEXT)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, insertSql, -1, &insert, nullptr);
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = 0; i < 1000; ++i) {
            bindRow(insert);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.counters["per_row_us"] = benchmark::Counter(1000.0 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/// Rows of the burst's shape: the title, quantity and flag given, no id, 23-character times and
/// empty authors.
void BM_SqliteBatchedInsert(benchmark::State& state) {
    batchedInserts(state,
                   "INSERT INTO todo (title, note, tag, qty, done, price, created_at, updated_at, created_by, "
                   "updated_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   [](sqlite3_stmt* insert) {
                       sqlite3_bind_text(insert, 1, "Bought milk", -1, SQLITE_TRANSIENT);
                       sqlite3_bind_null(insert, 2);
                       sqlite3_bind_null(insert, 3);
                       sqlite3_bind_int(insert, 4, 2);
                       sqlite3_bind_int(insert, 5, 1);
                       sqlite3_bind_null(insert, 6);
                       sqlite3_bind_text(insert, 7, "2024-05-01T10:00:00.000", -1, SQLITE_TRANSIENT);
                       sqlite3_bind_text(insert, 8, "2024-05-01T10:00:00.000", -1, SQLITE_TRANSIENT);
                       sqlite3_bind_text(insert, 9, "", -1, SQLITE_TRANSIENT);
                       sqlite3_bind_text(insert, 10, "", -1, SQLITE_TRANSIENT);
                   });
}
BENCHMARK(BM_SqliteBatchedInsert)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The rows the burst itself writes: each its id given, times with microseconds (26 characters)
/// and both authors an install id (22 characters).
void BM_SqliteBatchedInsertOfTheBurstsRows(benchmark::State& state) {
    std::int64_t id = 0;
    batchedInserts(state,
                   "INSERT INTO todo (id, title, note, tag, qty, done, price, created_at, updated_at, created_by, "
                   "updated_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   [&id](sqlite3_stmt* insert) {
                       sqlite3_bind_int64(insert, 1, ++id);
                       sqlite3_bind_text(insert, 2, "Bought milk", -1, SQLITE_TRANSIENT);
                       sqlite3_bind_null(insert, 3);
                       sqlite3_bind_null(insert, 4);
                       sqlite3_bind_int(insert, 5, 2);
                       sqlite3_bind_int(insert, 6, 1);
                       sqlite3_bind_null(insert, 7);
                       sqlite3_bind_text(insert, 8, "2024-05-01T10:00:00.123456", -1, SQLITE_TRANSIENT);
                       sqlite3_bind_text(insert, 9, "2024-05-01T10:00:00.123456", -1, SQLITE_TRANSIENT);
                       sqlite3_bind_text(insert, 10, "q2Vh1kR0cF9xYwL3mN7pZa", -1, SQLITE_TRANSIENT);
                       sqlite3_bind_text(insert, 11, "q2Vh1kR0cF9xYwL3mN7pZa", -1, SQLITE_TRANSIENT);
                   });
}
BENCHMARK(BM_SqliteBatchedInsertOfTheBurstsRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The query of both: open rows with a quantity above a tenth of the rows, largest first, then by
// title; 20 rows after the first 10.
constexpr const char* kQueryWhere = "done == false && qty > ";
constexpr const char* kQueryOrder = "qty desc, title";

void BM_QueryRows(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    Folder folder;
    fillFile(folder.path / "ryx_bench.db", rows);
    std::shared_ptr<RyxDatabase> db = freshDatabase();
    base::runTask(db->ensureLoaded());
    const std::string where = kQueryWhere + std::to_string(rows / 10);
    // The table is unchanged and the order has been asked before (a change is measured below).
    for (int ask = 0; ask < 2; ++ask) db->query("todo", 20, std::string(kQueryOrder), {}, where, 10);
    for (auto _ : state) {
        base::ValueList page = db->query("todo", 20, std::string(kQueryOrder), {}, where, 10);
        if (page.size() != 20) state.SkipWithError("the query did not fill its page");
        benchmark::DoNotOptimize(page);
    }
    state.SetItemsProcessed(state.iterations() * rows);
    db.reset();
    RyxDatabase::dropInstance();
}
BENCHMARK(BM_QueryRows)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

/// The query of `rows` rows asked `asks` times right after each `change` (given the change's
/// count from 1), the order having been asked before, as in a running app.
void queryAfterEachChange(benchmark::State& state, int rows, std::int64_t asks,
                          const std::function<void(RyxDatabase& db, std::int64_t count)>& change) {
    Folder folder;
    fillFile(folder.path / "ryx_bench.db", rows);
    std::shared_ptr<RyxDatabase> db = freshDatabase();
    base::runTask(db->ensureLoaded());
    const std::string where = kQueryWhere + std::to_string(rows / 10);
    for (int ask = 0; ask < 2; ++ask) db->query("todo", 20, std::string(kQueryOrder), {}, where, 10);
    std::int64_t count = 0;
    for (auto _ : state) {
        change(*db, ++count);
        for (std::int64_t ask = 0; ask < asks; ++ask) {
            base::ValueList page = db->query("todo", 20, std::string(kQueryOrder), {}, where, 10);
            if (page.size() != 20) state.SkipWithError("the query did not fill its page");
            benchmark::DoNotOptimize(page);
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
    base::runTask(db->writesIdle());
    db.reset();
    RyxDatabase::dropInstance();
}

/// The same query right after a change of the table (an update of a row, or a new row), asked once
/// or twice per change: the change moves the row within the order kept for the query.
void BM_QueryRowsAfterAChange(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const bool creates = state.range(2) != 0;
    std::optional<base::Value> someId;
    queryAfterEachChange(state, rows, state.range(1), [&](RyxDatabase& db, std::int64_t note) {
        base::ValueMap change;
        change.set("note", "changed " + std::to_string(note));
        if (creates) {
            change.set("title", "Task new " + std::to_string(note));
            change.set("qty", std::int64_t(note % rows));
            base::runTask(db.create("todo", std::move(change)));
            return;
        }
        if (!someId) someId = db.rowsOf("todo")[static_cast<std::size_t>(rows / 2)]->get("id");
        base::runTask(db.update("todo", *someId, std::move(change)));
    });
}
BENCHMARK(BM_QueryRowsAfterAChange)
    ->ArgsProduct({{100000}, {1, 2}, {0, 1}})
    ->ArgNames({"rows", "asks", "creates"})
    ->Unit(benchmark::kMillisecond);

/// The same query right after a row is deleted, asked once or twice per delete: the kept order
/// lets the row go.
void BM_QueryRowsAfterADelete(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    queryAfterEachChange(state, rows, state.range(1), [rows](RyxDatabase& db, std::int64_t) {
        // A row from the middle of the table, so the deletes never reach the page.
        base::runTask(db.remove("todo", db.rowsOf("todo")[static_cast<std::size_t>(rows / 2)]->get("id")));
    });
}
BENCHMARK(BM_QueryRowsAfterADelete)
    ->ArgsProduct({{100000}, {1, 2}})
    ->ArgNames({"rows", "asks"})
    ->Unit(benchmark::kMillisecond);

/// The same query answered by SQLite from the same file with an index on the ordered column,
/// every column of the page's rows read.
void BM_SqliteQueryRows(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    Folder folder;
    fillFile(folder.path / "ryx_bench.db", rows);
    sqlite3* db = nullptr;
    sqlite3_open((folder.path / "ryx_bench.db").c_str(), &db);
    sqlite3_exec(db, "CREATE INDEX todo_qty ON todo (qty, title)", nullptr, nullptr, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM todo WHERE done = 0 AND qty > ? ORDER BY qty DESC, title LIMIT 20 OFFSET 10",
                       -1, &select, nullptr);
    for (auto _ : state) {
        sqlite3_bind_int(select, 1, rows / 10);
        int got = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(select); ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(select, c));
            ++got;
        }
        sqlite3_reset(select);
        if (got != 20) state.SkipWithError("the query did not fill its page");
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_SqliteQueryRows)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
