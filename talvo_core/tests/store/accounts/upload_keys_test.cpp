#include "talvo_core/src/store/accounts/upload_keys.h"

#include "base/files.h"
#include "base/task.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;
using talvo_core::UploadKeys;
using talvo_core::testing::contentOf;
using talvo_core::testing::ScopedEnv;
using talvo_core::testing::TempFolder;

unsigned modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

/// A folder with an executable `keytool` of `script` (a shell body), for the front of PATH.
std::string toolFolder(const TempFolder& place, const std::string& script) {
    const std::string tool = place.write("bin/keytool", "#!/bin/sh\n" + script);
    fs::permissions(tool, fs::perms::owner_all);
    return place / "bin";
}

class UploadKeysTest : public ::testing::Test {
protected:
    TempFolder home_;
    TempFolder tools_;
    ScopedEnv noJavaHome_{"JAVA_HOME", nullptr};
    talvo_core::SystemProcessRunner runner_;
};

TEST_F(UploadKeysTest, MakesAPrivateKeystoreWithThePasswordInNoArgument) {
    char* found = g_find_program_in_path("keytool");
    ASSERT_NE(found, nullptr) << "the JDK's keytool is needed (openjdk-17-jdk-headless)";
    const std::string realKeytool = found;
    g_free(found);
    // The wrapper records every argument vector, then runs the real keytool.
    const std::string record = tools_ / "arguments.txt";
    ScopedEnv path(
        "PATH", toolFolder(tools_, "printf '%s\\n' \"$@\" >> '" + record + "'\nexec '" + realKeytool + "' \"$@\"\n") +
                    ":" + std::string(std::getenv("PATH")));

    UploadKeys keys(home_.path(), runner_);
    talvo_core::UploadKeyMade made = base::runTask(keys.make(), std::chrono::seconds(120));
    ASSERT_FALSE(made.error) << *made.error;
    ASSERT_TRUE(made.key);
    EXPECT_EQ(made.key->path, home_ / ".talvo/keys/upload.jks");
    EXPECT_EQ(made.key->alias, "upload");
    EXPECT_EQ(made.key->password.size(), 28u);
    EXPECT_EQ(modeOf(made.key->path), 0600u);
    EXPECT_EQ(modeOf(home_ / ".talvo/keys"), 0700u);

    const std::string arguments = contentOf(record);
    EXPECT_NE(arguments.find("-storepass:env"), std::string::npos);
    EXPECT_NE(arguments.find("-keypass:env"), std::string::npos);
    EXPECT_EQ(arguments.find(made.key->password), std::string::npos);

    // The store and the key open with the returned password.
    talvo_core::ProcessOptions options;
    options.environment["KS"] = made.key->password;
    talvo_core::ProcessRunResult listed = base::runTask(
        runner_.run(realKeytool, {"-list", "-keystore", made.key->path, "-storepass:env", "KS", "-alias", "upload"},
                    options),
        std::chrono::seconds(60));
    EXPECT_EQ(listed.exitCode, 0) << listed.output();
    EXPECT_NE(listed.output().find("PrivateKeyEntry"), std::string::npos) << listed.output();

    // A second make runs nothing and reports the file.
    const std::string before = contentOf(record);
    talvo_core::UploadKeyMade again = base::runTask(keys.make());
    EXPECT_EQ(again.error,
              "There is already an upload key at " + made.key->path + ". Connect it with its password instead.");
    EXPECT_FALSE(again.key);
    EXPECT_EQ(contentOf(record), before);
}

TEST_F(UploadKeysTest, WithoutJavaTheAdviceSaysWhatToInstall) {
    ScopedEnv path("PATH", tools_ / "empty");
    talvo_core::UploadKeyMade made = base::runTask(UploadKeys(home_.path(), runner_).make());
    ASSERT_TRUE(made.error);
    EXPECT_FALSE(made.key);
    EXPECT_TRUE(made.error->starts_with("Making the key needs Java. Install a JDK 17 or later: `sudo ")) << *made.error;
    EXPECT_TRUE(made.error->ends_with(" (Android Studio also brings one). Then try again.")) << *made.error;
}

TEST_F(UploadKeysTest, AKeytoolThatFailsHalfWayLeavesNoKeystore) {
    // Writes a partial keystore, then fails.
    ScopedEnv path("PATH", toolFolder(tools_, "while [ \"$1\" != -keystore ]; do shift; done\n"
                                              "printf partial > \"$2\"\necho 'keytool error: java.io.IOException: "
                                              "No space left on device' >&2\nexit 1\n"));
    UploadKeys keys(home_.path(), runner_);
    talvo_core::UploadKeyMade made = base::runTask(keys.make());
    EXPECT_EQ(made.error,
              "keytool could not make the key: keytool error: java.io.IOException: No space left on device");
    EXPECT_FALSE(fs::exists(keys.path()));
    // So the next attempt makes a key instead of reporting one whose password nobody kept.
    talvo_core::UploadKeyMade next = base::runTask(keys.make());
    EXPECT_FALSE(next.error && next.error->starts_with("There is already"));
}

TEST(UploadKeysBackUp, RefusesTheKeystoreItselfAndCopiesElsewhere) {
    TempFolder folder;
    const std::string keystore = folder.write("keys/upload.jks", std::string(2600, 'k') + "end");
    fs::create_symlink(keystore, folder / "link.jks");
    fs::create_hard_link(keystore, folder / "hard.jks");
    struct Case {
        std::string destination;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {keystore, "Choose a different place than where the key is."},
        {folder / "keys/../keys/./upload.jks", "Choose a different place than where the key is."},
        // Through a folder that is not there: stat fails, the spelling still names the key.
        {folder / "keys/x/../upload.jks", "Choose a different place than where the key is."},
        {(fs::relative(folder / "keys", fs::current_path()) / "x/../upload.jks").string(),
         "Choose a different place than where the key is."},
        {folder / "link.jks", "Choose a different place than where the key is."},
        {folder / "hard.jks", "Choose a different place than where the key is."},
        {folder / "backup/upload.jks", std::nullopt},
        {folder / "missing-folder/deeper/upload.jks", std::nullopt},
    };
    folder.mkdir("backup");
    fs::remove_all(folder / "missing-folder");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        std::optional<std::string> error = UploadKeys::backUp(keystore, c.destination);
        if (c.destination.find("missing-folder") != std::string::npos) {
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->starts_with("The copy couldn't be saved there (")) << *error;
            EXPECT_TRUE(error->ends_with(").")) << *error;
            continue;
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(contentOf(keystore), std::string(2600, 'k') + "end");
    }
    EXPECT_EQ(contentOf(folder / "backup/upload.jks"), std::string(2600, 'k') + "end");
    EXPECT_EQ(modeOf(folder / "backup/upload.jks"), 0600u);
    // A copy over an older backup replaces it.
    folder.write("backup/older.jks", "old");
    EXPECT_EQ(UploadKeys::backUp(keystore, folder / "backup/older.jks"), std::nullopt);
    EXPECT_EQ(contentOf(folder / "backup/older.jks"), contentOf(keystore));
}

TEST(UploadKeysBackUp, AKeystoreMovedAwayIsReported) {
    TempFolder folder;
    EXPECT_EQ(UploadKeys::backUp(folder / "gone.jks", folder / "copy.jks"),
              "The upload key is not at " + (folder / "gone.jks") + " any more.");
    EXPECT_FALSE(fs::exists(folder / "copy.jks"));
}

TEST(UploadKeysPassword, TwentyEightCharactersOfTheUnambiguousFiftySix) {
    std::set<char> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string password = UploadKeys::newPassword();
        ASSERT_EQ(password.size(), 28u);
        seen.insert(password.begin(), password.end());
    }
    EXPECT_EQ(seen.size(), 56u);
    for (char c : std::string("lIoO01")) EXPECT_FALSE(seen.contains(c)) << c;
}

} // namespace
