#include "talvo_core/host/adb_locator.h"
#include "talvo_core/host/install_command.h"
#include "talvo_core/host/java_tools.h"
#include "talvo_core/host/xcode.h"

#include "talvo_core/tests/tools/fake_process_runner.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using talvo_core::AdbLocator;
using talvo_core::XcodeIssue;
using talvo_core::XcodeProblem;
using talvo_core::testing::FakeProcessRunner;
using talvo_core::testing::ScopedEnv;
using talvo_core::testing::TempFolder;

const char* kDebian = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n";
const char* kUbuntu = "NAME=\"Ubuntu\"\nID=ubuntu\nID_LIKE=debian\n";
const char* kFedora = "NAME=\"Fedora Linux\"\nVERSION_ID=40\nID=fedora\n";
const char* kRocky = "NAME=\"Rocky Linux\"\nID=\"rocky\"\nID_LIKE=\"rhel centos fedora\"\n";

TEST(InstallCommand, FollowsTheDistribution) {
    struct Row {
        const char* osRelease;
        const char* adb;
        const char* udev;
        const char* java;
    };
    const std::vector<Row> rows = {
        {kDebian, "sudo apt install adb", "sudo apt install android-sdk-platform-tools-common",
         "sudo apt install openjdk-17-jdk"},
        {kUbuntu, "sudo apt install adb", "sudo apt install android-sdk-platform-tools-common",
         "sudo apt install openjdk-17-jdk"},
        {kFedora, "sudo dnf install android-tools", "sudo dnf install android-tools",
         "sudo dnf install java-17-openjdk-devel"},
        {kRocky, "sudo dnf install android-tools", "sudo dnf install android-tools",
         "sudo dnf install java-17-openjdk-devel"},
        {"NAME=fedora-lookalike\nID=arch\n", "sudo apt install adb",
         "sudo apt install android-sdk-platform-tools-common", "sudo apt install openjdk-17-jdk"},
        {"", "sudo apt install adb", "sudo apt install android-sdk-platform-tools-common",
         "sudo apt install openjdk-17-jdk"},
    };
    for (const auto& row : rows) {
        auto release = talvo_core::HostFiles::osRelease.scoped([&] { return std::string(row.osRelease); });
        EXPECT_EQ(AdbLocator::installCommand(), row.adb) << row.osRelease;
        EXPECT_EQ(talvo_core::usbPermissionHint(),
                  std::string("Linux won't let adb open the phone over USB: the udev rules for Android phones are "
                              "missing. Install them with `") +
                      row.udev + "`, then unplug the phone and plug it in again.")
            << row.osRelease;
        EXPECT_EQ(talvo_core::javaInstallHint(),
                  std::string("Install a JDK 17 or later: `") + row.java + "` (Android Studio also brings one).")
            << row.osRelease;
    }
    auto release = talvo_core::HostFiles::osRelease.scoped([] { return std::string(kDebian); });
    EXPECT_EQ(AdbLocator::installHint(),
              "Install adb: `sudo apt install adb`. The package also brings the udev rules that let you use a phone "
              "over USB. Android Studio's SDK platform-tools work too (Settings → Languages & Frameworks → Android "
              "SDK → SDK Tools → \"Android SDK Platform-Tools\").");
}

TEST(AdbLocator, PrefersTheSdkOverPathAndRemembersWhatItFound) {
    TempFolder folder;
    std::string sdkAdb = folder.write("sdk/platform-tools/adb", "");
    std::string pathAdb = folder.write("bin/adb", "");
    ScopedEnv androidHome("ANDROID_HOME", folder / "sdk");
    ScopedEnv sdkRoot("ANDROID_SDK_ROOT", nullptr);
    ScopedEnv home("HOME", folder / "home");
    ScopedEnv local("LOCALAPPDATA", "");
    ScopedEnv path("PATH", folder / "bin");
    EXPECT_EQ(AdbLocator::candidates(),
              (std::vector<std::string>{sdkAdb, folder / "home/Library/Android/sdk/platform-tools/adb",
                                        folder / "home/Android/Sdk/platform-tools/adb",
                                        "/usr/local/share/android-sdk/platform-tools/adb",
                                        "/opt/homebrew/share/android-sdk/platform-tools/adb"}));
    AdbLocator::forget();
    EXPECT_EQ(AdbLocator::find(), sdkAdb);
    std::filesystem::remove(sdkAdb);
    EXPECT_EQ(AdbLocator::find(), sdkAdb); // remembered for the run

    AdbLocator::forget();
    EXPECT_EQ(AdbLocator::find(), pathAdb);
    AdbLocator::forget();
    std::filesystem::remove(pathAdb);
    EXPECT_EQ(AdbLocator::find(), std::nullopt);
    folder.write("bin/adb", "");
    EXPECT_EQ(AdbLocator::find(), pathAdb); // nothing was remembered: installed meanwhile, found now
}

TEST(JavaTools, CandidatesAndTheBareNameAsLastResort) {
    TempFolder folder;
    ScopedEnv javaHome("JAVA_HOME", nullptr);
    EXPECT_EQ(talvo_core::javaToolCandidatesFor("keytool", {{"JAVA_HOME", folder / "jdk"}}, folder / "home"),
              (std::vector<std::string>{folder / "jdk/bin/keytool", folder / "home/android-studio/jbr/bin/keytool",
                                        "/opt/android-studio/jbr/bin/keytool",
                                        "/snap/android-studio/current/jbr/bin/keytool", "keytool"}));
    EXPECT_EQ(talvo_core::javaToolCandidatesFor("java", {{"JAVA_HOME", ""}}, ""),
              (std::vector<std::string>{"/opt/android-studio/jbr/bin/java", "/snap/android-studio/current/jbr/bin/java",
                                        "java"}));

    talvo_core::Environment noJarsigner{{"JAVA_HOME", folder.mkdir("empty-jdk")}};
    EXPECT_EQ(talvo_core::findJarsigner(noJarsigner, folder / "home"), "jarsigner");
    EXPECT_EQ(talvo_core::findJava(noJarsigner, folder / "home"), "java");

    std::string jarsigner = folder.write("home/android-studio/jbr/bin/jarsigner", "");
    EXPECT_EQ(talvo_core::findJarsigner(noJarsigner, folder / "home"), jarsigner);
    EXPECT_EQ(talvo_core::findJava(noJarsigner, folder / "home"), folder / "home/android-studio/jbr/bin/java");
    EXPECT_EQ(talvo_core::findKeytool(folder / "home"), "keytool");
}

TEST(JavaTools, OwnerOnlyNarrowsTheModeAndReportsFailure) {
    TempFolder folder;
    std::string key = folder.write("upload.jks", "key");
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    ASSERT_TRUE(talvo_core::ownerOnly(key).ok());
    struct stat info {};
    ASSERT_EQ(::stat(key.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(talvo_core::ownerOnly(folder / "missing.jks").ok());
}

TEST(Xcode, ProblemsAndTheirHints) {
    struct Row {
        const char* output;
        XcodeIssue issue;
    };
    const std::vector<Row> rows = {
        {"xcode-select: error: tool 'xcodebuild' requires Xcode, but active developer directory "
         "'/Library/Developer/CommandLineTools' is a command line tools instance",
         XcodeIssue::onlyCommandLineTools},
        {"You have not agreed to the Xcode license agreements.", XcodeIssue::license},
        {"No such file or directory", XcodeIssue::notInstalled},
    };
    for (const auto& row : rows) EXPECT_EQ(XcodeProblem::ofVersionOutput(row.output).issue, row.issue) << row.output;
    EXPECT_EQ(XcodeProblem{XcodeIssue::notInstalled}.hint(),
              "Install Xcode from the Mac App Store, then open it once to finish setting it up.");
    EXPECT_EQ(XcodeProblem{XcodeIssue::license}.hint(),
              "Open Xcode once and agree, or accept it in Terminal: `sudo xcodebuild -license accept`");

    FakeProcessRunner runner;
    EXPECT_EQ(base::runTask(talvo_core::xcodeProblem(runner)), XcodeProblem{XcodeIssue::notInstalled});
    EXPECT_EQ(runner.commands, std::vector<std::string>{"xcodebuild -version"});

    runner.answers["xcodebuild -version"] = {0, "Xcode 15.4\n", ""};
    runner.answers["xcodebuild -checkFirstLaunchStatus"] = {69, "", ""};
    EXPECT_EQ(base::runTask(talvo_core::xcodeProblem(runner)), XcodeProblem{XcodeIssue::firstLaunch});
    runner.answers["xcodebuild -checkFirstLaunchStatus"] = {0, "", ""};
    runner.answers["xcrun simctl list runtimes"] = {0, "== Runtimes ==\nwatchOS 10.5\n", ""};
    EXPECT_EQ(base::runTask(talvo_core::xcodeProblem(runner)), XcodeProblem{XcodeIssue::noIosPlatform});
    runner.answers["xcrun simctl list runtimes"] = {0, "== Runtimes ==\niOS 17.5 (17.5 - 21F79)\n", ""};
    runner.commands.clear();
    EXPECT_EQ(base::runTask(talvo_core::xcodeProblem(runner)), std::nullopt);
    EXPECT_EQ(runner.commands, (std::vector<std::string>{"xcodebuild -version", "xcodebuild -checkFirstLaunchStatus",
                                                         "xcrun simctl list runtimes"}));

    talvo_core::SystemProcessRunner real; // no Xcode on this computer: the query cannot start
    EXPECT_EQ(base::runTask(talvo_core::xcodeProblem(real)), XcodeProblem{XcodeIssue::notInstalled});
}

} // namespace
