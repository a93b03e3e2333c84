// A new run of an app: what one app switched on as it ran (watch mode, the platform its requests
// name, its told-once warnings, the bottom bar's remembered item) is back at the start for the next
// app the host shows, and a part whose reset fails does not keep the others from theirs.

#include "talvoapps/src/controls/language/ryx_app_run.h"

#include "talvoapps/src/controls/device/device_info.h"
#include "talvoapps/src/controls/language/ryx_run_once.h"
#include "talvoapps/src/controls/network/network_manager.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace talvoapps {
namespace {

TEST(RyxAppRunTest, AWatchAppLeavesNothingForTheNextApp) {
    WearPlatform::setWear();
    EXPECT_TRUE(RyxRunOnce::first("NativePlaceholder", "camera"));
    EXPECT_FALSE(RyxRunOnce::first("NativePlaceholder", "camera"));
    EXPECT_EQ(NetworkManager::buildRequestHeaders(std::string_view("http://127.0.0.1:1/a")).get("X-Device-Platform"),
              "wear");

    RyxAppRun::start();

    EXPECT_FALSE(WearPlatform::watchMode());
    EXPECT_TRUE(DeviceInfo::fixedTags().count("watch") == 0);
    EXPECT_EQ(NetworkManager::buildRequestHeaders(std::string_view("http://127.0.0.1:1/a")).get("X-Device-Platform"),
              "phone");
    EXPECT_TRUE(RyxRunOnce::first("NativePlaceholder", "camera")) << "the next app hears about its own camera";
}

TEST(RyxAppRunTest, AFailingResetLeavesTheOthersToRun) {
    int later = 0;
    const std::uint64_t failing = RyxAppRun::join("failing part", [] { throw std::runtime_error("broken"); });
    const std::uint64_t counting = RyxAppRun::join("counting part", [&later] { ++later; });
    const std::uint64_t before = RyxAppRun::generation();
    RyxAppRun::start();
    EXPECT_EQ(later, 1);
    EXPECT_EQ(RyxAppRun::generation(), before + 1);
    RyxAppRun::leave(failing);
    RyxAppRun::leave(counting);
    RyxAppRun::start();
    EXPECT_EQ(later, 1);
}

} // namespace
} // namespace talvoapps
