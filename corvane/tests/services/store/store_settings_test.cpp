#include "corvane/services/store/store_settings.h"

#include "base/files.h"
#include "corvane/tests/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

using corvane::RyxApp;
using corvane::storeTomlOf;

RyxApp appIn(const fs::path& dir) {
    RyxApp app;
    app.dir = dir.string();
    app.name = "Meals";
    app.bundleId = "com.example.meals";
    return app;
}

TEST(StoreSettings, ALibraryAppWithoutItsOwnFileGetsItsRecord) {
    corvane::testing::TempFolder temp;
    // A settings file above a library app is not its own.
    ASSERT_TRUE(base::writeFile(temp / "talvo.toml", "[app]\nname = \"Parent\"\n").ok());
    fs::create_directories(temp / "Meals");
    RyxApp app = appIn(temp / "Meals");
    app.icon = "icon.png";
    app.urls.release = " https://meals.example.com ";
    app.nonExemptEncryption = true;
    auto toml = storeTomlOf(app);
    EXPECT_EQ(toml.path(), (temp / "Meals" / "talvo.toml").string());
    EXPECT_EQ(toml["app.name"], "Meals");
    EXPECT_EQ(toml["app.id"], "com.example.meals");
    EXPECT_EQ(toml["env.prod"], "https://meals.example.com");
    EXPECT_EQ(toml["android.icon"], "icon.png");
    EXPECT_EQ(toml["ios.non_exempt_encryption"], "true");
    EXPECT_EQ(toml["ios.splash_image"], std::nullopt);

    app.urls.release = "http://meals.example.com";
    EXPECT_EQ(storeTomlOf(app)["env.prod"], std::nullopt);
    app.urls.release.clear();
    EXPECT_EQ(storeTomlOf(app)["env.prod"], std::nullopt);
}

TEST(StoreSettings, AnOwnFileOrALinkedFoldersParentFileWins) {
    corvane::testing::TempFolder temp;
    fs::create_directories(temp / "own");
    ASSERT_TRUE(base::writeFile(temp / "own" / "talvo.toml", "[app]\nname = \"Own\"\n").ok());
    EXPECT_EQ(storeTomlOf(appIn(temp / "own"))["app.name"], "Own");

    fs::create_directories(temp / "repo" / "web" / "app");
    ASSERT_TRUE(base::writeFile(temp / "repo" / "talvo.toml", "[app]\nname = \"Repo\"\n").ok());
    RyxApp linked = appIn(temp / "repo" / "web" / "app");
    linked.linked = true;
    EXPECT_EQ(storeTomlOf(linked)["app.name"], "Repo");

    fs::create_directories(temp / "bare");
    RyxApp bare = appIn(temp / "bare");
    bare.linked = true;
    EXPECT_EQ(storeTomlOf(bare)["app.name"], "Meals");
}

} // namespace
