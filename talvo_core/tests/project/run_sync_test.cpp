#include "talvo_core/src/project/run_sync.h"

#include "base/files.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using talvo_core::RunSync;

TEST(RyxTextUsesSync, FindsSyncedDatabaseElements) {
    struct Case {
        const char* text;
        bool syncs;
    };
    for (const Case& c : std::initializer_list<Case>{
             {R"(<database name="a" sync="on">)", true},
             {R"(<DATABASE name="a" SYNC = "https://sync.example.org">)", true},
             {R"(<database sync="">)", true},
             {R"(<database sync="off">)", false},
             {R"(<database sync="OFF">)", false},
             {R"(<database sync='on'>)", false},
             {R"(<database sync_every="5s" sync_url="x">)", false},
             {R"(<databases sync="on">)", false},
             {R"(<database name="a"> sync="on")", false},
             {R"(<screen sync="on">)", false},
         })
        EXPECT_EQ(talvo_core::ryxTextUsesSync(c.text), c.syncs) << c.text;
}

TEST(RyxUsesSync, SkipsDependencyBuildAndHiddenFolders) {
    std::string pattern = (fs::temp_directory_path() / "corvane-runsync-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    fs::path root = pattern;
    for (const char* skipped : {"build", "vendor", "node_modules", ".hidden"}) {
        fs::create_directories(root / "app" / skipped);
        ASSERT_TRUE(base::writeFile(root / "app" / skipped / "x.ryx", R"(<database sync="on">)").ok());
    }
    ASSERT_TRUE(base::writeFile(root / "app" / "home.ryx", "<screen/>").ok());
    EXPECT_FALSE(talvo_core::ryxUsesSync((root / "app").string(), std::nullopt));
    fs::create_directories(root / "site");
    ASSERT_TRUE(base::writeFile(root / "site" / "page.blade.php", R"(<database sync="on">)").ok());
    EXPECT_TRUE(talvo_core::ryxUsesSync((root / "app").string(), (root / "site").string()));
    EXPECT_FALSE(talvo_core::ryxUsesSync(std::nullopt, (root / "nowhere").string()));
    fs::remove_all(root);
}

talvo_core::SyncKeyFunction keyOf(std::optional<std::string> key, int* calls = nullptr) {
    return [key, calls](std::string) -> base::Task<std::pair<std::optional<std::string>, std::string>> {
        if (calls) ++*calls;
        co_return std::make_pair(key, std::string("No RYX Sync: sign in to turn it on."));
    };
}

talvo_core::DataKeyFunction dataKeyOf(std::optional<talvo_core::SyncDataKeyResult> result) {
    return [result]() -> base::Task<std::optional<talvo_core::SyncDataKeyResult>> { co_return result; };
}

TEST(RunSyncFor, NamesTheFirstMissingPiece) {
    RunSync none = base::runTask(talvo_core::runSyncFor(std::nullopt, dataKeyOf({}), keyOf("k"), false));
    EXPECT_EQ(none.why, std::nullopt);
    EXPECT_TRUE(none.notes.empty());
    RunSync noId = base::runTask(talvo_core::runSyncFor(std::nullopt, dataKeyOf({}), keyOf("k"), true));
    EXPECT_EQ(noId.why->rfind("No RYX Sync: this app has no id in talvo.toml", 0), 0u);

    talvo_core::SyncDataKeyResult created{talvo_core::SyncDataKey::generate(), true, std::nullopt, std::nullopt};
    RunSync good = base::runTask(talvo_core::runSyncFor("app", dataKeyOf(created), keyOf("k"), true));
    EXPECT_EQ(good.notes.at(0), "This app's sync key is in talvo-sync.key. Keep it with your project.");
    EXPECT_EQ(good.dataKey, created.key->stamp());
    EXPECT_EQ(good.why, std::nullopt);
    EXPECT_EQ(good.toString(), "RunSync(appId: app, syncKey: set, dataKey: set, why: )");

    talvo_core::SyncDataKeyResult broken{std::nullopt, false, std::nullopt, std::string("the file is broken.")};
    RunSync bad = base::runTask(talvo_core::runSyncFor("app", dataKeyOf(broken), keyOf("k"), true));
    EXPECT_EQ(bad.dataKey, std::nullopt);
    EXPECT_EQ(bad.notes, std::vector<std::string>{"the file is broken."});
    EXPECT_EQ(bad.why, "the file is broken.");

    RunSync noKey = base::runTask(talvo_core::runSyncFor("app", dataKeyOf(created), keyOf(std::nullopt), true));
    EXPECT_EQ(noKey.why, "No RYX Sync: sign in to turn it on.");
}

TEST(RunSyncCache, AsksAgainAfterAMinuteOnlyWithoutASyncKey) {
    base::FakeClock clock;
    base::ClockOverride useClock(clock);
    talvo_core::RunSyncCache cache;
    int calls = 0;
    talvo_core::SyncDataKeyResult created{talvo_core::SyncDataKey::generate(), true, std::nullopt, std::nullopt};
    base::runTask(cache.get("app", dataKeyOf(created), keyOf(std::nullopt, &calls)));
    base::runTask(cache.get("app", dataKeyOf(created), keyOf(std::nullopt, &calls)));
    EXPECT_EQ(calls, 1);
    clock.advance(std::chrono::seconds(61));
    base::runTask(cache.get("app", dataKeyOf(created), keyOf(std::nullopt, &calls)));
    EXPECT_EQ(calls, 2);

    int keyed = 0;
    base::runTask(cache.get("other", dataKeyOf(created), keyOf("k", &keyed)));
    clock.advance(std::chrono::hours(5));
    base::runTask(cache.get("other", dataKeyOf(created), keyOf("k", &keyed)));
    EXPECT_EQ(keyed, 1);
}

} // namespace
