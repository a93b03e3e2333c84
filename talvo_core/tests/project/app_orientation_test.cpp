#include "talvo_core/src/project/app_orientation.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using talvo_core::AppOrientation;
using talvo_core::appOrientationOf;
using talvo_core::orientationIn;
using talvo_core::testing::TempFolder;

struct OrientationRow {
    const char* what;
    const char* text;
    std::optional<AppOrientation> expected;
};

class OrientationIn : public ::testing::TestWithParam<OrientationRow> {};

TEST_P(OrientationIn, TheFirstConfigWithTheAttributeDecides) {
    EXPECT_EQ(orientationIn(GetParam().text), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OrientationIn,
    ::testing::Values(OrientationRow{"double quotes", R"(<config orientation="landscape">)", AppOrientation::landscape},
                      OrientationRow{"blanks inside single quotes", "<Config orientation=' Portrait '>",
                                     AppOrientation::portrait},
                      OrientationRow{"another word on the first tag that has it",
                                     R"(<config orientation="sideways"><config orientation="portrait">)", std::nullopt},
                      OrientationRow{"a tag without it first", R"(<config name="x"><config orientation="landscape">)",
                                     AppOrientation::landscape},
                      OrientationRow{"the attribute in capitals", R"(<config ORIENTATION="landscape">)", std::nullopt},
                      OrientationRow{"no config", R"(<screen orientation="landscape">)", std::nullopt}));

TEST(AppOrientation, TheFirstFileThatNamesItDecidesAndVendorCounts) {
    TempFolder app;
    EXPECT_EQ(appOrientationOf(std::nullopt), std::nullopt);
    EXPECT_EQ(appOrientationOf(app / "missing"), std::nullopt);
    app.write("node_modules/x/a.ryx", R"(<config orientation="portrait">)");
    app.write(".hidden/a.ryx", R"(<config orientation="portrait">)");
    EXPECT_EQ(appOrientationOf(app.path()), std::nullopt);
    app.write("vendor/v.ryx", R"(<config orientation="landscape">)");
    EXPECT_EQ(appOrientationOf(app.path()), AppOrientation::landscape);
    // "index.ryx" is read first; its ORIENTATION in capitals passes the file filter and decides none.
    app.write("index.ryx", R"(<config ORIENTATION="portrait">)");
    EXPECT_EQ(appOrientationOf(app.path()), std::nullopt);
    app.write("index.ryx", R"(<config orientation="portrait">)");
    EXPECT_EQ(appOrientationOf(app.path()), AppOrientation::portrait);
}

TEST(AppOrientation, LinksAreNeverFollowed) {
    TempFolder app, other;
    other.write("screens/a.ryx", R"(<config orientation="landscape">)");
    std::filesystem::create_directory_symlink(other / "screens", app / "screens");
    std::filesystem::create_symlink(other / "screens/a.ryx", app / "b.ryx");
    std::filesystem::create_directory_symlink(app.path(), app / "loop");
    EXPECT_EQ(appOrientationOf(app.path()), std::nullopt);
}

TEST(AppOrientation, AndroidAndIosForms) {
    EXPECT_EQ(talvo_core::androidScreenOrientation(AppOrientation::portrait),
              (std::pair<std::string, int>{"portrait", 1}));
    EXPECT_EQ(talvo_core::androidScreenOrientation(AppOrientation::landscape),
              (std::pair<std::string, int>{"sensorLandscape", 6}));
    using Edits = std::vector<std::vector<std::string>>;
    EXPECT_EQ(
        talvo_core::iosOrientationEdits(AppOrientation::portrait, "/a/Info.plist"),
        (Edits{{"-replace", "UISupportedInterfaceOrientations", "-json", R"(["UIInterfaceOrientationPortrait"])",
                "/a/Info.plist"},
               {"-replace", "UISupportedInterfaceOrientations~ipad", "-json",
                R"(["UIInterfaceOrientationPortrait","UIInterfaceOrientationPortraitUpsideDown"])", "/a/Info.plist"}}));
    EXPECT_EQ(talvo_core::iosOrientationEdits(AppOrientation::landscape, "P")[1][3],
              R"(["UIInterfaceOrientationLandscapeRight","UIInterfaceOrientationLandscapeLeft"])");
}

} // namespace
