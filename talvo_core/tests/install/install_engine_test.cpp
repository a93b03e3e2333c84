#include "talvo_core/src/install/install_engine.h"

#include "base/files.h"
#include "talvo_core/host/adb_locator.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/tests/tools/fake_adb.h"
#include "talvo_core/tests/tools/fake_process_runner.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <set>

namespace {

/// A keychain without identities and without profiles.
class EmptyKeychain final : public talvo_core::SigningService {
public:
    base::Task<std::vector<talvo_core::SigningIdentity>> identities(std::string) override {
        co_return std::vector<talvo_core::SigningIdentity>{};
    }
    base::Task<std::vector<talvo_core::ProvisioningProfile>> listProfiles() override {
        co_return std::vector<talvo_core::ProvisioningProfile>{};
    }
};

using talvo_core::AndroidTarget;
using talvo_core::BuildStep;
using talvo_core::InstallEngine;
using talvo_core::InstallRequest;
using talvo_core::InstallResult;
using talvo_core::StepState;
using talvo_core::testing::FakeTool;
using talvo_core::testing::ScopedEnv;
using talvo_core::testing::TempFolder;
using Commands = std::vector<std::vector<std::string>>;

TEST(InstallEngine, QuotesForTheDeviceShell) {
    EXPECT_EQ(talvo_core::adbShellQuote("Bob's App"), "'Bob'\\''s App'");
    EXPECT_EQ(talvo_core::adbShellQuote(""), "''");
    EXPECT_EQ(InstallRequest::androidBakedDir("com.x.y"), "/sdcard/Android/data/com.x.y/files/app");
}

TEST(InstallEngine, FortyFiveSubfoldersTakeTwoMkdirCommands) {
    TempFolder folder;
    for (int i = 0; i < 44; ++i) folder.mkdir("app/s" + std::to_string(100 + i));
    folder.mkdir("app/s100/inner");
    std::string remote = InstallRequest::androidBakedDir("com.x.y");
    Commands commands = talvo_core::androidFilesCommands("S1", folder / "app", remote);
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[0], (std::vector<std::string>{"-s", "S1", "shell", "rm", "-rf", "'" + remote + "'"}));
    EXPECT_EQ(commands[1].size(), 5u + 40u);
    EXPECT_EQ(commands[1][5], "'" + remote + "'");
    EXPECT_EQ(commands[1][7], "'" + remote + "/s100/inner'");
    EXPECT_EQ(commands[2].size(), 5u + 6u);
    EXPECT_EQ(commands[3], (std::vector<std::string>{"-s", "S1", "push", folder / "app/.", remote}));
    EXPECT_EQ(commands[4],
              (std::vector<std::string>{"-s", "S1", "shell", "chmod", "-R", "a+rX", "'/sdcard/Android/data/com.x.y'"}));
    EXPECT_TRUE(talvo_core::subfoldersOf(folder / "missing").empty());
}

TEST(InstallEngine, PushProblemSentences) {
    const std::string remote = "/sdcard/Android/data/com.x.y/files/app";
    const std::string hint = " This device does not let adb make folders in the player's files folder: keep the "
                             "app's files in its top folder, or serve it (talvo run without --files).";
    struct Row {
        const char* output;
        std::string sentence;
    };
    const std::vector<Row> rows = {
        {"/tmp/a/.: 3 files pushed\nadb: error: failed to copy '/home/me/app/screens/a.ryx' to "
         "'/sdcard/Android/data/com.x.y/files/app/screens/a.ryx': remote secure_mkdirs failed: Operation not "
         "permitted\n",
         "Could not copy the RYX files to the device at screens/a.ryx: remote secure_mkdirs failed: Operation not "
         "permitted." +
             hint},
        {"", "Could not copy the RYX files to the device: adb said nothing."},
        {"adb: error: no devices/emulators found\n",
         "Could not copy the RYX files to the device: no devices/emulators found."},
        {"something odd\n", "Could not copy the RYX files to the device: something odd."},
        {"adb: error: failed to copy 'a.ryx' to '/sdcard/Android/data/com.x.y/files/app/b.ryx': No space left\n",
         "Could not copy the RYX files to the device at b.ryx: No space left."},
    };
    for (const Row& row : rows) EXPECT_EQ(talvo_core::adbPushProblem(row.output, remote), row.sentence) << row.output;
}

TEST(InstallEngine, ApplicationIdsAreCheckedBeforeTheyReachATool) {
    for (const char* good : {"com.example.app", "a.b", "com.ex_ample.App2"})
        EXPECT_TRUE(talvo_core::isAndroidApplicationId(good)) << good;
    for (const char* bad :
         {"app", "com..x", "1com.x", "com.x; rm -rf /", "com.x/../y", "com.x'", "", "com.x.", ".com.x", "com._x"})
        EXPECT_FALSE(talvo_core::isAndroidApplicationId(bad)) << bad;
    EXPECT_TRUE(talvo_core::isIosBundleId("com.example.my-app_2"));
    EXPECT_FALSE(talvo_core::isIosBundleId("com.example app"));
    EXPECT_FALSE(talvo_core::isIosBundleId("com.x\nSet :Other 1"));
}

TEST(InstallEngine, TheSimulatorSlotIsAlways1024Bytes) {
    for (const char* id : {"a", "com.example.app", "com.talvoapps.player"}) {
        std::string slot = talvo_core::simEntitlementsSlot(id);
        EXPECT_EQ(slot.size(), 1024u);
        EXPECT_TRUE(slot.ends_with("</dict>\n</plist>\n"));
        EXPECT_NE(slot.find("<string>TLVOPLAYER." + std::string(id) + "</string>"), std::string::npos);
    }
    EXPECT_THROW(talvo_core::simEntitlementsSlot("com.ex_ample"), std::invalid_argument);
    EXPECT_THROW(talvo_core::simEntitlementsSlot(std::string(900, 'a')), std::invalid_argument);

    TempFolder folder;
    std::string own = talvo_core::simEntitlementsSlot(talvo_core::kSimulatorPlayerBundleId);
    std::string binary = folder.write("Runner", "HEAD" + own + "MID" + own + "TAIL");
    EXPECT_EQ(talvo_core::patchSimEntitlements(binary, talvo_core::kSimulatorPlayerBundleId), 2);
    EXPECT_EQ(base::readFile(binary).value(), "HEAD" + own + "MID" + own + "TAIL");
    EXPECT_EQ(talvo_core::patchSimEntitlements(binary, "com.example.app"), 2);
    std::string wanted = talvo_core::simEntitlementsSlot("com.example.app");
    EXPECT_EQ(base::readFile(binary).value(), "HEAD" + wanted + "MID" + wanted + "TAIL");
}

/// An Android install against a fake adb script in a fake SDK folder, with a private TMPDIR.
class AndroidInstallTest : public ::testing::Test {
protected:
    AndroidInstallTest() : adb_(folder_, "sdk/platform-tools/adb") {}

    InstallResult install(InstallRequest request) {
        InstallEngine engine(runner_, signing_);
        return base::runTask(engine.install(
            std::move(request), [this](const talvo_core::ProcessLine& line) { log_.push_back(line.line); },
            [this](const BuildStep& step) { steps_.push_back(step.id + ":" + std::to_string(int(step.state))); }));
    }

    InstallRequest request() {
        return {.player = {folder_.write("player.apk", "apk")},
                .name = "Bob's App",
                .bundleId = "com.example.bob",
                .developUrl = "file:///sdcard/app/home.ryx",
                .target = AndroidTarget{"S1", "Pixel 8 · Android · API 34", false}};
    }

    TempFolder folder_;
    TempFolder temp_;
    ScopedEnv androidHome_{"ANDROID_HOME", folder_ / "sdk"};
    ScopedEnv sdkRoot_{"ANDROID_SDK_ROOT", nullptr};
    ScopedEnv tmpdir_{"TMPDIR", temp_.path()};
    FakeTool adb_;
    talvo_core::SystemProcessRunner runner_;
    EmptyKeychain signing_;
    std::vector<std::string> log_;
    std::vector<std::string> steps_;
};

TEST_F(AndroidInstallTest, InstallsFilesAndSecretsAndLeavesNoSecretBehind) {
    InstallRequest wanted = request();
    folder_.write("app/home.ryx", "<app/>");
    folder_.write("app/screens/a.ryx", "<screen/>");
    wanted.files = folder_ / "app";
    wanted.syncKey = "sync-1";
    wanted.appId = "com.example.bob";
    InstallResult result = install(wanted);
    ASSERT_TRUE(result.ok) << result.detail.value_or("");

    const std::string data = "/sdcard/Android/data/com.example.bob";
    const std::string baked = data + "/files/app";
    Commands calls = adb_.calls();
    ASSERT_EQ(calls.size(), 11u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"-s", "S1", "install", "-r", "-t", folder_ / "player.apk"}));
    EXPECT_EQ(calls[1], (std::vector<std::string>{"-s", "S1", "shell", "rm", "-rf", "'" + baked + "'"}));
    EXPECT_EQ(calls[2], (std::vector<std::string>{"-s", "S1", "shell", "mkdir", "-p", "'" + baked + "'",
                                                  "'" + baked + "/screens'"}));
    EXPECT_EQ(calls[3], (std::vector<std::string>{"-s", "S1", "push", folder_ / "app/.", baked}));
    EXPECT_EQ(calls[4], (std::vector<std::string>{"-s", "S1", "shell", "chmod", "-R", "a+rX", "'" + data + "'"}));
    EXPECT_EQ(calls[5],
              (std::vector<std::string>{"-s", "S1", "shell", "rm", "-f", "'" + data + "/files/launch.json'"}));
    EXPECT_EQ(calls[6], (std::vector<std::string>{"-s", "S1", "shell", "mkdir", "-p", "'" + data + "/files'"}));
    ASSERT_EQ(calls[7].size(), 5u);
    EXPECT_EQ(calls[7][2], "push");
    EXPECT_EQ(calls[7][4], data + "/files/launch.json");
    EXPECT_EQ(calls[8], (std::vector<std::string>{"-s", "S1", "shell", "chmod", "-R", "a+rX", "'" + data + "'"}));
    EXPECT_EQ(calls[9], (std::vector<std::string>{"-s", "S1", "shell", "am", "force-stop", "com.example.bob"}));
    EXPECT_EQ(calls[10], (std::vector<std::string>{"-s",
                                                   "S1",
                                                   "shell",
                                                   "am",
                                                   "start",
                                                   "-n",
                                                   "com.example.bob/.MainActivity",
                                                   "-e",
                                                   "projectName",
                                                   "'Bob'\\''s App'",
                                                   "-e",
                                                   "developUrl",
                                                   "'file:///sdcard/app/home.ryx'",
                                                   "-e",
                                                   "env",
                                                   "'develop'",
                                                   "-e",
                                                   "appId",
                                                   "'com.example.bob'",
                                                   "-e",
                                                   "configFile",
                                                   "launch.json"}));
    EXPECT_EQ(base::readFile(adb_.pushed() + "/launch.json").value(), R"({"syncKey":"sync-1"})");
    EXPECT_TRUE(std::filesystem::is_empty(temp_.path())); // the launch secret's folder is gone
    EXPECT_EQ(log_.back(), "\"Bob's App\" running on Pixel 8 · Android · API 34.");
    EXPECT_EQ(steps_,
              (std::vector<std::string>{"install:1", "install:2", "files:1", "files:2", "launch:1", "launch:2"}));
}

TEST_F(AndroidInstallTest, WithoutFilesOrKeysTwoStepsAndNoConfigFile) {
    InstallResult result = install(request());
    ASSERT_TRUE(result.ok);
    Commands calls = adb_.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].size(), 16u); // no appId, no configFile extra
    EXPECT_EQ(steps_.size(), 4u);
    EXPECT_EQ(InstallEngine::stepsFor(request()).size(), 2u);
}

TEST_F(AndroidInstallTest, AFailedPushFailsTheFilesStepWithItsSentence) {
    InstallRequest wanted = request();
    folder_.write("app/home.ryx", "<app/>");
    wanted.files = folder_ / "app";
    adb_.answer({"-s", "S1", "push", folder_ / "app/.", InstallRequest::androidBakedDir("com.example.bob")}, "", 1);
    InstallResult result = install(wanted);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failedStep, "files");
    EXPECT_EQ(result.detail, "Could not copy the RYX files to the device: adb said nothing.");
}

TEST_F(AndroidInstallTest, AnApplicationIdThatIsNotOneStopsBeforeAnyCommand) {
    InstallRequest wanted = request();
    wanted.bundleId = "com.x;reboot";
    InstallResult result = install(wanted);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failedStep, "install");
    EXPECT_NE(result.detail->find("\"com.x;reboot\""), std::string::npos);
    EXPECT_TRUE(adb_.calls().empty());
}

/// Apple's tools as the iOS steps see them: ditto unpacks a player with its keychain slot, and every
/// command is recorded and succeeds unless listed in `failing`.
class FakeAppleTools final : public talvo_core::ProcessRunner {
public:
    std::vector<std::string> commands;
    std::set<std::string> failing;
    std::string configSeen;

    base::Task<talvo_core::ProcessRunResult> run(std::string program, std::vector<std::string> arguments,
                                                 talvo_core::ProcessOptions) override {
        co_return talvo_core::ProcessRunResult{act(program, arguments), "", ""};
    }
    talvo_core::ProcessHandle start(std::string program, std::vector<std::string> arguments,
                                    talvo_core::ProcessOptions) override {
        return talvo_core::ProcessHandle::finished({}, act(program, arguments));
    }

private:
    int act(const std::string& program, const std::vector<std::string>& arguments) {
        std::string line = program;
        for (const std::string& argument : arguments) line += " " + argument;
        commands.push_back(line);
        if (program == "ditto" && arguments.size() == 4) {
            std::filesystem::create_directories(arguments[3] + "/Player.app");
            (void)base::writeFile(arguments[3] + "/Player.app/Runner",
                                  "BIN" + talvo_core::simEntitlementsSlot(talvo_core::kSimulatorPlayerBundleId));
        }
        if (program == "xcrun" && arguments.size() > 1 && arguments[1] == "install")
            configSeen = base::readFile(arguments[3] + "/player_config.json").valueOr("");
        for (const std::string& prefix : failing)
            if (line.starts_with(prefix)) return 1;
        return 0;
    }
};

class IosInstallTest : public ::testing::Test {
protected:
    InstallResult install(InstallRequest request) {
        InstallEngine engine(tools_, signing_);
        return base::runTask(engine.install(
            std::move(request), [this](const talvo_core::ProcessLine& line) { log_.push_back(line.line); }, {}));
    }
    TempFolder temp_;
    ScopedEnv tmpdir_{"TMPDIR", temp_.path()};
    FakeAppleTools tools_;
    EmptyKeychain signing_;
    std::vector<std::string> log_;
};

TEST_F(IosInstallTest, TheSimulatorPathStagesConfiguresSignsBootsInstallsAndLaunches) {
    InstallRequest request{.player = {"/players/sim.zip", true},
                           .name = "Sim App",
                           .bundleId = "com.example.sim",
                           .developUrl = "http://127.0.0.1:8080/",
                           .target = talvo_core::SimulatorTarget{"UDID-1", "iPhone 15"}};
    InstallResult result = install(request);
    ASSERT_TRUE(result.ok) << result.detail.value_or("");
    ASSERT_EQ(tools_.commands.size(), 9u);
    std::string work = tools_.commands[0].substr(tools_.commands[0].rfind(' ') + 1);
    std::string app = work + "/Runner.app";
    EXPECT_EQ(tools_.commands[0], "ditto -x -k /players/sim.zip " + work);
    EXPECT_EQ(tools_.commands[1], "plutil -replace CFBundleDisplayName -string Sim App " + app + "/Info.plist");
    EXPECT_EQ(tools_.commands[2],
              "/usr/libexec/PlistBuddy -c Set :CFBundleIdentifier com.example.sim " + app + "/Info.plist");
    EXPECT_EQ(tools_.commands[3], "codesign -f -s - " + app);
    EXPECT_EQ(tools_.commands[4], "xcrun simctl bootstatus UDID-1 -b");
    EXPECT_EQ(tools_.commands[8], "xcrun simctl launch UDID-1 com.example.sim");
    EXPECT_NE(tools_.configSeen.find("\"env\": \"develop\""), std::string::npos);
    EXPECT_EQ(log_.back(), "\"Sim App\" running on iPhone 15.");
    EXPECT_TRUE(std::filesystem::is_empty(temp_.path())); // the work folder is gone
}

TEST_F(IosInstallTest, AnUnderscoreIdGetsNoKeychainButInstallsAndABadIdStopsBeforePlistBuddy) {
    InstallRequest request{.player = {"/players/sim.zip", true},
                           .name = "Sim",
                           .bundleId = "com.ex_ample.sim",
                           .target = talvo_core::SimulatorTarget{"U", "iPhone"}};
    EXPECT_TRUE(install(request).ok);
    EXPECT_NE(std::find(log_.begin(), log_.end(), "No keychain for this app on the simulator (not a bundle id)."),
              log_.end());

    tools_.commands.clear();
    request.bundleId = "com.x Set :Other";
    InstallResult refused = install(request);
    EXPECT_EQ(refused.failedStep, "configure");
    for (const std::string& command : tools_.commands) EXPECT_FALSE(command.starts_with("/usr/libexec/PlistBuddy"));
}

TEST_F(IosInstallTest, AnAppThatFixesItsOrientationHasItWrittenIntoInfoPlist) {
    TempFolder app;
    app.write("index.ryx", R"(<app><config orientation="landscape"></app>)");
    InstallRequest request{.player = {"/players/sim.zip", true},
                           .files = app.path(),
                           .name = "Wide",
                           .bundleId = "com.example.wide",
                           .target = talvo_core::SimulatorTarget{"UDID-1", "iPhone 15"}};
    ASSERT_TRUE(install(request).ok);
    std::string work = tools_.commands[0].substr(tools_.commands[0].rfind(' ') + 1);
    std::string plist = work + "/Runner.app/Info.plist";
    EXPECT_EQ(tools_.commands[3],
              "plutil -replace UISupportedInterfaceOrientations -json "
              "[\"UIInterfaceOrientationLandscapeRight\",\"UIInterfaceOrientationLandscapeLeft\"] " +
                  plist);
    EXPECT_EQ(tools_.commands[4],
              "plutil -replace UISupportedInterfaceOrientations~ipad -json "
              "[\"UIInterfaceOrientationLandscapeRight\",\"UIInterfaceOrientationLandscapeLeft\"] " +
                  plist);
    EXPECT_NE(std::find(log_.begin(), log_.end(), "Info.plist → landscape only"), log_.end());

    tools_.commands.clear();
    tools_.failing = {"plutil -replace UISupportedInterfaceOrientations~ipad"};
    InstallResult failed = install(request);
    EXPECT_EQ(failed.failedStep, "configure");
    EXPECT_EQ(failed.detail, "Could not make the app landscape (UISupportedInterfaceOrientations~ipad in Info.plist).");
}

TEST_F(IosInstallTest, FailuresAreResultsAndTheWorkFolderGoesInEveryCase) {
    InstallRequest request{.player = {"/players/dev.zip", true},
                           .name = "Dev App",
                           .bundleId = "com.example.dev",
                           .target = talvo_core::DeviceTarget{"DEV-1", "u1", "Ada's iPhone"}};
    InstallResult device = install(request);
    EXPECT_EQ(device.failedStep, "provision");
    EXPECT_EQ(device.detail, "No Apple Development signing identity in the keychain. Create one in Xcode → Settings "
                             "→ Accounts, or add an App Store Connect API key so corvane can issue one.");
    tools_.failing = {"ditto"};
    InstallResult unzip = install(request);
    EXPECT_EQ(unzip.failedStep, "stage");
    EXPECT_EQ(unzip.detail, "Could not unzip player binary.");
    EXPECT_TRUE(std::filesystem::is_empty(temp_.path()));
}

} // namespace
