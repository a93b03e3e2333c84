#include "talvo_core/src/project/sync_data_key.h"

#include "base/crypto.h"
#include "base/files.h"
#include "talvo_core/src/project/secret_store.h"
#include "talvo_core/src/project/talvo_toml.h"
#include "talvo_core/tests/tools/memory_secret_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

namespace {

namespace fs = std::filesystem;
using talvo_core::SyncDataKey;

using MemorySecrets = talvo_core::testing::MemorySecretStore;

std::string parseFailure(std::string_view text) {
    try {
        SyncDataKey::parse(text);
    } catch (const talvo_core::SyncDataKeyFormatError& error) {
        return error.what();
    }
    return "";
}

const std::string kBytes(32, '\x07');

TEST(SyncDataKeyFile, ParsesTheLastKeyLineOrABareStamp) {
    SyncDataKey key(3, kBytes);
    EXPECT_EQ(key.stamp().size(), 2u + 43u);
    EXPECT_EQ(SyncDataKey::parse(key.fileText("com.example")), key);
    EXPECT_EQ(SyncDataKey::parse("key = \"1:" + key.encoded() + "\"\nkey=\"3:" + key.encoded() + "\"\n").kid(), 3);
    EXPECT_EQ(SyncDataKey::parse("  \n 3:" + key.encoded() + "  \n"), key);
    EXPECT_EQ(SyncDataKey::parse("key = \"3:" + base::b64u(kBytes) + "=\"").bytes(), kBytes); // padding
    std::string standard = "key = \"3:" + base::b64u(std::string(32, '\xfb')) + "\"";
    for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
    EXPECT_EQ(SyncDataKey::parse(standard).bytes(), std::string(32, '\xfb'));
    EXPECT_EQ(key.toString(), "SyncDataKey(3)");

    struct Case {
        std::string text;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {"", "no key = \"<kid>:<key>\" line"},
             {"#3:" + key.encoded(), "no key = \"<kid>:<key>\" line"},
             {"3=:" + key.encoded(), "no key = \"<kid>:<key>\" line"},
             {"key = \":abc\"", "no key = \"<kid>:<key>\" line"},
             {"key = \"0:" + key.encoded() + "\"", "the kid is \"0\", not a number from 1 to 2147483647"},
             {"key = \"2147483648:" + key.encoded() + "\"",
              "the kid is \"2147483648\", not a number from 1 to 2147483647"},
             {"key = \"abc:" + key.encoded() + "\"", "the kid is \"abc\", not a number from 1 to 2147483647"},
             {"key = \"1:!!!\"", "the key line is not base64url"},
             {"key = \"1:" + base::b64u(std::string(31, 'a')) + "\"", "the key is 31 bytes, not 32"},
             {"key = \"1:" + base::b64u(std::string(33, 'a')) + "\"", "the key is 33 bytes, not 32"},
         })
        EXPECT_EQ(parseFailure(c.text), c.error) << c.text;
    auto legacy = SyncDataKey::parse("key = \"dk_anything:" + key.encoded() + "\"");
    EXPECT_EQ(legacy.kid(), 1);
    EXPECT_EQ(legacy.legacyKid(), "dk_anything");
}

TEST(SyncDataKeyFile, NamesTheKeyFileExactly) {
    EXPECT_TRUE(talvo_core::isSyncDataKeyFile("a/b/talvo-sync.key"));
    EXPECT_TRUE(talvo_core::isSyncDataKeyFile("a\\b\\talvo-sync.key"));
    EXPECT_TRUE(talvo_core::isSyncDataKeyFile("talvo-sync.key"));
    EXPECT_FALSE(talvo_core::isSyncDataKeyFile("a/talvo-sync.key.bak"));
    EXPECT_FALSE(talvo_core::isSyncDataKeyFile("a/Talvo-Sync.key"));
}

struct KeyFolder : ::testing::Test {
    fs::path folder;
    MemorySecrets secrets;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvane-datakey-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    talvo_core::SyncDataKeyResult ensure(bool dataMayExist = false, std::optional<talvo_core::TalvoToml> toml = {}) {
        return base::runTask(
            talvo_core::ensureSyncDataKey(folder.string(), "com.example", secrets, toml, dataMayExist));
    }
    std::string keyFile() const { return talvo_core::syncDataKeyPath(folder.string()); }
    unsigned mode() const {
        struct stat info {};
        ::stat(keyFile().c_str(), &info);
        return info.st_mode & 0777;
    }
};

TEST_F(KeyFolder, ANewKeyIsWrittenOwnerOnlyAndMirrored) {
    auto result = ensure();
    ASSERT_TRUE(result.key);
    EXPECT_TRUE(result.created);
    EXPECT_EQ(result.note, std::nullopt);
    EXPECT_EQ(mode(), 0600u);
    EXPECT_EQ(secrets.entries["sync.data.com.example"], result.key->stamp());
    EXPECT_EQ(SyncDataKey::parse(*base::readFile(keyFile())), *result.key);

    auto again = ensure();
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.key, result.key);

    fs::remove(keyFile());
    auto restored = ensure();
    EXPECT_EQ(restored.key, result.key);
    EXPECT_FALSE(restored.created);
    EXPECT_EQ(restored.note,
              "talvo-sync.key was missing; it is back from the keychain's copy. Commit it with your project.");

    secrets.entries.clear();
    fs::remove(keyFile());
    auto fresh = ensure(true);
    EXPECT_TRUE(fresh.created);
    EXPECT_EQ(fresh.note->rfind("! talvo-sync.key is missing and the keychain has no copy", 0), 0u);
}

TEST_F(KeyFolder, ABrokenFileIsLeftAloneAndALegacyKidIsRepairedAtomically) {
    ASSERT_TRUE(base::writeFile(keyFile(), "nonsense").ok());
    auto broken = ensure();
    EXPECT_FALSE(broken.key);
    EXPECT_EQ(broken.problem, keyFile() +
                                  " is not a sync key (no key = \"<kid>:<key>\" line). It is left as it is: fix "
                                  "it from your project's history, or move it away to make a new key (data "
                                  "synced with the old one can't be read).");
    EXPECT_EQ(*base::readFile(keyFile()), "nonsense");

    SyncDataKey key(1, kBytes);
    ASSERT_TRUE(base::writeFile(keyFile(), "key = \"dk_old:" + key.encoded() + "\"\n").ok());
    ::chmod(keyFile().c_str(), 0644);
    secrets.entries["sync.data.com.example"] = SyncDataKey(9, std::string(32, 'z')).stamp();
    auto repaired = ensure();
    EXPECT_EQ(repaired.key, key);
    EXPECT_EQ(repaired.note, "talvo-sync.key now names its key 1, the way the app reads it (it said dk_old, which kept "
                             "sync from turning on). The same key: commit the file.");
    EXPECT_EQ(mode(), 0600u);
    EXPECT_EQ(SyncDataKey::parse(*base::readFile(keyFile())).legacyKid(), std::nullopt);
    EXPECT_EQ(secrets.entries["sync.data.com.example"], key.stamp());
    EXPECT_EQ(secrets.entries["sync.data.com.example.9"], SyncDataKey(9, std::string(32, 'z')).stamp());
}

TEST_F(KeyFolder, WarnsWhenTheSiteServesTheKeyFile) {
    talvo_core::TomlValues values =
        talvo_core::parseTalvoToml("[app]\nfolder = \".\"\n[env]\nprod = \"https://shop.example\"\n");
    talvo_core::TalvoToml toml((folder / "talvo.toml").string(), values);
    auto result = ensure(false, toml);
    ASSERT_TRUE(result.note);
    EXPECT_EQ(
        result.note->rfind("! talvo-sync.key is in the folder your site serves the app from (https://shop.example)", 0),
        0u);
    talvo_core::TalvoToml above((folder / "talvo.toml").string(),
                                talvo_core::parseTalvoToml("[app]\nfolder = \"www\"\n[env]\nprod = \"https://x\"\n"));
    EXPECT_EQ(talvo_core::syncDataKeyServed(above), std::nullopt);
}

} // namespace
