// The preview's files for an app folder: the run plan and the files folder with its placeholder
// screens, which texts the checker's results let into the preview and when (on virtual time), a
// write that fails being tried again, a sync that meets a file of the app going as it lists the
// assets, the mirror served on loopback with the engine's base address left to whoever set it, the
// fallback when mirroring fails, and the sync identity that resets the preview's database once per
// change.

#include "corvane/services/run/preview_files.h"

#include "base/files.h"
#include "base/http.h"
#include "base/log.h"
#include "base/loop.h"
#include "corvane/services/run/ryx_server.h"
#include "corvane/tests/test_support.h"
#include "talvo_core/src/checker/ryx_report.h"
#include "talvo_core/src/project/app_folder.h"
#include "talvo_core/src/project/run_sync.h"
#include "talvoapps/src/controls/database/ryx_database.h"
#include "talvoapps/src/controls/network/network_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using talvo_core::RyxProblem;
using talvo_core::RyxReport;
using talvo_core::RyxSeverity;
using talvoapps::NetworkManager;
using testing::ScopedEnv;
using testing::TempFolder;

RyxReport reportOf(int warnings, int errors = 0) {
    std::vector<RyxProblem> problems;
    for (int i = 0; i < errors; ++i) problems.push_back({.code = "RYX001", .severity = RyxSeverity::error});
    for (int i = 0; i < warnings; ++i) problems.push_back({.code = "RYX002", .severity = RyxSeverity::warning});
    return RyxReport(std::move(problems));
}

class PreviewFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = {NetworkManager::baseUrl, NetworkManager::filesFolder, NetworkManager::runningFromFiles};
        NetworkManager::baseUrl.clear();
        NetworkManager::filesFolder.clear();
        NetworkManager::runningFromFiles = false;
        folder = appRoot / "shop&<co";
        write(folder / "home.ryx", homeText);
        write(folder / "about.ryx", "<screen>about</screen>");
        write(folder / "logo.png", "png");
        app.id = "com.example.shop";
        app.dir = folder.string();
    }
    void TearDown() override {
        NetworkManager::baseUrl = std::get<0>(saved);
        NetworkManager::filesFolder = std::get<1>(saved);
        NetworkManager::runningFromFiles = std::get<2>(saved);
    }

    void write(const fs::path& path, const std::string& text) {
        ASSERT_TRUE(base::ensureDirectory(path.parent_path()).ok());
        ASSERT_TRUE(base::writeFile(path, text).ok());
    }
    PreviewFiles::Hooks hooks() {
        return {.app = [this] { return std::optional<RyxApp>(app); },
                .appTexts = [this] { return appTexts; },
                .openText = [this] { return open; },
                .shown = [this] { return shownNow; },
                .change =
                    [this](const std::function<void()>& fn) {
                        ++changes;
                        fn();
                    },
                .runsFiles = {},
                .previewSync = [this](RyxApp) -> base::Task<talvo_core::RunSync> { co_return sync; },
                .resetDatabase = [this]() -> base::Task<void> {
                    ++resets;
                    keyAtReset = talvoapps::RyxDatabase::syncIdentityTexts().hostSyncKey;
                    co_return;
                },
                .restartPreview = [this] { ++restarts; },
                .refetch = [this](std::string path) -> base::Task<int> {
                    refetched.push_back(path);
                    co_return 1;
                }};
    }
    /// The files folder made, as the pane has it after its first sync.
    void makeFilesFolder(PreviewFiles& files) {
        files.planRun(workspace);
        base::runTask(files.syncFilesDir(workspace));
        ASSERT_TRUE(files.filesFolderMade());
        filesFolder = *files.filesFolder();
    }
    /// Every take started has finished.
    static bool settled(const PreviewFiles& files) {
        return base::Loop::runUntil([&] { return files.takesRunning() == 0; }, 10000);
    }

    std::tuple<std::string, std::string, bool> saved;
    TempFolder runtime;
    ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", runtime.string()};
    TempFolder appRoot;
    fs::path folder;
    fs::path filesFolder;
    const std::string homeText = "<app><button action=\"orders.ryx\">Orders</button></app>";
    RyxApp app;
    MirrorTexts workspace{{"home.ryx", homeText}, {"about.ryx", "<screen>about</screen>"}};
    MirrorTexts appTexts;
    std::optional<std::pair<std::string, std::string>> open;
    bool shownNow = true;
    int changes = 0;
    int resets = 0;
    int restarts = 0;
    std::optional<std::string> keyAtReset; // the host's sync key the database read at its reset
    std::vector<std::string> refetched;
    talvo_core::RunSync sync;
};

TEST_F(PreviewFilesTest, TheFilesFolderHoldsTheTextsAndAPlaceholderPerServerScreen) {
    PreviewFiles files(hooks(), workspace);
    files.planRun(workspace);
    ASSERT_TRUE(files.run());
    EXPECT_EQ(files.run()->toString(), "files: home.ryx");
    EXPECT_EQ(files.run()->serverScreens, std::vector<std::string>{"orders.ryx"});
    EXPECT_EQ(files.entryText(), homeText);
    EXPECT_FALSE(files.filesFolder()) << "the placeholders must be written first";

    makeFilesFolder(files);
    EXPECT_EQ(testing::readOrMissing(filesFolder / "about.ryx"), "<screen>about</screen>");
    EXPECT_EQ(testing::readOrMissing(filesFolder / "logo.png"), "png");
    EXPECT_EQ(testing::readOrMissing(filesFolder / "orders.ryx"),
              "<column style=\"p-24 gap-8 items-center justify-center\"><icon name=\"cloud\" style=\"text-gray-500\" "
              "size=\"32\"/><text style=\"text-gray-600 font-sm text-center\">This screen comes from the app's server "
              "(shop&amp;&lt;co/orders.ryx). Set a Develop URL in Settings to preview it.</text></column>");
    EXPECT_NE(PreviewFiles::standInText("a\"b", "x.ryx").find("(a&quot;b/x.ryx)"), std::string::npos);

    // A later sync only adds what is missing: a text the preview took stays.
    write(filesFolder / "about.ryx", "<screen>taken</screen>");
    workspace.emplace_back("new.ryx", "<screen>new</screen>");
    base::runTask(files.syncFilesDir(workspace));
    EXPECT_EQ(testing::readOrMissing(filesFolder / "about.ryx"), "<screen>taken</screen>");
    EXPECT_EQ(testing::readOrMissing(filesFolder / "new.ryx"), "<screen>new</screen>");
}

TEST_F(PreviewFilesTest, AnEditReachesThePreviewOnlyOnceTheCheckerLetsIt) {
    base::FakeClock clock;
    base::ClockOverride useClock(clock);
    PreviewFiles files(hooks(), workspace);
    makeFilesFolder(files);
    NetworkManager::filesFolder = filesFolder.string(); // the preview runs the app from the folder
    const fs::path about = filesFolder / "about.ryx";
    auto offer = [&](const std::string& text, const RyxReport& report) {
        open = std::make_pair(std::string("about.ryx"), text);
        files.offerToPreview("about.ryx", text, report);
        ASSERT_TRUE(settled(files));
    };

    offer("<screen>one warning</screen>", reportOf(1));
    EXPECT_EQ(testing::readOrMissing(about), "<screen>one warning</screen>") << "the first count taken at once";
    EXPECT_EQ(refetched, std::vector<std::string>{"about.ryx"}) << "reloaded where it shows";

    offer("<screen>two</screen>", reportOf(2));
    EXPECT_TRUE(files.offerPending());
    clock.advance(1499ms);
    ASSERT_TRUE(settled(files));
    EXPECT_EQ(testing::readOrMissing(about), "<screen>one warning</screen>");
    clock.advance(1ms);
    ASSERT_TRUE(settled(files));
    EXPECT_EQ(testing::readOrMissing(about), "<screen>two</screen>") << "one more warning: 1500 ms later";

    offer("<screen>three</screen>", reportOf(3));
    offer("<screen>broken", reportOf(0, 1));
    EXPECT_FALSE(files.offerPending()) << "the second edit cancels the first offer";
    clock.advance(2s);
    ASSERT_TRUE(settled(files));
    EXPECT_EQ(testing::readOrMissing(about), "<screen>two</screen>") << "an error never reaches the preview";

    offer("<screen>four</screen>", reportOf(4));
    open->second = "<screen>typed on</screen>";
    clock.advance(1500ms);
    ASSERT_TRUE(settled(files));
    EXPECT_EQ(testing::readOrMissing(about), "<screen>two</screen>") << "dropped: the code changed meanwhile";

    offer("<screen>clean</screen>", reportOf(1));
    EXPECT_EQ(testing::readOrMissing(about), "<screen>clean</screen>") << "fewer findings: at once";

    // A text undo or redo put back is no half-typed one: taken at once, whatever it holds.
    files.putBack("about.ryx", "<screen>undone</screen>");
    offer("<screen>undone</screen>", reportOf(3));
    EXPECT_FALSE(files.offerPending());
    EXPECT_EQ(testing::readOrMissing(about), "<screen>undone</screen>");
    offer("<screen>undone and typed on</screen>", reportOf(4));
    EXPECT_TRUE(files.offerPending()) << "typing on it waits again";
    clock.advance(1500ms);
    ASSERT_TRUE(settled(files));
    // An undo back to a text with an error shows it too: the preview holds what the editor holds.
    files.putBack("about.ryx", "<screen>undone to a broken");
    offer("<screen>undone to a broken", reportOf(0, 1));
    EXPECT_EQ(testing::readOrMissing(about), "<screen>undone to a broken");
    offer("<screen>typed on a broken", reportOf(0, 1));
    clock.advance(2s);
    ASSERT_TRUE(settled(files));
    EXPECT_EQ(testing::readOrMissing(about), "<screen>undone to a broken") << "a typed error still never does";

    // The entry screen's text goes to the preview's entry text, not into a file.
    files.offerToPreview("home.ryx", "<app>new home</app>", reportOf(0));
    ASSERT_TRUE(settled(files));
    EXPECT_EQ(files.entryText(), "<app>new home</app>");
    EXPECT_EQ(testing::readOrMissing(filesFolder / "home.ryx"), homeText);

    files.offerToPreview("notes.txt", "x", reportOf(0));
    EXPECT_EQ(files.taken("notes.txt"), std::nullopt) << "only markup screens";
}

TEST_F(PreviewFilesTest, AFileTheEntryNamesReachingTheFolderAfterTheEntryStartsTheAppAgain) {
    // An inserted user tag: the entry that names its file is taken before a sync brings the file.
    PreviewFiles files(hooks(), workspace);
    makeFilesFolder(files);
    NetworkManager::filesFolder = filesFolder.string();
    const std::string named = "<app><config tags=\"/tags/greet.ryx\"/><greet/></app>";
    files.offerToPreview("home.ryx", named, reportOf(0));
    ASSERT_TRUE(settled(files));
    ASSERT_EQ(files.entryText(), named);
    EXPECT_EQ(restarts, 0);

    workspace = {{"home.ryx", named}, {"tags/greet.ryx", "<tag name=\"greet\"><text>Hi</text></tag>"}};
    base::runTask(files.syncFilesDir(workspace));
    EXPECT_EQ(testing::readOrMissing(filesFolder / "tags/greet.ryx"), "<tag name=\"greet\"><text>Hi</text></tag>");
    EXPECT_EQ(restarts, 1) << "the app starts again with the file it names";

    base::runTask(files.syncFilesDir(workspace));
    workspace.emplace_back("other.ryx", "<screen>other</screen>");
    base::runTask(files.syncFilesDir(workspace));
    EXPECT_EQ(restarts, 1) << "nothing new, or a new file the entry does not name";
}

TEST_F(PreviewFilesTest, APageARequestMadeIsShownWhileItIsTheOpenFile) {
    PreviewFiles files(hooks(), workspace);
    makeFilesFolder(files);
    auto showAndSync = [&](const std::string& path) {
        files.showPage(path);
        base::runTask(files.syncPreviewDir(workspace));
        EXPECT_EQ(files.pageToShow(), std::nullopt) << path << ": a sync uses the page up";
    };
    open = std::make_pair(std::string("login.ryx"), std::string("<screen>login</screen>"));
    for (const char* path : {"home.ryx", "../about.ryx", "/etc/hostname", "login.ryx"}) showAndSync(path);
    EXPECT_EQ(files.shownPage(), std::nullopt) << "the entry, paths out of the folder and files it lacks";

    // A page a request made reaches the folder in the sync and is shown after it.
    workspace.emplace_back("login.ryx", "<screen>login</screen>");
    const int before = changes;
    showAndSync("login.ryx");
    EXPECT_EQ(testing::readOrMissing(filesFolder / "login.ryx"), "<screen>login</screen>");
    EXPECT_EQ(files.shownPage(), std::optional<std::string>("login.ryx"));
    EXPECT_EQ(files.shownPageText(), std::optional<std::string>("<screen>login</screen>"));
    EXPECT_GT(changes, before) << "the preview is told";

    // Its edits the checker lets through are what it shows; another sync with it open keeps it.
    files.offerToPreview("login.ryx", "<screen>login 2</screen>", reportOf(0));
    ASSERT_TRUE(settled(files));
    EXPECT_EQ(files.shownPageText(), std::optional<std::string>("<screen>login 2</screen>"));
    base::runTask(files.syncPreviewDir(workspace));
    EXPECT_EQ(files.shownPage(), std::optional<std::string>("login.ryx"));

    // Another file opened: back to the entry.
    open = std::make_pair(std::string("about.ryx"), std::string("<screen>about</screen>"));
    base::runTask(files.syncPreviewDir(workspace));
    EXPECT_EQ(files.shownPage(), std::nullopt);
    EXPECT_EQ(files.shownPageText(), std::nullopt);
}

// The end of a request saves the page it made and syncs the preview at once: a file of the app
// renamed away while the sync lists the app's assets (here as the walk reports an asset left out
// for its size) leaves the sync to serve the folder and show the page all the same.
TEST_F(PreviewFilesTest, APageIsShownThoughAFileOfTheAppGoesWhileTheSyncListsTheAssets) {
    PreviewFiles files(hooks(), workspace);
    makeFilesFolder(files);
    write(folder / "a-big.bin", "");
    fs::resize_file(folder / "a-big.bin", talvo_core::AppFolder::kLargestAsset + 1);
    write(folder / "b.png", "b");
    struct Filter {
        ~Filter() { base::setLogFilter({}); }
    } reset;
    base::setLogFilter([this](std::string_view line) {
        std::error_code ignored;
        if (line.find("a-big.bin left out") != std::string_view::npos) fs::remove(folder / "b.png", ignored);
        return true;
    });
    base::LogCapture log;
    workspace.emplace_back("login.ryx", "<screen>login</screen>");
    open = std::make_pair(std::string("login.ryx"), std::string("<screen>login</screen>"));
    files.showPage("login.ryx");
    base::runTask(files.syncPreviewDir(workspace));
    EXPECT_FALSE(log.contains("file-serving failed")) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("CORVANE-PREVIEW: serving ")) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(files.shownPage(), std::optional<std::string>("login.ryx"));
}

TEST_F(PreviewFilesTest, ATextWhoseWriteFailedIsWrittenAtTheNextOffer) {
    PreviewFiles files(hooks(), workspace);
    makeFilesFolder(files);
    const fs::path about = filesFolder / "about.ryx";
    fs::remove(about);
    fs::create_directories(about / "in-the-way");
    files.offerToPreview("about.ryx", "<screen>kept</screen>", reportOf(0));
    ASSERT_TRUE(settled(files));
    EXPECT_EQ(files.taken("about.ryx"), "<screen>about</screen>") << "not recorded as taken";

    fs::remove_all(about);
    files.offerToPreview("about.ryx", "<screen>kept</screen>", reportOf(0));
    ASSERT_TRUE(settled(files));
    EXPECT_EQ(testing::readOrMissing(about), "<screen>kept</screen>");
    EXPECT_EQ(files.taken("about.ryx"), "<screen>kept</screen>");
}

TEST_F(PreviewFilesTest, TheMirrorIsServedAndTheBaseAddressLeftToWhoeverSetIt) {
    base::LogCapture log;
    PreviewFiles files(hooks(), workspace);
    files.planRun(workspace);
    base::runTask(files.syncPreviewDir(workspace));
    const std::string address = PreviewFiles::lastServedAddress();
    EXPECT_EQ(NetworkManager::baseUrl, address);
    const std::string mirror = *PreviewFiles::previewServer().root();
    EXPECT_TRUE(log.contains("CORVANE-PREVIEW: serving 3 file(s) (2 RYX) from " + mirror))
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(base::runTask(base::httpGet(address + "about.ryx")).body, "<screen>about</screen>");
    EXPECT_TRUE(files.filesFolderMade());

    // An address another view set stays; the one served last is replaced by the new one.
    NetworkManager::baseUrl = "https://dev.example/";
    TempFolder other;
    base::runTask(PreviewFiles::servePreview(other.string()));
    EXPECT_EQ(NetworkManager::baseUrl, "https://dev.example/");
    NetworkManager::baseUrl = PreviewFiles::lastServedAddress();
    TempFolder third;
    const std::string served = base::runTask(PreviewFiles::servePreview(third.string()));
    EXPECT_EQ(NetworkManager::baseUrl, served);
    const std::string again = base::runTask(PreviewFiles::servePreview(third.string()));
    EXPECT_EQ(again, served) << "a server already serving the folder keeps running";
}

TEST_F(PreviewFilesTest, AFailingMirrorIsLoggedAndThePreviewRunsFromTheAppFolder) {
    ASSERT_TRUE(base::writeFile(runtime / "corvane_preview", "in the way").ok());
    base::LogCapture log;
    PreviewFiles files(hooks(), workspace);
    files.planRun(workspace);
    EXPECT_FALSE(files.filesFolder());
    base::runTask(files.syncPreviewDir(workspace));
    EXPECT_TRUE(log.contains("CORVANE-PREVIEW: file-serving failed: "));
    EXPECT_EQ(files.filesFolder(), folder.string());
}

TEST_F(PreviewFilesTest, ANewSyncIdentityIsSuppliedToTheDatabaseAndResetsItOnce) {
    const talvoapps::RyxDatabase::SyncIdentityTexts before = talvoapps::RyxDatabase::syncIdentityTexts();
    PreviewFiles files(hooks(), workspace);
    appTexts = {{"home.ryx", "<app><database name=\"shop\" sync=\"on\"/></app>"}};
    sync.appId = "shop";
    sync.syncKey = "key-1";
    sync.dataKey = "stamp";
    sync.why = "Sync runs on the development key.";
    base::runTask(files.previewSync());
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(files.syncNote(), sync.why);
    // The fresh database already reads the identity the preview supplies.
    const talvoapps::RyxDatabase::SyncIdentityTexts& texts = talvoapps::RyxDatabase::syncIdentityTexts();
    EXPECT_EQ(keyAtReset, "key-1");
    EXPECT_EQ(texts.hostAppId, "shop");
    EXPECT_EQ(texts.hostDataKeyStamp, "stamp");

    base::runTask(files.previewSync());
    EXPECT_EQ(resets, 1) << "the same identity: nothing again";
    EXPECT_EQ(restarts, 1);

    sync.syncKey = "key-2";
    base::runTask(files.previewSync());
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(keyAtReset, "key-2");

    appTexts = {{"home.ryx", "<app><DATABASE name=\"shop\" SYNC=\"off\"/></app>"}};
    base::runTask(files.previewSync());
    EXPECT_EQ(files.syncNote(), std::nullopt) << "no database syncs: no note";
    EXPECT_EQ(resets, 2);

    // A pane that goes away gives the identity up, the host's texts with it: the next pane
    // resets again.
    files.forget();
    EXPECT_EQ(texts.hostAppId, std::nullopt);
    EXPECT_EQ(texts.hostSyncKey, std::nullopt);
    EXPECT_EQ(texts.hostDataKeyStamp, std::nullopt);
    PreviewFiles next(hooks(), workspace);
    appTexts = {{"home.ryx", "<app><database name=\"shop\" sync=\"on\"/></app>"}};
    base::runTask(next.previewSync());
    EXPECT_EQ(resets, 3);
    next.forget();
    talvoapps::RyxDatabase::syncIdentityTexts() = before;
}

} // namespace
} // namespace corvane
