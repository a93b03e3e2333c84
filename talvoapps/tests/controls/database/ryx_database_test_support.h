#pragma once

// The app database's test fixture: a temporary application-support folder, author warnings on, a
// memory keyring for install keys, a fake clock whose time moves only when a test advances it, and
// helpers that declare markup, load, wait for the file to catch up and read the file with SQLite.

#include "base/clock.h"
#include "base/task.h"
#include "ryx_sync/src/sync_protocol.h"
#include "ryx_sync/tests/tools/sync_test_drive.h"
#include "talvoapps/src/assembly/engine_parse_hooks.h"
#include "talvoapps/src/controls/database/ryx_database.h"
#include "talvoapps/src/controls/database/ryx_sync_vault.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/scope/ryx_scope.h"
#include "talvoapps/tests/controls/database/memory_keyring.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvoapps::testing {

/// Every row of a query, its columns joined by "|" (NULL as the empty text).
inline std::vector<std::string> sqlRows(const std::filesystem::path& file, const std::string& sql) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        ADD_FAILURE() << "cannot open " << file;
        return out;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
    } else {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                if (c) row += "|";
                const unsigned char* text = sqlite3_column_text(stmt, c);
                if (text) row += reinterpret_cast<const char*>(text);
            }
            out.push_back(row);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return out;
}

class RyxDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The loopback sync server of these tests speaks plain http.
        ryx_sync::SyncAddressRules::current().set({.loopbackHttp = true});
        folder_ = std::filesystem::temp_directory_path() /
                  ("ryx_db_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        RyxScope::setSupportFolder(folder_);
        RyxWarnings::setEnabled(true);
        EngineParseHooks::install();
        RyxDatabase::installEngineHooks();
        storage_.reset(
            new base::Hook<std::shared_ptr<RyxSecureStorage>()>::Override(SecureRyxSyncVault::storage().scoped(
                [this] { return std::static_pointer_cast<RyxSecureStorage>(keyring_); })));
        keyringUsable_.reset(new base::Hook<base::Task<bool>()>::Override(
            SecureRyxSyncVault::keyringUsable().scoped([]() -> base::Task<bool> { co_return true; })));
    }

    void TearDown() override {
        base::cancelSpawnedTasks();
        RyxDatabase::dropInstance();
        RyxDatabase::syncIdentityTexts() = {};
        TagManager::setHooks(nullptr);
        storage_.reset();
        keyringUsable_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    static int& counter() {
        static int next = 0;
        return next;
    }

    void declare(const std::string& markup) { (void)TagManager::parseHtmlToTagData(markup); }

    template <typename T>
    T runTask(base::Task<T> task) {
        return ryx_sync::testing::drive(clock_, std::move(task));
    }

    void load() { runTask(RyxDatabase::instance().ensureLoaded()); }
    void settle() { runTask(RyxDatabase::instance().writesIdle()); }

    /// A new database object over the same folder, as at the next start of the app.
    void reopenFresh(const std::string& markup) {
        settle();
        runTask(RyxDatabase::resetForScope());
        declare(markup);
        load();
        settle();
    }

    std::filesystem::path file(const std::string& name) const { return folder_ / name; }

    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const auto& warning : RyxWarnings::list()) out.push_back(warning.message);
        return out;
    }

    base::FakeClock clock_;
    base::ClockOverride clockOverride_{clock_};
    std::shared_ptr<MemoryKeyring> keyring_ = std::make_shared<MemoryKeyring>();
    std::unique_ptr<base::Hook<std::shared_ptr<RyxSecureStorage>()>::Override> storage_;
    std::unique_ptr<base::Hook<base::Task<bool>()>::Override> keyringUsable_;
    std::filesystem::path folder_;
};

} // namespace talvoapps::testing
