#include "corvane/platform/linux_desktop_entry.h"

#include "base/files.h"
#include "base/task.h"
#include "corvane/platform/linux_app_paths.h"
#include "corvane/tests/test_support.h"
#include "talvo_core/src/project/process_runner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

using corvane::LinuxDesktopEntry;
using corvane::testing::ScopedEnv;

const std::string kEntryName = std::string(corvane::LinuxAppPaths::kApplicationId) + ".desktop";

std::string read(const fs::path& path) { return base::readFile(path).valueOr("(missing)"); }

TEST(LinuxDesktopEntry, EntryHasTheFourteenLines) {
    const std::string expected =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Corvane\n"
        "GenericName=App Studio\n"
        "Comment=Make RYX apps and run them on your phone\n"
        "Exec=\"/opt/Corvane.AppImage\" %u\n"
        "Icon=dev.corvane.Corvane\n"
        "Categories=Development;IDE;\n"
        "Keywords=RYX;Talvo Apps;app;phone;\n"
        "MimeType=x-scheme-handler/talvoapps;x-scheme-handler/corvane;x-scheme-handler/talvoapps-auth;\n"
        "Terminal=false\n"
        "StartupNotify=true\n"
        "StartupWMClass=corvane\n"
        "X-Corvane-AppImage=true\n";
    EXPECT_EQ(LinuxDesktopEntry::entry("/opt/Corvane.AppImage"), expected);
}

TEST(LinuxDesktopEntry, ExecArgumentIsQuotedByTheEntryRules) {
    // Exec quoting first (\" \` \$ \\ and %%), then the value's own escaping doubles each backslash.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/opt/My Apps/C.AppImage", R"("/opt/My Apps/C.AppImage")"},
        {R"(/opt/a"b.AppImage)", R"("/opt/a\\"b.AppImage")"},
        {"/opt/`id`.AppImage", R"("/opt/\\`id\\`.AppImage")"},
        {"/opt/$HOME.AppImage", R"("/opt/\\$HOME.AppImage")"},
        {R"(/opt/a\b.AppImage)", R"("/opt/a\\\\b.AppImage")"},
        {"/opt/100%u.AppImage", R"("/opt/100%%u.AppImage")"},
        {"/opt/a\nb", R"("/opt/a\nb")"},
    };
    for (const auto& [path, quoted] : cases) EXPECT_EQ(corvane::quotedExecArgument(path), quoted) << path;
}

TEST(LinuxDesktopEntry, PathsFollowTheDataHomeRule) {
    talvo_core::SystemProcessRunner runner;
    EXPECT_EQ(LinuxDesktopEntry(runner, {{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}).entryPath(),
              "/x/applications/" + kEntryName);
    EXPECT_EQ(LinuxDesktopEntry(runner, {{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}).iconPath(),
              "/h/.local/share/icons/hicolor/512x512/apps/dev.corvane.Corvane.png");
    EXPECT_EQ(LinuxDesktopEntry(runner, {}).dataHome(), "./.local/share");
}

class LinuxDesktopEntryInstall : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tools);
        // A fake xdg-mime that records its arguments, one run a line; update-desktop-database too.
        for (const char* name : {"xdg-mime", "update-desktop-database"}) {
            fs::path script = tools / name;
            ASSERT_TRUE(base::writeFile(script, std::string("#!/bin/sh\necho \"") + name + " $*\" >> \"" +
                                                    calls.string() + "\"\nexit 3\n")
                            .ok());
            ::chmod(script.c_str(), 0755);
        }
        fs::create_directories(appDir);
        ASSERT_TRUE(base::writeFile(appDir / "dev.corvane.Corvane.png", "icon").ok());
    }

    LinuxDesktopEntry entry(const std::string& appImage) {
        return LinuxDesktopEntry(
            runner, {{"XDG_DATA_HOME", data.string()}, {"APPIMAGE", appImage}, {"APPDIR", appDir.string()}});
    }

    corvane::testing::TempFolder temp;
    fs::path data = temp / "data";
    fs::path tools = temp / "bin";
    fs::path appDir = temp / "AppDir";
    fs::path calls = temp / "calls.txt";
    ScopedEnv path{"PATH", tools.string() + ":" + std::getenv("PATH")};
    talvo_core::SystemProcessRunner runner;
};

TEST_F(LinuxDesktopEntryInstall, WritesEntryAndIconAndRegistersTheSchemes) {
    LinuxDesktopEntry desktop = entry("/opt/C.AppImage");
    EXPECT_FALSE(desktop.installed());
    base::runTask(desktop.install());

    EXPECT_TRUE(desktop.installed());
    EXPECT_EQ(read(desktop.entryPath()), LinuxDesktopEntry::entry("/opt/C.AppImage"));
    EXPECT_EQ(read(desktop.iconPath()), "icon");
    EXPECT_EQ(read(calls), "xdg-mime default " + kEntryName + " x-scheme-handler/talvoapps\n" + "xdg-mime default " +
                               kEntryName + " x-scheme-handler/corvane\n" + "update-desktop-database " +
                               (data / "applications").string() + "\n");
}

TEST_F(LinuxDesktopEntryInstall, NothingWithoutAnAppImageAndMissingToolsAreIgnored) {
    LinuxDesktopEntry none(runner, {{"XDG_DATA_HOME", data.string()}});
    base::runTask(none.install());
    EXPECT_FALSE(none.installed());
    EXPECT_FALSE(fs::exists(calls));

    ScopedEnv noTools("PATH", temp.string());
    LinuxDesktopEntry desktop = entry("/opt/C.AppImage");
    base::runTask(desktop.install());
    EXPECT_TRUE(desktop.installed());
}

TEST_F(LinuxDesktopEntryInstall, RefreshRewritesOnlyTheProgramsOwnEntry) {
    base::runTask(entry("/old/C.AppImage").install());
    LinuxDesktopEntry moved = entry("/new/C.AppImage");
    base::runTask(moved.refresh());
    EXPECT_EQ(read(moved.entryPath()), LinuxDesktopEntry::entry("/new/C.AppImage"));

    const std::string handEdited = "[Desktop Entry]\nExec=/old/C.AppImage\n";
    ASSERT_TRUE(base::writeFile(moved.entryPath(), handEdited).ok());
    base::runTask(entry("/newer/C.AppImage").refresh());
    EXPECT_EQ(read(moved.entryPath()), handEdited);

    // Refresh never registers the schemes again: the install's three runs only.
    std::size_t lines = 0;
    for (char c : read(calls)) lines += c == '\n';
    EXPECT_EQ(lines, 3u);
}

} // namespace
