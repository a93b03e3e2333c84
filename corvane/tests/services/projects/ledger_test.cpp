/*
 * Exercises the project database through a real SQLite file in a temporary folder. The fixture
 * holds one path, so a test can close a ledger, open another on the same file and see what was
 * kept. Rows and schema that the ledger's own calls do not give are planted or read over a second,
 * plain SQLite connection. Asynchronous calls are run to their result by base::runTask. The last
 * test needs no database: it checks how the releases to watch are chosen from a list.
 */
#include "corvane/services/projects/ledger.h"

#include "base/files.h"
#include "base/log.h"
#include "base/task.h"
#include "corvane/services/projects/store_records.h"
#include "corvane/tests/test_support.h"
#include "talvo_core/models/project.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using corvane::Credential;
using corvane::Ledger;
using corvane::Release;

class LedgerTest : public ::testing::Test {
protected:
    std::unique_ptr<Ledger> open() { return base::runTask(Ledger::open(path)); }

    // Runs `sql` on a connection of the test's own.
    void sql(const std::string& statement) {
        sqlite3* db = nullptr;
        // ASSERT_EQ needs a function that returns void, and a failure here leaves this helper but
        // not the test that called it.
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        // SQLite allocates the error text itself, so it goes back through sqlite3_free, which
        // accepts the null left by a successful run.
        EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
    std::vector<std::string> tables() {
        std::vector<std::string> names;
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_stmt* statement = nullptr;
        // Ordering by rowid lists the tables as they were created, so the expected list also fixes
        // the creation order.
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid", -1, &statement,
                           nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // The column's pointer is good only until the next step, so the name is copied at
            // once.
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        // The statement must be finalized first: sqlite3_close refuses a connection that still has
        // one open.
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return names;
    }

    static Credential credential(std::string id, std::string label) {
        Credential c;
        c.id = std::move(id);
        c.kind = corvane::CredentialKind::ascApiKey;
        c.label = std::move(label);
        c.fields = {{"issuer", "abc"}};
        // Built from c.id because the parameter has been moved from by now; "c1" gives "store.c1".
        c.secretRef = "store." + c.id;
        c.status = corvane::ValidationStatus::valid;
        return c;
    }
    static Release release(std::string id, std::string project, std::string platform, std::string status,
                           std::string createdAt) {
        Release r;
        r.id = std::move(id);
        r.projectId = std::move(project);
        // The dereference needs a platform name that the lookup knows, such as "ios" or "android";
        // the status below has the same condition.
        r.platform = *talvo_core::appPlatformNamed(platform);
        r.track = "internal";
        r.versionName = "1.0";
        r.buildNumber = 7;
        r.status = *corvane::releaseStatusNamed(status);
        r.createdAt = std::move(createdAt);
        return r;
    }

    // Must stay above path, whose initializer uses it: members are initialized in the order of
    // their declaration.
    corvane::testing::TempFolder folder;
    std::string path = (folder / "corvane.db").string();
};

TEST_F(LedgerTest, ANewFileGetsTheFourTablesOnce) {
    // The returned ledger is dropped at the end of this statement, before the tables are read.
    open();
    EXPECT_EQ(tables(), (std::vector<std::string>{"projects", "credentials", "releases", "project_credentials"}));

    // Reopening keeps the rows: the tables are not made again.
    {
        auto ledger = open();
        base::runTask(ledger->upsertCredential(credential("c1", "Play")));
    }
    auto again = open();
    EXPECT_EQ(base::runTask(again->credentials()).size(), 1u);
}

TEST_F(LedgerTest, UpsertReplacesByIdAndReadersOrder) {
    auto ledger = open();
    base::runTask(ledger->upsertCredential(credential("c1", "Zed")));
    base::runTask(ledger->upsertCredential(credential("c2", "Apple")));
    Credential changed = credential("c1", "Beta");
    changed.statusDetail = "Checked";
    base::runTask(ledger->upsertCredential(changed));

    // Credentials come back by label, not in writing order: c1 was written first as "Zed", became
    // "Beta", and follows "Apple".
    auto credentials = base::runTask(ledger->credentials());
    ASSERT_EQ(credentials.size(), 2u);
    EXPECT_EQ(credentials[0].label, "Apple");
    EXPECT_EQ(credentials[1].label, "Beta");
    EXPECT_EQ(credentials[1].statusDetail, "Checked");
    EXPECT_EQ(credentials[1].fields.get("issuer").asString(), "abc");
    EXPECT_EQ(credentials[1].lastValidatedAt, std::nullopt);

    base::runTask(ledger->upsertRelease(release("r1", "p", "android", "live", "2026-01-01T00:00:00Z")));
    base::runTask(ledger->upsertRelease(release("r2", "p", "ios", "inReview", "2026-03-01T00:00:00Z")));
    Release moved = release("r2", "p", "ios", "live", "2026-03-01T00:00:00Z");
    moved.notes = "Live on the App Store.";
    base::runTask(ledger->upsertRelease(moved));
    // Releases come back newest first, so r2 of March precedes r1 of January.
    auto releases = base::runTask(ledger->allReleases());
    ASSERT_EQ(releases.size(), 2u) << "a release written again replaces its row";
    EXPECT_EQ(releases[0].id, "r2");
    EXPECT_EQ(releases[0].buildNumber, 7);
    EXPECT_EQ(releases[0].status, corvane::ReleaseStatus::live);
    EXPECT_EQ(releases[0].notes, "Live on the App Store.");

    // The older project is inserted first, so finding "b" at index 0 shows that the last column,
    // the time, decides the order.
    sql("INSERT INTO projects VALUES ('a', '/a', 'A', '{}', '2026-01-01T00:00:00Z'),"
        "('b', '/b', 'B', '{}', '2026-02-01T00:00:00Z')");
    auto projects = base::runTask(ledger->projects());
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[0].id, "b");
    EXPECT_EQ(projects[1].path, "/a");
}

TEST_F(LedgerTest, AnUnreadableRowIsSkippedWithALogLine) {
    auto ledger = open();
    sql("INSERT INTO projects VALUES ('good', '/g', 'G', '{}', '2026-01-01T00:00:00Z'),"
        "('bad', '/b', 'B', 'not json', '2026-02-01T00:00:00Z')");
    // SQLite lets text stand in a number column unless the table is strict, so such a row can
    // exist and has to be dealt with on reading.
    sql("INSERT INTO releases VALUES ('r', 'p', 'ios', 'beta', '1', 'not a number', 'live', '2026', NULL, NULL, '[]')");
    // The capture has to exist before the reads, since they write the lines it looks for.
    base::LogCapture log;
    auto projects = base::runTask(ledger->projects());
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].id, "good");
    EXPECT_TRUE(log.contains("[Ledger] Skipped an unreadable row of projects (id bad)"));
    EXPECT_TRUE(base::runTask(ledger->allReleases()).empty());
    EXPECT_TRUE(log.contains("row of releases (id r)"));
}

TEST_F(LedgerTest, AFileThatIsNotADatabaseFailsToOpen) {
    // SQLite does not look at a file's content until its first use, so the failure shows that open
    // already reads or writes the database.
    ASSERT_TRUE(base::writeFile(path, std::string(512, 'x')).ok());
    EXPECT_THROW(open(), base::Exception);
}

// A release is picked per pair of project and platform first, and its status is judged afterwards.
// For q on ios the newest is q1, rejected, so the pair drops out although the older q0 is still
// waiting for review. a1 and a2 have equal times, and a1 stays because it comes first.
TEST(LedgerWatched, OnlyTheNewestReleaseOfEachAppAndPlatformCounts) {
    auto make = [](std::string id, std::string project, std::string platform, std::string status, std::string at) {
        Release r;
        r.id = std::move(id);
        r.projectId = std::move(project);
        r.platform = *talvo_core::appPlatformNamed(platform);
        r.status = *corvane::releaseStatusNamed(status);
        r.createdAt = std::move(at);
        return r;
    };
    auto ids = [](const std::vector<Release>& releases) {
        std::vector<std::string> out;
        for (const auto& r : releases) out.push_back(r.id);
        return out;
    };
    // The newer one is live: nothing to watch.
    EXPECT_TRUE(corvane::watched({make("old", "p", "ios", "inReview", "2026-01-01T00:00:00Z"),
                                  make("new", "p", "ios", "live", "2026-02-01T00:00:00Z")})
                    .empty());
    // One per platform, in the order each pair first occurs; a tie keeps the first met.
    EXPECT_EQ(ids(corvane::watched({make("a1", "p", "android", "processing", "2026-01-01T00:00:00Z"),
                                    make("i1", "p", "ios", "approved", "2026-01-01T00:00:00Z"),
                                    make("a2", "p", "android", "uploaded", "2026-01-01T00:00:00Z"),
                                    make("q1", "q", "ios", "rejected", "2026-05-01T00:00:00Z"),
                                    make("q0", "q", "ios", "waitingForReview", "2026-04-01T00:00:00Z")})),
              (std::vector<std::string>{"a1", "i1"}));
}

} // namespace
