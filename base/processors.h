#pragma once

// The processors this process may use: those of its affinity set (taskset, a container's cpuset, a
// CI runner's share), lowered by the CPU quota of its control group. Every thread count the
// program chooses starts from this number, never from the machine's processor count: threads
// beyond it only take turns at the same processors, and threads that wait for each other (a model's
// matrix work, painting bands) then spin while the one they wait for is not running.

#include "base/hook.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

/// The usable processors, at least 1: measured once, on the first call, and kept. Any thread; a
/// test replaces the answer through `usableProcessorsHook` before any thread reads it.
int usableProcessors();
/// What `usableProcessors` answers; the default is `CpuQuota::measure`, taken once.
Hook<int()>& usableProcessorsHook();

/// Whether the processor runs AVX2, for kernels written for it beside their plain form: asked
/// once and kept; false where no such kernel is built. Any thread.
bool hasAvx2();

/// The control group's CPU quota, read from the cgroup files: cgroup v2's `cpu.max` ("quota
/// period", or "max" for none) and cgroup v1's `cpu.cfs_quota_us` and `cpu.cfs_period_us` (a
/// quota of -1 for none). A quota of 150000 µs in each period of 100000 µs lets the group use one
/// and a half processors at once, which counts as 2.
class CpuQuota {
public:
    /// Measures now: the processors of the affinity set, lowered by the smallest quota of the
    /// process's cgroup and of the groups above it (a parent's quota binds its children too).
    static int measure();

    /// The processors that `quota` µs of every `period` µs amount to, rounded up and at least 1;
    /// none when the quota is negative (no limit) or the period is not positive.
    static std::optional<int> processors(std::int64_t quota, std::int64_t period);
    /// The processors a `cpu.max` text allows; none for "max" or a text that does not read.
    static std::optional<int> fromCpuMax(std::string_view text);
    /// The processors the texts of `cpu.cfs_quota_us` and `cpu.cfs_period_us` allow; none for a
    /// quota of -1 or a text that does not read.
    static std::optional<int> fromCfs(std::string_view quota, std::string_view period);
    /// The quota of the cgroup folder `folder`: its `cpu.max`, else its two cgroup v1 files; none
    /// when no file reads (missing, unreadable) or the quota sets no limit.
    static std::optional<int> read(const std::string& folder);
    /// The cgroup folders whose CPU quota binds this process, its own first and then each one above
    /// up to the root of the mounted hierarchy, from the texts of `/proc/self/cgroup` and
    /// `/proc/self/mountinfo`: the cgroup v1 hierarchy with the cpu controller where one is mounted,
    /// else the unified (v2) one; empty when neither is mounted.
    static std::vector<std::string> folders(std::string_view cgroups, std::string_view mountInfo);
};

} // namespace base
