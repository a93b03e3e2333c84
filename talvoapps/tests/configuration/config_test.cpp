#include "talvoapps/src/configuration/config.h"

#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/database/ryx_database.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/document/path_scope.h"

#include "base/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvoapps {
namespace {

class ConfigTest : public ::testing::Test {
protected:
    static void load(TagAttributes attributes, bool merge = false) {
        TagData record;
        record.tag = "config";
        record.attributes = std::move(attributes);
        Config::instance().loadConfig(record, merge);
    }

    base::LogCapture quiet_; // the configuration's diagnostic lines stay out of the test output
};

TEST_F(ConfigTest, LoadsNeverLogSecretValues) {
    base::LogCapture capture;
    load({{"privateKey", "PK-123-secret"},
          {"app_key", "AK-456"},
          {"api_token", "TOK-789"},
          {"db_password", "PW-000"},
          {"stripeApiKey", "SK-111"},
          {"app_name", "Visible"}});
    for (const std::string& line : capture.lines()) {
        for (std::string_view secret : {"PK-123", "AK-456", "TOK-789", "PW-000", "SK-111"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    EXPECT_TRUE(capture.contains("Visible"));
    EXPECT_TRUE(capture.contains("[Config.loadConfig] Called with data: "));
    // The secret stays readable to the engine; only the log is redacted.
    EXPECT_EQ(Config::instance().getCustomVariable("api_token"), "TOK-789");
    EXPECT_EQ(Config::instance().getCustomVariable("privateKey"), std::nullopt);
}

// Each render of a document loads its configuration again: only a load that differs from the one
// logged at its place in the document writes the configuration's lines.
TEST_F(ConfigTest, ARenderThatChangesNoConfigurationLogsNothing) {
    Config& config = Config::instance();
    config.reset();
    TagData full;
    full.tag = "config";
    full.attributes = {{"primary_color", "#112233"}, {"dark-mode", "dark"}};
    TagData merged;
    merged.tag = "config";
    merged.attributes = {{"app_name", "Notes"}};
    TagData edited = merged;
    edited.attributes = {{"app_name", "Notes 2"}};
    struct Render {
        std::vector<const TagData*> fullThenMerged; // the first is a full load, the rest merges
        bool logs;
    };
    const Render renders[] = {
        {{&full, &merged}, true},  // the first render
        {{&full, &merged}, false}, // the same text again
        {{&full, &edited}, true},  // the app's own configuration edited
        {{&full, &edited}, false}, // and rendered again
        {{&full}, false},          // a load fewer: what is loaded was logged
        {{&full, &merged}, true},  // the edit taken back
        {{&merged}, true},         // another document's first load
    };
    for (std::size_t at = 0; at < std::size(renders); ++at) {
        base::LogCapture capture;
        config.beginDocument();
        const Render& render = renders[at];
        for (std::size_t load = 0; load < render.fullThenMerged.size(); ++load)
            config.loadConfig(*render.fullThenMerged[load], load > 0);
        EXPECT_EQ(capture.contains("[Config.loadConfig] Called with data: "), render.logs) << "render " << at;
        EXPECT_EQ(config.darkMode, render.fullThenMerged.front() == &full ? "dark" : "light") << "render " << at;
    }
    // Outside a load a change of mode is always logged, a call that keeps it never, and a reset
    // logs the next load again.
    {
        base::LogCapture kept;
        config.setDarkMode("light");
        EXPECT_FALSE(kept.contains("[Config] setDarkMode called: "));
    }
    base::LogCapture capture;
    config.setDarkMode("dark");
    EXPECT_TRUE(capture.contains("[Config] setDarkMode called: "));
    config.reset();
    config.loadConfig(merged);
    EXPECT_TRUE(capture.contains("[Config.loadConfig] Called with data: "));
}

TEST_F(ConfigTest, TheDeclaredAppIdReachesTheDatabasesSyncIdentity) {
    struct Row {
        TagAttributes attributes;
        std::optional<std::string> declared;
    };
    const Row rows[] = {
        {{{"app_id", "  com.example.notes "}}, "com.example.notes"},
        {{{"app-id", "kebab.app"}}, "kebab.app"},
        {{{"app_id", "snake.app"}, {"app-id", "kebab.app"}}, "snake.app"},
        {{{"app_name", "Notes"}}, std::nullopt},
    };
    RyxDatabase::SyncIdentityTexts& texts = RyxDatabase::syncIdentityTexts();
    const RyxDatabase::SyncIdentityTexts saved = texts;
    texts.hostAppId = "host.app";
    for (const Row& row : rows) {
        load(row.attributes);
        EXPECT_EQ(Config::instance().configAppId, row.declared);
        EXPECT_EQ(texts.declaredAppId, row.declared);
        EXPECT_EQ(RyxDatabase::syncAppId(), std::make_pair(row.declared.value_or("host.app"), true));
    }
    // A merged load without the key keeps the id; a full load without it drops it.
    load({{"app_id", "kept.app"}});
    load({{"primary_color", "#112233"}}, true);
    EXPECT_EQ(texts.declaredAppId, "kept.app");
    load({{"primary_color", "#112233"}});
    EXPECT_EQ(texts.declaredAppId, std::nullopt);
    load({{"app_id", "gone.app"}});
    Config::instance().reset();
    EXPECT_EQ(texts.declaredAppId, std::nullopt);
    texts = saved;
}

TEST_F(ConfigTest, SecretKeyNames) {
    struct Row {
        std::string name;
        bool secret;
    };
    const std::vector<Row> rows = {
        {"privateKey", true},      {"app_key", true},       {"apikey", true},    {"auth-token", true},
        {"PASSWORD", true},        {"client_secret", true}, {"app_name", false}, {"primary_color", false},
        {"feedback_email", false}, {"tags", false},
    };
    for (const Row& row : rows) EXPECT_EQ(Config::isSecretKey(row.name), row.secret) << row.name;
}

TEST_F(ConfigTest, DarkModeRules) {
    Config& config = Config::instance();
    load({{"dark-mode", "TRUE"}});
    EXPECT_EQ(config.darkMode, "dark");
    EXPECT_EQ(config.darkModeEffective.value(), "dark");
    EXPECT_TRUE(config.darkModeDark.value());

    load({{"dark_mode", "dark"}});
    load({{"x", "1"}}, true);
    EXPECT_EQ(config.darkMode, "dark") << "a merge without the key keeps the mode";

    load({{"dark-mode", "auto"}});
    EXPECT_EQ(config.darkMode, "auto");
    EXPECT_EQ(config.darkModeEffective.value(), "light") << "the reset to light came first";

    load({{"dark-mode", "dark"}});
    load({{"dark-mode", "auto"}});
    EXPECT_EQ(config.darkModeEffective.value(), "light") << "the full reload sets light before auto";

    load({{"dark-mode", "system"}});
    EXPECT_EQ(config.darkModeEffective.value(), "light");
    load({});
    EXPECT_EQ(config.darkMode, "light");
}

TEST_F(ConfigTest, DarkModeChangeDuringAFrameWaitsForTheFrame) {
    std::vector<std::function<void()>> afterFrame;
    // The services hold this test's list: they are put back before it ends, on every path out.
    struct PutBack {
        ConfigServices saved = Config::services();
        ~PutBack() { Config::setServices(std::move(saved)); }
    } putBack;
    ConfigServices services;
    services.isBuildingFrame = [] { return true; };
    services.runAfterFrame = [&](std::function<void()> fn) { afterFrame.push_back(std::move(fn)); };
    Config::setServices(services);
    Config::instance().setDarkMode("dark");
    EXPECT_EQ(Config::instance().darkModeEffective.value(), "light");
    ASSERT_EQ(afterFrame.size(), 1u);
    afterFrame[0]();
    EXPECT_EQ(Config::instance().darkModeEffective.value(), "dark");
    EXPECT_TRUE(Config::instance().darkModeDark.value());
}

TEST_F(ConfigTest, OrientationRequests) {
    std::vector<std::vector<std::string>> requests;
    ConfigServices services;
    services.requestOrientations = [&](const std::vector<std::string>& wanted) { requests.push_back(wanted); };
    Config::setServices(services);

    load({{"orientation", "upside"}});
    EXPECT_EQ(Config::instance().orientation, "all");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].empty());

    load({{"orientation", "Landscape"}}, true);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], (std::vector<std::string>{"landscapeLeft", "landscapeRight"}));

    load({{"x", "1"}}, true);
    EXPECT_EQ(requests.size(), 2u) << "a merge without orientation makes no request";
}

TEST_F(ConfigTest, Durations) {
    struct Row {
        std::string text;
        std::optional<std::int64_t> ms;
    };
    const std::vector<Row> rows = {
        {"every 10s", 10000},    {"500ms", 500},     {"5000", 5000},         {"1.5 s", 1500}, {"every 2s", 2000},
        {"2 min", std::nullopt}, {"", std::nullopt}, {"fast", std::nullopt}, {"1-0s", 10000},
    };
    for (const Row& row : rows) EXPECT_EQ(Config::parseDuration(row.text), row.ms) << row.text;
}

TEST_F(ConfigTest, CustomVariablesAndReservedKeys) {
    Config& config = Config::instance();
    load({{"x", "int:5"},
          {"y", "int:five"},
          {"z", "07"},
          {"j", "json:[1,2"},
          {"b", "Bool:YES"},
          {"base_path", "/app"},
          {"platform", "WEAR"}});
    EXPECT_TRUE(deepEquals(*config.getCustomTypedVariable("x"), base::Value(5)));
    EXPECT_EQ(config.getCustomTypedVariable("y"), std::nullopt);
    EXPECT_EQ(config.getCustomVariable("y"), "int:five");
    EXPECT_TRUE(deepEquals(*config.getCustomTypedVariable("z"), base::Value(7)));
    EXPECT_TRUE(deepEquals(*config.getCustomTypedVariable("j"), base::Value("[1,2")));
    EXPECT_TRUE(deepEquals(*config.getCustomTypedVariable("b"), base::Value(false)));
    EXPECT_EQ(config.getCustomVariable("base_path"), std::nullopt);
    EXPECT_EQ(config.platform, "wear");

    // Base path and sandbox are sticky across loads that do not name them.
    EXPECT_EQ(PathScope::basePath(), "/app");
    load({{"base-path-sandbox", "TRUE"}});
    EXPECT_EQ(PathScope::basePath(), "/app");
    EXPECT_TRUE(PathScope::basePathSandbox());
    load({{"base_path", ""}});
    EXPECT_EQ(PathScope::basePath(), std::nullopt);
    EXPECT_TRUE(PathScope::basePathSandbox());

    // A merge lays the new attributes over the kept ones.
    load({{"a", "1"}, {"b", "2"}});
    load({{"b", "3"}}, true);
    EXPECT_EQ(config.getCustomVariable("a"), "1");
    EXPECT_EQ(config.getCustomVariable("b"), "3");
}

TEST_F(ConfigTest, KeysReadInEitherSpelling) {
    Config& config = Config::instance();
    // A key written only in one spelling before ("primary_color") reads in the other too, and
    // counts as reserved in both.
    load({{"primary-color", "#FF0000"}, {"debug-reload", "2s"}, {"my_setting", "on"}});
    EXPECT_TRUE(config.primaryColorSet);
    EXPECT_EQ(config.debugReloadMs, 2000);
    EXPECT_EQ(config.getCustomVariable("primary-color"), std::nullopt);
    EXPECT_EQ(config.getCustomVariable("my-setting"), "on") << "custom variables read in either spelling";
    EXPECT_EQ(config.getCustomVariable("my_setting"), "on");

    // Where both are written, the spelling a setting has always read first wins.
    load({{"dark_mode", "dark"}, {"dark-mode", "light"}, {"debug-warnings", "off"}, {"debug_warnings", "on"}});
    EXPECT_EQ(config.darkMode, "light");
    EXPECT_TRUE(config.debugWarnings);
}

TEST_F(ConfigTest, UserTagLimitsAndTheirCeiling) {
    Config& config = Config::instance();
    struct Row {
        TagAttributes attributes;
        std::int64_t depth;
        std::int64_t bodyMax;
        std::int64_t tagsMax;
    };
    const std::vector<Row> rows = {
        {{}, 8, 2000, 200},
        {{{"tag_depth", "abc"}, {"tag-depth", "3"}}, 8, 2000, 200},
        {{{"tag-depth", "3"}, {"tag-body-max", "10"}, {"tags-max", "2"}}, 3, 10, 2},
        {{{"tag_depth", "100000"}, {"tag_body_max", "999999999"}, {"tags_max", "1000000"}},
         Config::kCeilingTagDepth,
         Config::kCeilingTagBodyMax,
         Config::kCeilingTagsMax},
        {{{"tag_depth", "-4"}}, 0, 2000, 200},
    };
    for (const Row& row : rows) {
        load(row.attributes);
        EXPECT_EQ(config.tagDepth(), row.depth);
        EXPECT_EQ(config.tagBodyMax(), row.bodyMax);
        EXPECT_EQ(config.tagsMax(), row.tagsMax);
    }
}

TEST_F(ConfigTest, PrimaryColourAndPeekMode) {
    Config& config = Config::instance();
    load({{"primary_color", "#0D2043"}, {"show_ryx", "longpress"}});
    EXPECT_TRUE(config.primaryColorSet);
    EXPECT_EQ(config.getPrimaryColor(), Config::kNavy);
    EXPECT_EQ(config.primaryColorFor(ColorBrightness::dark), Config::kNavy);
    load({});
    EXPECT_EQ(config.primaryColorFor(ColorBrightness::dark), Config::kDarkPrimaryFromNavy);
    EXPECT_EQ(config.peekMode, "longpress") << "a later load never switches the peek mode off";

    TagConfig::instance().primaryColor = 0xFFFF0000;
    EXPECT_EQ(config.getPrimaryColor(), 0xFFFF0000u);
}

TEST_F(ConfigTest, WarningSwitchAndMark) {
    RyxWarnings::setEnabled(true);
    RyxWarnings::warn("tag", "<old>: before the parse.");
    RyxWarnings::markParse();
    RyxWarnings::warn("tag", "<new>: since the parse.");
    load({{"debug_warnings", "Show"}});
    EXPECT_TRUE(RyxWarnings::enabled());
    ASSERT_EQ(RyxWarnings::list().size(), 1u);
    EXPECT_EQ(RyxWarnings::list()[0].message, "<new>: since the parse.");
    load({});
    EXPECT_FALSE(RyxWarnings::enabled());
}

} // namespace
} // namespace talvoapps
