#include "talvo_core/src/install/deploy_readiness.h"

#include "talvo_core/host/adb_locator.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/tests/tools/fake_adb.h"
#include "talvo_core/tests/tools/fake_process_runner.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using talvo_core::DeployReadiness;
using talvo_core::DeployTarget;
using talvo_core::PlanProblem;
using talvo_core::StoreTarget;
using talvo_core::TargetReadiness;
using talvo_core::testing::FakeTool;
using talvo_core::testing::ScopedEnv;
using talvo_core::testing::TempFolder;

std::vector<std::string> titles(const TargetReadiness& readiness) {
    std::vector<std::string> out;
    for (const auto& blocker : readiness.blockers) out.push_back(blocker.title);
    return out;
}

/// A computer with a fake SDK folder: adb when `withAdb`, the Android player when `withPlayer`.
class DeployReadinessTest : public ::testing::Test {
protected:
    void setUp(bool withAdb, bool withPlayer) {
        if (withAdb) adb_.emplace(folder_, "sdk/platform-tools/adb");
        if (withPlayer) folder_.write("players/talvoapps-player.apk", "apk");
        talvo_core::AdbLocator::forget();
    }

    TempFolder folder_;
    ScopedEnv androidHome_{"ANDROID_HOME", folder_ / "sdk"};
    ScopedEnv sdkRoot_{"ANDROID_SDK_ROOT", nullptr};
    ScopedEnv home_{"HOME", folder_ / "home"};
    ScopedEnv path_{"PATH", folder_ / "bin"};
    ScopedEnv pinned_{"RYX_PLAYER_DIR", folder_ / "players"};
    std::optional<FakeTool> adb_;
    talvo_core::SystemProcessRunner runner_;
};

TEST_F(DeployReadinessTest, AppleTargetsNeedAMacAndOnlyNarrowsTheAnswer) {
    setUp(false, true);
    DeployReadiness readiness(runner_);
    std::vector<TargetReadiness> all = base::runTask(readiness.probeAll());
    ASSERT_EQ(all.size(), 7u);
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].target, talvo_core::kDeployTargets[i]);
    for (DeployTarget apple : {DeployTarget::iosSimulator, DeployTarget::iosDevice, DeployTarget::appStore}) {
        const TargetReadiness& answer = all[static_cast<std::size_t>(apple)];
        EXPECT_FALSE(answer.supported);
        EXPECT_FALSE(answer.ready());
        ASSERT_EQ(answer.blockers.size(), 1u);
        EXPECT_EQ(answer.blockers[0].title, "iOS needs a Mac");
        EXPECT_EQ(answer.blockers[0].detail,
                  "iOS simulators, iPhones and App Store uploads all go through Xcode, which runs only on macOS.");
    }
    std::vector<TargetReadiness> watch = base::runTask(readiness.probeAll({}, std::set{DeployTarget::wearOs}));
    ASSERT_EQ(watch.size(), 1u);
    EXPECT_EQ(watch[0].target, DeployTarget::wearOs);
}

TEST_F(DeployReadinessTest, WithoutAdbOrPlayerTheAndroidCardSaysSoButNotNoDevice) {
    setUp(false, false);
    TargetReadiness android = base::runTask(DeployReadiness(runner_).probeAndroid(false));
    EXPECT_EQ(titles(android), (std::vector<std::string>{
                                   "adb not found", "The Talvo Apps player for Android isn't on this computer yet"}));
    EXPECT_EQ(android.blockers[0].url, "https://developer.android.com/tools/releases/platform-tools");
    EXPECT_EQ(android.blockers[1].player, talvo_core::PlayerFlavor::android);
    EXPECT_TRUE(android.destinations.empty());
    EXPECT_TRUE(android.supported);
}

TEST_F(DeployReadinessTest, PhonesGoToAndroidAndWatchesToWearOs) {
    setUp(true, true);
    adb_->answer({"devices", "-l"}, "W device\nP device\nOLD device\nLOCKED unauthorized\n");
    adb_->answer({"-s", "W", "shell", "getprop"}, "[ro.build.characteristics]: [nosdcard,watch]\n"
                                                  "[ro.product.model]: [Pixel Watch]\n[ro.build.version.sdk]: [30]\n");
    adb_->answer({"-s", "P", "shell", "getprop"}, "[ro.product.model]: [Pixel 8]\n[ro.build.version.sdk]: [24]\n");
    adb_->answer({"-s", "OLD", "shell", "getprop"}, "[ro.product.model]: [Nexus]\n[ro.build.version.sdk]: [23]\n");
    std::vector<TargetReadiness> answers = base::runTask(
        DeployReadiness(runner_).probeAll({}, std::set{DeployTarget::androidDevice, DeployTarget::wearOs}));
    ASSERT_EQ(answers.size(), 2u);
    const TargetReadiness& phone = answers[0];
    ASSERT_EQ(phone.destinations.size(), 3u);
    EXPECT_TRUE(phone.blockers.empty());
    EXPECT_EQ(phone.destinations[0].label, "LOCKED · Android");
    EXPECT_FALSE(phone.destinations[0].usable);
    EXPECT_FALSE(phone.destinations[1].usable); // Nexus, API 23
    EXPECT_EQ(phone.destinations[2].id, "P");
    EXPECT_TRUE(phone.destinations[2].usable);
    EXPECT_TRUE(phone.ready());
    EXPECT_EQ(phone.note, "");
    const TargetReadiness& watch = answers[1];
    ASSERT_EQ(watch.destinations.size(), 1u);
    EXPECT_EQ(watch.destinations[0].label, "Pixel Watch · Wear OS · API 30");
    EXPECT_EQ(watch.note, "RYX renders natively on Wear OS — the watch loads the same markup as the phone.");
}

TEST_F(DeployReadinessTest, OnlyUnusableDevicesAreNotReadyAndNoDeviceIsABlocker) {
    setUp(true, true);
    adb_->answer({"devices", "-l"}, "LOCKED unauthorized\n");
    TargetReadiness phone = base::runTask(DeployReadiness(runner_).probeAndroid(false));
    EXPECT_TRUE(phone.blockers.empty());
    EXPECT_FALSE(phone.ready());
    TargetReadiness watch = base::runTask(DeployReadiness(runner_).probeAndroid(true));
    EXPECT_EQ(titles(watch), (std::vector<std::string>{"No Wear OS watch or emulator running"}));
    EXPECT_EQ(watch.blockers[0].command, "emulator -list-avds");
}

TEST_F(DeployReadinessTest, AThrowingStoreCheckBlocksOnlyItsOwnTarget) {
    setUp(false, true);
    talvo_core::StoreNeeds needs = [](StoreTarget target) -> base::Task<std::vector<PlanProblem>> {
        if (target == StoreTarget::wear) throw base::Exception("The plan could not be read.");
        co_return std::vector<PlanProblem>{};
    };
    std::vector<TargetReadiness> answers = base::runTask(
        DeployReadiness(runner_).probeAll(needs, std::set{DeployTarget::playStore, DeployTarget::playWatch}));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].ready());
    EXPECT_EQ(titles(answers[1]), (std::vector<std::string>{"The check for Google Play (watch) failed"}));
    EXPECT_EQ(answers[1].blockers[0].detail, "The plan could not be read.");
}

TEST(DeployReadiness, PlayStoreWithoutNeedsIsReadyWithTheInternalTrackNote) {
    TargetReadiness play = base::runTask(DeployReadiness::probePlayStore({}));
    EXPECT_TRUE(play.ready());
    EXPECT_EQ(play.note, "The bundle uploads to the internal test track. A brand-new app must have its first bundle "
                         "uploaded by hand in the Play Console before the API is allowed to publish to it.");
}

TEST(DeployReadiness, StoreBlockersFollowTheProblemCode) {
    struct Row {
        const char* code;
        StoreTarget store;
        const char* title;
        const char* detail;
        std::optional<std::string> section;
    };
    const std::vector<Row> rows = {
        {"no-apple-key", StoreTarget::ios, "App Store Connect is not connected",
         "Uploading a build, and its build number, go through your App Store Connect API key.", "Accounts"},
        {"no-google-key", StoreTarget::android, "Google Play is not connected",
         "Uploading a bundle goes through your Google Play account.", "Accounts"},
        {"no-upload-key", StoreTarget::wear, "No Android upload key yet",
         "Google Play accepts only bundles signed with the app's own upload key.", "Accounts"},
        {"no-app-record", StoreTarget::ios, "App Store Connect has no record of this app yet",
         "A store takes uploads only for an app made there first.", std::nullopt},
        {"no-play-app", StoreTarget::wear, "Google Play has no record of this app yet",
         "A store takes uploads only for an app made there first.", std::nullopt},
        {"store-number", StoreTarget::ios, "App Store Connect did not answer",
         "The store said no to the key, or could not be reached.", "Accounts"},
        {"placeholder-id", StoreTarget::android, "The app has no store identity yet",
         "A store knows an app for good by its name and bundle ID.", "Settings"},
        {"odd", StoreTarget::wear, "Not ready for Google Play (watch)", "The build would stop here.", std::nullopt},
    };
    for (const Row& row : rows) {
        talvo_core::Blocker blocker = DeployReadiness::storeBlocker({row.code, "Do this."}, row.store);
        EXPECT_EQ(blocker.title, row.title);
        EXPECT_EQ(blocker.detail, row.detail) << row.code;
        EXPECT_EQ(blocker.fix, "Do this.");
        EXPECT_EQ(blocker.section, row.section) << row.code;
        EXPECT_FALSE(blocker.command || blocker.url || blocker.player);
    }
}

TEST(DeployReadiness, TargetTexts) {
    EXPECT_EQ(talvo_core::deployTargetLabel(DeployTarget::iosDevice), "iPhone / iPad");
    EXPECT_EQ(talvo_core::deployTargetDescription(DeployTarget::playWatch),
              "Upload a watch bundle to the Play internal track");
    EXPECT_TRUE(talvo_core::isStore(DeployTarget::appStore));
    EXPECT_FALSE(talvo_core::isStore(DeployTarget::wearOs));
    EXPECT_EQ(talvo_core::storeLabel(StoreTarget::wear), "Google Play (watch)");
    EXPECT_EQ(talvo_core::storeName(StoreTarget::ios), "App Store Connect");
    EXPECT_EQ(talvo_core::storeBundleExtension(StoreTarget::android), "aab");
}

} // namespace
