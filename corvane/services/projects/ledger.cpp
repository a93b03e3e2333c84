#include "corvane/services/projects/ledger.h"

#include "base/error.h"
#include "base/log.h"
#include "base/value.h"
#include "base/worker.h"
#include "corvane/services/projects/store_records.h"
#include "talvo_core/models/project.h"

#include <sqlite3.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace corvane {

namespace {

constexpr const char* kCreateTables[] = {
    "CREATE TABLE projects (id TEXT PRIMARY KEY, path TEXT NOT NULL, label TEXT NOT NULL, facts TEXT NOT NULL, "
    "registered_at TEXT NOT NULL)",
    "CREATE TABLE credentials (id TEXT PRIMARY KEY, kind TEXT NOT NULL, label TEXT NOT NULL, fields TEXT NOT NULL, "
    "secret_ref TEXT, status TEXT NOT NULL, last_validated_at TEXT, status_detail TEXT)",
    "CREATE TABLE releases (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, platform TEXT NOT NULL, track TEXT NOT "
    "NULL, version_name TEXT NOT NULL, build_number INTEGER NOT NULL, status TEXT NOT NULL, created_at TEXT NOT "
    "NULL, updated_at TEXT, notes TEXT, checklist TEXT NOT NULL)",
    "CREATE TABLE project_credentials (project_id TEXT NOT NULL, credential_id TEXT NOT NULL, "
    "PRIMARY KEY (project_id, credential_id))",
};

// The one connection, on the worker thread. Requests: {"open": path}, {"query": sql} answering the
// rows as maps of column to value, and {"upsert": table, "row": map}.
class LedgerHandler final : public base::WorkerHandler {
public:
    ~LedgerHandler() override { dispose(); }

    base::Value handle(const base::Value& message) override {
        if (message.contains("open")) {
            open(message.get("open").asString());
            return {};
        }
        if (!db_) throw base::Exception("The ledger is not open.");
        if (message.contains("query")) {
            base::Value rows = query(message.get("query").asString());
            if (message.contains("newestFirst"))
                rows = newestFirst(std::move(rows), message.get("newestFirst").asString());
            return rows;
        }
        if (message.contains("upsert")) {
            upsert(message.get("upsert").asString(), *message.get("row").asMap());
            return {};
        }
        throw base::Exception("The ledger got a request it does not know.");
    }

    void dispose() override {
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    // Every reply is built afresh from the statement's rows: it goes to the loop without a copy.
    bool freshReplies() const override { return true; }

private:
    [[noreturn]] void fail(std::string_view what) const {
        throw base::Exception(std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory") + ".");
    }

    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail("The ledger could not run its SQL");
    }

    void open(const std::string& path) {
        // The connection lives on this one thread: SQLite's own locking of each call is not needed.
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
            dispose();
            throw base::Exception("The ledger " + path + " could not be opened: " + reason + ".");
        }
        sqlite3_busy_timeout(db_, 5000);
        auto version = query("PRAGMA user_version");
        if (version.at(0).get("user_version").asInt() != 0) return;
        // A new file: the tables and the version in one transaction, so a failure leaves it new.
        exec("BEGIN IMMEDIATE");
        try {
            for (const char* create : kCreateTables) exec(create);
            exec(("PRAGMA user_version = " + std::to_string(Ledger::kSchemaVersion)).c_str());
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    base::Value query(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            fail("The ledger could not read");
        }
        base::Value rows = base::Value::list();
        const int columns = sqlite3_column_count(statement);
        std::vector<std::string> names;
        for (int column = 0; column < columns; ++column) names.emplace_back(sqlite3_column_name(statement, column));
        // Each row starts as a copy of one holding every column as none: its entries are made in
        // one allocation, and each cell then lands in its place.
        base::ValueMap blank;
        for (const std::string& name : names) blank.set(name, base::Value());
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            base::ValueMap row = blank;
            for (int column = 0; column < columns; ++column) {
                base::Value& cell = *row.find(names[std::size_t(column)]);
                switch (sqlite3_column_type(statement, column)) {
                case SQLITE_INTEGER: cell = std::int64_t{sqlite3_column_int64(statement, column)}; break;
                case SQLITE_FLOAT: cell = sqlite3_column_double(statement, column); break;
                case SQLITE_NULL: break;
                default: {
                    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                    cell = std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
                }
                }
            }
            rows.push(base::Value::map(std::move(row)));
        }
        sqlite3_finalize(statement);
        if (step != SQLITE_DONE) fail("The ledger could not read");
        return rows;
    }

    // The rows by the text of `column`, greatest first (rows of equal text keep their order). Sorted
    // here on the keys alone: SQLite's ORDER BY sorts whole rows.
    static base::Value newestFirst(base::Value rows, const std::string& column) {
        const base::ValueList& list = *rows.asList();
        std::vector<std::pair<std::string_view, std::size_t>> keys;
        keys.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            const base::Value* cell = list[i].asMap()->find(column);
            keys.emplace_back(cell && cell->isString() ? std::string_view(cell->asString()) : std::string_view(), i);
        }
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        base::ValueList sorted;
        sorted.reserve(list.size());
        for (const auto& [key, index] : keys) sorted.push_back(list[index]);
        return base::Value::list(std::move(sorted));
    }

    void upsert(const std::string& table, const base::ValueMap& row) {
        std::string sql = "INSERT OR REPLACE INTO " + table + " (";
        std::string marks;
        for (const auto& [column, value] : row) {
            sql += (marks.empty() ? "" : ", ") + column;
            marks += marks.empty() ? "?" : ", ?";
        }
        sql += ") VALUES (" + marks + ")";
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            fail("The ledger could not write");
        }
        int index = 1;
        for (const auto& [column, value] : row) {
            if (value.isString()) {
                sqlite3_bind_text(statement, index, value.asString().c_str(), static_cast<int>(value.asString().size()),
                                  SQLITE_TRANSIENT);
            } else if (value.isInt()) {
                sqlite3_bind_int64(statement, index, value.asInt());
            } else if (value.isDouble()) {
                sqlite3_bind_double(statement, index, value.asDouble());
            } else {
                sqlite3_bind_null(statement, index);
            }
            ++index;
        }
        int step = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (step != SQLITE_DONE) fail("The ledger could not write");
    }

    sqlite3* db_ = nullptr;
};

// Each row through `fromMap`; a row it cannot read is logged and left out.
template <typename Record>
std::vector<Record> recordsOf(const base::Value& rows, std::string_view table) {
    std::vector<Record> records;
    records.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const base::Value row = rows.at(i);
        auto record = Record::fromMap(*row.asMap());
        if (record.ok()) {
            records.push_back(std::move(record.value()));
        } else {
            base::log("Ledger", base::format("Skipped an unreadable row of {} (id {}): {}", table,
                                             row.get("id").asString(), record.error().message));
        }
    }
    return records;
}

// One request to the handler. Built outside the coroutines: GCC 12 cannot hold an initializer list
// of pairs in a coroutine frame.
base::Value request(std::string_view key, base::Value value) {
    base::Value message = base::Value::map();
    message.set(key, std::move(value));
    return message;
}

base::Value upsertRequest(std::string_view table, base::ValueMap row) {
    base::Value message = request("upsert", table);
    message.set("row", base::Value::map(std::move(row)));
    return message;
}

} // namespace

Ledger::Ledger(std::unique_ptr<base::Worker> worker) : worker_(std::move(worker)) {}

Ledger::~Ledger() = default;

base::Task<std::unique_ptr<Ledger>> Ledger::open(std::string path) {
    auto worker = base::Worker::start("Ledger", [] { return std::make_unique<LedgerHandler>(); });
    co_await worker->call(request("open", std::move(path)));
    co_return std::unique_ptr<Ledger>(new Ledger(std::move(worker)));
}

base::Task<std::vector<talvo_core::Project>> Ledger::projects() {
    auto rows = co_await worker_->call(request("query", "SELECT * FROM projects ORDER BY registered_at DESC"));
    co_return recordsOf<talvo_core::Project>(rows, "projects");
}

base::Task<std::vector<Credential>> Ledger::credentials() {
    auto rows = co_await worker_->call(request("query", "SELECT * FROM credentials ORDER BY label"));
    co_return recordsOf<Credential>(rows, "credentials");
}

base::Task<std::vector<Release>> Ledger::allReleases() {
    base::Value message = request("query", "SELECT * FROM releases");
    message.set("newestFirst", "created_at");
    auto rows = co_await worker_->call(std::move(message));
    co_return recordsOf<Release>(rows, "releases");
}

base::Task<void> Ledger::upsertCredential(Credential credential) {
    co_await worker_->call(upsertRequest("credentials", credential.toMap()));
}

base::Task<void> Ledger::upsertRelease(Release release) {
    co_await worker_->call(upsertRequest("releases", release.toMap()));
}

} // namespace corvane
