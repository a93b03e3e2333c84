#include "corvane/services/projects/folder_files.h"

#include "base/error.h"
#include "base/files.h"
#include "base/log.h"
#include "base/task.h"
#include "corvane/services/projects/git_ignore.h"
#include "corvane/tests/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using corvane::FolderEntry;
using corvane::FolderFiles;
using corvane::GitIgnore;

class FolderFilesTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto& entry : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
            if (entry.is_directory() && !entry.is_symlink()) fs::permissions(entry.path(), fs::perms::owner_all);
        }
    }

    void write(const std::string& relative, const std::string& text = "x") {
        fs::path path = fs::path(root) / relative;
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(base::writeFile(path, text).ok());
    }
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& entry : FolderFiles::scanSync(root)) out.push_back(entry.path);
        return out;
    }

    corvane::testing::TempFolder temp;
    std::string root = temp.string();
};

TEST(GitIgnore, PatternsMatchAsGitDoes) {
    struct Case {
        const char* lines;
        const char* path;
        bool isFolder;
        bool ignored;
    };
    const std::vector<Case> cases = {
        {"out/", "out", true, true},
        {"out/", "a/b/out", true, true},
        {"out/", "a/out/x.txt", false, true},
        {"out/", "out/deep/x.txt", false, true},
        {"out/", "a/out", false, false}, // a file named out
        {"out/", "out", false, false},   // a folder-only pattern never matches a top-level file
        {"/notes", "notes", false, true},
        {"/notes", "a/notes", false, false},
        {"docs/*.md", "docs/a.md", false, true},
        {"docs/*.md", "docs/sub/a.md", false, false},
        {"*.log", "a.log", false, true},
        {"*.log", "x/y/a.log", false, true},
        {"*.log\n!keep.log", "keep.log", false, false},
        {"!keep.log\n*.log", "keep.log", false, true},
        {"**/tmp", "tmp", true, true},
        {"**/tmp", "a/tmp", true, true},
        {"**/tmp", "xtmp", true, true},
        {"a?c", "abc", false, true},
        {"a?c", "a/c", false, false},
        {"# *.log\n\n   \n*.tmp   ", "a.log", false, false},
        {"*.tmp   ", "a.tmp", false, true},
        {" lead", " lead", false, true},
        {" lead", "lead", false, false},
        {"a[1].txt", "a[1].txt", false, true},
        {"a[1].txt", "a1.txt", false, false},
        {"f.o", "fxo", false, false},
        {"", "anything", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GitIgnore::parse(c.lines).ignores(c.path, c.isFolder), c.ignored) << c.lines << " / " << c.path;
    }
}

TEST_F(FolderFilesTest, WalksDepthFirstInPathOrderAndLeavesOutWhatItMust) {
    write(".gitignore", "out/\n*.log\n");
    write("b.ryx");
    write("a/z.ryx");
    write("a-b.txt");
    write("node_modules/m.js");
    write(".corvane/history");
    write("x/out/gone.txt");
    write("debug.log");
    write(".DS_Store");
    write("talvo-sync.key");
    fs::create_symlink(fs::path(root) / "b.ryx", fs::path(root) / "link.ryx");
    fs::create_symlink(fs::path(root) / "a", fs::path(root) / "linked-folder");
    ::mkfifo((fs::path(root) / "pipe").c_str(), 0600);

    // By full path in code-unit order: the folder "a" sorts before "a-b.txt" and is walked at once.
    EXPECT_EQ(paths(), (std::vector<std::string>{".gitignore", "a/z.ryx", "a-b.txt", "b.ryx"}));
}

TEST_F(FolderFilesTest, StopsAtTheEntryLimit) {
    for (int folder = 0; folder < 6; ++folder) {
        fs::create_directories(fs::path(root) / ("d" + std::to_string(folder)));
        for (int i = 0; i < 1000; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "d%d/f%04d.txt", folder, i);
            std::FILE* file = std::fopen((fs::path(root) / name).c_str(), "w");
            std::fclose(file);
        }
    }
    auto entries = paths();
    ASSERT_EQ(entries.size(), FolderFiles::kMaxEntries);
    EXPECT_EQ(entries.front(), "d0/f0000.txt");
    EXPECT_EQ(entries.back(), "d4/f0999.txt");
}

TEST_F(FolderFilesTest, TextByExtensionNameOrContent) {
    write("Makefile", "all:\n\techo hi\n");
    write("data.bin", std::string("ab\0cd", 5));
    write("notes.unknown", "héllo wörld");
    write("latin1.dat", "caf\xe9");
    write(".env", "\x01\x02");
    write("big.json", std::string(3 * 1024 * 1024, ' '));
    // Valid UTF-8 whose two-byte sequence is cut by the 4096-byte read limit.
    write("cut.dat", std::string(4095, 'a') + "é" + "more");

    std::map<std::string, FolderEntry> found;
    for (const auto& entry : FolderFiles::scanSync(root)) found[entry.path] = entry;
    EXPECT_TRUE(found["Makefile"].isText);
    EXPECT_FALSE(found["data.bin"].isText);
    EXPECT_TRUE(found["notes.unknown"].isText);
    EXPECT_FALSE(found["latin1.dat"].isText);
    EXPECT_TRUE(found[".env"].isText);
    EXPECT_FALSE(found["big.json"].isText);
    EXPECT_EQ(found["big.json"].size, 3u * 1024 * 1024);
    EXPECT_TRUE(found["cut.dat"].isText);
    EXPECT_FALSE(FolderFiles::isText(root + "/missing.bin"));
    EXPECT_TRUE(FolderFiles::isText(root + "/Makefile"));
}

// Runs `body` where folder permissions bind: here, or, for root, in a child process that has become
// the unprivileged user "nobody" (so the folders it must read are open to others). The child reports
// its failed expectations by its exit code.
void withoutPrivileges(const std::function<bool()>& body) {
    if (::geteuid() != 0) {
        EXPECT_TRUE(body());
        return;
    }
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(dropped && body() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FolderFilesTest, MissingFolderIsEmptyAndAnUnlistableSubfolderIsSkipped) {
    EXPECT_TRUE(FolderFiles::scanSync(root + "/missing").empty());

    write("a.ryx");
    write("locked/secret.ryx");
    const auto everyone = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(root, everyone);
    fs::permissions(fs::path(root) / "locked", fs::perms::none);
    withoutPrivileges([this] {
        base::LogCapture log;
        return paths() == std::vector<std::string>{"a.ryx"} && log.contains("[FolderFiles] Skipped the folder locked");
    });

    fs::permissions(fs::path(root) / "locked", fs::perms::owner_all);
    fs::permissions(root, fs::perms::none);
    withoutPrivileges([this] {
        try {
            FolderFiles::scanSync(root);
            return false;
        } catch (const base::Exception& error) {
            return std::string(error.what()).find("could not be listed") != std::string::npos;
        }
    });
    fs::permissions(root, fs::perms::owner_all);
}

TEST_F(FolderFilesTest, AGitIgnoreThatIsNotUtf8FailsTheScan) {
    write(".gitignore", "bad\xff\n");
    EXPECT_THROW(FolderFiles::scanSync(root), base::Exception);
}

TEST_F(FolderFilesTest, ScanRunsOnAWorkerAndDeliversTheList) {
    write("home.ryx", "<p>hi</p>");
    auto entries = base::runTask(FolderFiles::scan(root));
    EXPECT_EQ(entries, (std::vector<FolderEntry>{{"home.ryx", true, 9}}));
    write(".gitignore", "\xfe");
    EXPECT_THROW(base::runTask(FolderFiles::scan(root)), base::Exception);
}

} // namespace
