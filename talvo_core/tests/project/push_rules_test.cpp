#include "talvo_core/src/project/push_rules.h"
#include "talvo_core/src/project/talvo_toml.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using talvo_core::parseTalvoToml;
using talvo_core::TalvoToml;
using talvo_core::testing::TempFolder;

TEST(PushRules, FirebaseNeedsAllFourKeys) {
    TalvoToml three("/p/talvo.toml",
                    parseTalvoToml("[android.firebase]\napp_id = a\napi_key = \" b \"\nproject_id = c\n"));
    EXPECT_FALSE(talvo_core::firebaseFromToml(three).has_value());
    EXPECT_EQ(talvo_core::androidPushProblems(three),
              std::vector<std::string>{"talvo.toml [android.firebase] has app_id, api_key, project_id but not "
                                       "messaging_sender_id: an Android build needs all four, so it leaves Firebase "
                                       "out and the app gets no push. They are in Firebase console → Project settings "
                                       "→ Your apps."});
    TalvoToml none("/p/talvo.toml", parseTalvoToml("[app]\nid = x\n"));
    EXPECT_FALSE(talvo_core::firebaseFromToml(none).has_value());
    EXPECT_TRUE(talvo_core::androidPushProblems(none).empty());
    TalvoToml four("/p/talvo.toml", parseTalvoToml("[android.firebase]\napp_id = a\napi_key = \" b \"\n"
                                                   "project_id = c\nmessaging_sender_id = d\n"));
    using Settings = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(talvo_core::firebaseFromToml(four),
              (Settings{{"appId", "a"}, {"apiKey", "b"}, {"projectId", "c"}, {"messagingSenderId", "d"}}));
}

TEST(PushRules, TheIconIsJoinedNormalisedAndTestedForItsSignature) {
    TempFolder project;
    TalvoToml toml(project / "talvo.toml", parseTalvoToml("[android]\nnotification_icon = \" icons/../bell.png \"\n"));
    EXPECT_EQ(talvo_core::notificationIconOf(toml), project / "bell.png");
    TalvoToml absolute(project / "talvo.toml", parseTalvoToml("[android]\nnotification_icon = /x/y.png\n"));
    EXPECT_EQ(talvo_core::notificationIconOf(absolute), "/x/y.png");
    EXPECT_FALSE(talvo_core::notificationIconOf(TalvoToml(project / "talvo.toml", parseTalvoToml(""))).has_value());

    EXPECT_FALSE(talvo_core::isPng(project / "bell.png")); // no file
    project.write("bell.png", "\x89PNG\r\n\x1a");          // seven of the eight bytes
    EXPECT_FALSE(talvo_core::isPng(project / "bell.png"));
    project.write("bell.png", "\x89PNG\r\n\x1a\n");
    EXPECT_TRUE(talvo_core::isPng(project / "bell.png"));
}

TEST(PushRules, PlayerConfigCarriesFirebaseOnlyWithFourTexts) {
    struct Row {
        const char* what;
        const char* json;
        bool expected;
    };
    const Row rows[] = {
        {"all four", R"({"firebase":{"appId":"a","apiKey":"b","projectId":"c","messagingSenderId":"d"}})", true},
        {"apiKey of blanks", R"({"firebase":{"appId":"a","apiKey":"   ","projectId":"c","messagingSenderId":"d"}})",
         false},
        {"a number", R"({"firebase":{"appId":"a","apiKey":1,"projectId":"c","messagingSenderId":"d"}})", false},
        {"no firebase", R"({"projectName":"x"})", false},
        {"firebase a list", R"({"firebase":[]})", false},
        {"a list at the top", "[1]", false},
        {"not JSON", "{firebase", false},
        {"not UTF-8", "{\"firebase\":\"\xff\"}", false},
    };
    for (const Row& row : rows) EXPECT_EQ(talvo_core::firebaseInPlayerConfig(row.json), row.expected) << row.what;
}

} // namespace
