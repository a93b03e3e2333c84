#include "corvane/platform/desktop.h"

#include "base/files.h"
#include "corvane/tests/test_support.h"
#include "talvo_core/src/project/file_secret_store.h"
#include "talvo_core/src/project/process_guard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

using corvane::Desktop;
using corvane::LinuxDesktop;
using corvane::UrlSource;

using corvane::testing::ScopedEnv;

std::string tempFolder() {
    char pattern[] = "/tmp/corvane-desktop-XXXXXX";
    return mkdtemp(pattern);
}

TEST(Desktop, HomeFolderAndPathsUnderIt) {
    ScopedEnv home("HOME", "/home/ana");
    Desktop& desktop = Desktop::current();
    EXPECT_EQ(desktop.home(), "/home/ana");
    EXPECT_EQ(desktop.shortenHome("/home/ana/Documents/app"), "~/Documents/app");
    EXPECT_EQ(desktop.shortenHome("/srv/app"), "/srv/app");
    EXPECT_EQ(desktop.homePath({".talvo", "credentials.json"}), "/home/ana/.talvo/credentials.json");
    EXPECT_EQ(desktop.secrets()->path(), "/home/ana/.talvo/credentials.json");

    ScopedEnv noHome("HOME", nullptr);
    ScopedEnv profile("USERPROFILE", "/users/bo");
    EXPECT_EQ(desktop.home(), "/users/bo");
}

TEST(Desktop, WithoutHomeUsesThePasswordDatabaseNeverTheWorkingFolder) {
    ScopedEnv noHome("HOME", nullptr);
    ScopedEnv noProfile("USERPROFILE", nullptr);
    std::string home = Desktop::current().home();
    EXPECT_FALSE(home.empty());
    EXPECT_NE(home, ".");
    EXPECT_EQ(home.front(), '/');
    EXPECT_EQ(Desktop::current().secrets()->path().rfind(home, 0), 0u);
}

TEST(Desktop, ThreadsMemoryAndShortcuts) {
    const std::vector<std::pair<int, int>> threads = {{1, 1}, {2, 2}, {3, 3}, {4, 2}, {5, 2}, {8, 4}, {16, 8}, {0, 1}};
    for (auto [processors, expected] : threads) EXPECT_EQ(corvane::aiThreadsFor(processors), expected) << processors;

    EXPECT_EQ(corvane::memTotalBytes("MemFree: 10 kB\nMemTotal:       16314532 kB\n"), 16314532LL * 1024);
    EXPECT_EQ(corvane::memTotalBytes("MemFree: 10 kB\n"), std::nullopt);
    EXPECT_EQ(corvane::memTotalBytes("MemTotal: 99999999999999999999 kB\n"), std::nullopt);

    const std::vector<std::pair<const char*, const char*>> shortcuts = {
        {"⌘⇧K", "Ctrl+Shift+K"}, {"⌘,", "Ctrl+,"}, {"⌥⌘F", "Ctrl+Alt+F"}, {"⇧F5", ""}, {"⌘⌥⇧Z", "Ctrl+Shift+Alt+Z"}};
    for (auto [mac, linux] : shortcuts) EXPECT_EQ(corvane::ctrlKeys(mac), linux) << mac;
}

TEST(Desktop, InstallCommandFollowsTheDistribution) {
    std::string folder = tempFolder();
    struct Row {
        const char* osRelease; // null: no file
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"NAME=\"Rocky\"\nID=\"rocky\"\nID_LIKE=\"rhel centos fedora\"\n", "sudo dnf install git"},
        {"ID=fedora\nVERSION_ID=40\n", "sudo dnf install git"},
        {"ID=ubuntu\nID_LIKE=debian\n", "sudo apt install git"},
        {"NAME=rhel-lookalike\nID=arch\n", "sudo apt install git"},
        {nullptr, "sudo apt install git"},
    };
    for (const auto& row : rows) {
        std::string path = folder + "/os-release";
        std::filesystem::remove(path);
        if (row.osRelease) {
            ASSERT_TRUE(base::writeFile(path, row.osRelease).ok());
        }
        LinuxDesktop desktop(LinuxDesktop::Files{path, folder + "/ufw.conf", folder + "/meminfo"});
        EXPECT_EQ(desktop.installCommand("git", "git"), row.expected) << (row.osRelease ? row.osRelease : "(none)");
    }
    std::filesystem::remove_all(folder);
}

TEST(Desktop, FirewallHint) {
    EXPECT_EQ(corvane::linuxFirewallHint(47320, true, true),
              "firewalld is on here; to let phones in on port 47320: `sudo firewall-cmd --permanent "
              "--add-port=47320/tcp && sudo firewall-cmd --reload`.");
    EXPECT_EQ(corvane::linuxFirewallHint(47320, false, true),
              "ufw is on here; to let phones in on port 47320: `sudo ufw allow 47320/tcp`.");
    EXPECT_EQ(corvane::linuxFirewallHint(80, false, false),
              "Nothing on this computer may block port 80 (no ufw or firewalld is running).");

    std::string folder = tempFolder();
    ASSERT_TRUE(base::writeFile(folder + "/ufw.conf", "# ufw\nENABLED=yes\nLOGLEVEL=low\n").ok());
    LinuxDesktop desktop(LinuxDesktop::Files{folder + "/os-release", folder + "/ufw.conf", folder + "/meminfo"});

    // firewall-cmd that cannot be started counts as firewalld off.
    std::vector<std::string> started;
    talvo_core::ProcessGuard::Override guard(
        [&](const std::string& program, const std::vector<std::string>& args) -> base::Status {
            started.push_back(program + " " + args.at(0));
            return base::Error("not in tests");
        });
    EXPECT_EQ(base::runTask(desktop.firewallHint(47320)),
              "ufw is on here; to let phones in on port 47320: `sudo ufw allow 47320/tcp`.");
    EXPECT_EQ(started, std::vector<std::string>{"firewall-cmd --state"});
    std::filesystem::remove_all(folder);
}

TEST(Desktop, OpenUrlOpensOnlyWebAndMailAddressesFromData) {
    struct Row {
        const char* address;
        UrlSource source;
        bool allowed;
    };
    const std::vector<Row> rows = {
        {"https://example.org/a?b=c", UrlSource::data, true},
        {"HTTP://example.org", UrlSource::data, true},
        {"mailto:ana@example.org", UrlSource::data, true},
        {"file:///etc/passwd", UrlSource::data, false},
        {"/home/ana/app", UrlSource::data, false},
        {"javascript:alert(1)", UrlSource::data, false},
        {"--help", UrlSource::data, false},
        {"-https://x", UrlSource::program, false},
        {"/home/ana/app", UrlSource::program, true},
        {"file:///home/ana/app", UrlSource::program, true},
        {"", UrlSource::program, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(corvane::isOpenableAddress(row.address, row.source), row.allowed) << row.address;

    std::vector<std::vector<std::string>> starts;
    talvo_core::ProcessGuard::Override guard(
        [&](const std::string& program, const std::vector<std::string>& args) -> base::Status {
            std::vector<std::string> start{program};
            start.insert(start.end(), args.begin(), args.end());
            starts.push_back(start);
            return base::Error("The start was stopped by the test.");
        });
    EXPECT_THROW(base::runTask(Desktop::current().openUrl("https://example.org")), base::Exception);
    EXPECT_THROW(base::runTask(Desktop::current().openUrl("-x")), base::Exception);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], (std::vector<std::string>{"xdg-open", "https://example.org"}));
}

TEST(Desktop, OnDeviceAiFollowsTheLibraryFile) {
    Desktop& desktop = Desktop::current();
    std::filesystem::path library = desktop.llamaLibrary();
    EXPECT_EQ(library.filename(), "corvane_llama.so");
    EXPECT_EQ(desktop.llamaBackends(), library.parent_path().string());
    if (std::filesystem::exists(library)) GTEST_SKIP() << "a library is already beside the test program";
    EXPECT_FALSE(desktop.hasOnDeviceAi());
    std::filesystem::create_directories(library.parent_path());
    ASSERT_TRUE(base::writeFile(library.string(), "").ok());
    EXPECT_TRUE(desktop.hasOnDeviceAi());
    std::filesystem::remove(library);
}

} // namespace
