#include "talvo_core/src/project/file_secret_store.h"

#include "base/regex.h"
#include "talvo_core/src/project/install_id.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace {

using base::runTask;
using talvo_core::FileSecretStore;
using talvo_core::InstallId;
using talvo_core::testing::TempFolder;

TEST(FileSecretStore, KeepsEntriesInAnOwnerOnlyFile) {
    TempFolder home;
    FileSecretStore store(home / ".talvo/credentials.json");
    EXPECT_EQ(runTask(store.get("token")), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(home / ".talvo")); // a read creates nothing

    runTask(store.put("token", "s3cret"));
    runTask(store.put("other", "x"));
    EXPECT_EQ(runTask(store.get("token")), "s3cret");
    EXPECT_EQ(base::readFile(store.path()).value(), R"({"token":"s3cret","other":"x"})");
    struct stat info {};
    ASSERT_EQ(::stat(store.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((home / ".talvo").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    runTask(store.remove("token"));
    runTask(store.remove("never-there"));
    EXPECT_EQ(runTask(store.get("token")), std::nullopt);
    EXPECT_EQ(runTask(FileSecretStore(store.path()).get("other")), "x");
}

TEST(FileSecretStore, EntriesThatAreNotTextsReadAsAbsentAndAreKept) {
    TempFolder home;
    FileSecretStore store(home.write(".talvo/credentials.json", R"({"count":3,"name":"a"})"));
    EXPECT_EQ(runTask(store.get("count")), std::nullopt);
    runTask(store.put("name", "b"));
    EXPECT_EQ(base::readFile(store.path()).value(), R"({"count":3,"name":"b"})");
}

TEST(FileSecretStore, AFolderThatCannotBeMadeFailsThePut) {
    TempFolder home;
    home.write("blocked", "a file where the folder should be");
    FileSecretStore store(home / "blocked/credentials.json");
    EXPECT_THROW(runTask(store.put("a", "b")), base::Exception);
}

TEST(InstallId, IsMadeOnceAndKept) {
    TempFolder home;
    FileSecretStore store(home / ".talvo/credentials.json");
    InstallId id(store);
    std::string first = runTask(id.getOrCreate());
    EXPECT_EQ(runTask(id.getOrCreate()), first);
    FileSecretStore restarted(store.path());
    EXPECT_EQ(runTask(InstallId(restarted).getOrCreate()), first);

    runTask(store.put("install_uuid", ""));
    std::string replaced = runTask(id.getOrCreate());
    EXPECT_NE(replaced, first);
    EXPECT_EQ(runTask(store.get("install_uuid")), replaced);
}

TEST(InstallId, MintsRandomVersion4Uuids) {
    auto shape = base::Regex::compile("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    ASSERT_TRUE(shape.ok());
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string uuid = InstallId::mintUuidV4();
        EXPECT_TRUE(shape->matches(uuid)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 200u);
}

} // namespace
