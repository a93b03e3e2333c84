#include "corvane/models/corvane_controller.h"

#include "base/files.h"
#include "base/json.h"
#include "base/preferences.h"
#include "base/task.h"
#include "corvane/tests/test_support.h"
#include "talvo_core/src/project/file_secret_store.h"
#include "talvo_core/src/store/accounts/store_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using corvane::CorvaneController;
using corvane::RyxApp;
using corvane::testing::ScopedEnv;

/// A controller over a temporary HOME: the real ledger (SQLite), library and git histories.
class CorvaneControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        preferences = std::make_unique<base::Preferences>(home / "preferences.json");
        controller = base::runTask(CorvaneController::bootstrap(*preferences));
    }
    void TearDown() override {
        if (controller) base::runTask(controller->closeApp());
        controller.reset();
    }

    RyxApp create(const std::string& name) {
        auto session = base::runTask(controller->createApp(name, {{"home.ryx", "<p>" + name + "</p>"}}, "", {"phone"}));
        return session->app();
    }
    std::vector<std::string> names(const std::vector<RyxApp>& apps) {
        std::vector<std::string> out;
        for (const auto& app : apps) out.push_back(app.name);
        return out;
    }
    std::string idOf(const std::string& name) {
        for (const auto& app : controller->apps()) {
            if (app.name == name) return app.id;
        }
        return {};
    }

    corvane::testing::TempFolder home;
    ScopedEnv homeEnv{"HOME", home.string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (home / ".config").string()};
    ScopedEnv data{"XDG_DATA_HOME", (home / ".local/share").string()};
    ScopedEnv documents{"XDG_DOCUMENTS_DIR", nullptr};
    std::unique_ptr<base::Preferences> preferences;
    std::unique_ptr<CorvaneController> controller;
};

TEST_F(CorvaneControllerTest, OpeningSixAppsKeepsFourClosedSessionsAndSixRecentApps) {
    for (const char* name : {"A", "B", "C", "D", "E", "F"}) create(name);
    std::vector<std::string> cached;
    for (const auto& id : controller->cachedIds()) {
        for (const auto& app : controller->apps()) {
            if (app.id == id) cached.push_back(app.name);
        }
    }
    EXPECT_EQ(cached, (std::vector<std::string>{"B", "C", "D", "E"}));
    EXPECT_EQ(names(controller->recentApps()), (std::vector<std::string>{"F", "E", "D", "C", "B", "A"}));

    // Opening a cached app takes its session out of the cache; the same app again changes nothing.
    RyxApp c = controller->apps()[3];
    ASSERT_EQ(c.name, "C");
    auto session = base::runTask(controller->openApp(c));
    EXPECT_EQ(controller->cachedIds().size(), 3u); // F went in and pushed B out, C came out
    EXPECT_EQ(base::runTask(controller->openApp(session->app())), session);

    auto record = base::parseJson(preferences->getString(CorvaneController::kLastOpenKey)).value();
    EXPECT_EQ(record.get("app").asString(), c.id);
    EXPECT_TRUE(record.get("file").isNone());
}

/// Awaits one open and notes the name of the app it opened.
base::Task<void> noteOpened(base::Task<std::shared_ptr<corvane::AppSession>> open, std::vector<std::string>* opened) {
    auto session = co_await std::move(open);
    opened->push_back(session->app().name);
}

// The "Opened …" entry is written once the window has shown the app, not while it opens.
TEST_F(CorvaneControllerTest, TheOpenedEntryWaitsUntilTheAppIsShown) {
    const RyxApp app = create("Later");
    base::runTask(controller->closeApp());
    // Changed while closed, so that opening it again has something to record.
    ASSERT_TRUE(base::writeFile(fs::path(app.dir) / "home.ryx", "<p>changed</p>").ok());
    controller.reset();
    controller = base::runTask(CorvaneController::bootstrap(*preferences));
    std::vector<std::function<void()>> waiting;
    controller->setAfterShown([&](std::function<void()> job) { waiting.push_back(std::move(job)); });
    auto session = base::runTask(controller->openApp(controller->apps().front()));
    auto opened = [&] {
        base::runTask(session->history().idle());
        int count = 0;
        for (const auto& entry : base::runTask(session->history().timeline())) count += entry.message == "Opened Later";
        return count;
    };
    EXPECT_EQ(opened(), 1) << "only the entry of its creation";
    ASSERT_EQ(waiting.size(), 1u);
    waiting[0]();
    EXPECT_EQ(opened(), 2);
}

TEST_F(CorvaneControllerTest, OverlappingOpensRunOneAfterTheOther) {
    RyxApp a = create("A");
    RyxApp b = create("B");
    std::vector<std::string> opened;
    // Started together; each open closes the previous session before it takes its place.
    base::spawn(noteOpened(controller->openApp(b), &opened), "open B");
    base::spawn(noteOpened(controller->openApp(a), &opened), "open A");
    base::runTask(noteOpened(controller->openApp(b), &opened));
    std::sort(opened.begin(), opened.end()); // each open answers with its own app's session
    EXPECT_EQ(opened, (std::vector<std::string>{"A", "B", "B"}));
    EXPECT_EQ(controller->session()->app().id, b.id);
    EXPECT_EQ(controller->cachedIds(), (std::vector<std::string>{a.id}));
}

TEST_F(CorvaneControllerTest, TheLastOpenRecordReopensOrIsForgotten) {
    RyxApp a = create("A");
    controller->rememberFile("home.ryx");
    base::runTask(controller->closeApp());
    controller->loadLastOpen();
    ASSERT_TRUE(base::runTask(controller->reopenLast()));
    EXPECT_EQ(controller->session()->app().id, a.id);

    base::runTask(controller->deleteApp(controller->session()->app()));
    EXPECT_EQ(controller->cachedIds().size(), 0u);
    ASSERT_TRUE(preferences->setString(CorvaneController::kLastOpenKey, R"({"app": "gone", "file": null})").ok());
    controller->loadLastOpen();
    EXPECT_FALSE(base::runTask(controller->reopenLast()));
    EXPECT_FALSE(preferences->contains(CorvaneController::kLastOpenKey));

    // A record of the wrong shape is ignored.
    ASSERT_TRUE(preferences->setString(CorvaneController::kLastOpenKey, R"({"app": 3})").ok());
    controller->loadLastOpen();
    EXPECT_EQ(controller->lastOpen(), std::nullopt);
}

TEST_F(CorvaneControllerTest, SamplesAreCreatedDesktopWatchTabletPhone) {
    for (const auto& sample : corvane::sampleApps()) {
        base::runTask(
            controller->createApp(sample.name, {{"home.ryx", sample.home}}, sample.previewDevice, {sample.kind}, true));
    }
    EXPECT_EQ(controller->session()->app().name, "petBlue");
    EXPECT_TRUE(CorvaneController::isFirstSample(controller->session()->app()));
    EXPECT_EQ(controller->session()->app().previewDevice, "iPhone 15 Pro");
    auto json = base::parseJson(base::readFile(fs::path(controller->session()->app().dir) / "app.json").value());
    EXPECT_TRUE(json->get("sample").asBool());
    EXPECT_EQ(base::dumpJson(json->get("targets")), R"(["phone"])");
    EXPECT_EQ(controller->apps().size(), 4u);
}

TEST_F(CorvaneControllerTest, TheOpenAppsSyncComesFromItsMarkupAndTalvoToml) {
    EXPECT_FALSE(controller->appUsesSync());
    EXPECT_EQ(controller->syncAppId(), std::nullopt);
    EXPECT_EQ(base::runTask(controller->syncDataKey()), std::nullopt);

    auto plain = base::runTask(controller->createApp("Plain", {{"home.ryx", "<p>no data</p>"}}, "", {"phone"}));
    EXPECT_FALSE(controller->appUsesSync());
    EXPECT_EQ(controller->syncAppId(), std::nullopt);
    talvo_core::RunSync none = base::runTask(controller->previewSync(plain->app()));
    EXPECT_FALSE(none.appId);
    EXPECT_FALSE(none.dataKey);

    auto synced = base::runTask(
        controller->createApp("Notes",
                              {{"home.ryx", R"(<app><database name="notes" sync="shared"></database></app>)"},
                               {"talvo.toml", "[app]\nid = \"com.test.notes\"\n"}},
                              "", {"phone"}));
    EXPECT_TRUE(controller->appUsesSync());
    EXPECT_EQ(controller->syncAppId(), "com.test.notes");
    auto made = base::runTask(controller->syncDataKey());
    ASSERT_TRUE(made && made->key) << (made && made->problem ? *made->problem : "");
    EXPECT_TRUE(made->created);
    EXPECT_TRUE(fs::exists(fs::path(synced->app().dir) / "talvo-sync.key"));
    auto again = base::runTask(controller->syncDataKey());
    ASSERT_TRUE(again && again->key);
    EXPECT_FALSE(again->created);
    EXPECT_EQ(*again->key, *made->key);

    // The preview carries the data key; without a development sync key it says why it does not sync.
    talvo_core::RunSync preview = base::runTask(controller->previewSync(synced->app()));
    EXPECT_EQ(preview.appId, "com.test.notes");
    EXPECT_EQ(preview.dataKey, made->key->stamp());
    EXPECT_FALSE(preview.syncKey);
    EXPECT_TRUE(preview.why && !preview.why->empty());
}

} // namespace

namespace {

// Opening a folder of the library (or a file in it) opens that library app: no linked copy with a
// default device joins the list. A folder outside the library is linked as before.
TEST_F(CorvaneControllerTest, OpeningALibraryFolderOpensThatAppNotALinkedCopy) {
    auto session =
        base::runTask(controller->createApp("Atlas", {{"home.ryx", "<p>Atlas</p>"}}, "iPad mini", {"tablet"}));
    const RyxApp atlas = session->app();
    create("Other");
    for (const std::string& path : {atlas.dir, atlas.dir + "/", atlas.dir + "/home.ryx"}) {
        auto opened = base::runTask(controller->openPath(path));
        EXPECT_EQ(opened->app().id, atlas.id) << path;
        EXPECT_FALSE(opened->app().linked) << path;
        EXPECT_EQ(opened->app().previewDevice, "iPad mini") << path;
        EXPECT_EQ(std::count_if(controller->apps().begin(), controller->apps().end(),
                                [](const RyxApp& app) { return app.name == "Atlas"; }),
                  1)
            << path;
        base::runTask(controller->closeApp());
    }

    const fs::path outside = home / "Elsewhere";
    fs::create_directories(outside);
    ASSERT_TRUE(base::writeFile(outside / "home.ryx", "<p>x</p>").ok());
    auto linked = base::runTask(controller->openPath(outside.string()));
    EXPECT_TRUE(linked->app().linked);
}

} // namespace

namespace {

TEST_F(CorvaneControllerTest, TheStoreKeysReadAndWriteTheControllersSecretStore) {
    ASSERT_NE(controller->storeKeys(), nullptr);
    base::runTask(controller->storeKeys()->saveAppleTeamId("AB12CD34EF"));
    EXPECT_EQ(base::runTask(controller->storeKeys()->appleTeamId()), "AB12CD34EF");
    EXPECT_TRUE(base::runTask(controller->secrets().get("stores.apple")).has_value());
}

} // namespace
