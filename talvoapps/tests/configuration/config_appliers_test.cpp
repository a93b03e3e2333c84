#include "talvoapps/src/configuration/config_appliers.h"

#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/clock.h"
#include "base/log.h"
#include "base/task.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

class ConfigAppliersTest : public ::testing::Test {
protected:
    void SetUp() override {
        RyxWarnings::setEnabled(true);

        ConfigApplierServices services;
        services.applyImageCache = [this](const ImageCacheSettings& settings) { cache.push_back(settings); };
        services.setFontCacheMaxSize = [this](std::optional<std::int64_t> bytes) {
            calls.push_back("max " + (bytes ? std::to_string(*bytes) : std::string("default")));
        };
        services.setFontDisplay = [this](const std::string& mode) { calls.push_back("display " + mode); };
        services.setFontTimeout = [this](std::int64_t ms) { calls.push_back("timeout " + std::to_string(ms)); };
        services.loadFont = [this](FontLoad load) -> base::Task<void> {
            loads.push_back(load);
            if (load.family == "Broken") throw std::runtime_error("no such font");
            co_return;
        };
        services.setServerUrl = [this](std::optional<std::string> url) -> std::optional<std::string> {
            calls.push_back("server " + url.value_or("none"));
            if (url && url->starts_with("http://"))
                return "server_url must be an https:// URL (http:// only for a local development host): " + *url;
            return std::nullopt;
        };
        services.configureAuth = [this](const AuthSettings& settings) { auth.push_back(settings); };
        services.markAuthConfigApplied = [this] { calls.push_back("auth applied"); };
        ConfigAppliers::setServices(std::move(services));
    }
    void TearDown() override { ConfigAppliers::setServices({}); }

    /// A `<config>` with these attributes, loaded as a document's top-level one is.
    static void settings(TagAttributes attributes) {
        Config::instance().loadConfig(*TagData::element("config", std::move(attributes)));
        RyxWarnings::setEnabled(true); // the load follows its own `debug_warnings`
    }

    void applyAll() {
        ConfigAppliers::applyCacheConfig();
        base::runTask(ConfigAppliers::applyFontConfig());
        base::runTask(ConfigAppliers::applyAuthConfig());
        // Let the started font loads run.
        base::runTask([]() -> base::Task<void> { co_await base::delay(0); }());
    }

    static std::vector<std::string> warnings() {
        std::vector<std::string> out;
        for (const RyxWarning& warning : RyxWarnings::list()) out.push_back(warning.kind + ": " + warning.message);
        return out;
    }

    base::FakeClock clock;
    base::ClockOverride clockOverride{clock};
    std::vector<ImageCacheSettings> cache;
    std::vector<std::string> calls;
    std::vector<FontLoad> loads;
    std::vector<AuthSettings> auth;
};

TEST_F(ConfigAppliersTest, CacheSettingsTakeOnlyIntegers) {
    settings({{"cache_cleanup_interval", "int:30"},
              {"cache_max_age", "ninety"},
              {"cache_small_width", "0.5"},
              {"cache-medium-width", "480"},
              {"cache_max_size", "2048"}});
    ConfigAppliers::applyCacheConfig();
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache[0], (ImageCacheSettings{.maxSizeBytes = 2048, .mediumWidth = 480, .cleanupIntervalMinutes = 30}));

    cache.clear();
    settings({{"cache_cleanup_interval", "30"}});
    ConfigAppliers::applyCacheConfig();
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache[0].cleanupIntervalMinutes, 30);

    cache.clear();
    settings({{"cache_max_age", "1.5"}});
    ConfigAppliers::applyCacheConfig();
    EXPECT_TRUE(cache.empty()) << "nothing to hand over";
}

TEST_F(ConfigAppliersTest, WebFontListsAndSettings) {
    struct FontsRow {
        std::string_view text;
        std::vector<FontLoad> loads;
    };
    const std::vector<FontsRow> googleRows = {
        {"Open+Sans:300;bold, Lato", {{"Open Sans", 300}, {"Open Sans", 400}, {"Lato", 400}}},
        {" , ,Roboto:700:900", {{"Roboto", 700}}},
        {":400,Inter:;500", {{"Inter", 400}, {"Inter", 500}}},
        {"Big:99999", {{"Big", 400}}},
    };
    for (const FontsRow& row : googleRows) EXPECT_EQ(ConfigAppliers::parseGoogleFonts(row.text), row.loads) << row.text;
    EXPECT_EQ(ConfigAppliers::parseFontUrls("=x,Brand=,A=b, Two = https://f.example/2.ttf?x=1"),
              (std::vector<FontLoad>{{"A", 400, "b"}, {"Two", 400, "https://f.example/2.ttf?x=1"}}));

    settings({{"font_cache_max_size", "5000"},
              {"font_display", "Swap "},
              {"font_timeout", "-5"},
              {"google_fonts", "Broken,Lato"},
              {"font_urls", "Brand=https://f.example/b.ttf"}});
    applyAll();
    EXPECT_EQ(calls, (std::vector<std::string>{"max 5000", "display swap", "server none", "auth applied"}));
    EXPECT_EQ(loads, (std::vector<FontLoad>{{"Broken"}, {"Lato"}, {"Brand", 400, "https://f.example/b.ttf"}}));
    EXPECT_TRUE(warnings().empty());

    calls.clear();
    settings({{"font_display", "fast"}, {"font_timeout", "int:250"}});
    applyAll();
    EXPECT_EQ(calls, (std::vector<std::string>{"timeout 250", "server none", "auth applied"}));
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{"config: <config font_display=\"fast\">: expected block, swap or optional."}));
}

TEST_F(ConfigAppliersTest, TheFontBudgetIsTheDocumentsOwnAndNeverEmptiesTheCache) {
    struct BudgetRow {
        std::optional<std::string> value;
        std::vector<std::string> handed;
        bool warned = false;
    };
    const BudgetRow rows[] = {
        {"5000", {"max 5000"}}, {"int:2048", {"max 2048"}}, {std::nullopt, {}}, {"lots", {}},
        {"0", {}, true},        {"-5", {}, true},
    };
    for (const BudgetRow& row : rows) {
        ConfigAppliers::beginDocument();
        EXPECT_EQ(calls, (std::vector<std::string>{"max default"})) << "each document starts from the default";
        calls.clear();
        RyxWarnings::clear();
        TagAttributes attributes;
        if (row.value) attributes.set("font-cache-max-size", *row.value);
        settings(attributes);
        base::runTask(ConfigAppliers::applyFontConfig());
        EXPECT_EQ(calls, row.handed) << row.value.value_or("(absent)");
        EXPECT_EQ(!warnings().empty(), row.warned) << row.value.value_or("(absent)");
        calls.clear();
    }
    EXPECT_EQ(warnings(), (std::vector<std::string>{"config: <config font_cache_max_size=\"-5\">: expected a number "
                                                    "of bytes above 0; the font cache keeps its default budget."}));

    // An app configuration loaded for an earlier document does not count for the next one.
    settings({{"font_cache_max_size", "7000"}});
    ConfigAppliers::beginDocument();
    base::runTask(ConfigAppliers::applyFontConfig());
    EXPECT_EQ(calls, (std::vector<std::string>{"max default"}));
}

TEST_F(ConfigAppliersTest, SignInIsConfiguredOnlyWithAnEndpointAndAlwaysToldItWasApplied) {
    settings({{"auth_token_path", "/pair/token"}, {"auth_login_path", "/login"}});
    applyAll();
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0], (AuthSettings{.loginPath = "/login", .tokenPath = "/pair/token"}));
    EXPECT_EQ(calls.back(), "auth applied");

    auth.clear();
    calls.clear();
    settings({{"auth_callback_scheme", "  "}, {"server_url", "http://example.com"}});
    applyAll();
    EXPECT_TRUE(auth.empty());
    EXPECT_EQ(calls, (std::vector<std::string>{"server http://example.com", "auth applied"}));
    EXPECT_EQ(warnings(), (std::vector<std::string>{"config: server_url must be an https:// URL (http:// only for a "
                                                    "local development host): http://example.com"}));

    // With no services installed every applier still completes.
    ConfigAppliers::setServices({});
    applyAll();
}

TEST(ConfigRedactionTest, SecretsNeverReachTheLog) {
    base::LogCapture capture;
    TagData record;
    record.tag = "config";
    record.attributes = {{"privateKey", "PK-1"},
                         {"app_key", "AK-2"},
                         {"db_pass", "PW-3"},
                         {"sessionCookie", "CK-4"},
                         {"server_url", "https://admin:PW-5@api.example.com/v1"},
                         {"splash_image", "https://u:PW-6@cdn.example.com/s.png"},
                         {"performance", "ftp://x:PW-7@h/"},
                         {"title", "Shown"}};
    Config::instance().loadConfig(record);
    Config::instance().loadConfig(record, true);
    for (const std::string& line : capture.lines()) {
        for (std::string_view secret : {"PK-1", "AK-2", "PW-3", "CK-4", "PW-5", "PW-6", "PW-7"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    EXPECT_TRUE(capture.contains("api.example.com/v1"));
    EXPECT_TRUE(capture.contains("Shown"));
    EXPECT_EQ(Config::redactedForLog({{"url", "see https://a@b.example and http://c.example/@d"}}),
              R"({"url": "see https://[redacted]@b.example and http://c.example/@d"})");
    for (std::string_view name : {"x-api-key", "clientSecret", "refresh_token", "user_pwd", "JWT", "Bearer"})
        EXPECT_TRUE(Config::isSecretKey(name)) << name;
    for (std::string_view name : {"keyboard", "title", "passage_count"})
        EXPECT_FALSE(Config::isSecretKey(name)) << name;
}

} // namespace
} // namespace talvoapps
