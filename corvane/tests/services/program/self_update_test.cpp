#include "corvane/services/program/updates.h"

#include "base/clock.h"
#include "base/crypto.h"
#include "base/files.h"
#include "base/http.h"
#include "base/json.h"
#include "base/loop.h"
#include "base/preferences.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "base/value.h"
#include "corvane/platform/linux_app_paths.h"
#include "corvane/services/ai/runtime/model_manifest.h"
#include "corvane/tests/test_support.h"
#include "talvo_core/src/install/signed_manifest.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kOldProgram = "the program as it runs";
constexpr const char* kNewProgram = "the program of version 2.0.0";

/// A loopback update list signed with a key made here, a fake AppImage in a temporary folder and
/// the version file beside a stand-in executable.
class SelfUpdateTest : public ::testing::Test {
public:
    void SetUp() override {
        server.route("/linux/", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            if (request.path == "/linux/latest.json") {
                response.body = list();
            } else if (request.path == "/linux/latest.json.sig") {
                response.body = signature ? *signature : base::b64u(key.sign(list()));
            } else if (request.path == "/linux/Corvane-2.0.0.AppImage") {
                ++downloads;
                response.body = served;
            } else {
                response.status = 404;
            }
        });
        ASSERT_TRUE(server.listen(0).ok());
        fs::create_directories(temp / "apps");
        ASSERT_TRUE(base::writeFile(appImage(), kOldProgram).ok());
        runningVersion("1.0.0");
        environment = {{"APPIMAGE", appImage()},
                       {"TALVO_UPDATE_BASE", server.baseUrl() + "/linux"},
                       {"HOME", (temp / "home").string()},
                       {"XDG_DATA_HOME", (temp / "share").string()}};
    }

    std::string list() const {
        base::Value file = base::Value::map({{"url", server.baseUrl() + "/linux/Corvane-2.0.0.AppImage"},
                                             {"sha256", base::sha256Hex(kNewProgram)},
                                             {"size", static_cast<std::int64_t>(std::string(kNewProgram).size())}});
        base::Value files =
            base::Value::map({{"linux", base::Value::map({{"x64", base::Value::map({{"appimage", file}})}})}});
        return base::dumpJson(base::Value::map({{"kid", "p1"},
                                                {"version", listed},
                                                {"notes", "https://example.test/notes/2.0"},
                                                {"whatsNew", "Faster   previews"},
                                                {"files", files}}));
    }
    std::string appImage() const { return (temp / "apps" / "Corvane.AppImage").string(); }
    std::string executable() const { return (temp / "bin" / "corvane").string(); }
    fs::path stagingDir() const { return temp / "apps" / ".corvane-update"; }
    fs::path dataDir() const { return temp / "share" / LinuxAppPaths::kApplicationId; }
    void runningVersion(const std::string& version) {
        fs::create_directories(temp / "bin/data/assets");
        ASSERT_TRUE(base::writeFile(temp / "bin/data/assets/version.json", R"({"version": ")" + version + "\"}").ok());
    }
    std::string contents(const fs::path& path) const { return base::readFile(path).valueOr("(missing)"); }

    /// One start of the program: a fresh update state loaded from the same preferences.
    std::unique_ptr<Updates> start() {
        auto updates = std::make_unique<Updates>();
        base::runTask(updates->load(preferences,
                                    {.environment = environment,
                                     .executable = executable(),
                                     .launch = [this](const std::string& program) { launches.push_back(program); }}));
        return updates;
    }
    void settle(const Updates& updates) {
        base::Loop::runUntil(
            [&] {
                UpdatePhase phase = updates.selfUpdater()->phase();
                return phase != UpdatePhase::checking && phase != UpdatePhase::downloading;
            },
            10000);
    }
    std::unique_ptr<Updates> staged() {
        auto updates = start();
        updates->check();
        settle(*updates);
        EXPECT_EQ(updates->selfUpdater()->phase(), UpdatePhase::staged);
        return updates;
    }

    base::FakeClock clock;
    base::ClockOverride useClock{clock};
    testing::TempFolder temp;
    base::HttpServer server;
    base::Ed25519Key key = base::Ed25519Key::generate();
    decltype(talvo_core::UpdateKeys::table)::Override keys{
        talvo_core::UpdateKeys::table, [this] {
            return std::map<std::string, std::string>{{"p1", base::b64u(key.publicKey)}};
        }};
    std::optional<int> exitStatus;
    base::Hook<void(int)>::Override exits{SelfUpdater::endProcess(), [this](int status) { exitStatus = status; }};
    std::string listed = "2.0.0";
    std::string served = kNewProgram;
    std::optional<std::string> signature;
    int downloads = 0;
    std::vector<std::string> launches;
    std::map<std::string, std::string> environment;
    base::Preferences preferences;
};

TEST_F(SelfUpdateTest, NoUpdaterWhenAskedNotToUpdate) {
    environment["TALVO_NO_UPDATE"] = "1";
    auto updates = start();
    EXPECT_FALSE(updates->supported());
    EXPECT_EQ(updates->selfUpdater(), nullptr);
    EXPECT_EQ(clock.pendingCount(), 0u);
    EXPECT_EQ(updates->currentVersion(), "1.0.0");

    // Without its version file the version is unknown, and an unknown version is never recorded.
    fs::remove(temp / "bin/data/assets/version.json");
    preferences.remove(Updates::kLastRunVersionKey).ok();
    EXPECT_EQ(start()->currentVersion(), "0.0.0");
    EXPECT_FALSE(preferences.contains(Updates::kLastRunVersionKey));
}

TEST_F(SelfUpdateTest, AFirstStartShowsNoNoticeAndChecksAfterTenSecondsThenDaily) {
    auto updates = start();
    EXPECT_TRUE(updates->supported());
    EXPECT_FALSE(updates->notice());
    EXPECT_EQ(preferences.getString(Updates::kLastRunVersionKey), "1.0.0");
    EXPECT_EQ(updates->selfUpdater()->phase(), UpdatePhase::idle);

    clock.advance(9s);
    EXPECT_EQ(updates->selfUpdater()->phase(), UpdatePhase::idle);
    clock.advance(1s);
    EXPECT_EQ(updates->selfUpdater()->phase(), UpdatePhase::checking);
    settle(*updates);
    EXPECT_EQ(updates->selfUpdater()->phase(), UpdatePhase::staged);
    EXPECT_EQ(downloads, 1);

    updates->dispose();
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(SelfUpdateTest, WithBackgroundDownloadsOffOnlyAManualCheckDownloads) {
    ASSERT_TRUE(preferences.setBool(Updates::kAutomaticKey, false).ok());
    auto updates = start();
    EXPECT_FALSE(updates->automatic());
    clock.advance(10s);
    settle(*updates);
    SelfUpdater& updater = *updates->selfUpdater();
    EXPECT_EQ(updater.phase(), UpdatePhase::available);
    EXPECT_EQ(updater.version(), "2.0.0");
    EXPECT_EQ(downloads, 0);

    updates->check();
    settle(*updates);
    EXPECT_EQ(updater.phase(), UpdatePhase::staged);
    ASSERT_TRUE(updater.staged());
    EXPECT_EQ(updater.staged()->whatsNew, "Faster previews");
    const fs::path file = stagingDir() / "Corvane-2.0.0.AppImage";
    EXPECT_EQ(updater.staged()->path, file.string());
    EXPECT_EQ(contents(file), kNewProgram);
    EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(fs::exists(stagingDir() / "staged.json"));
    EXPECT_FALSE(fs::exists(temp / "apps" / ".corvane-update-probe"));
}

TEST_F(SelfUpdateTest, AVersionAlreadyStagedIsNotDownloadedAgain) {
    staged();
    ASSERT_EQ(downloads, 1);
    auto next = start(); // the staged file waits on disk for the next start
    EXPECT_EQ(next->selfUpdater()->phase(), UpdatePhase::staged);
    next->check();
    settle(*next);
    EXPECT_EQ(next->selfUpdater()->phase(), UpdatePhase::staged);
    EXPECT_EQ(downloads, 1);

    // Once the running version has caught up, the staged file is no longer newer and goes.
    runningVersion("2.0.0");
    EXPECT_EQ(start()->selfUpdater()->phase(), UpdatePhase::idle);
    EXPECT_FALSE(fs::exists(stagingDir() / "staged.json"));
}

TEST_F(SelfUpdateTest, FailedChecksSayWhatHappened) {
    struct Case {
        const char* name;
        std::function<void(SelfUpdateTest&)> arrange;
        UpdatePhase phase;
        std::string problemStart;
        std::string problemEnd;
    };
    const std::vector<Case> cases = {
        {"bad signature", [](SelfUpdateTest& t) { t.signature = base::b64u(t.key.sign("other bytes")); },
         UpdatePhase::failed,
         "The update list on talvoapps.com didn't pass its signature check, so nothing was downloaded.", ""},
        {"damaged download", [](SelfUpdateTest& t) { t.served = "not the program of version 2.0.0"; },
         UpdatePhase::available, "Corvane 2.0.0 didn't download (", "). It tries again tomorrow."},
        {"not newer", [](SelfUpdateTest& t) { t.listed = "1.0.0"; }, UpdatePhase::idle, "", ""},
        {"unreachable", [](SelfUpdateTest& t) { t.environment["TALVO_UPDATE_BASE"] = t.server.baseUrl() + "/gone"; },
         UpdatePhase::idle, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listed = "2.0.0";
        served = kNewProgram;
        signature.reset();
        c.arrange(*this);
        auto updates = start();
        updates->check();
        settle(*updates);
        const SelfUpdater& updater = *updates->selfUpdater();
        EXPECT_EQ(updater.phase(), c.phase);
        std::string problem = updater.problem().value_or("");
        EXPECT_TRUE(problem.starts_with(c.problemStart) && problem.ends_with(c.problemEnd)) << problem;
        EXPECT_EQ(problem.empty(), c.problemStart.empty()) << problem;
        EXPECT_FALSE(fs::exists(stagingDir() / "staged.json"));
        environment["TALVO_UPDATE_BASE"] = server.baseUrl() + "/linux";
    }
}

// A check the user asked for always answers: up to date, or the list could not be reached, also
// when asked while the background check runs (ten seconds after the start), which then answers
// for it. The daily check in the background says nothing of either.
TEST_F(SelfUpdateTest, AManualCheckThatFindsNothingToDoSaysSo) {
    struct Case {
        const char* name;
        std::function<void(SelfUpdateTest&)> arrange;
        bool manual;
        std::optional<std::string> answer;
        bool whileTheBackgroundCheckRuns = false;
    };
    const std::string host = server.baseUrl().substr(server.baseUrl().find("://") + 3);
    const std::vector<Case> cases = {
        {"up to date", [](SelfUpdateTest& t) { t.listed = "1.0.0"; }, true, "Corvane 1.0.0 is up to date."},
        {"unreachable", [](SelfUpdateTest& t) { t.environment["TALVO_UPDATE_BASE"] = t.server.baseUrl() + "/gone"; },
         true, "Could not reach " + host + " to look for updates. Check the connection, then try again."},
        {"up to date, in the background", [](SelfUpdateTest& t) { t.listed = "1.0.0"; }, false, std::nullopt},
        {"newer", [](SelfUpdateTest&) {}, true, std::nullopt},
        {"up to date, asked during the background check", [](SelfUpdateTest& t) { t.listed = "1.0.0"; }, true,
         "Corvane 1.0.0 is up to date.", true},
        {"unreachable, asked during the background check",
         [](SelfUpdateTest& t) { t.environment["TALVO_UPDATE_BASE"] = t.server.baseUrl() + "/gone"; }, true,
         "Could not reach " + host + " to look for updates. Check the connection, then try again.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listed = "2.0.0";
        c.arrange(*this);
        auto updates = start();
        SelfUpdater& updater = *updates->selfUpdater();
        if (c.whileTheBackgroundCheckRuns) {
            updater.check(/*manual=*/false);
            base::Loop::runUntil([&] { return updater.phase() == UpdatePhase::checking; }, 10000);
            ASSERT_EQ(updater.phase(), UpdatePhase::checking);
        }
        updater.check(c.manual);
        settle(*updates);
        EXPECT_EQ(updater.answer(), c.answer);
        EXPECT_FALSE(updater.problem());
        updater.answerSaid();
        EXPECT_FALSE(updater.answer());
        environment["TALVO_UPDATE_BASE"] = server.baseUrl() + "/linux";
        fs::remove_all(stagingDir());
    }
}

TEST_F(SelfUpdateTest, QuitSwapsTheProgramAndTheNextStartSaysUpdatedToWithWhatsNew) {
    auto updates = staged();
    base::runTask(updates->onQuit());
    EXPECT_EQ(contents(appImage()), kNewProgram);
    EXPECT_EQ(contents(appImage() + ".previous"), kOldProgram);
    EXPECT_FALSE(fs::exists(stagingDir()));
    EXPECT_TRUE(fs::exists(dataDir() / "pending-swap.json"));
    EXPECT_EQ(preferences.getString(Updates::kWhatsNewKey), "Faster previews");
    EXPECT_EQ(preferences.getString(Updates::kNotesKey), "https://example.test/notes/2.0");
    EXPECT_TRUE(launches.empty());

    runningVersion("2.0.0");
    auto next = start();
    EXPECT_EQ(next->notice(), "Updated to 2.0");
    EXPECT_EQ(next->whatsNew(), "Faster previews");
    EXPECT_EQ(next->notesUrl(), "https://example.test/notes/2.0");
    EXPECT_FALSE(next->selfUpdater()->problem());
    EXPECT_FALSE(fs::exists(appImage() + ".previous"));
    EXPECT_FALSE(fs::exists(dataDir() / "pending-swap.json"));
    EXPECT_FALSE(preferences.contains(Updates::kWhatsNewKey));
    EXPECT_FALSE(preferences.contains(Updates::kNotesKey));
    EXPECT_EQ(preferences.getString(Updates::kLastRunVersionKey), "2.0.0");

    next->noticeSeen();
    EXPECT_FALSE(next->notice());
    EXPECT_FALSE(start()->notice());
}

TEST_F(SelfUpdateTest, ASwapThatDidNotTakeIsReportedAtTheNextStart) {
    auto updates = staged();
    base::runTask(updates->onQuit());
    auto next = start(); // still version 1.0.0
    EXPECT_FALSE(next->notice());
    EXPECT_EQ(next->selfUpdater()->problem(),
              "Corvane 2.0.0 didn't install, so this is still 1.0.0. It downloads again next time.");
    EXPECT_FALSE(fs::exists(dataDir() / "pending-swap.json"));
}

TEST_F(SelfUpdateTest, RestartToUpdateSwapsStartsTheNewProgramAndEnds) {
    auto updates = staged();
    updates->restartNow();
    base::Loop::runUntil([&] { return exitStatus.has_value(); }, 5000);
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(launches, std::vector<std::string>{appImage()});
    EXPECT_EQ(contents(appImage()), kNewProgram);
    EXPECT_EQ(preferences.getString(Updates::kWhatsNewKey), "Faster previews");
}

TEST_F(SelfUpdateTest, WithoutAnAppImageNothingIsStagedAndTheSwapRecordStaysInTheUsersData) {
    environment.erase("APPIMAGE");
    SelfUpdaterSettings settings = LinuxUpdater::settingsFor(environment, executable());
    EXPECT_FALSE(settings.stagingDir);
    EXPECT_EQ(settings.dataDir, dataDir().string());
    EXPECT_EQ(LinuxUpdater::settingsFor({{"HOME", (temp / "home").string()}}, "").dataDir,
              (temp / "home/.local/share" / LinuxAppPaths::kApplicationId).string());
    // With neither variable the user's own home folder serves, never the shared temporary folder.
    std::optional<std::string> bare = LinuxUpdater::settingsFor({}, "").dataDir;
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->starts_with(fs::temp_directory_path().string())) << *bare;

    auto updates = start();
    updates->check();
    settle(*updates);
    EXPECT_EQ(updates->selfUpdater()->phase(), UpdatePhase::available);
    EXPECT_EQ(downloads, 0);
    EXPECT_FALSE(fs::exists("/.corvane-update"));
    EXPECT_FALSE(base::runTask(updates->selfUpdater()->applyOnQuit()));
}

// The version the program shows (its version file, written by the build) is the one the model
// list's entries are checked against: the two never tell different stories.
TEST(ProgramVersion, TheVersionShownIsTheOneModelsAreCheckedAgainst) {
    const std::string shown = SelfUpdater::versionBeside(base::testing::runnerPath());
    EXPECT_EQ(shown.substr(0, shown.find('+')), kCorvaneVersion) << shown;
}

} // namespace
} // namespace corvane
