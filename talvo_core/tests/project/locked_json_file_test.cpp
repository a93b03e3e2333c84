#include "talvo_core/src/project/locked_json_file.h"

#include "base/json.h"
#include "base/log.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using talvo_core::LockedJsonFile;
using talvo_core::testing::TempFolder;

LockedJsonFile objectFile(const std::string& path) {
    return LockedJsonFile(path, {LockedJsonFile::Shape::object, LockedJsonFile::Access::ownerOnly, -1, "Test"});
}

base::Status addEntry(const LockedJsonFile& file, const std::string& key) {
    return file.update([&](base::Value& entries) {
        entries.asMap()->set(key, base::Value(key));
        return true;
    });
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(LockedJsonFile, TwoProgramsChangingTheFileAtOnceKeepEachOthersEntries) {
    TempFolder home;
    std::string path = home / ".talvo/credentials.json";
    constexpr int kEach = 20;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) { // the second program: only file work, then out without the test's teardown
        LockedJsonFile file = objectFile(path);
        bool ok = true;
        for (int i = 0; i < kEach; ++i) ok = addEntry(file, "child-" + std::to_string(i)).ok() && ok;
        ::_exit(ok ? 0 : 1);
    }
    LockedJsonFile file = objectFile(path);
    for (int i = 0; i < kEach; ++i) ASSERT_TRUE(addEntry(file, "parent-" + std::to_string(i)).ok());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(file.read().asMap()->size(), 2u * kEach);
    EXPECT_EQ(namesIn(home / ".talvo"), (std::vector<std::string>{"credentials.json", "credentials.json.lock"}));
}

TEST(LockedJsonFile, ADamagedFileIsKeptAsideAndLogged) {
    TempFolder home;
    struct Row {
        const char* what;
        const char* text;
        bool keptAside;
    };
    const std::vector<Row> rows = {
        {"not JSON", "{\"a\": ", true},
        {"another shape", "[\"a\"]", true},
        {"empty", "", false},
        {"white space only", " \n", false},
    };
    for (const auto& row : rows) {
        TempFolder folder;
        std::string path = folder.write("state.json", row.text);
        LockedJsonFile file = objectFile(path);
        EXPECT_TRUE(file.read().asMap()->empty()) << row.what;
        base::LogCapture log;
        ASSERT_TRUE(addEntry(file, "new").ok()) << row.what;
        EXPECT_EQ(base::dumpJson(file.read()), "{\"new\":\"new\"}") << row.what;
        std::vector<std::string> names = namesIn(folder.path());
        auto aside = std::find_if(names.begin(), names.end(),
                                  [](const std::string& name) { return name.starts_with("state.json.damaged-"); });
        EXPECT_EQ(aside != names.end(), row.keptAside) << row.what;
        if (aside == names.end()) continue;
        EXPECT_EQ(base::readFile(folder / *aside).value(), row.text) << row.what;
        EXPECT_TRUE(log.contains("[Test] The file " + path + " could not be read")) << row.what;
    }
}

TEST(LockedJsonFile, OwnerOnlyFilesAndFoldersAreWrittenPrivate) {
    TempFolder home;
    std::string folder = home.mkdir(".talvo");
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ::umask(0);
    ASSERT_TRUE(addEntry(objectFile(folder + "/credentials.json"), "a").ok());
    ::umask(022);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder + "/credentials.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    LockedJsonFile shared(home / "support/linked.json",
                          {LockedJsonFile::Shape::array, LockedJsonFile::Access::shared, 2, "Test"});
    ASSERT_TRUE(shared
                    .update([](base::Value& list) {
                        list.asList()->push_back(base::Value(1));
                        return true;
                    })
                    .ok());
    EXPECT_EQ(base::readFile(home / "support/linked.json").value(), "[\n  1\n]");
    ASSERT_EQ(::stat((home / "support/linked.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

} // namespace
