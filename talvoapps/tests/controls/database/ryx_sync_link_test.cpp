#include "talvoapps/src/controls/database/ryx_sync_link.h"

#include "base/crypto.h"
#include "base/json.h"
#include "base/notifier.h"
#include "ryx_sync/src/sync_session.h"
#include "ryx_sync/tests/tools/sync_test_drive.h"
#include "ryx_sync/tests/tools/sync_test_server.h"
#include "talvoapps/src/controls/device/ryx_app_lifecycle.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/tests/controls/database/memory_keyring.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using ryx_sync::testing::turnUntil;
using talvoapps::RyxSyncDatabase;
using talvoapps::RyxSyncLink;
using talvoapps::SecureRyxSyncVault;

class FakeDatabase final : public RyxSyncDatabase {
public:
    std::map<std::string, std::map<std::string, Row>> rows; // model -> id -> row
    std::optional<std::string> state;
    int stateWrites = 0;

    std::string name() const override { return "todo"; }
    ryx_sync::ReplicaSchema syncSchema() override {
        ryx_sync::ReplicaSchema schema;
        schema.counters["task"] = {"likes"};
        return schema;
    }
    std::vector<std::string> declaredModels() override { return {"task"}; }
    std::map<std::string, std::vector<Row>> liveRowsForSync() override {
        std::map<std::string, std::vector<Row>> out;
        for (const auto& [model, byId] : rows)
            for (const auto& [id, row] : byId) {
                Row copy = row;
                copy.set("id", id);
                out[model].push_back(copy);
            }
        return out;
    }
    void applySyncedRows(const std::string& model, const Rows& changed) override {
        for (const auto& [id, row] : changed) {
            if (row) rows[model][id] = *row;
            else rows[model].erase(id);
        }
    }
    void replaceAllSyncedRows(const std::map<std::string, std::vector<std::pair<std::string, Row>>>& all) override {
        rows.clear();
        for (const auto& [model, list] : all)
            for (const auto& [id, row] : list) rows[model][id] = row;
    }
    std::vector<std::string> shownIds(const std::string& model) override {
        std::vector<std::string> ids;
        for (const auto& [id, row] : rows[model]) ids.push_back(id);
        return ids;
    }
    base::Task<std::optional<std::string>> readSyncState() override { co_return state; }
    base::Task<void> writeSyncState(std::string text) override {
        state = std::move(text);
        ++stateWrites;
        co_return;
    }
};

using talvoapps::testing::MemoryKeyring;

struct Install {
    std::shared_ptr<FakeDatabase> db = std::make_shared<FakeDatabase>();
    base::ValueNotifier<std::string> syncAt{""}, installId{""}, status{"idle"};
    std::shared_ptr<RyxSyncLink> link;
};

struct LinkTest : ::testing::Test {
    base::FakeClock clock;
    base::ClockOverride useClock{clock};
    ryx_sync::testing::SyncTestServer server;
    std::shared_ptr<MemoryKeyring> keyring = std::make_shared<MemoryKeyring>();
    base::Hook<std::shared_ptr<talvoapps::RyxSecureStorage>()>::Override storage = SecureRyxSyncVault::storage().scoped(
        [this] { return std::static_pointer_cast<talvoapps::RyxSecureStorage>(keyring); });
    base::Hook<base::Task<bool>()>::Override check =
        SecureRyxSyncVault::keyringUsable().scoped([]() -> base::Task<bool> { co_return true; });

    void SetUp() override { talvoapps::RyxWarnings::setEnabled(true); }

    void make(Install& install, std::string app, std::optional<ryx_sync::SyncDataKey> key = std::nullopt,
              std::optional<std::string> base = std::nullopt) {
        install.link = std::make_shared<RyxSyncLink>(install.db, std::move(app), std::nullopt, install.syncAt,
                                                     base.value_or(server.baseUrl()), key, std::nullopt,
                                                     install.installId, install.status);
        install.link->jitter = [] { return 0.5; };
    }

    void open(Install& install) { ryx_sync::testing::drive(clock, install.link->open()); }
    void settle(Install& install, const std::string& status = "ok") {
        turnUntil(clock, [&] { return install.status.value() == status; });
    }
    void closeAll(std::initializer_list<Install*> installs) {
        for (Install* install : installs) ryx_sync::testing::drive(clock, install->link->close());
    }
};

TEST_F(LinkTest, TwoLinksUnderOneDataKeyConvergeWhileTheServerHoldsCiphertext) {
    ryx_sync::SyncDataKey key(1, base::randomBytes(32));
    Install a, b;
    a.db->rows["task"]["t1"] = {{"title", "written before syncing"}, {"likes", 2}};
    make(a, "com.example.todo", key);
    open(a);
    settle(a);
    EXPECT_EQ(a.installId.value().size(), 22u);
    ASSERT_GE(server.db("todo").log.size(), 1u);
    for (const auto& item : server.db("todo").log) {
        EXPECT_FALSE(item.entry.contains("ops"));
        EXPECT_EQ(base::dumpJson(item.entry).find("written before"), std::string::npos);
    }

    // The second install of the same app has a keyring of its own, so an install key of its own.
    keyring = std::make_shared<MemoryKeyring>();
    make(b, "com.example.todo", key);
    open(b);
    settle(b);
    ASSERT_EQ(b.db->rows["task"].count("t1"), 1u);
    EXPECT_EQ(b.db->rows["task"]["t1"].get("title").asString(), "written before syncing");
    EXPECT_EQ(b.db->rows["task"]["t1"].get("likes").asInt(), 2);
    EXPECT_EQ(b.db->rows["task"]["t1"].get("created_by").asString(), a.installId.value());

    b.link->recordUpdate("task", "t1", {{"likes", 5}, {"title", "changed on b"}});
    clock.advance(std::chrono::seconds(2)); // a local write syncs 2 s later
    turnUntil(clock, [&] { return server.db("todo").log.size() >= 2; });
    ryx_sync::testing::drive(clock, a.link->round());
    EXPECT_EQ(a.db->rows["task"]["t1"].get("title").asString(), "changed on b");
    EXPECT_EQ(a.db->rows["task"]["t1"].get("likes").asInt(), 5);
    EXPECT_EQ(a.db->rows["task"]["t1"].get("updated_by").asString(), b.installId.value());
    EXPECT_FALSE(a.syncAt.value().empty());
    closeAll({&a, &b});
    EXPECT_TRUE(a.db->state.has_value());
}

TEST_F(LinkTest, AFreshReplicaWhoseFirstPullFailsStillRetries) {
    Install a;
    make(a, "app");
    server.failNext({"GET", "/entries", 500, "down"});
    open(a);
    settle(a, "error");
    // The retry comes after about a second (1 s x 1.0 with this jitter), not only after a local write.
    int before = server.requestCount("GET", "/entries");
    clock.advance(std::chrono::milliseconds(1000));
    turnUntil(clock, [&] { return a.status.value() == "ok"; });
    EXPECT_GT(server.requestCount("GET", "/entries"), before);
    closeAll({&a});
}

TEST_F(LinkTest, ARoundAskedForDuringARoundGivesExactlyOneMore) {
    Install a;
    make(a, "app");
    open(a);
    settle(a);
    int pulls = server.requestCount("GET", "/entries");
    bool first = false, second = false, third = false;
    auto wait = [](std::shared_ptr<RyxSyncLink> link, bool& done) -> base::Task<void> {
        co_await link->round();
        done = true;
    };
    base::spawn(wait(a.link, first), "round");
    base::spawn(wait(a.link, second), "round");
    base::spawn(wait(a.link, third), "round");
    turnUntil(clock, [&] { return first && second && third; });
    turnUntil(clock, [&] { return server.requestCount("GET", "/entries") == pulls + 2; });
    int turns = 0;
    turnUntil(clock, [&] { return ++turns > 30; });
    EXPECT_EQ(server.requestCount("GET", "/entries"), pulls + 2);
    closeAll({&a});
}

TEST_F(LinkTest, TooManyRequestsHoldsRoundsUntilRetryAfter) {
    Install a;
    make(a, "app");
    open(a);
    settle(a);
    server.failNext({"GET", "/entries", 429, "slow", {{"Retry-After", "40"}}});
    ryx_sync::testing::drive(clock, a.link->round());
    EXPECT_EQ(a.status.value(), "error");
    int pulls = server.requestCount("GET", "/entries");
    a.link->roundSoon(RyxSyncLink::Duration(0));
    clock.advance(std::chrono::seconds(30));
    int turns = 0;
    turnUntil(clock, [&] { return ++turns > 20; });
    EXPECT_EQ(server.requestCount("GET", "/entries"), pulls);
    clock.advance(std::chrono::seconds(20));
    turnUntil(clock, [&] { return a.status.value() == "ok"; });
    closeAll({&a});
}

TEST_F(LinkTest, TheHostsLifecycleNoticesReachTheLinkWhileItIsOpen) {
    using talvoapps::RyxAppLifecycle;
    using talvoapps::RyxAppLifecycleNotices;
    Install a;
    make(a, "app");
    open(a);
    settle(a);
    // Into the background: the state is written at once.
    const int writes = a.db->stateWrites;
    RyxAppLifecycleNotices::notify(RyxAppLifecycle::paused);
    turnUntil(clock, [&] { return a.db->stateWrites > writes; });
    // Back: a round at once.
    const int pulls = server.requestCount("GET", "/entries");
    RyxAppLifecycleNotices::notify(RyxAppLifecycle::resumed);
    turnUntil(clock, [&] { return server.requestCount("GET", "/entries") > pulls; });
    // A closed link hears nothing more.
    closeAll({&a});
    const int closedWrites = a.db->stateWrites;
    const int closedPulls = server.requestCount("GET", "/entries");
    RyxAppLifecycleNotices::notify(RyxAppLifecycle::paused);
    RyxAppLifecycleNotices::notify(RyxAppLifecycle::resumed);
    int turns = 0;
    turnUntil(clock, [&] { return ++turns > 20; });
    EXPECT_EQ(a.db->stateWrites, closedWrites);
    EXPECT_EQ(server.requestCount("GET", "/entries"), closedPulls);
}

TEST_F(LinkTest, ASavedStateForAnotherServerIsIgnored) {
    Install a;
    make(a, "app");
    open(a);
    settle(a);
    closeAll({&a});
    ASSERT_TRUE(a.db->state);
    auto saved = base::parseJson(*a.db->state);
    EXPECT_EQ(saved->get("base").asString(), server.baseUrl());
    EXPECT_EQ(saved->get("registered").asString(), a.installId.value());

    Install b;
    b.db->state = a.db->state;
    make(b, "app", std::nullopt, "https://sync.example.org");
    open(b);
    EXPECT_EQ(b.link->replica()->seq(), 0);
    EXPECT_FALSE(b.link->session()->registered());
    ryx_sync::testing::drive(clock, b.link->close());
}

} // namespace
