#include "talvo_core/src/project/talvo_toml.h"

#include "talvo_core/src/project/push_rules.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include "ryx_markup/tests/doubling_cost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using talvo_core::parseTalvoToml;
using talvo_core::TalvoToml;
using talvo_core::TomlValues;
using talvo_core::testing::TempFolder;

const std::string kNoAppSection =
    "talvo.toml has no [app] section, so the app's name and id are not read: it runs as \"Talvo App\" "
    "(com.talvoapps.app), the same app as every other folder without one.";

TEST(TalvoToml, ReadsTheLineGrammar) {
    struct Row {
        const char* what;
        const char* text;
        TomlValues expected;
    };
    const std::vector<Row> rows = {
        {"a bare key above any section", "name = \"Demo\"\n", {{"name", "Demo"}}},
        {"a key under [app]", "[app]\nname = \"Demo\"\n", {{"app.name", "Demo"}}},
        {"a bare value with a remark", "[app]\nversion = 1.2 # the second release\n", {{"app.version", "1.2"}}},
        {"a quoted \" # \" is cut as a comment", "[app]\nname = \"a # b\"\n", {{"app.name", "\"a"}}},
        {"a bracketed list kept whole",
         "[ios]\nurl_schemes = [\"shop\", \"shop-dev\"] # two\n",
         {{"ios.url_schemes", "[\"shop\", \"shop-dev\"]"}}},
        {"single quotes keep a backslash", "[app]\nfolder = 'src\\ryx'\n", {{"app.folder", "src\\ryx"}}},
        {"no escapes in double quotes", "[app]\nname = \"a\\tb\"\n", {{"app.name", "a\\tb"}}},
        {"a dotted key is ignored", "[android]\nfirebase.api_key = \"k\"\n", {}},
        {"a dotted section is a plain name",
         "[android.firebase]\napi_key = \"k\"\n",
         {{"android.firebase.api_key", "k"}}},
        {"double brackets are no header", "[app]\n[[env]]\ndev = x\n", {{"app.dev", "x"}}},
        {"spaces inside brackets are no header", "[app]\n[ env ]\ndev = x\n", {{"app.dev", "x"}}},
        {"a # without white space before it is kept", "[env]\ndev = http://a/#top\n", {{"env.dev", "http://a/#top"}}},
        {"a later value replaces in place",
         "[app]\nid = a\nname = n\n[app]\nid = b\n",
         {{"app.id", "b"}, {"app.name", "n"}}},
        {"comment lines and unreadable lines", "# top\n  # indented\nthis is not a key\n= 3\nx =\n", {}},
        {"CR LF: a header with a remark is ignored, the rest reads",
         "[env] # urls\r\ndev = a\r\n[app]\r\nname = \"Demo\" # shown\r\nid = com.x\r\n",
         {{"dev", "a"}, {"app.name", "Demo"}, {"app.id", "com.x"}}},
    };
    for (const auto& row : rows) EXPECT_EQ(parseTalvoToml(row.text), row.expected) << row.what;
}

TEST(TalvoToml, ProblemsNameMisplacedKeysAndAMissingAppSection) {
    TalvoToml top("/p/talvo.toml", parseTalvoToml("name = \"Demo\"\nengine = 2\n[env]\ndev = x\n"));
    EXPECT_EQ(top.problems(),
              (std::vector<std::string>{
                  "name = \"Demo\" is at the top of talvo.toml, outside [app], so it is not read. Put it under [app].",
                  "engine = \"2\" is at the top of talvo.toml, outside [app], so it is not read. Put it under [app].",
                  kNoAppSection}));
    EXPECT_EQ(TalvoToml("/p/talvo.toml", parseTalvoToml("[app]\n")).problems(),
              std::vector<std::string>{kNoAppSection});
    EXPECT_TRUE(TalvoToml("/p/talvo.toml", parseTalvoToml("[app]\nname = \"Demo\"\n")).problems().empty());
}

TEST(TalvoToml, AndroidPushProblems) {
    TempFolder project;
    project.write("icons/bell.png", std::string("\x89PNG\r\n\x1A\n", 8) + "rest");
    project.write("icons/bell.jpg", "\xFF\xD8\xFF");
    struct Row {
        const char* what;
        const char* text;
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        {"none of the four", "[app]\nid = a\n", {}},
        {"all four", "[android.firebase]\napp_id = a\napi_key = b\nproject_id = c\nmessaging_sender_id = d\n", {}},
        {"two of four, one blank",
         "[android.firebase]\napi_key = b\napp_id = a\nproject_id = \"  \"\n",
         {"talvo.toml [android.firebase] has app_id, api_key but not project_id, messaging_sender_id: an Android "
          "build needs all four, so it leaves Firebase out and the app gets no push. They are in Firebase console → "
          "Project settings → Your apps."}},
        {"a PNG icon", "[android]\nnotification_icon = icons/bell.png\n", {}},
        {"a missing icon",
         "[android]\nnotification_icon = \"icons/none.png\"\n",
         {"talvo.toml [android] notification_icon = \"icons/none.png\" is not there: notifications show the Talvo "
          "Apps icon."}},
        {"an icon that is no PNG",
         "[android]\nnotification_icon = icons/bell.jpg\n",
         {"talvo.toml [android] notification_icon = \"icons/bell.jpg\" is not a PNG: it is left out, and "
          "notifications show the Talvo Apps icon. Make it a PNG, white on transparent."}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(talvo_core::androidPushProblems(TalvoToml(project / "talvo.toml", parseTalvoToml(row.text))),
                  row.expected)
            << row.what;
}

TEST(TalvoToml, FindWalksUpAndRyxFolderNeedsAnExistingFolder) {
    TempFolder project;
    project.write("talvo.toml", "[app]\nname = \"Shop\"\nfolder = \"screens\"\n");
    std::string deep = project.mkdir("a/b/c");

    auto found = TalvoToml::find(deep);
    ASSERT_TRUE(found.ok()) << found.error().message;
    ASSERT_TRUE(found.value().has_value());
    EXPECT_EQ(found.value()->path(), project / "talvo.toml");
    EXPECT_EQ(found.value()->root(), project.path());
    EXPECT_EQ((*found.value())["app.name"], "Shop");
    EXPECT_EQ(TalvoToml::rootOf(deep + "/"), project.path());

    EXPECT_EQ(found.value()->ryxFolder(), project.path()); // "screens" does not exist yet
    project.mkdir("screens");
    EXPECT_EQ(found.value()->ryxFolder(), project / "screens");

    TempFolder plain;
    auto none = TalvoToml::find(plain.path());
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value().has_value());
    EXPECT_EQ(TalvoToml::rootOf(plain.path()), plain.path());

    plain.write("talvo.toml", "\xC3\x28");
    EXPECT_FALSE(TalvoToml::find(plain.path()).ok());
}

/// A settings file of n keys in sections of 100, with every tenth key written again.
std::string manyKeys(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 100 == 0) text += "[s" + std::to_string(i / 100) + "]\n";
        text += "key" + std::to_string(i) + " = \"v\"\n";
        if (i % 10 == 0) text += "key" + std::to_string(i) + " = \"w\" # again\n";
    }
    return text;
}

TEST(TalvoToml, ReadingIsLinearInTheNumberOfKeys) {
    ryx_markup::testing::expectLinearCost("keys", manyKeys, 2000, [](const std::string& text) {
        const TomlValues values = parseTalvoToml(text);
        EXPECT_EQ(values.get("s0.key0"), "w");
    });
    const TomlValues values = parseTalvoToml(manyKeys(1000));
    EXPECT_EQ(values.size(), 1000u);
    EXPECT_EQ(values.get("s9.key999"), "v");
    EXPECT_EQ(values.get("s9.key990"), "w");
    EXPECT_EQ(values.begin()->first, "s0.key0");
}

} // namespace
