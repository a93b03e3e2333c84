#include "talvo_core/src/install/device_lists.h"

#include "base/json.h"
#include "talvo_core/host/adb_locator.h"
#include "talvo_core/host/install_command.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/tests/tools/fake_adb.h"
#include "talvo_core/tests/tools/fake_process_runner.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using talvo_core::AndroidDevice;
using talvo_core::AndroidDeviceScanner;
using talvo_core::AndroidFormFactor;
using talvo_core::DeviceScanner;
using talvo_core::testing::FakeTool;
using talvo_core::testing::ScopedEnv;
using talvo_core::testing::TempFolder;

TEST(AndroidDeviceScanner, ParsesDeviceLinesAndGetprop) {
    using Parsed = std::optional<std::pair<std::string, std::string>>;
    struct Row {
        const char* line;
        Parsed expected;
    };
    const std::vector<Row> rows = {
        {"emulator-5554          device product:sdk_gphone64 model:sdk_gphone64 device:emu64 transport_id:1",
         Parsed({"emulator-5554", "device"})},
        {"  R58M12345\tunauthorized usb:1-1 transport_id:3", Parsed({"R58M12345", "unauthorized"})},
        {"List of devices attached", std::nullopt},
        {"* daemon started successfully", std::nullopt},
        {"adb server version (41) doesn't match this client", std::nullopt},
        {"lonely", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(AndroidDeviceScanner::parseDeviceLine(row.line), row.expected) << row.line;

    auto props = AndroidDeviceScanner::parseGetprop("[ro.product.model]: [Pixel 8]\n"
                                                    "garbage line\n"
                                                    "  [ro.build.version.sdk]: [33]  \n"
                                                    "[ro.product.model]: [Pixel 8 Pro]\n"
                                                    "[empty]: []\n");
    EXPECT_EQ(props, (std::map<std::string, std::string>{
                         {"empty", ""}, {"ro.build.version.sdk", "33"}, {"ro.product.model", "Pixel 8 Pro"}}));
    // A long value (some devices list every feature in one property) and the pieces a line can lack.
    std::string longValue(200'000, 'x');
    props =
        AndroidDeviceScanner::parseGetprop("[ro.long]: [" + longValue + "]\n[a]:[b]c]\n[]: [x]\n[k] [v]\n[k]: v]\n");
    EXPECT_EQ(props, (std::map<std::string, std::string>{{"a", "b]c"}, {"ro.long", longValue}}));
}

TEST(AndroidDeviceScanner, LabelsAndBlockers) {
    const std::string unauthorizedText =
        "Unauthorized — unlock the device and accept the \"Allow USB debugging?\" prompt, then refresh.";
    struct Row {
        AndroidDevice device;
        const char* label;
        std::string blocker;
    };
    const std::vector<Row> rows = {
        {{.serial = "R58", .model = "R58", .unauthorized = true}, "R58 · Android", unauthorizedText},
        {{.serial = "X", .model = "Pixel", .api = 23},
         "Pixel · Android · API 23",
         "Android API 23 is below the player's minimum of 24 (Android 7.0). Use a newer device or emulator."},
        {{.serial = "X", .model = "Pixel", .api = 24}, "Pixel · Android · API 24", ""},
        {{.serial = "X", .model = "Pixel", .api = 0}, "Pixel · Android", ""},
        {{.serial = "w", .model = "Watch", .formFactor = AndroidFormFactor::watch, .emulator = true, .api = 30},
         "Watch · Wear OS emulator · API 30",
         ""},
        {{.serial = "t", .model = "Box", .formFactor = AndroidFormFactor::tv, .api = 31},
         "Box · Android TV · API 31",
         ""},
        {{.serial = "u", .model = "u", .unauthorized = true, .noPermissions = true},
         "u · Android",
         talvo_core::usbPermissionHint()},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.device.label(), row.label);
        EXPECT_EQ(row.device.blocker(), row.blocker) << row.label;
    }
}

TEST(AndroidDeviceScanner, ClassifiesAndSortsWatchesLastAndEmulatorsAfterRealDevices) {
    auto device = [](const char* serial, const char* characteristics, const char* model) {
        return AndroidDeviceScanner::fromProperties(
            serial, {{"ro.build.characteristics", characteristics}, {"ro.product.model", model}});
    };
    std::vector<AndroidDevice> devices = {device("w1", "nosdcard,watch,emulator", "Galaxy Watch"),
                                          device("emulator-5556", "tv", "TV emu"), device("t1", "tv", "Shield"),
                                          device("p1", "default", "  "), device("p2", "default", "Alpha")};
    EXPECT_EQ(devices[0].formFactor, AndroidFormFactor::watch);
    EXPECT_TRUE(devices[0].emulator);
    EXPECT_EQ(devices[3].model, "p1"); // a blank model falls back to the serial
    AndroidDeviceScanner::sort(devices);
    std::vector<std::string> order;
    for (const AndroidDevice& d : devices) order.push_back(d.serial);
    EXPECT_EQ(order, (std::vector<std::string>{"p2", "t1", "p1", "emulator-5556", "w1"}));
}

TEST(AndroidDeviceScanner, ListsThroughAdbWithoutGetpropForUnauthorizedDevices) {
    TempFolder folder;
    ScopedEnv androidHome("ANDROID_HOME", folder / "sdk");
    ScopedEnv sdkRoot("ANDROID_SDK_ROOT", nullptr);
    ScopedEnv home("HOME", folder / "home");
    ScopedEnv path("PATH", folder / "bin");
    talvo_core::AdbLocator::forget();
    FakeTool adb(folder, "sdk/platform-tools/adb");
    adb.answer({"devices", "-l"}, "List of devices attached\n"
                                  "R58 unauthorized usb:1-1\n"
                                  "PHONE device model:Pixel_8\n"
                                  "OFF offline\n"
                                  "NOPE no permissions (user in plugdev group); see [http://developer.android.com]\n");
    adb.answer({"-s", "PHONE", "shell", "getprop"}, "[ro.product.model]: [Pixel 8]\n[ro.build.version.sdk]: [34]\n");
    talvo_core::SystemProcessRunner runner;
    std::vector<AndroidDevice> devices = base::runTask(AndroidDeviceScanner(runner).list());
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].serial, "NOPE");
    EXPECT_TRUE(devices[0].noPermissions);
    EXPECT_EQ(devices[1].label(), "Pixel 8 · Android · API 34");
    EXPECT_TRUE(devices[2].unauthorized);
    EXPECT_EQ(adb.calls(),
              (std::vector<std::vector<std::string>>{{"devices", "-l"}, {"-s", "PHONE", "shell", "getprop"}}));
}

TEST(DeviceScanner, SimulatorsAreToldApartWithTheUdidTestFirst) {
    std::set<std::string> simulators{"ABC-123"};
    auto parse = [](const char* json) { return base::parseJson(json).value(); };
    EXPECT_TRUE(DeviceScanner::isSimulator(
        parse(R"({"identifier":"abc-123","hardwareProperties":{"reality":"physical"}})"), simulators));
    EXPECT_FALSE(DeviceScanner::isSimulator(parse(R"({"hardwareProperties":{"reality":"Physical"}})"), simulators));
    EXPECT_TRUE(DeviceScanner::isSimulator(parse(R"({"hardwareProperties":{"reality":"virtual"}})"), simulators));
    EXPECT_TRUE(
        DeviceScanner::isSimulator(parse(R"({"connectionProperties":{"transportType":"sameMachine"}})"), simulators));
    EXPECT_FALSE(
        DeviceScanner::isSimulator(parse(R"({"connectionProperties":{"transportType":"wired"}})"), simulators));
    EXPECT_EQ(DeviceScanner::developerModeOf("DeveloperModeStatus: enabled"), true);
    EXPECT_EQ(DeviceScanner::developerModeOf("ERROR: Developer Mode is disabled"), false);
    EXPECT_EQ(DeviceScanner::developerModeOf("no idea"), std::nullopt);
}

TEST(DeviceScanner, WithoutAppleToolsTheListIsEmpty) {
    talvo_core::testing::FakeProcessRunner runner; // every xcrun call: exit code 127
    EXPECT_TRUE(base::runTask(DeviceScanner(runner).list()).empty());
}

TEST(DeviceScanner, ReadsDevicectlJsonFromAFakeXcrun) {
    TempFolder folder;
    TempFolder temp;
    ScopedEnv tmpdir("TMPDIR", temp.path());
    // devicectl writes its list to the file named after --json-output; the fake copies it there.
    std::string devices = folder.write("devices.json",
                                       R"({"result":{"devices":[
          {"identifier":"SIM-1","hardwareProperties":{"platform":"iOS","reality":"virtual"}},
          {"identifier":"DEV-1","hardwareProperties":{"platform":"iOS","reality":"physical","udid":"u1"},
           "deviceProperties":{"name":"Ada's iPhone"},"connectionProperties":{"transportType":"wired","tunnelState":"connected"}},
          {"identifier":"DEV-2","hardwareProperties":{"deviceType":"iPad","reality":"physical"},
           "connectionProperties":{"tunnelState":"unavailable"}},
          {"identifier":"WATCH","hardwareProperties":{"platform":"watchOS","reality":"physical"}},
          "not an object"]}})");
    folder.write("bin/xcrun",
                 "#!/bin/sh\n"
                 "if [ \"$1 $2\" = \"devicectl list\" ]; then /bin/cp '" +
                     devices +
                     "' \"$5\"; exit 0; fi\n"
                     "if [ \"$1\" = simctl ]; then echo '{\"devices\":{\"r\":[{\"udid\":\"sim-9\"}]}}'; exit 0; fi\n"
                     "if [ \"$1 $2\" = \"devicectl device\" ]; then echo 'developerModeStatus: enabled'; exit 0; fi\n"
                     "exit 1\n");
    ::chmod((folder / "bin/xcrun").c_str(), 0755);
    ScopedEnv path("PATH", folder / "bin");
    talvo_core::SystemProcessRunner runner;
    std::vector<talvo_core::IosDevice> list = base::runTask(DeviceScanner(runner).list());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (talvo_core::IosDevice{"DEV-1", "Ada's iPhone", true, true, true}));
    EXPECT_EQ(list[1], (talvo_core::IosDevice{"DEV-2", "iOS device", false, std::nullopt, false}));
    EXPECT_TRUE(std::filesystem::is_empty(temp.path())); // the private output folder is gone
}

} // namespace
