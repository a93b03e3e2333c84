#include "corvane/platform/desktop_pictures.h"

#include "base/files.h"
#include "base/task.h"
#include "corvane/tests/test_support.h"
#include "talvo_core/tests/tools/fake_process_runner.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

using corvane::DesktopPictures;

TEST(DesktopPictures, EmptyOnLinuxAndListsAFolderOfPictures) {
    EXPECT_TRUE(DesktopPictures::list().empty());

    corvane::testing::TempFolder folder;
    for (const char* name : {"b.JPG", "Alpine.heic", "c.png", "notes.txt", "a.jpeg"}) {
        ASSERT_TRUE(base::writeFile(folder / name, "x").ok());
    }
    fs::create_directory(folder / "d.png");
    auto pictures = DesktopPictures::list(folder.string());
    std::vector<std::string> names;
    for (const auto& [name, path] : pictures) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "Alpine", "b", "c"}));
    EXPECT_EQ(pictures[1].second, (folder / "Alpine.heic").string());

    EXPECT_TRUE(DesktopPictures::needsConversion("A.HEIC"));
    EXPECT_FALSE(DesktopPictures::needsConversion("a.jpg"));
}

TEST(DesktopPictures, ToJpegIsFalseWithoutSips) {
    talvo_core::testing::FakeProcessRunner runner;
    corvane::testing::TempFolder folder;
    const std::string target = (folder / "backdrops/a.jpg").string();
    EXPECT_FALSE(base::runTask(DesktopPictures::toJpeg(runner, "/in/a.heic", target)));
    EXPECT_EQ(runner.commands, std::vector<std::string>{"sips -s format jpeg -s formatOptions 88 -Z 2560 /in/a.heic "
                                                        "--out " +
                                                        target});
    EXPECT_TRUE(fs::is_directory(folder / "backdrops"));
}

} // namespace
