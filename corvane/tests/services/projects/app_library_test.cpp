#include "corvane/services/projects/app_library.h"

#include "base/error.h"
#include "base/files.h"
#include "base/json.h"
#include "base/task.h"
#include "base/utf16.h"
#include "corvane/tests/test_support.h"
#include "talvo_core/src/project/linked_apps.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using corvane::AppLibrary;
using corvane::RyxApp;

class AppLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        library = std::make_unique<AppLibrary>((temp / "Talvo Apps").string(), (temp / "support").string());
    }
    void TearDown() override { library.reset(); }

    static std::string read(const fs::path& path) { return base::readFile(path).valueOr("(missing)"); }
    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(base::writeFile(path, text).ok());
    }
    RyxApp create(const std::string& name, AppLibrary::Files files = {{"home.ryx", "<p>home</p>"}}) {
        return base::runTask(library->create(std::move(files), name));
    }
    static std::vector<std::string> names(const std::vector<RyxApp>& apps) {
        std::vector<std::string> out;
        for (const auto& app : apps) out.push_back(app.name);
        return out;
    }
    static std::vector<std::string> pathsOf(const AppLibrary::Files& files) {
        std::vector<std::string> out;
        for (const auto& [path, text] : files) out.push_back(path);
        return out;
    }
    static std::vector<std::string> temporaries(const fs::path& folder) {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".corvane-tmp") || name.find(".tmp-") != std::string::npos)
                found.push_back(entry.path().string());
        }
        return found;
    }

    corvane::testing::TempFolder temp;
    std::unique_ptr<AppLibrary> library;
};

TEST(AppLibraryNames, FolderNamesAndCleanedPaths) {
    const std::vector<std::pair<std::string, std::string>> folders = {
        {"..My:App", "MyApp"}, {"two   \t words", "two words"},
        {"   ", "Untitled"},   {"a/b\\c*d?e\"f<g>h|i", "abcdefghi"},
        {" Notes ", "Notes"},  {"...", "Untitled"}};
    for (const auto& [name, folder] : folders) EXPECT_EQ(AppLibrary::folderName(name), folder) << name;

    const std::vector<std::pair<std::string, std::string>> paths = {
        {"../../notes/a.ryx", "notes/a.ryx"}, {"", ""}, {"./", ""}, {"a\\b.ryx", "a/b.ryx"}, {"/x//./y/", "x/y"}};
    for (const auto& [relative, clean] : paths) EXPECT_EQ(AppLibrary::cleanRelative(relative), clean) << relative;
}

TEST(AppLibraryNames, RecordRoundTripsThroughJson) {
    RyxApp app;
    app.id = "id-1";
    app.name = "Shop";
    app.createdAt = RyxApp::Time(std::chrono::milliseconds(1767323045123));
    app.createdAtUtc = true;
    app.targets = {"watch", "phone"};
    app.previewFinish = "silver";
    app.only = "one.ryx";
    app.linked = true;
    base::ValueMap json = app.toJson();
    EXPECT_EQ(json.get("createdAt").asString(), "2026-01-02T03:04:05.123Z");
    EXPECT_EQ(base::dumpJson(json.get("targets")), R"(["phone","watch"])");
    EXPECT_FALSE(json.contains("entry"));
    EXPECT_FALSE(json.contains("sample"));
    EXPECT_FALSE(json.contains("icon"));
    RyxApp back = RyxApp::fromJson(json, "/apps/shop").value();
    app.dir = "/apps/shop";
    EXPECT_EQ(back, app);

    RyxApp defaults =
        RyxApp::fromJson({{"id", "x"}, {"targets", "phone"}, {"urls", 3}, {"sample", "yes"}}, "/d").value();
    EXPECT_EQ(defaults.name, "Untitled");
    EXPECT_EQ(defaults.targets, std::set<std::string>{"phone"});
    EXPECT_EQ(defaults.entry, "home.ryx");
    EXPECT_FALSE(defaults.sample);
    EXPECT_EQ(defaults.createdAt, RyxApp::Time{});
}

TEST_F(AppLibraryTest, WriteFileStaysInsideTheAppAndLeavesNoTemporary) {
    RyxApp app = create("Notes");
    base::runTask(library->writeFile(app, "../../notes/a.ryx", "A"));
    base::runTask(library->writeFile(app, "./", "U"));
    EXPECT_EQ(read(fs::path(app.dir) / "notes/a.ryx"), "A");
    EXPECT_EQ(read(fs::path(app.dir) / "untitled.ryx"), "U");
    EXPECT_TRUE(temporaries(temp.path()).empty());
}

TEST_F(AppLibraryTest, WritesToOneFileLandInCallOrderAndAFailureDoesNotStopTheQueue) {
    RyxApp app = create("Notes");
    auto first = library->writeFile(app, "home.ryx", "first");
    auto second = library->writeFile(app, "home.ryx", "second");
    base::runTask(std::move(second)); // awaited out of order: the queue is the call order
    base::runTask(std::move(first));
    EXPECT_EQ(read(fs::path(app.dir) / "home.ryx"), "second");

    // A folder in the file's place makes every write fail; each fails on its own, then the next runs.
    write(fs::path(app.dir) / "blocked.ryx/inside", "x");
    auto failing = library->writeFile(app, "blocked.ryx", "one");
    auto alsoFailing = library->writeFile(app, "blocked.ryx", "two");
    EXPECT_THROW(base::runTask(std::move(failing)), base::Exception);
    EXPECT_THROW(base::runTask(std::move(alsoFailing)), base::Exception);
    fs::remove_all(fs::path(app.dir) / "blocked.ryx");
    base::runTask(library->writeFile(app, "blocked.ryx", "three"));
    EXPECT_EQ(read(fs::path(app.dir) / "blocked.ryx"), "three");
}

// A save that fails part way (a file size limit: a real failure that root meets too) keeps the old
// file and leaves no temporary; those a crash left before this run go when the app is next opened.
TEST_F(AppLibraryTest, AFailedSaveLeavesNoTemporaryAndOpeningClearsThoseACrashLeft) {
    RyxApp app = create("Notes");
    const fs::path index = fs::path(app.dir) / "index.ryx";
    base::runTask(library->writeFile(app, "index.ryx", "old"));
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(base::runTask(library->writeFile(app, "index.ryx", std::string(192 * 1024, 'x'))), base::Exception);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(read(index), "old");
    EXPECT_TRUE(temporaries(temp.path()).empty());

    write(fs::path(app.dir) / ".index.ryx.0.corvane-tmp", "cut short");
    fs::last_write_time(fs::path(app.dir) / ".index.ryx.0.corvane-tmp",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    base::runTask(library->touch(app));
    EXPECT_TRUE(temporaries(temp.path()).empty());
    EXPECT_EQ(read(index), "old");
}

TEST_F(AppLibraryTest, DeleteFileRefusesAPathThatCleansToNothing) {
    RyxApp app = create("Notes");
    write(fs::path(app.dir) / "untitled.ryx", "keep");
    for (const char* relative : {"", "./", "../.."}) {
        EXPECT_THROW(base::runTask(library->deleteFile(app, relative)), base::Exception) << relative;
    }
    EXPECT_EQ(read(fs::path(app.dir) / "untitled.ryx"), "keep");
    base::runTask(library->deleteFile(app, "../untitled.ryx"));
    EXPECT_FALSE(fs::exists(fs::path(app.dir) / "untitled.ryx"));
    base::runTask(library->deleteFile(app, "missing.ryx"));
}

TEST_F(AppLibraryTest, CreateMakesAFreshFolderAndTheRecord) {
    fs::create_directories(temp / "Talvo Apps/Notes");
    fs::create_directories(temp / "Talvo Apps/Notes 2");
    RyxApp app = create("  Notes ");
    EXPECT_EQ(app.dir, (temp / "Talvo Apps/Notes 3").string());
    EXPECT_EQ(app.name, "Notes");
    EXPECT_EQ(app.id.size(), 36u);
    EXPECT_EQ(app.entry, "home.ryx");
    EXPECT_EQ(app.targets, std::set<std::string>{"phone"});
    EXPECT_EQ(read(fs::path(app.dir) / "home.ryx"), "<p>home</p>");
    auto json = base::parseJson(read(fs::path(app.dir) / "app.json"));
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(json->get("name").asString(), "Notes");
    EXPECT_FALSE(json->contains("dir"));
    EXPECT_EQ(create("").name, "Untitled");
}

TEST_F(AppLibraryTest, ListSortsByLastOpenedAndKeepsBrokenFoldersApart) {
    RyxApp older = create("Older");
    RyxApp newer = create("Newer");
    RyxApp::Changes later;
    later.lastOpenedAt = older.lastOpenedAt + std::chrono::hours(1);
    base::runTask(library->saveManifest(older.copyWith(later)));

    const fs::path root = temp / "Talvo Apps";
    write(root / "Bad JSON/app.json", "{not json");
    write(root / "No Id/app.json", R"({"id": "", "name": "x"})");
    write(root / "Plain folder/home.ryx", "x");
    write(root / ".installing-1/app.json", "{broken");

    auto apps = base::runTask(library->list());
    EXPECT_EQ(names(apps), (std::vector<std::string>{"Older", "Newer"}));
    EXPECT_EQ(library->broken(), (std::vector<std::string>{(root / "Bad JSON").string(), (root / "No Id").string()}));
}

TEST_F(AppLibraryTest, LinkedFoldersAndFiles) {
    const fs::path project = temp / "project";
    write(project / "home.ryx", "<p>linked</p>");
    write(project / "notes.md", "# notes");
    RyxApp folder = base::runTask(library->link(project.string()));
    EXPECT_TRUE(folder.linked);
    EXPECT_EQ(folder.dir, project.string());
    EXPECT_EQ(library->historyGitDir(folder), (temp / "support/history" / AppLibrary::linkedKey(folder)).string());
    EXPECT_EQ(library->stateFile(folder, "preview.json"),
              (temp / "support/linked" / AppLibrary::linkedKey(folder) / "preview.json").string());

    RyxApp single = base::runTask(library->link((project / "home.ryx").string()));
    EXPECT_EQ(single.only, "home.ryx");
    EXPECT_EQ(base::runTask(library->readEntry(single)), "<p>linked</p>");
    auto entries = base::runTask(library->listFolder(single));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], (corvane::FolderEntry{"home.ryx", true, 13}));

    EXPECT_EQ(pathsOf(base::runTask(library->readTextFiles(folder))),
              (std::vector<std::string>{"home.ryx", "notes.md"}));
    EXPECT_EQ(pathsOf(base::runTask(library->readFiles(folder))), std::vector<std::string>{"home.ryx"});

    // Linking again answers the same app, touched.
    RyxApp again = base::runTask(library->link(project.string() + "/"));
    EXPECT_EQ(again.id, folder.id);
    EXPECT_GE(again.lastOpenedAt, folder.lastOpenedAt);

    EXPECT_EQ(base::runTask(library->list()).size(), 2u);
    fs::remove_all(project);
    EXPECT_TRUE(base::runTask(library->list()).empty());
    talvo_core::LinkedApps records((temp / "support/linked.json").string());
    EXPECT_EQ(records.read().size(), 2u);
    // Nothing at the path, never or no longer: refused, and linked.json keeps what it held.
    for (const fs::path& path : {temp / "never there", project, project / "home.ryx"}) {
        SCOPED_TRACE(path.string());
        try {
            base::runTask(library->link(path.string()));
            ADD_FAILURE() << "linked";
        } catch (const std::exception& refused) {
            EXPECT_STREQ(refused.what(), "there is no folder or file there.");
        }
        EXPECT_EQ(records.read().size(), 2u);
    }

    base::runTask(library->remove(folder));
    EXPECT_EQ(records.read().size(), 1u);
}

TEST_F(AppLibraryTest, ReadFilesPutsTheEntryFirstAndSkipsTheHiddenFolder) {
    RyxApp app =
        create("Shop", {{"home.ryx", "H"}, {"a/first.ryx", "A"}, {".corvane/old.ryx", "X"}, {"logo.txt", "L"}});
    EXPECT_EQ(pathsOf(base::runTask(library->readFiles(app))), (std::vector<std::string>{"home.ryx", "a/first.ryx"}));

    RyxApp copy = base::runTask(library->duplicate(app));
    EXPECT_EQ(copy.name, "Shop copy");
    EXPECT_EQ(copy.entry, "home.ryx");
    EXPECT_NE(copy.id, app.id);
    EXPECT_EQ(pathsOf(base::runTask(library->readFiles(copy))), (std::vector<std::string>{"home.ryx", "a/first.ryx"}));
    EXPECT_FALSE(fs::exists(fs::path(copy.dir) / "logo.txt"));

    base::runTask(library->remove(copy));
    EXPECT_FALSE(fs::exists(copy.dir));
}

TEST_F(AppLibraryTest, AppsWithoutMarkupHaveNoEntryText) {
    RyxApp app = create("Empty", {});
    EXPECT_EQ(base::runTask(library->readEntry(app)), std::nullopt);
    RyxApp other = create("Other", {{"screens/a.ryx", "A"}});
    EXPECT_EQ(base::runTask(library->readEntry(other)), "A"); // no home.ryx: the first markup file
}

TEST_F(AppLibraryTest, TheKeyOfAFolderLinkIsTheSha1OfItsText) {
    RyxApp app;
    app.dir = "/p";
    app.linked = true;
    EXPECT_EQ(AppLibrary::linkedKey(app), "a93307cd5539e122acc4c9a8c44d30fdb8758239");
    app.linked = false;
    EXPECT_EQ(library->historyGitDir(app), std::nullopt);
    EXPECT_EQ(library->stateFile(app, "x"), std::nullopt);
}

TEST_F(AppLibraryTest, InDocumentsTakesOverTheFormerFolderAndAdoptsSandboxedApps) {
    const fs::path documents = temp / "Documents";
    write(documents / "Corvane/Old/app.json", R"({"id": "old"})");
    const fs::path home = temp / "home";
    write(home / "Library/Containers/dev.corvane.Corvane/Data/Documents/Talvo Apps/Boxed/app.json", R"({"id": "b"})");
    write(home / "Library/Containers/dev.corvane.Corvane/Data/Documents/Talvo Apps/.hidden/app.json", "{}");
    corvane::testing::ScopedEnv useHome("HOME", home.string());

    auto documentsLibrary = AppLibrary::inDocuments(documents.string(), (temp / "support").string());
    EXPECT_EQ(documentsLibrary->root(), (documents / "Talvo Apps").string());
    EXPECT_TRUE(fs::exists(documents / "Talvo Apps/Old/app.json"));
    EXPECT_TRUE(fs::exists(documents / "Talvo Apps/Boxed/app.json"));
    EXPECT_FALSE(fs::exists(documents / "Talvo Apps/.hidden"));
    EXPECT_FALSE(fs::exists(documents / "Corvane"));

    EXPECT_EQ(AppLibrary::adoptFrom((temp / "nowhere").string(), (temp / "target").string()), 0);
    EXPECT_FALSE(fs::exists(temp / "target"));
}

TEST_F(AppLibraryTest, DocumentsFolderFollowsTheUserDirs) {
    corvane::testing::ScopedEnv home("HOME", temp.string());
    corvane::testing::ScopedEnv config("XDG_CONFIG_HOME", (temp / "config").string());
    EXPECT_EQ(AppLibrary::documentsFolder(), (temp / "Documents").string());
    write(temp / "config/user-dirs.dirs", "# set by the desktop\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(AppLibrary::documentsFolder(), (temp / "Dokumente").string());
}

} // namespace

namespace {

// A record that is damaged, empty, huge or of the wrong shape makes its folder a damaged-app
// note; nothing in that folder is touched.
TEST_F(AppLibraryTest, BadRecordsAreDamagedFoldersAndStayUntouched) {
    const fs::path root = temp / "Talvo Apps";
    const std::vector<std::pair<std::string, std::string>> records = {
        {"Empty", ""},
        {"Array", "[1, 2]"},
        {"Only number", R"({"id": "x", "only": 5})"},
        {"Huge", R"({"id": "x", "name": ")" + std::string(2u << 20, 'a') + R"("})"},
    };
    for (const auto& [folder, text] : records) write(root / folder / "app.json", text);
    RyxApp kept = create("Kept");
    auto apps = base::runTask(library->list());
    EXPECT_EQ(names(apps), (std::vector<std::string>{"Kept"}));
    std::vector<std::string> expected;
    for (const char* folder : {"Array", "Empty", "Huge", "Only number"}) expected.push_back((root / folder).string());
    EXPECT_EQ(library->broken(), expected);
    for (const auto& [folder, text] : records) {
        EXPECT_EQ(read(root / folder / "app.json"), text) << folder;
        EXPECT_EQ(std::distance(fs::directory_iterator(root / folder), fs::directory_iterator()), 1) << folder;
    }
}

// Names the user types become folders that can exist: the characters folders cannot hold go,
// leading dots go, and a name too long for a folder is cut at a character's start.
TEST_F(AppLibraryTest, AnyNameMakesAFolderThatCanExist) {
    std::string longName;
    for (int i = 0; i < 100; ++i) longName += "é😀a"; // 700 bytes
    for (const std::string name : {std::string("a/b:c"), std::string("...hidden"), longName, std::string("🐶 Pets")}) {
        RyxApp app = create(name);
        EXPECT_EQ(app.name, name);
        EXPECT_TRUE(fs::is_directory(app.dir)) << name;
        const std::string folder = fs::path(app.dir).filename().string();
        EXPECT_LE(folder.size(), 255u);
        EXPECT_FALSE(folder.starts_with('.'));
        EXPECT_EQ(folder.find_first_of("/:"), std::string::npos);
        EXPECT_TRUE(base::toUtf16(folder).size() > 0) << "valid UTF-8";
    }
    EXPECT_EQ(base::runTask(library->list()).size(), 4u);
}

TEST_F(AppLibraryTest, CopyIntoStreamsTheFileAndNeverReplacesOne) {
    RyxApp app = create("Brand");
    const fs::path source = temp / "picture.png";
    std::string bytes(3u << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    write(source, bytes);
    base::runTask(library->copyInto(app, ".corvane/brand/icon-1.png", source.string()));
    EXPECT_EQ(read(fs::path(app.dir) / ".corvane/brand/icon-1.png"), bytes);
    // The same name again fails and keeps the first copy; a missing source leaves nothing.
    write(temp / "other.png", "other");
    EXPECT_THROW(base::runTask(library->copyInto(app, ".corvane/brand/icon-1.png", (temp / "other.png").string())),
                 std::exception);
    EXPECT_EQ(read(fs::path(app.dir) / ".corvane/brand/icon-1.png"), bytes);
    EXPECT_THROW(base::runTask(library->copyInto(app, ".corvane/brand/icon-2.png", (temp / "gone.png").string())),
                 std::exception);
    EXPECT_FALSE(fs::exists(fs::path(app.dir) / ".corvane/brand/icon-2.png"));
}

TEST_F(AppLibraryTest, LibraryAppAtKnowsTheLibrarysOwnFolders) {
    RyxApp app = create("Atlas");
    EXPECT_EQ(library->libraryAppAt(app.dir)->id, app.id);
    EXPECT_EQ(library->libraryAppAt(app.dir + "/home.ryx")->id, app.id);
    EXPECT_FALSE(library->libraryAppAt((temp / "Talvo Apps").string()));
    write(temp / "Outside/home.ryx", "x");
    EXPECT_FALSE(library->libraryAppAt((temp / "Outside").string()));
    write(temp / "Talvo Apps/Plain/home.ryx", "x");
    EXPECT_FALSE(library->libraryAppAt((temp / "Talvo Apps/Plain").string()));
}

// A picture path of the record counts only when it names a file inside the app's folder.
TEST_F(AppLibraryTest, AppFileInRefusesPathsThatLeaveTheFolder) {
    RyxApp app = create("Pics");
    write(fs::path(app.dir) / "icon.png", "x");
    write(temp / "secret.png", "x");
    fs::create_symlink(temp / "secret.png", fs::path(app.dir) / "link.png");
    EXPECT_EQ(corvane::appFileIn(app, "icon.png"), (fs::path(app.dir) / "icon.png").string());
    EXPECT_EQ(corvane::appFileIn(app, "./icon.png"), (fs::path(app.dir) / "icon.png").string());
    for (const std::string bad :
         {std::string(""), std::string("../../secret.png"), (temp / "secret.png").string(), std::string("missing.png"),
          std::string("link.png"), std::string("a/../../secret.png")}) {
        EXPECT_FALSE(corvane::appFileIn(app, bad)) << bad;
    }
}

} // namespace
