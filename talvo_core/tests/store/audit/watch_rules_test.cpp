#include "talvo_core/src/project/talvo_toml.h"
#include "talvo_core/src/store/audit/watch_rules.h"
#include "talvo_core/src/store/proto/format_error.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using talvo_core::appTargetsWear;
using talvo_core::isWatchApp;
using talvo_core::parseTalvoToml;
using talvo_core::StoreTarget;
using talvo_core::TalvoToml;
using talvo_core::wearFromToml;
using talvo_core::testing::TempFolder;

TEST(WatchRules, WearFromTomlTrimsLowerCasesAndRefusesOtherWords) {
    EXPECT_EQ(wearFromToml(nullptr), std::nullopt);
    auto wear = [](const char* value) {
        TalvoToml toml("/p/talvo.toml", parseTalvoToml(std::string("[android]\nwear = \"") + value + "\"\n"));
        return wearFromToml(&toml);
    };
    EXPECT_EQ(wear(" TRUE "), true);
    EXPECT_EQ(wear("false"), false);
    EXPECT_EQ(wear("  "), std::nullopt);
    try {
        (void)wear("Yes");
        ADD_FAILURE();
    } catch (const talvo_core::FormatError& error) {
        EXPECT_EQ(std::string(error.what()), "[android] wear = \"yes\": true or false.");
    }
}

TEST(WatchRules, OnlyTheFirstFileWithAPlatformCountsAndIndexComesFirst) {
    TempFolder app;
    app.write("a.ryx", R"~(<config platform="wear">)~");
    EXPECT_TRUE(appTargetsWear(app.path()));
    app.write("index.ryx", R"~(<app><config platform="phone"></app>)~");
    EXPECT_FALSE(appTargetsWear(app.path())); // index.ryx is read first and decides
    EXPECT_FALSE(appTargetsWear(std::nullopt));
    EXPECT_FALSE(appTargetsWear(app / "missing"));
}

TEST(WatchRules, NodeModulesVendorAndDotFoldersNeverMakeAWatchApp) {
    TempFolder app;
    app.write("node_modules/x/a.ryx", R"~(<config platform="wear">)~");
    app.write("vendor/a.ryx", R"~(<config platform="wear">)~");
    app.write(".cache/a.ryx", R"~(<config platform="wear">)~");
    app.write("screens/.draft.ryx", R"~(<config platform="wear">)~");
    app.write("page.blade.php", R"~(<config platform="wear">)~");
    EXPECT_FALSE(appTargetsWear(app.path()));
    EXPECT_TRUE(appTargetsWear(app.path(), {".ryx", ".blade.php"}));
}

TEST(WatchRules, ALinkLoopOrALinkOutOfTheFolderIsNeverWalked) {
    TempFolder app, other;
    other.write("w.ryx", R"~(<config platform="wear">)~");
    std::filesystem::create_directory_symlink(other.path(), app / "out");
    std::filesystem::create_directory_symlink(app.path(), app / "loop");
    std::filesystem::create_symlink(other / "w.ryx", app / "index.ryx");
    EXPECT_FALSE(appTargetsWear(app.path()));
    EXPECT_FALSE(talvo_core::usesWebSignIn(app.path()));
}

TEST(WatchRules, TheTomlDecidesFirstThenTheProjectThenTheMarkupFolder) {
    TempFolder project, web;
    project.write("notes.blade.php", R"~(<config platform="wear">)~"); // the project folder reads ".ryx" only
    web.write("home.blade.php", R"~(<config platform="wear">)~");
    std::string folder = "[app]\nfolder = \"" + web.path() + "\"\n";
    TalvoToml withFolder(project / "talvo.toml", parseTalvoToml(folder));
    EXPECT_TRUE(isWatchApp(&withFolder)); // the markup folder, with its templates, decides
    EXPECT_EQ(talvo_core::storeTargetsFor(withFolder), std::vector<StoreTarget>{StoreTarget::wear});
    TalvoToml withoutFolder(project / "talvo.toml", parseTalvoToml(""));
    EXPECT_FALSE(isWatchApp(&withoutFolder));

    TalvoToml refused(project / "talvo.toml", parseTalvoToml(folder + "[android]\nwear = yes\n"));
    EXPECT_TRUE(isWatchApp(&refused)); // a refused value leaves it to the markup
    TalvoToml phone(project / "talvo.toml", parseTalvoToml(folder + "[android]\nwear = false\n"));
    EXPECT_FALSE(isWatchApp(&phone));
    EXPECT_EQ(talvo_core::storeTargetsFor(phone), (std::vector<StoreTarget>{StoreTarget::ios, StoreTarget::android}));
    EXPECT_FALSE(isWatchApp(nullptr));
}

TEST(WatchRules, WebSignInAndPlayTracks) {
    TempFolder app;
    app.write("a.ryx", R"~(<button action="auth:logout">)~");
    EXPECT_FALSE(talvo_core::usesWebSignIn(app.path()));
    app.write("b/c.ryx", R"~(<button action="auth:login">)~");
    EXPECT_TRUE(talvo_core::usesWebSignIn(app.path()));
    EXPECT_FALSE(talvo_core::usesWebSignIn(app / "missing"));
    EXPECT_EQ(talvo_core::playTrack(StoreTarget::wear), "wear:qa");
    EXPECT_EQ(talvo_core::playTrack(StoreTarget::android), "internal");
    EXPECT_EQ(talvo_core::playTrack(StoreTarget::ios), "internal");
}

} // namespace
