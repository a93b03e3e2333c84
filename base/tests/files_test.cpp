#include "base/files.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvane-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(folder_, error);
    }

    fs::path folder() const { return folder_; }
    std::vector<std::string> entries(const fs::path& where) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(where)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path folder_;
};

using Files = TempFolder;

TEST_F(Files, AtomicWriteReplacesContentAndKeepsMode) {
    fs::path target = folder() / "state.json";
    ASSERT_TRUE(base::writeFileAtomic(target, "first").ok());
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0644));
    fs::permissions(target, fs::perms(0600));
    ASSERT_TRUE(base::writeFileAtomic(target, std::string("second\0with nul", 15)).ok());
    auto content = base::readFile(target);
    ASSERT_TRUE(content.ok());
    EXPECT_EQ(*content, std::string("second\0with nul", 15));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(entries(folder()), std::vector<std::string>{"state.json"});

    fs::path link = folder() / "link.json";
    fs::create_symlink("state.json", link);
    ASSERT_TRUE(base::writeFileAtomic(link, "through the link").ok());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(base::readFile(target).valueOr(""), "through the link");

    fs::permissions(target, fs::perms(0644));
    ASSERT_TRUE(base::writeFileAtomic(target, "private", 0600).ok());
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(base::readFile(target).valueOr(""), "private");
}

TEST_F(Files, FailedAtomicWriteLeavesTheOldStateAndNoTemporary) {
    struct Row {
        std::string name;
        std::function<fs::path(const fs::path&)> prepare; // returns the target
        std::string reason;
    };
    const Row rows[] = {
        {"target is a folder",
         [](const fs::path& dir) {
             fs::create_directory(dir / "taken");
             base::writeFile(dir / "taken" / "inside", "kept").ok();
             return dir / "taken";
         },
         "Is a directory"},
        {"missing parent", [](const fs::path& dir) { return dir / "no" / "such" / "file"; },
         "No such file or directory"},
        {"file size limit", // a real write failure that root gets too
         [](const fs::path& dir) { return dir / "big.bin"; }, "File too large"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::path dir = folder() / "case";
        fs::remove_all(dir);
        fs::create_directory(dir);
        ASSERT_TRUE(base::writeFile(dir / "big.bin", "old content").ok());
        fs::path target = row.prepare(dir);
        std::vector<std::string> before = entries(dir);

        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (row.name == "file size limit") {
            rlimit small = saved;
            small.rlim_cur = 1024;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        base::Status status = base::writeFileAtomic(target, std::string(64 * 1024, 'x'));
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);

        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().message, "The file " + target.string() + " could not be written: " + row.reason + ".");
        EXPECT_EQ(entries(dir), before);
        EXPECT_EQ(base::readFile(dir / "big.bin").valueOr(""), "old content");
        if (fs::is_directory(target)) {
            EXPECT_EQ(base::readFile(target / "inside").valueOr(""), "kept");
        }
    }
}

TEST_F(Files, AFileIsKnownByDeviceAndInodeInItsFolderOrAbove) {
    fs::create_directories(folder() / "app" / "screens");
    ASSERT_TRUE(base::writeFile(folder() / "secret.key", "k").ok());
    ASSERT_TRUE(base::writeFile(folder() / "app" / "other.txt", "k").ok());
    fs::create_hard_link(folder() / "secret.key", folder() / "app" / "screens" / "innocent.json");
    auto known = [&](const fs::path& file, const fs::path& from) {
        struct stat info {};
        EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
        return base::isFileNamedInOrAbove(info, from, "secret.key");
    };
    EXPECT_TRUE(known(folder() / "app" / "screens" / "innocent.json", folder() / "app" / "screens"));
    EXPECT_TRUE(known(folder() / "secret.key", folder()));
    EXPECT_FALSE(known(folder() / "app" / "other.txt", folder() / "app")) << "the same bytes are another file";
}

// Temporaries a crash left (older than this process) go, under either pattern and in subfolders;
// a write under way (newer), other names, hidden folders and links stay.
TEST_F(Files, StaleTemporariesGoAndEverythingElseStays) {
    const fs::path app = folder() / "app";
    fs::create_directories(app / "screens");
    fs::create_directories(app / ".git");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    auto make = [&](const std::string& relative, bool stale) {
        ASSERT_TRUE(base::writeFile(app / relative, std::string(192, 'x')).ok());
        if (stale) fs::last_write_time(app / relative, old);
    };
    const std::vector<std::pair<std::string, bool>> files = {
        {".index.ryx.0.corvane-tmp", true},
        {".home.ryx.tmp-Ab12Cd", true},
        {"screens/.a.ryx.17.corvane-tmp", true},
        {".fresh.ryx.3.corvane-tmp", false},
        {"index.ryx", true},
        {"notes.corvane-tmp", true},
        {".x.corvane-tmp", true},
        {".git/.y.1.corvane-tmp", true},
        {".b.ryx.tmp-long-name", true},
    };
    for (const auto& [relative, stale] : files) make(relative, stale);
    fs::create_symlink(app / "index.ryx", app / ".link.ryx.1.corvane-tmp");
    EXPECT_EQ(base::removeStaleTemporaries(app), 3u);
    for (const char* gone : {".index.ryx.0.corvane-tmp", ".home.ryx.tmp-Ab12Cd", "screens/.a.ryx.17.corvane-tmp"})
        EXPECT_FALSE(fs::exists(app / gone)) << gone;
    for (const char* kept : {".fresh.ryx.3.corvane-tmp", "index.ryx", "notes.corvane-tmp", ".x.corvane-tmp",
                             ".git/.y.1.corvane-tmp", ".b.ryx.tmp-long-name", ".link.ryx.1.corvane-tmp"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(app / kept))) << kept;
}

TEST_F(Files, ReadWriteAndFolderErrorsAreSentences) {
    auto missing = base::readFile(folder() / "absent");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message,
              "The file " + (folder() / "absent").string() + " could not be read: No such file or directory.");
    auto directory = base::readFile(folder());
    ASSERT_FALSE(directory.ok());
    EXPECT_NE(directory.error().message.find("Is a directory"), std::string::npos);

    ASSERT_TRUE(base::writeFile(folder() / "record", "longer first").ok());
    ASSERT_TRUE(base::writeFile(folder() / "record", "short").ok());
    EXPECT_EQ(base::readFile(folder() / "record").valueOr(""), "short");

    ASSERT_TRUE(base::ensureDirectory(folder() / "a" / "b" / "c").ok());
    EXPECT_TRUE(base::ensureDirectory(folder() / "a" / "b").ok());
    auto blocked = base::ensureDirectory(folder() / "record" / "sub");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().message.rfind(
                  "The folder " + (folder() / "record" / "sub").string() + " could not be created: ", 0),
              0u);
}

TEST_F(Files, StampsChangeWithSizeOrModificationTimeAndAreNoneWithoutAFile) {
    fs::path file = folder() / "picture.png";
    EXPECT_FALSE(base::fileStamp(file).has_value());
    EXPECT_FALSE(base::fileStamp(folder()).has_value()) << "a folder is no file";
    ASSERT_TRUE(base::writeFile(file, "four").ok());
    const auto moment = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(file, moment);
    std::optional<base::FileStamp> first = base::fileStamp(file);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size, 4u);
    EXPECT_EQ(base::fileStamp(file), first) << "nothing changed";

    ASSERT_TRUE(base::writeFile(file, "FOUR").ok());
    fs::last_write_time(file, moment + std::chrono::nanoseconds(1000));
    EXPECT_NE(base::fileStamp(file), first) << "same size, another time";
    ASSERT_TRUE(base::writeFile(file, "five!").ok());
    fs::last_write_time(file, moment);
    EXPECT_NE(base::fileStamp(file), first) << "same time, another size";

    fs::create_symlink("picture.png", folder() / "link.png");
    EXPECT_EQ(base::fileStamp(folder() / "link.png"), base::fileStamp(file));
}

// Iterates the default main context until `done` holds. The watchdog only ends a wait for an event that
// never comes; passing runs never reach it.
bool pumpUntil(const std::function<bool()>& done) {
    bool expired = false;
    guint watchdog = g_timeout_add_seconds(
        20,
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    for (int i = 0; i < 1'000'000 && !done() && !expired; ++i) g_main_context_iteration(nullptr, TRUE);
    if (!expired) g_source_remove(watchdog);
    return done();
}

class FolderWatchTest : public TempFolder {
protected:
    void startWatch(const fs::path& root) {
        auto watch =
            base::FolderWatch::start(root, [this](const base::FolderEvent& event) { events.push_back(event); });
        ASSERT_TRUE(watch.ok()) << watch.error().message;
        this->watch = std::move(watch.value());
    }
    bool waitFor(base::FolderChange kind, const fs::path& path, const fs::path& newPath = {}) {
        bool found = pumpUntil([&] {
            for (const auto& event : events) {
                if (event.kind == kind && event.path == path.string() && event.newPath == newPath.string()) return true;
            }
            return false;
        });
        if (!found) {
            for (const auto& event : events)
                ADD_FAILURE() << "seen: " << int(event.kind) << " " << event.path << " -> " << event.newPath;
        }
        return found;
    }

    std::vector<base::FolderEvent> events;
    std::unique_ptr<base::FolderWatch> watch;
};

TEST_F(FolderWatchTest, FollowsFilesAndFoldersAcrossTheTree) {
    using base::FolderChange;
    fs::create_directories(folder() / "old" / "deep");
    startWatch(folder());
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->watchedFolderCount(), 3u);

    ASSERT_TRUE(base::writeFile(folder() / "old" / "deep" / "a.txt", "x").ok());
    EXPECT_TRUE(waitFor(FolderChange::created, folder() / "old" / "deep" / "a.txt"));

    ASSERT_TRUE(base::writeFile(folder() / "old" / "deep" / "a.txt", "changed").ok());
    EXPECT_TRUE(waitFor(FolderChange::changed, folder() / "old" / "deep" / "a.txt"));

    // A folder created later is watched too.
    fs::create_directory(folder() / "later");
    ASSERT_TRUE(waitFor(FolderChange::created, folder() / "later"));
    EXPECT_EQ(watch->watchedFolderCount(), 4u);
    ASSERT_TRUE(base::writeFile(folder() / "later" / "b.txt", "y").ok());
    EXPECT_TRUE(waitFor(FolderChange::created, folder() / "later" / "b.txt"));

    // A move inside the tree is one event, and the moved folder keeps being watched at its new place.
    fs::rename(folder() / "old", folder() / "later" / "moved");
    EXPECT_TRUE(waitFor(FolderChange::moved, folder() / "old", folder() / "later" / "moved"));
    ASSERT_TRUE(base::writeFile(folder() / "later" / "moved" / "deep" / "c.txt", "z").ok());
    EXPECT_TRUE(waitFor(FolderChange::created, folder() / "later" / "moved" / "deep" / "c.txt"));

    fs::remove_all(folder() / "later");
    EXPECT_TRUE(waitFor(FolderChange::deleted, folder() / "later"));
    EXPECT_EQ(watch->watchedFolderCount(), 1u);
}

TEST_F(FolderWatchTest, MovesAcrossTheEdgeAreCreationsAndDeletions) {
    using base::FolderChange;
    fs::path tree = folder() / "tree";
    fs::path outside = folder() / "outside";
    fs::create_directories(tree);
    fs::create_directories(outside / "folder");
    ASSERT_TRUE(base::writeFile(outside / "folder" / "inner.txt", "x").ok());
    startWatch(tree);

    fs::rename(outside / "folder", tree / "folder");
    EXPECT_TRUE(waitFor(FolderChange::created, tree / "folder"));
    EXPECT_TRUE(waitFor(FolderChange::created, tree / "folder" / "inner.txt"));
    EXPECT_EQ(watch->watchedFolderCount(), 2u);

    fs::rename(tree / "folder" / "inner.txt", outside / "inner.txt");
    EXPECT_TRUE(waitFor(FolderChange::deleted, tree / "folder" / "inner.txt"));
    fs::rename(tree / "folder", tree / "renamed");
    EXPECT_TRUE(waitFor(FolderChange::moved, tree / "folder", tree / "renamed"));
    EXPECT_EQ(watch->watchedFolderCount(), 2u);
}

TEST_F(FolderWatchTest, RefusesWhatIsNotAFolderAndSurvivesBeingDestroyedByItsListener) {
    auto notFolder = base::FolderWatch::start(folder() / "missing", [](const base::FolderEvent&) {});
    ASSERT_FALSE(notFolder.ok());
    EXPECT_NE(notFolder.error().message.find("missing cannot be watched"), std::string::npos);

    int calls = 0;
    auto watch = base::FolderWatch::start(folder(), [&](const base::FolderEvent&) {
        ++calls;
        this->watch.reset();
    });
    ASSERT_TRUE(watch.ok());
    this->watch = std::move(watch.value());
    // A new folder with content gives several events at once; the first one ends the watch.
    fs::create_directories(folder() / "n1" / "n2");
    ASSERT_TRUE(pumpUntil([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(this->watch);
}

} // namespace
