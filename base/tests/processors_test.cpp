#include "base/processors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(CpuQuota, TheQuotaOfOneCgroupFolder) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files; // file name to text; a text of "/" makes a folder
        std::optional<int> expected;
    };
    const std::vector<Case> cases = {
        {"no limit", {{"cpu.max", "max 100000\n"}}, std::nullopt},
        {"two whole processors", {{"cpu.max", "200000 100000\n"}}, 2},
        {"one and a half rounds up", {{"cpu.max", "150000 100000\n"}}, 2},
        {"half a processor is one", {{"cpu.max", "50000 100000\n"}}, 1},
        {"a short period", {{"cpu.max", "30000 10000"}}, 3},
        {"no file", {}, std::nullopt},
        {"an unreadable file", {{"cpu.max", "/"}}, std::nullopt},
        {"an empty file", {{"cpu.max", ""}}, std::nullopt},
        {"a text that does not read", {{"cpu.max", "lots 100000\n"}}, std::nullopt},
        {"a period of zero", {{"cpu.max", "100000 0\n"}}, std::nullopt},
        {"v1 without a quota", {{"cpu.cfs_quota_us", "-1\n"}, {"cpu.cfs_period_us", "100000\n"}}, std::nullopt},
        {"v1 with a quota", {{"cpu.cfs_quota_us", "250000\n"}, {"cpu.cfs_period_us", "100000\n"}}, 3},
        {"v1 with a quota but no period", {{"cpu.cfs_quota_us", "250000\n"}}, std::nullopt},
    };
    std::string pattern = (fs::temp_directory_path() / "corvane-quota-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    int index = 0;
    for (const Case& row : cases) {
        const fs::path folder = root / std::to_string(index++);
        fs::create_directories(folder);
        for (const auto& [name, text] : row.files) {
            if (text == "/") fs::create_directory(folder / name);
            else std::ofstream(folder / name) << text;
        }
        EXPECT_EQ(base::CpuQuota::read(folder.string()), row.expected) << row.name;
    }
    fs::remove_all(root);
}

TEST(CpuQuota, TheFoldersWhoseQuotaBindsTheProcess) {
    const std::string unified = "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
    const std::string hybrid = "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
                               "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
                               "41 32 0:38 / /sys/fs/cgroup/systemd rw - cgroup cgroup rw,name=systemd\n"
                               "42 32 0:39 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n";
    struct Case {
        const char* name;
        std::string cgroups;
        std::string mountInfo;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a v2 cgroup and the groups above it",
         "0::/user.slice/user-1000.slice/session-2.scope\n",
         unified,
         {"/sys/fs/cgroup/user.slice/user-1000.slice/session-2.scope", "/sys/fs/cgroup/user.slice/user-1000.slice",
          "/sys/fs/cgroup/user.slice", "/sys/fs/cgroup"}},
        {"a container's own namespace", "0::/\n", unified, {"/sys/fs/cgroup"}},
        {"the v1 cpu controller before the unified hierarchy",
         "4:memory:/a\n1:cpu,cpuacct:/docker/abc\n0::/docker/abc\n",
         hybrid,
         {"/sys/fs/cgroup/cpu,cpuacct/docker/abc", "/sys/fs/cgroup/cpu,cpuacct/docker", "/sys/fs/cgroup/cpu,cpuacct"}},
        {"a v1 mount of the container's own group",
         "1:cpu:/docker/abc\n",
         "50 40 0:30 /docker/abc /sys/fs/cgroup/cpu ro - cgroup cgroup rw,cpu\n",
         {"/sys/fs/cgroup/cpu"}},
        {"a cgroup outside the mounted part",
         "1:cpu:/elsewhere\n",
         "50 40 0:30 /docker/abc /sys/fs/cgroup/cpu ro - cgroup cgroup rw,cpu\n",
         {"/sys/fs/cgroup/cpu"}},
        {"a root that only begins the same",
         "1:cpu:/docker/abcd\n",
         "50 40 0:30 /docker/abc /sys/fs/cgroup/cpu ro - cgroup cgroup rw,cpu\n",
         {"/sys/fs/cgroup/cpu"}},
        {"the cpu controller not mounted in v1", "1:cpu:/x\n0::/y\n", unified, {"/sys/fs/cgroup/y", "/sys/fs/cgroup"}},
        {"a blank in the mount point",
         "0::/a\n",
         "30 23 0:26 / /mnt/c\\040g rw - cgroup2 cgroup2 rw\n",
         {"/mnt/c g/a", "/mnt/c g"}},
        {"a path that climbs out", "0::/../../x\n", unified, {"/sys/fs/cgroup"}},
        {"a name that only contains cpu", "2:cpuset:/a\n", "1 0 0:1 / /c - cgroup cgroup rw,cpuset\n", {}},
        {"nothing mounted", "0::/a\n", "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n", {}},
        {"empty texts", "", "", {}},
    };
    for (const Case& row : cases)
        EXPECT_EQ(base::CpuQuota::folders(row.cgroups, row.mountInfo), row.expected) << row.name;
}

// The count that the program beside this test binary prints when started with only the first
// `processors` processors of this process's affinity set; none when it could not be run.
std::optional<int> usableProcessorsInChild(int processors) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    if (::sched_getaffinity(0, sizeof mine, &mine) != 0) return std::nullopt;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < processors; ++cpu) {
        if (!CPU_ISSET(cpu, &mine)) continue;
        CPU_SET(cpu, &chosen);
        ++taken;
    }
    std::error_code error;
    std::string program = (fs::read_symlink("/proc/self/exe", error).parent_path() / "base_usable_processors").string();
    char* arguments[] = {program.data(), nullptr};
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe after a fork of a threaded process, up to the exec.
        if (::dup2(pipe[1], STDOUT_FILENO) < 0 || ::sched_setaffinity(0, sizeof chosen, &chosen) != 0) ::_exit(126);
        ::execv(program.c_str(), arguments);
        ::_exit(127);
    }
    ::close(pipe[1]);
    std::string output;
    char buffer[64];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return std::stoi(output);
}

TEST(UsableProcessors, AProcessStartedOnFewerProcessorsCountsThose) {
    EXPECT_GE(base::usableProcessors(), 1);
    EXPECT_LE(base::usableProcessors(), base::CpuQuota::measure());
    for (int processors : {1, 2}) {
        if (base::CpuQuota::measure() < processors) GTEST_SKIP() << "this process may use fewer processors";
        EXPECT_EQ(usableProcessorsInChild(processors), processors) << processors;
    }
}

TEST(UsableProcessors, ATestSetsTheCountAndNeverBelowOne) {
    auto two = base::usableProcessorsHook().scoped([] { return 2; });
    EXPECT_EQ(base::usableProcessors(), 2);
    auto none = base::usableProcessorsHook().scoped([] { return 0; });
    EXPECT_EQ(base::usableProcessors(), 1);
}

} // namespace
