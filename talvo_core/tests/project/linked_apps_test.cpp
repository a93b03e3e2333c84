#include "talvo_core/src/project/linked_apps.h"

#include "base/json.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include "base/json.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using base::Value;
using base::ValueMap;
using talvo_core::LinkedApps;
using talvo_core::testing::TempFolder;

const std::string kLinkedApp = "<app>\n</app>\n";

std::string text(const ValueMap& record, const char* key) {
    const Value* value = record.find(key);
    return value && value->isString() ? value->asString() : "(not a text)";
}

std::string urls(const ValueMap& record) { return base::dumpJson(record.get("urls")); }

ino_t inodeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(LinkedApps, LinkingAFolderOrAFileWritesItsRecordOnce) {
    TempFolder support, project;
    project.write("talvo.toml",
                  "[app]\nid = com.shop\nname = \"Shop\"\nfolder = screens\n[env]\ndev = \" http://localhost:8000/ \"\n"
                  "staging = \"https://staging.shop\"\n");
    project.write("screens/index.ryx", kLinkedApp);
    project.write("shop.ryx", kLinkedApp);
    LinkedApps linked(support / "linked.json");

    auto folder = linked.link(project.path());
    ASSERT_TRUE(folder.ok()) << folder.error().message;
    EXPECT_TRUE(folder->added);
    const ValueMap& record = folder->record;
    EXPECT_EQ(record.keys(), (std::vector<std::string>{"id", "name", "dir", "entry", "createdAt", "lastOpenedAt",
                                                       "bundleId", "linked", "only", "urls"}));
    EXPECT_EQ(text(record, "id"), "com.shop");
    EXPECT_EQ(text(record, "name"), "Shop");
    EXPECT_EQ(text(record, "dir"), project / "screens");
    EXPECT_EQ(text(record, "entry"), "index.ryx");
    EXPECT_EQ(text(record, "bundleId"), "com.shop");
    EXPECT_TRUE(record.get("only").isNone());
    EXPECT_EQ(urls(record), R"({"develop":"http://localhost:8000/","staging":"https://staging.shop","release":""})");
    EXPECT_TRUE(text(record, "createdAt").ends_with("Z"));

    std::string before = base::readFile(linked.path()).value();
    auto again = linked.link(project.path() + "/");
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->added);
    EXPECT_EQ(text(again->record, "createdAt"), text(record, "createdAt"));
    EXPECT_EQ(base::readFile(linked.path()).value(), before);

    auto file = linked.link(project.path(), "shop.ryx");
    ASSERT_TRUE(file.ok());
    EXPECT_TRUE(file->added);
    EXPECT_EQ(text(file->record, "only"), "shop.ryx");
    EXPECT_EQ(text(file->record, "entry"), "shop.ryx");
    EXPECT_EQ(text(file->record, "name"), "shop.ryx");
    EXPECT_EQ(text(file->record, "dir"), project.path());
    EXPECT_EQ(text(file->record, "bundleId"), "");
    EXPECT_EQ(text(file->record, "id").size(), 36u);
    EXPECT_EQ(urls(file->record), R"({"develop":"","staging":"","release":""})");
    EXPECT_EQ(LinkedApps::keyOf(file->record), project.path() + "|shop.ryx");
    EXPECT_EQ(linked.read().size(), 2u);
}

TEST(LinkedApps, UpdateMergesByIdentityAndUnlinkWritesOnlyWhenSomethingGoes) {
    TempFolder support, plain;
    plain.write("home.ryx", kLinkedApp);
    LinkedApps linked(support / "linked.json");
    ASSERT_TRUE(linked.link(plain.path()).ok());
    EXPECT_EQ(text(linked.read().front(), "name"), std::filesystem::path(plain.path()).filename().string());

    ASSERT_TRUE(linked.update(ValueMap{{"dir", Value(plain.path() + "/")}, {"name", Value("Renamed")}}).ok());
    ASSERT_EQ(linked.read().size(), 1u);
    EXPECT_EQ(text(linked.read().front(), "name"), "Renamed");
    EXPECT_EQ(text(linked.read().front(), "entry"), "home.ryx"); // keys only in the old record stay

    ASSERT_TRUE(linked.update(ValueMap{{"dir", Value(plain.path())}, {"only", Value("b.ryx")}}).ok());
    EXPECT_EQ(linked.read().size(), 2u);

    ino_t written = inodeOf(linked.path());
    ASSERT_TRUE(linked.unlink(plain / "elsewhere", std::nullopt).ok());
    EXPECT_EQ(inodeOf(linked.path()), written);
    ASSERT_TRUE(linked.unlink(plain.path(), "b.ryx").ok());
    EXPECT_EQ(linked.read().size(), 1u);
}

TEST(LinkedApps, ReresolveFollowsTheProjectAndKeepsHandSetUrls) {
    TempFolder support, project, gone;
    project.write("talvo.toml", "[app]\nfolder = app\n[env]\ndev = http://shop.test\nprod = https://shop.example\n");
    project.write("app/main.ryx", kLinkedApp);
    std::string records = "[{\"dir\":\"" + project.path() +
                          "\",\"entry\":\"old.ryx\",\"urls\":{\"develop\":\"http://mine\"}},"
                          "{\"dir\":\"" +
                          project.path() +
                          "/\",\"entry\":\"x.ryx\"},"
                          "{\"dir\":\"" +
                          gone.path() +
                          "/none\",\"entry\":\"home.ryx\"},"
                          "{\"dir\":\"" +
                          project.path() + "\",\"only\":\"one.ryx\"}, 7]";
    support.write("linked.json", records);
    LinkedApps linked(support / "linked.json");

    std::set<std::string> done;
    auto changes = linked.reresolve(done);
    ASSERT_TRUE(changes.ok()) << changes.error().message;
    ASSERT_EQ(changes->size(), 2u);
    const ValueMap& first = changes->at(0).to;
    EXPECT_EQ(text(first, "dir"), project / "app");
    EXPECT_EQ(text(first, "entry"), "main.ryx");
    EXPECT_EQ(urls(first), R"({"develop":"http://mine","release":"https://shop.example"})");
    EXPECT_EQ(urls(changes->at(1).to), R"({"develop":"http://shop.test","release":"https://shop.example"})");

    // Both folder records now point at the same markup folder and collapse into the first.
    auto kept = linked.read();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(text(kept[0], "entry"), "main.ryx");
    EXPECT_EQ(text(kept[1], "dir"), gone.path() + "/none");
    EXPECT_EQ(text(kept[2], "only"), "one.ryx");

    ino_t written = inodeOf(linked.path());
    EXPECT_TRUE(linked.reresolve(done)->empty()); // each folder once per run
    EXPECT_EQ(inodeOf(linked.path()), written);
}

TEST(LinkedApps, ADamagedListIsKeptAsideBeforeANewOneIsWritten) {
    TempFolder support, plain;
    support.write("linked.json", "[{\"dir\": \"/a\"");
    LinkedApps linked(support / "linked.json");
    EXPECT_TRUE(linked.read().empty());
    ASSERT_TRUE(linked.link(plain.path()).ok());
    EXPECT_EQ(linked.read().size(), 1u);
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(support.path()))
        aside += entry.path().filename().string().starts_with("linked.json.damaged-");
    EXPECT_EQ(aside, 1);
}

} // namespace
