// The preview mirror in a temporary runtime folder: where the folders lie and who may own them,
// that no two app ids share a folder, that a rebuild leaves exactly the texts and assets that
// belong, that assets are copied only when new or changed, that overlapping rebuilds of one app
// run one after the other, each begun only once the one before has ended on the loop, that a call
// that fails (even to start) holds up none after it, and which screen opens first.

#include "corvane/services/run/preview_mirror.h"

#include "base/files.h"
#include "base/hook.h"
#include "base/log.h"
#include "base/loop.h"
#include "base/task.h"
#include "corvane/tests/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;

std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) found.insert(entry.path().lexically_relative(folder).string());
    return found;
}

class PreviewMirrorTest : public ::testing::Test {
protected:
    void write(const fs::path& path, const std::string& text) {
        ASSERT_TRUE(base::ensureDirectory(path.parent_path()).ok());
        ASSERT_TRUE(base::writeFile(path, text).ok());
    }
    std::string mirror(MirrorTexts texts, std::optional<std::string> id = std::string("com.example.app"),
                       std::optional<std::string> folder = std::nullopt) {
        return base::runTask(PreviewMirror::mirrorFiles(std::move(texts), std::move(id), std::move(folder)));
    }

    TempFolder runtime;
    ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", runtime.string()};
    TempFolder app;
};

TEST_F(PreviewMirrorTest, TheFoldersArePrivateAndNoTwoIdsShareOne) {
    const std::string root = PreviewMirror::root().value();
    EXPECT_EQ(root, (runtime / "corvane_preview").string());
    struct stat info {};
    ASSERT_EQ(::lstat(root.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ::chmod(root.c_str(), 0755);
    ASSERT_TRUE(PreviewMirror::root().ok());
    ::lstat(root.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "made private again";

    // Ids that one-for-one cleaning would fold together keep folders of their own.
    const std::string x = base::runTask(PreviewMirror::folderOf(std::string("x"), PreviewFolder::files));
    const std::string preview = base::runTask(PreviewMirror::folderOf(std::string("x-preview")));
    EXPECT_NE(fs::path(x).parent_path(), fs::path(preview).parent_path());
    EXPECT_EQ(fs::path(x).filename(), "files");
    EXPECT_EQ(fs::path(preview).filename(), "mirror");
    EXPECT_NE(PreviewMirror::appFolderName("com.example"), PreviewMirror::appFolderName("com_example"));
    EXPECT_NE(PreviewMirror::appFolderName("a/b"), PreviewMirror::appFolderName("a b"));
    EXPECT_EQ(PreviewMirror::appFolderName(std::nullopt), "scratch");
    EXPECT_EQ(PreviewMirror::appFolderName(std::string()), "scratch");
}

TEST_F(PreviewMirrorTest, AFolderThatIsALinkOrNotAFolderIsRefused) {
    TempFolder elsewhere;
    fs::create_directory_symlink(elsewhere.path(), runtime / "corvane_preview");
    const auto linked = PreviewMirror::root();
    ASSERT_FALSE(linked.ok());
    EXPECT_NE(linked.error().message.find("not a folder of your own"), std::string::npos);
    EXPECT_THROW(mirror({{"home.ryx", "<app/>"}}), base::Exception);
    EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "nothing written through the link";

    fs::remove(runtime / "corvane_preview");
    write(runtime / "corvane_preview", "a file");
    EXPECT_FALSE(PreviewMirror::root().ok());

    // Another user's folder (only a superuser can make one to try).
    fs::remove(runtime / "corvane_preview");
    if (::getuid() != 0) return;
    ASSERT_TRUE(PreviewMirror::root().ok());
    ASSERT_EQ(::chown((runtime / "corvane_preview").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(PreviewMirror::root().ok());
}

TEST_F(PreviewMirrorTest, ARebuildLeavesExactlyTheTextsAndAssetsThatBelong) {
    write(app / "home.ryx", "<app>on disk</app>");
    write(app / "img/logo.png", "png");
    write(app / "talvo-sync.key", "secret");
    write(app / ".git/config", "hidden");
    write(app / "node_modules/x.js", "tool");

    const std::string folder = mirror({{"./home.ryx", "<app>edited</app>"}, {"pages/about.ryx", "<screen/>"}},
                                      std::string("com.example.app"), app.string());
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"home.ryx", "img/logo.png", "pages/about.ryx"}));
    EXPECT_EQ(testing::readOrMissing(fs::path(folder) / "home.ryx"), "<app>edited</app>")
        << "the editor's text, not the saved one";

    // A file dropped from the map goes; its folder stays. "./home.ryx" and "home.ryx" are one file.
    write(fs::path(folder) / "stray.txt", "stale");
    mirror({{"home.ryx", "<app>again</app>"}}, std::string("com.example.app"), app.string());
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"home.ryx", "img/logo.png"}));
    EXPECT_TRUE(fs::is_directory(fs::path(folder) / "pages"));
    EXPECT_EQ(testing::readOrMissing(fs::path(folder) / "home.ryx"), "<app>again</app>");

    // A path that leads out of the mirror is left out, not written beside it.
    mirror({{"../../escape.ryx", "<app/>"}, {"home.ryx", "<app/>"}});
    EXPECT_FALSE(fs::exists(fs::path(folder).parent_path().parent_path() / "escape.ryx"));
    EXPECT_FALSE(fs::exists(fs::path(folder).parent_path() / "escape.ryx"));
}

TEST_F(PreviewMirrorTest, AssetsAreCopiedOnlyWhenNewOrChanged) {
    write(app / "a.bin", "1234");
    const std::string folder = base::runTask(PreviewMirror::folderOf(std::string("assets")));
    EXPECT_EQ(PreviewMirror::mirrorAssets(app.string(), folder), 1u);
    const fs::path copy = fs::path(folder) / "a.bin";
    EXPECT_EQ(testing::readOrMissing(copy), "1234");

    // The copy is newer and as long: it stays as it is.
    write(copy, "9999");
    fs::last_write_time(copy, fs::last_write_time(app / "a.bin") + std::chrono::seconds(10));
    PreviewMirror::mirrorAssets(app.string(), folder);
    EXPECT_EQ(testing::readOrMissing(copy), "9999");

    // The source touched later, same length: copied again.
    fs::last_write_time(app / "a.bin", fs::last_write_time(copy) + std::chrono::seconds(10));
    PreviewMirror::mirrorAssets(app.string(), folder);
    EXPECT_EQ(testing::readOrMissing(copy), "1234");

    // Another length: copied whatever the times say.
    write(copy, "12");
    fs::last_write_time(copy, fs::last_write_time(app / "a.bin") + std::chrono::seconds(10));
    PreviewMirror::mirrorAssets(app.string(), folder);
    EXPECT_EQ(testing::readOrMissing(copy), "1234");
}

TEST_F(PreviewMirrorTest, AnAssetOverTheLimitIsLeftOutWithALine) {
    write(app / "big.bin", "");
    fs::resize_file(app / "big.bin", 60u * 1'048'576); // sparse: no 60 MiB written
    write(app / "small.bin", "x");
    base::LogCapture log;
    const std::string folder = mirror({}, std::string("big"), app.string());
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"small.bin"}));
    EXPECT_TRUE(log.contains("CORVANE-PREVIEW: big.bin left out of the preview (60 MB, over the limit)"));

    // A run's mirror names what it left out, so the run can say so.
    const MirrorOutcome run =
        base::runTask(PreviewMirror::mirrorForRun({{"home.ryx", "<app/>"}}, std::string("big"), app.string()));
    EXPECT_EQ(run.folder, folder);
    EXPECT_EQ(run.leftOut, (std::vector<std::string>{"big.bin"}));
    EXPECT_EQ(filesIn(run.folder), (std::set<std::string>{"home.ryx", "small.bin"}));
}

TEST_F(PreviewMirrorTest, ARunsMirrorNamesThePicturesItCouldNotCopy) {
    write(app / "home.ryx", "<app/>");
    write(app / "pics/cat.png", "png");
    write(app / "dog.png", "png");
    // A folder where the copy of the cat belongs: the copy fails, whoever runs the test.
    const std::string folder = mirror({}, std::string("pics"), std::nullopt);
    ASSERT_TRUE(base::ensureDirectory(fs::path(folder) / "pics/cat.png").ok());
    base::LogCapture log;
    const MirrorOutcome run =
        base::runTask(PreviewMirror::mirrorForRun({{"home.ryx", "<app/>"}}, std::string("pics"), app.string()));
    EXPECT_EQ(run.notCopied, (std::vector<std::string>{"pics/cat.png"}));
    EXPECT_TRUE(run.leftOut.empty());
    EXPECT_TRUE(log.contains("CORVANE-PREVIEW: pics/cat.png not copied: "));
    EXPECT_EQ(testing::readOrMissing(fs::path(run.folder) / "dog.png"), "png");
}

TEST_F(PreviewMirrorTest, OverlappingRebuildsOfOneAppRunOneAfterTheOther) {
    MirrorTexts many;
    for (int i = 0; i < 400; ++i) many.emplace_back("screens/s" + std::to_string(i) + ".ryx", "<screen/>");
    bool firstDone = false;
    bool secondDone = false;
    std::string folder;
    auto run = [](base::Task<std::string> task, bool& done, std::string* out) -> base::Task<void> {
        std::string result = co_await std::move(task);
        if (out) *out = result;
        done = true;
    };
    base::spawn(run(PreviewMirror::mirrorFiles(many, std::string("busy"), std::nullopt), firstDone, nullptr), "first");
    base::spawn(run(PreviewMirror::mirrorFiles({{"home.ryx", "<app>last</app>"}}, std::string("busy"), std::nullopt),
                    secondDone, &folder),
                "second");
    ASSERT_TRUE(base::Loop::runUntil([&] { return firstDone && secondDone; }, 30000));
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"home.ryx"})) << "the later call's files, and only those";
}

/// Holds the work each call hands off the loop until the test runs it, on the test's thread, and
/// notes each hand-off in `events`.
struct HeldWork {
    explicit HeldWork(std::vector<std::string>* events) : events(events) {}
    void take(std::function<void()> work) {
        events->push_back("handed off");
        handed.push_back(std::move(work));
    }
    /// Runs the next work handed off, then what that posted to the loop.
    void runNext() {
        handed.at(ran++)();
        base::Loop::runPending();
    }

    std::vector<std::string>* events;
    std::vector<std::function<void()>> handed;
    std::size_t ran = 0;
    base::Hook<void(std::function<void()>)>::Override executor =
        PreviewMirror::offLoop().scoped([this](std::function<void()> work) { take(std::move(work)); });
};

/// One call of the lane "ordered" that notes when its work runs and when its waiting task goes on.
base::Task<void> notedCall(std::string name, std::vector<std::string>* events, std::function<void()> work = {}) {
    base::Task<void> call = PreviewMirror::forApp(std::string("ordered"), [events, name, work] {
        events->push_back(name + " works");
        if (work) work();
    });
    co_await std::move(call);
    events->push_back(name + " goes on");
}

// A call's work begins only once the call before it has ended on the loop: the take that wrote a
// text has recorded it before a later take of the same file writes its own, so the two never end
// the other way round (the preview recording the earlier text as the one in its folder).
TEST_F(PreviewMirrorTest, ACallBeginsOnlyOnceTheOneBeforeItHasEndedOnTheLoop) {
    std::vector<std::string> events;
    HeldWork held(&events);
    for (const char* name : {"a", "b", "c"}) base::spawn(notedCall(name, &events), name);
    EXPECT_EQ(events, std::vector<std::string>{"handed off"}) << "only the first call is under way";
    for (int i = 0; i < 3; ++i) held.runNext();
    EXPECT_EQ(events, (std::vector<std::string>{"handed off", "a works", "a goes on", "handed off", "b works",
                                                "b goes on", "handed off", "c works", "c goes on"}));
}

// A call that fails, whether its work throws (anything at all) or no thread can be started for
// it, fails alone with a sentence, as does one whose waiting task has gone: the calls after it
// still run.
TEST_F(PreviewMirrorTest, ACallThatFailsHoldsUpNoneAfterIt) {
    std::vector<std::string> events;
    HeldWork held(&events);
    std::vector<std::string> failures;
    auto failing = [&](std::string name, std::function<void()> work) -> base::Task<void> {
        try {
            base::Task<void> call = notedCall(name, &events, std::move(work));
            co_await std::move(call);
        } catch (const std::exception& error) {
            failures.push_back(name + ": " + error.what());
        }
    };
    base::spawn(failing("throws", [] { throw std::runtime_error("the disk is full"); }), "throws");
    base::spawn(failing("throws anything", [] { throw 7; }), "throws anything");
    base::spawn(notedCall("last", &events), "last");
    for (int i = 0; i < 3; ++i) held.runNext();
    EXPECT_EQ(failures, (std::vector<std::string>{"throws: the disk is full",
                                                  "throws anything: The preview's file work failed."}));
    EXPECT_EQ(events.back(), "last goes on");

    // No thread for the first call: it fails, and the next is handed off all the same.
    int refused = 0;
    auto noThread = PreviewMirror::offLoop().scoped([&](std::function<void()> work) {
        if (refused++ == 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        held.take(std::move(work));
    });
    events.clear();
    failures.clear();
    base::spawn(failing("unstarted", {}), "unstarted");
    base::spawn(notedCall("after", &events), "after");
    base::Loop::runPending();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].starts_with("unstarted: The preview's file work could not be started: ")) << failures[0];
    held.runNext();
    EXPECT_EQ(events, (std::vector<std::string>{"handed off", "after works", "after goes on"}));

    // A call whose waiting task is destroyed while its work runs still ends the lane's turn.
    events.clear();
    {
        base::Task<void> dropped = notedCall("dropped", &events);
        dropped.start();
    }
    base::spawn(notedCall("next", &events), "next");
    held.runNext();
    held.runNext();
    EXPECT_EQ(events,
              (std::vector<std::string>{"handed off", "dropped works", "handed off", "next works", "next goes on"}));
}

TEST_F(PreviewMirrorTest, TheFirstScreenPrefersTheRecordedEntry) {
    const std::string folder =
        mirror({{"home.ryx", "<app/>"}, {"start.ryx", "<app/>"}, {"deep/x.ryx", "<app/>"}}, std::string("entry"));
    EXPECT_EQ(PreviewMirror::entryRyx(folder, std::string("start.ryx")), "start.ryx");
    EXPECT_EQ(PreviewMirror::entryRyx(folder, std::string("gone.ryx")), "home.ryx");
    const std::string nested = mirror({{"deep/x.ryx", "<app/>"}}, std::string("nested"));
    EXPECT_EQ(PreviewMirror::entryRyx(nested, std::nullopt), "deep/x.ryx");
    const std::string empty = mirror({}, std::string("empty"));
    EXPECT_EQ(PreviewMirror::entryRyx(empty, std::nullopt), std::nullopt);
}

} // namespace
} // namespace corvane
