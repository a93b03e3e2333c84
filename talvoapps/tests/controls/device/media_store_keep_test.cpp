#include "talvoapps/src/controls/device/media_store.h"

#include "talvoapps/src/controls/language/ryx_app_run.h"
#include "talvoapps/tests/controls/device/media_folder_support.h"

#include "base/regex.h"
#include "base/task.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace talvoapps {
namespace {

namespace fs = std::filesystem;

std::string write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string keep(const std::string& path) { return base::runTask(MediaStore::keep(path)); }

TEST(MediaStoreKeep, NewNamesAreTwentyRandomCharactersAndTheExtension) {
    base::Regex shape = base::Regex::compile("^[a-z0-9]{20}\\.jpg$").value();
    EXPECT_TRUE(shape.matches(MediaStore::newName("/home/u/Pictures/Cat.JPG")));
    EXPECT_EQ(MediaStore::newName("/tmp/file").size(), 20u);
    EXPECT_EQ(MediaStore::newName("/tmp/a.b/file").size(), 20u) << "a dot in a folder is no extension";
    EXPECT_NE(MediaStore::newName("/a.png"), MediaStore::newName("/a.png"));
}

TEST(MediaStoreKeep, TheUsersOwnFileIsCopiedAndStaysWhereItWas) {
    testing::TempSupportFolder support;
    const std::string media = support.mediaFolder();
    const std::string picked = write(support.path() / "Pictures" / "Holiday.PNG", "picture");
    const std::string kept = keep(picked);
    ASSERT_TRUE(kept.starts_with("media:")) << kept;
    EXPECT_TRUE(kept.ends_with(".png"));
    EXPECT_TRUE(fs::exists(picked)) << "the pick stays in the user's folder";
    EXPECT_EQ(readAll(fs::path(media) / kept.substr(6)), "picture");
    EXPECT_EQ(MediaStore::resolve(kept), (fs::path(media) / kept.substr(6)).string());
}

TEST(MediaStoreKeep, TheEnginesOwnFilesAreMoved) {
    testing::TempSupportFolder support;
    const std::string media = support.mediaFolder();
    std::optional<std::string> temp = MediaStore::privateTempDir();
    ASSERT_TRUE(temp);
    struct stat info {};
    ASSERT_EQ(::stat(temp->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const std::string take = write(fs::path(*temp) / "take.wav", "sound");
    EXPECT_TRUE(MediaStore::inPrivateTemp(take));
    EXPECT_FALSE(MediaStore::inPrivateTemp(*temp + "/../elsewhere.wav"));
    const std::string kept = keep(take);
    ASSERT_TRUE(kept.starts_with("media:"));
    EXPECT_FALSE(fs::exists(take));
    EXPECT_EQ(readAll(fs::path(media) / kept.substr(6)), "sound");
}

TEST(MediaStoreKeep, WhatIsNotAFileIsGivenBackUnchanged) {
    testing::TempSupportFolder support;
    support.mediaFolder();
    for (const std::string& text : {std::string(), std::string("media:abc.png"), std::string("relative/a.png"),
                                    (support.path() / "missing.png").string(), support.path().string()})
        EXPECT_EQ(keep(text), text);
}

TEST(MediaStoreKeep, KeepAllKeepsEachTrimmedPiece) {
    testing::TempSupportFolder support;
    support.mediaFolder();
    const std::string a = write(support.path() / "in" / "a.jpg", "a");
    const std::string b = write(support.path() / "in" / "b.mov", "b");
    const std::string all = base::runTask(MediaStore::keepAll(a + " , " + b + ",relative"));
    base::Regex shape = base::Regex::compile("^media:[a-z0-9]{20}\\.jpg,media:[a-z0-9]{20}\\.mov,relative$").value();
    EXPECT_TRUE(shape.matches(all)) << all;
    EXPECT_EQ(base::runTask(MediaStore::keepAll("")), "");
}

TEST(MediaStoreKeep, ThePrivateFolderGoesWithTheRun) {
    std::optional<std::string> temp = MediaStore::privateTempDir();
    ASSERT_TRUE(temp);
    write(fs::path(*temp) / "take.wav", "sound");
    RyxAppRun::start();
    EXPECT_FALSE(fs::exists(*temp));
    std::optional<std::string> next = MediaStore::privateTempDir();
    ASSERT_TRUE(next);
    EXPECT_TRUE(fs::is_directory(*next));
}

} // namespace
} // namespace talvoapps
