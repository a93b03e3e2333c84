#include "talvo_core/src/store/audit/android_needs.h"
#include "talvo_core/src/store/audit/ryx_use.h"
#include "talvo_core/src/store/proto/format_error.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

using talvo_core::RyxUse;
using talvo_core::testing::TempFolder;

TEST(RyxUse, ScansTheMarkupAndSkipsNodeModules) {
    TempFolder app;
    app.write("index.ryx", R"~(<app><config platform="wear"><ad unit="x"></app>)~");
    app.write("screens/cam.ryx", R"~(<file-picker source="camera"><file-picker source="camera"><audio src="a">)~");
    app.write("web/page.blade.php", R"~(<button haptic="light">)~");
    app.write("node_modules/x/index.ryx", R"~(<mic>)~");
    app.write("notes.txt", R"~(<notification register="1">)~");

    RyxUse use = RyxUse::scan(app.path(), /*adsOff=*/true);
    EXPECT_EQ(use.files, 3);
    EXPECT_EQ(use.capabilities(), std::vector<std::string>{"camera"});
    EXPECT_FALSE(use.uses("microphone"));
    EXPECT_EQ(use.evidence("camera"), R"~(<file-picker source="camera">)~"); // two equal texts shown once
    EXPECT_EQ(use.match("camera")->evidence.size(), 2u);
    EXPECT_EQ(use.evidence("location"), "");
    EXPECT_EQ(use.match("location"), nullptr);
    EXPECT_TRUE(use.ryxAdTags);
    EXPECT_FALSE(use.ryxAds); // ads switched off by the caller
    EXPECT_TRUE(use.targetsWear);
    EXPECT_TRUE(use.startsMediaService);
    EXPECT_FALSE(use.wantsPushToken);
    EXPECT_EQ(use.haptics, "haptic=\"light\"");
    EXPECT_TRUE(RyxUse::scan(app.path()).ryxAds);
}

TEST(RyxUse, AMissingFolderIsNoMarkup) {
    RyxUse use = RyxUse::scan("/nonexistent/talvo-app");
    EXPECT_EQ(use.files, 0);
    EXPECT_TRUE(use.report.isEmpty());
    EXPECT_FALSE(talvo_core::AndroidNeeds::scan("/nonexistent/talvo-app", false).has_value());
}

TEST(RyxUse, LinksAreNeverFollowed) {
    TempFolder app, other;
    app.write("index.ryx", "<div>");
    other.write("cam.ryx", "<camera>");
    std::filesystem::create_directory_symlink(app.path(), app / "loop"); // a loop would never end
    std::filesystem::create_directory_symlink(other.path(), app / "other");
    std::filesystem::create_symlink(other / "cam.ryx", app / "cam.ryx");
    RyxUse use = RyxUse::scan(app.path());
    EXPECT_EQ(use.files, 1);
    EXPECT_FALSE(use.uses("camera"));
}

TEST(RyxUse, MarkupThatIsNotUtf8OrCannotBeReadThrows) {
    TempFolder app;
    app.write("bad.ryx", "<div>\xff</div>");
    EXPECT_THROW(RyxUse::scan(app.path()), talvo_core::FormatError);
    if (::geteuid() == 0) GTEST_SKIP() << "the owner of every file can read it";
    app.write("bad.ryx", "<div>");
    app.write("locked.ryx", "<div>");
    ::chmod((app / "locked.ryx").c_str(), 0);
    EXPECT_THROW(RyxUse::scan(app.path()), base::Exception);
}

} // namespace
