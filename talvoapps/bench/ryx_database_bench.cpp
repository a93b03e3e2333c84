// Speed of the app database: loading 10,000 rows of 6 fields from the file into memory up to the
// first `$db.todo.count`, and a burst of 1,000 `#db.todo.create` commands: the time each takes in
// memory, and (as the counter "catch_up_ms") how long after the last one the file holds them all.

#include "talvoapps/src/controls/database/ryx_database.h"
#include "talvoapps/src/controls/database/ryx_sync_vault.h"
#include "talvoapps/src/scope/ryx_scope.h"

#include "base/task.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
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

} // namespace
