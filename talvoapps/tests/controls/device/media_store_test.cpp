#include "talvoapps/src/controls/device/media_store.h"

#include "talvoapps/tests/controls/device/media_folder_support.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

TEST(MediaStoreTest, ReferencesResolveOnceTheFolderIsKnown) {
    testing::TempSupportFolder support;
    EXPECT_EQ(MediaStore::resolve("media:photo.jpg"), std::nullopt);
    EXPECT_EQ(MediaStore::rootDirSync(), std::nullopt);
    const std::string folder = support.mediaFolder();
    EXPECT_EQ(folder, (support.path() / "media").string());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(MediaStore::rootDirSync(), folder);
    struct Row {
        const char* text;
        std::optional<std::string> path;
    };
    for (const Row& row : {Row{"media:photo.jpg", folder + "/photo.jpg"}, Row{"media:", std::nullopt},
                           Row{"media:../x.jpg", std::nullopt}, Row{"media:a/b.jpg", std::nullopt},
                           Row{"media:.hidden", std::nullopt}, Row{"MEDIA:photo.jpg", std::nullopt}})
        EXPECT_EQ(MediaStore::resolve(row.text), row.path) << row.text;
    EXPECT_FALSE(MediaStore::isRef("MEDIA:photo.jpg"));
}

TEST(MediaStoreTest, DevicePaths) {
    testing::TempSupportFolder support;
    const std::string folder = support.mediaFolder();
    for (const auto& [text, device] :
         std::vector<std::pair<std::string, bool>>{{"relative/photo.jpg", false},
                                                   {"C:\\photo.jpg", false},
                                                   {"/storage/photo.jpg", false},
                                                   {"/var/mobile/Containers/Data/Application/X/Documents/a.png", true},
                                                   {"/data/user/0/app/cache/a.jpg", true},
                                                   {"/home/u/Documents/x.pdf", true},
                                                   {folder + "/a.png", true}})
        EXPECT_EQ(MediaStore::looksLikeDevicePath(text), device) << text;
}

TEST(MediaStoreTest, EachScopeHasItsOwnFolder) {
    testing::TempSupportFolder support;
    const std::string shelf = support.mediaFolder();
    RyxScope::setCurrent(RyxScope::checked("app.one"));
    EXPECT_EQ(MediaStore::rootDirSync(), std::nullopt);
    const std::string one = support.mediaFolder();
    EXPECT_EQ(one, (support.path() / "apps" / "app.one" / "media").string());
    RyxScope::setCurrent(RyxScope::checked("app.two"));
    const std::string two = support.mediaFolder();
    EXPECT_NE(one, two);
    // A file of one app's folder is no file of another's.
    EXPECT_FALSE(MediaStore::isFileValue(one + "/a.png"));
    EXPECT_TRUE(MediaStore::isFileValue(two + "/a.png"));
    RyxScope::setCurrent(RyxScope{});
    EXPECT_EQ(MediaStore::rootDirSync(), shelf);
}

TEST(MediaStoreTest, MemoryFiles) {
    MemoryFileRegistry::files()["mem:rec"] = "RIFF";
    EXPECT_EQ(MemoryFileRegistry::find("mem:rec"), "RIFF");
    EXPECT_EQ(MemoryFileRegistry::find("mem:other"), std::nullopt);
}

} // namespace
} // namespace talvoapps
