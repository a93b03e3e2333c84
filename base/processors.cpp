#include "base/processors.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <memory>
#include <new>
#include <thread>

namespace base {

namespace {

// Larger than any of the files read: a mount table of a few thousand mounts.
constexpr std::size_t kMaxFileBytes = std::size_t{4} << 20;

// The whole text of a file, or none when it cannot be opened or read (a folder, no permission).
std::optional<std::string> readSmallFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || text.size() + static_cast<std::size_t>(got) > kMaxFileBytes) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

std::optional<std::int64_t> wholeNumber(std::string_view text) {
    text = trimmed(text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The fields of a line, split at `separator`.
std::vector<std::string_view> fieldsOf(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const auto end = line.find(separator, start);
        fields.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return fields;
        start = end + 1;
    }
}

bool listHas(std::string_view commaList, std::string_view name) {
    const auto names = fieldsOf(commaList, ',');
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A path of the mount table, where a blank, tab, newline or backslash is written as "\" and three
// octal digits.
std::string unescapedMountPath(std::string_view text) {
    std::string path;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool octal =
            text[i] == '\\' && i + 3 < text.size() &&
            std::all_of(text.begin() + i + 1, text.begin() + i + 4, [](char c) { return c >= '0' && c <= '7'; });
        if (!octal) {
            path += text[i];
            continue;
        }
        path += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
        i += 3;
    }
    return path;
}

struct Mount {
    std::string root;  // the folder of the hierarchy mounted, "/" for all of it
    std::string point; // where it is mounted
};

// The first mount of the mount table that `wanted` picks by its file system type and super-block
// options.
template <typename Wanted>
std::optional<Mount> findMount(std::string_view mountInfo, Wanted wanted) {
    for (std::string_view line : fieldsOf(mountInfo, '\n')) {
        const auto fields = fieldsOf(line, ' ');
        // id, parent, device, root, mount point, options, optional fields, "-", type, source, options
        const auto dash = std::find(fields.begin() + std::min<std::size_t>(fields.size(), 6), fields.end(), "-");
        if (fields.end() - dash < 4) continue;
        if (wanted(dash[1], dash[3])) return Mount{unescapedMountPath(fields[3]), unescapedMountPath(fields[4])};
    }
    return std::nullopt;
}

// The folder of `path` (a cgroup as /proc/self/cgroup names it) under `mount` and each folder above
// it up to the mount point, innermost first. A cgroup outside the mounted part of its hierarchy
// shows only the mount point's own quota.
std::vector<std::string> foldersUnder(const Mount& mount, std::string_view path) {
    std::string_view inside;
    if (mount.root == "/") inside = path;
    else if (path.starts_with(mount.root) && (path.size() == mount.root.size() || path[mount.root.size()] == '/'))
        inside = path.substr(mount.root.size());
    std::vector<std::string_view> parts;
    for (std::string_view part : fieldsOf(inside, '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            parts.clear();
            break;
        }
        parts.push_back(part);
    }
    std::string point = mount.point;
    while (point.size() > 1 && point.ends_with('/')) point.pop_back();
    std::vector<std::string> folders{point};
    for (std::string_view part : parts) {
        folders.push_back(folders.back() + (folders.back() == "/" ? "" : "/"));
        folders.back() += part;
    }
    std::reverse(folders.begin(), folders.end());
    return folders;
}

// The processors of the affinity set of the process's main thread, asked with a set large enough
// for the kernel's count of possible processors.
int affinityProcessors() {
    struct Free {
        void operator()(cpu_set_t* set) const { CPU_FREE(set); }
    };
    for (int count = 1024; count <= (1 << 20); count *= 2) {
        std::unique_ptr<cpu_set_t, Free> set(CPU_ALLOC(count));
        if (!set) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(count);
        CPU_ZERO_S(bytes, set.get());
        if (::sched_getaffinity(::getpid(), bytes, set.get()) == 0) return CPU_COUNT_S(bytes, set.get());
        if (errno != EINVAL) break;
    }
    return static_cast<int>(std::thread::hardware_concurrency());
}

} // namespace

Hook<int()>& usableProcessorsHook() {
    static Hook<int()> hook("base.usableProcessors", [] {
        static const int measured = CpuQuota::measure();
        return measured;
    });
    return hook;
}

int usableProcessors() { return std::max(1, usableProcessorsHook()()); }

bool hasAvx2() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

int CpuQuota::measure() {
    int count = affinityProcessors();
    // Out of memory while reading the files, the affinity set alone counts.
    try {
        const auto cgroups = readSmallFile("/proc/self/cgroup");
        const auto mountInfo = readSmallFile("/proc/self/mountinfo");
        if (cgroups && mountInfo) {
            for (const std::string& folder : folders(*cgroups, *mountInfo)) {
                if (auto quota = read(folder)) count = std::min(count, *quota);
            }
        }
    } catch (const std::bad_alloc&) {}
    return std::max(count, 1);
}

std::optional<int> CpuQuota::processors(std::int64_t quota, std::int64_t period) {
    if (quota < 0 || period <= 0) return std::nullopt;
    const std::int64_t whole = quota / period + (quota % period != 0 ? 1 : 0);
    return static_cast<int>(std::clamp<std::int64_t>(whole, 1, INT_MAX));
}

std::optional<int> CpuQuota::fromCpuMax(std::string_view text) {
    text = trimmed(text);
    const auto blank = text.find_first_of(" \t");
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view quota = text.substr(0, blank);
    if (quota == "max") return std::nullopt;
    const auto quotaUs = wholeNumber(quota);
    const auto periodUs = wholeNumber(text.substr(blank));
    if (!quotaUs || !periodUs) return std::nullopt;
    return processors(*quotaUs, *periodUs);
}

std::optional<int> CpuQuota::fromCfs(std::string_view quota, std::string_view period) {
    const auto quotaUs = wholeNumber(quota);
    const auto periodUs = wholeNumber(period);
    if (!quotaUs || !periodUs) return std::nullopt;
    return processors(*quotaUs, *periodUs);
}

std::optional<int> CpuQuota::read(const std::string& folder) {
    if (auto cpuMax = readSmallFile(folder + "/cpu.max")) return fromCpuMax(*cpuMax);
    const auto quota = readSmallFile(folder + "/cpu.cfs_quota_us");
    const auto period = readSmallFile(folder + "/cpu.cfs_period_us");
    if (!quota || !period) return std::nullopt;
    return fromCfs(*quota, *period);
}

std::vector<std::string> CpuQuota::folders(std::string_view cgroups, std::string_view mountInfo) {
    // Lines "id:controllers:path"; the unified hierarchy's is "0::path". A path may hold colons.
    std::optional<std::string_view> v1Path, v2Path;
    for (std::string_view line : fieldsOf(cgroups, '\n')) {
        const auto first = line.find(':');
        const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (id == "0" && controllers.empty()) v2Path = path;
        else if (listHas(controllers, "cpu")) v1Path = path;
    }
    // The cpu controller sits in one hierarchy only: a v1 one where it is mounted there.
    if (v1Path) {
        auto mount = findMount(mountInfo, [](std::string_view type, std::string_view options) {
            return type == "cgroup" && listHas(options, "cpu");
        });
        if (mount) return foldersUnder(*mount, *v1Path);
    }
    if (v2Path) {
        auto mount = findMount(mountInfo, [](std::string_view type, std::string_view) { return type == "cgroup2"; });
        if (mount) return foldersUnder(*mount, *v2Path);
    }
    return {};
}

} // namespace base
