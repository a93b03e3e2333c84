// The phone watcher over fake device lists: which devices are reachable and with what note, which
// one a run would use, when listeners hear of a change, polling only while listened to, and the
// chosen phone kept in the preferences.

#include "corvane/services/run/plug_watcher.h"

#include "base/clock.h"
#include "base/preferences.h"
#include "talvo_core/src/install/device_lists.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using talvo_core::AndroidDevice;
using talvo_core::IosDevice;

/// Device lists the test changes between looks, counting each look.
struct FakeDevices {
    std::vector<IosDevice> ios;
    std::vector<AndroidDevice> android;
    bool iosFails = false;
    int looks = 0;

    PlugWatcher::Sources sources() {
        return {.ios = [this]() -> base::Task<std::vector<IosDevice>> {
                    ++looks;
                    if (iosFails) throw base::Exception("devicectl crashed");
                    co_return ios;
                },
                .android = [this]() -> base::Task<std::vector<AndroidDevice>> { co_return android; }};
    }
};

IosDevice iphone(std::string id, bool available, bool wired, std::optional<bool> developerMode = true) {
    return {.identifier = id,
            .name = "iPhone " + id,
            .available = available,
            .developerMode = developerMode,
            .wired = wired};
}

AndroidDevice pixel(std::string serial) { return {.serial = serial, .model = "Pixel " + serial, .api = 34}; }

TEST(PlugWatcher, SortsDevicesIntoReachableAndAwayWithTheirNotes) {
    AndroidDevice locked = pixel("L");
    locked.unauthorized = true;
    AndroidDevice noUsb = pixel("U");
    noUsb.noPermissions = true;
    AndroidDevice emulator = pixel("emulator-5554");
    emulator.emulator = true;
    auto [reachable, away] = PlugWatcher::sortOut({iphone("on", true, false), iphone("off", true, true, false),
                                                   iphone("unknown", true, false, std::nullopt),
                                                   iphone("cable", false, true), iphone("asleep", false, false)},
                                                  {locked, noUsb, emulator, pixel("P")});
    struct Row {
        std::string id;
        bool wired;
        std::string note;
    };
    const std::vector<Row> expected = {
        {"on", false, ""},
        {"off", true, PlugWatcher::kDeveloperModeOff},
        {"unknown", false, ""},
        {"cable", true, PlugWatcher::kNotConnected},
        {"L", true, "Allow USB debugging on the phone"},
        {"U", true, noUsb.blocker()},
        {"P", true, ""},
    };
    ASSERT_EQ(reachable.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(reachable[i].id, expected[i].id);
        EXPECT_EQ(reachable[i].wired, expected[i].wired) << expected[i].id;
        EXPECT_EQ(reachable[i].note, expected[i].note) << expected[i].id;
    }
    ASSERT_EQ(away.size(), 1u);
    EXPECT_EQ(away[0].id, "asleep");
    EXPECT_FALSE(away[0].wired);
    EXPECT_EQ(away[0].note,
              "Locked, asleep or on another Wi‑Fi — unlock it, or plug it in with a cable that carries data");
}

class PlugWatcherTest : public ::testing::Test {
protected:
    std::string picked() { return watcher.device() ? watcher.device()->id : "none"; }
    void look() { base::runTask(watcher.check()); }

    base::FakeClock clock;
    base::ClockOverride useClock{clock};
    talvo_core::testing::TempFolder folder;
    base::Preferences preferences{folder / "preferences.json"};
    FakeDevices devices;
    PlugWatcher watcher{devices.sources(), &preferences};
    int heard = 0;
};

TEST_F(PlugWatcherTest, AWiredPhoneWinsAndAChosenOneOnlyWhileReachable) {
    // An iPhone on a cable beats an Android phone chosen earlier: iOS devices come first.
    ASSERT_TRUE(preferences.setString("run_device_id", "P").ok());
    devices.ios = {iphone("A", true, true)};
    devices.android = {pixel("P")};
    look();
    EXPECT_EQ(watcher.chosenId(), "P");
    EXPECT_EQ(picked(), "A");

    // Over Wi-Fi only, the chosen phone decides while it can be reached.
    devices.android.clear();
    devices.ios = {iphone("W1", true, false), iphone("W2", true, false)};
    base::runTask(watcher.registerDevice("W2"));
    EXPECT_EQ(picked(), "W2");
    EXPECT_EQ(preferences.getString("run_device_id"), "W2");

    base::ListenerHandle listening(watcher, [this] { ++heard; });
    devices.ios = {iphone("W1", true, false), iphone("W2", false, false)};
    look();
    EXPECT_EQ(picked(), "none");
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(watcher.away().size(), 1u);

    base::runTask(watcher.registerDevice(std::nullopt));
    EXPECT_FALSE(preferences.getValue("run_device_id").isString());
    EXPECT_FALSE(watcher.chosenId());
}

TEST_F(PlugWatcherTest, AChangedNoteNotifiesButASwapOfAwayPhonesDoesNot) {
    devices.ios = {iphone("A", true, true, false), iphone("gone", false, false)};
    look();
    EXPECT_EQ(watcher.device()->note, PlugWatcher::kDeveloperModeOff);
    base::ListenerHandle listening(watcher, [this] { ++heard; });
    clock.advance(1ms); // the first look has already run; nothing polls again within 4 s
    heard = 0;
    devices.ios = {iphone("A", true, true, true), iphone("gone", false, false)};
    look();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(watcher.device()->note, "");
    devices.ios = {iphone("A", true, true, true), iphone("other", false, false)};
    look();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(watcher.away()[0].id, "other");
}

TEST_F(PlugWatcherTest, PollsEveryFourSecondsOnlyWhileListenedTo) {
    devices.android = {pixel("P")};
    auto listener = watcher.addListener([this] { ++heard; });
    EXPECT_EQ(devices.looks, 1); // the first look at once
    EXPECT_TRUE(watcher.checked());
    EXPECT_EQ(heard, 1);
    clock.advance(3999ms);
    EXPECT_EQ(devices.looks, 1);
    clock.advance(1ms);
    EXPECT_EQ(devices.looks, 2);
    clock.advance(8s);
    EXPECT_EQ(devices.looks, 4);
    watcher.removeListener(listener);
    clock.advance(20s);
    EXPECT_EQ(devices.looks, 4);
}

TEST_F(PlugWatcherTest, AFailingScannerHidesOnlyItsOwnDevices) {
    devices.ios = {iphone("A", true, true)};
    devices.android = {pixel("P")};
    devices.iosFails = true;
    look();
    ASSERT_EQ(watcher.devices().size(), 1u);
    EXPECT_EQ(picked(), "P");
    EXPECT_FALSE(watcher.busy());
}

TEST(FixedPlugWatcher, PicksTheChosenReadyPhoneAndKeepsAChoiceInMemory) {
    FixedPlugWatcher watcher({{"Pixel", "p", true, ""}, {"Tab", "t", false, ""}}, {{"Old", "o", false, "away"}}, "t");
    EXPECT_TRUE(watcher.checked());
    EXPECT_EQ(watcher.device()->id, "t");
    int heard = 0;
    base::ListenerHandle listening(watcher, [&] { ++heard; });
    base::runTask(watcher.registerDevice("o"));
    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(watcher.device()); // an away phone is never the device
    EXPECT_EQ(watcher.chosenId(), "o");
}

} // namespace
} // namespace corvane
