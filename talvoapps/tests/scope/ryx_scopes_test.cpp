#include "talvoapps/src/scope/ryx_scopes.h"

#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/tests/controls/language/warnings_support.h"

#include "base/files.h"
#include "base/task.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace talvoapps {
namespace {

namespace fs = std::filesystem;

class RyxScopesTest : public WarningsTest {
protected:
    void SetUp() override {
        WarningsTest::SetUp();
        char pattern[] = "/tmp/ryx-scopes-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        support = pattern;
        RyxScope::setSupportFolder(support);
    }
    void TearDown() override {
        WarningsTest::TearDown();
        std::error_code ignored;
        fs::remove_all(support, ignored);
    }

    void writeRegistry(std::string_view text) {
        ASSERT_TRUE(base::writeFile(support / "apps" / "scopes.json", text).ok());
    }

    fs::path support;
};

TEST_F(RyxScopesTest, NamesScopesByKeyAndByFolder) {
    EXPECT_EQ(RyxScope::keyed("  Notes App!!").id, "key.notes-app");
    EXPECT_EQ(RyxScope::keyed("---").id, "key.");
    EXPECT_EQ(RyxScope::keyed(std::string(100, 'a')).id.size(), 62u);
    EXPECT_EQ(RyxScope::keyed("key.notes-app").storageKey("talvo_bearer_token"),
              "scope.key.key.notes-app.talvo_bearer_token");
    EXPECT_EQ(RyxScope{.id = "key.notes-app"}.storageKey("talvo_bearer_token"),
              "scope.key.notes-app.talvo_bearer_token");
    EXPECT_THROW(RyxScope::checked("Upper"), base::Exception);
    EXPECT_THROW(RyxScope::checked(std::string(65, 'a')), base::Exception);
    EXPECT_EQ(RyxScope::checked("a.b_c-1").text(), "RyxScope(a.b_c-1)");

    const RyxScope shop = RyxScope::forUrl("file:///home/ana/apps/shop/index.ryx?x=1#top");
    EXPECT_EQ(shop, RyxScope::forUrl("FILE:///home/ana/apps/shop/"));
    EXPECT_TRUE(shop.id.starts_with("home-ana-apps-shop-")) << shop.id;
    EXPECT_EQ(shop.id.size(), std::string("home-ana-apps-shop-").size() + 8);
    EXPECT_NE(shop, RyxScope::forUrl("file:///home/ana/apps/shop/sub/"));
    EXPECT_EQ(RyxScope::normalizeUrl("HTTPS://Shop.Example:8443/a/b.ryx?q#f"), "https://shop.example:8443/a/");
}

TEST_F(RyxScopesTest, ReadsScopeKeysFromTheFragment) {
    const std::string base = "https://notes.example/app/index.ryx";
    EXPECT_EQ(RyxScopes::scopeOfRef(base + "#tab=2&scope=Notes%20App"), RyxScope::keyed("notes.example/Notes App"));
    EXPECT_EQ(RyxScopes::scopeOfRef(base + "#scope="), RyxScope::forUrl(base));
    EXPECT_EQ(RyxScopes::scopeOfRef(base + "#scope=notes.example/x"), RyxScope::keyed("notes.example/x"));
    EXPECT_EQ(RyxScopes::scopeOfRef(base + "#scope=evil.example/x"), RyxScope::forUrl(base));
    EXPECT_EQ(warnings(), std::vector<std::string>{"scope: scope key \"evil.example/x\" names another host than " +
                                                   base + "; using the URL's own scope."});
}

TEST_F(RyxScopesTest, ListsTheRegistryByLastOpened) {
    fs::create_directories(support / "apps");
    writeRegistry(R"({"a": {"lastOpened": "2024-01-02"}, "b": {"lastOpened": "2024-03-01", "n": 1}, "c": {}})");
    std::vector<std::string> ids;
    for (const auto& entry : RyxScope::list()) ids.push_back(entry.get("id").asString());
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "c"}));
    writeRegistry("not json");
    EXPECT_TRUE(RyxScope::list().empty());
}

TEST_F(RyxScopesTest, ForgetsAnotherAppsData) {
    EXPECT_FALSE(base::runTask(RyxScopes::forgetApp("https://shop.example/app/")));
    RyxScopes::homeUrl() = "https://shelf.example/";
    const RyxScope shop = RyxScope::forUrl("https://shop.example/app/");
    EXPECT_FALSE(base::runTask(RyxScopes::forgetApp("https://shop.example/app/")));

    fs::create_directories(support / "apps" / shop.id / "media");
    ASSERT_TRUE(base::writeFile(support / "apps" / shop.id / "globals.json", "{}").ok());
    writeRegistry("{\"" + shop.id + "\": {\"lastOpened\": \"x\"}, \"other\": {\"lastOpened\": \"y\"}}");
    std::vector<std::string> forgotten;
    RyxScopes::services().get().forgetScopeStorage = [&](RyxScope scope) -> base::Task<void> {
        forgotten.push_back(scope.id);
        co_return;
    };
    EXPECT_TRUE(base::runTask(RyxScopes::forgetApp("https://shop.example/app/index.ryx")));
    EXPECT_FALSE(fs::exists(support / "apps" / shop.id));
    EXPECT_EQ(forgotten, std::vector<std::string>{shop.id});
    EXPECT_EQ(base::readFile(support / "apps" / "scopes.json").value(),
              "{\n  \"other\": {\n    \"lastOpened\": \"y\"\n  }\n}");
    EXPECT_THROW(RyxScope{}.deleteData(), base::Exception);
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "scope: forget-app is only available to the shelf document that declares <config "
                              "home_url>.",
                              "scope: forget-app:https://shop.example/app/ names " + shop.id +
                                  ", which has nothing stored on this device; nothing forgotten.",
                              "scope: forget-app erased " + shop.id + ".",
                          }));
}

} // namespace
} // namespace talvoapps
