#include "corvane/platform/desktop.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/process.h"
#include "base/processors.h"
#include "base/regex.h"
#include "talvo_core/host/install_command.h"
#include "talvo_core/src/project/file_secret_store.h"
#include "talvo_core/src/project/process_guard.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>

namespace corvane {

namespace {

std::string readOrEmpty(const std::string& path) {
    auto text = base::readFile(path);
    return text.ok() ? text.value() : std::string();
}

bool anyLineMatches(const std::string& text, const char* pattern) {
    base::RegexOptions options;
    options.multiline = true;
    auto regex = base::Regex::compile(pattern, options);
    return regex.ok() && regex->contains(text);
}

/// The direct process start: the guard first, then the program with its arguments unchanged.
base::Task<base::ProcessResult> run(std::string program, std::vector<std::string> arguments) {
    talvo_core::ProcessGuard::require(program, arguments);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    co_return co_await base::runProcess(std::move(argv));
}

std::string refusedAddressMessage(const std::string& address) {
    return "Only web and mail addresses can be opened, not \"" + address + "\".";
}

} // namespace

Desktop::~Desktop() = default;

Desktop& Desktop::current() {
    static LinuxDesktop instance;
    return instance;
}

std::string Desktop::home() const {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const char* profile = std::getenv("USERPROFILE"); profile && *profile) return profile;
    // Never the working folder: a missing HOME must not scatter our files into whatever folder
    // the program was started from.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir) return entry->pw_dir;
    return {};
}

std::string Desktop::shortenHome(const std::string& path) const {
    std::string homeFolder = home();
    if (homeFolder.empty() || path.rfind(homeFolder, 0) != 0) return path;
    return "~" + path.substr(homeFolder.size());
}

std::string Desktop::homePath(const std::vector<std::string>& parts) const {
    std::string homeFolder = home();
    if (homeFolder.empty()) return {};
    std::filesystem::path path(homeFolder);
    for (const auto& part : parts) path /= part;
    return path.string();
}

std::string Desktop::llamaBackends() const { return std::filesystem::path(llamaLibrary()).parent_path().string(); }

bool Desktop::hasOnDeviceAi() const {
    std::error_code error;
    return std::filesystem::exists(llamaLibrary(), error);
}

int Desktop::aiThreads() const { return aiThreadsFor(base::usableProcessors()); }

std::unique_ptr<talvo_core::FileSecretStore> LinuxDesktop::secrets() const {
    return std::make_unique<talvo_core::FileSecretStore>(homePath({".talvo", "credentials.json"}));
}

base::Task<void> LinuxDesktop::openUrl(std::string address, UrlSource source) const {
    if (!isOpenableAddress(address, source)) throw base::Exception(refusedAddressMessage(address));
    std::string opener = "xdg-open";
    std::vector<std::string> arguments{address};
    co_await run(std::move(opener), std::move(arguments));
}

std::string LinuxDesktop::installCommand(const std::string& aptName, const std::string& dnfName) const {
    return talvo_core::installCommandFor(aptName, dnfName, readOrEmpty(files_.osRelease));
}

std::string LinuxDesktop::llamaLibrary() const {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return (executable.parent_path() / "lib" / "corvane_llama.so").string();
}

base::Task<std::optional<std::int64_t>> LinuxDesktop::memoryBytes() const {
    auto text = base::readFile(files_.meminfo);
    co_return text.ok() ? memTotalBytes(text.value()) : std::nullopt;
}

base::Task<std::string> LinuxDesktop::firewallHint(int port) const {
    bool ufwOn = anyLineMatches(readOrEmpty(files_.ufwConf), "^ENABLED=yes");
    bool firewalldOn = false;
    try {
        std::string program = "firewall-cmd";
        std::vector<std::string> arguments{"--state"};
        auto state = co_await run(std::move(program), std::move(arguments));
        firewalldOn = state.exitCode == 0;
    } catch (const std::exception&) {
        firewalldOn = false;
    }
    co_return linuxFirewallHint(port, firewalldOn, ufwOn);
}

int aiThreadsFor(int processors) {
    processors = std::max(processors, 1);
    return processors >= 4 ? processors / 2 : processors;
}

std::optional<std::int64_t> memTotalBytes(std::string_view meminfo) {
    base::RegexOptions options;
    options.multiline = true;
    static auto regex = base::Regex::compile(R"(^MemTotal:\s+(\d+) kB)", options);
    if (!regex.ok()) return std::nullopt;
    auto match = regex->search(meminfo);
    if (!match) return std::nullopt;
    std::string_view digits = match->text(meminfo, 1);
    std::int64_t kilobytes = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), kilobytes);
    if (ec != std::errc() || end != digits.data() + digits.size() || kilobytes > INT64_MAX / 1024) return std::nullopt;
    return kilobytes * 1024;
}

std::string linuxFirewallHint(int port, bool firewalldOn, bool ufwOn) {
    std::string p = std::to_string(port);
    if (firewalldOn)
        return "firewalld is on here; to let phones in on port " + p +
               ": `sudo firewall-cmd --permanent --add-port=" + p + "/tcp && sudo firewall-cmd --reload`.";
    if (ufwOn) return "ufw is on here; to let phones in on port " + p + ": `sudo ufw allow " + p + "/tcp`.";
    return "Nothing on this computer may block port " + p + " (no ufw or firewalld is running).";
}

std::string ctrlKeys(std::string_view shortcut) {
    constexpr std::string_view command = "⌘", shift = "⇧", option = "⌥";
    if (shortcut.find(command) == std::string_view::npos) return {};
    std::string result = "Ctrl";
    if (shortcut.find(shift) != std::string_view::npos) result += "+Shift";
    if (shortcut.find(option) != std::string_view::npos) result += "+Alt";
    std::string rest(shortcut);
    for (std::string_view glyph : {command, shift, option}) {
        for (auto at = rest.find(glyph); at != std::string::npos; at = rest.find(glyph)) rest.erase(at, glyph.size());
    }
    return result + "+" + rest;
}

bool isOpenableAddress(std::string_view address, UrlSource source) {
    if (address.empty() || address.front() == '-') return false;
    for (std::string_view scheme : {"http://", "https://", "mailto:"}) {
        if (base::startsWithIgnoringAsciiCase(address, scheme)) return true;
    }
    return source == UrlSource::program &&
           (base::startsWithIgnoringAsciiCase(address, "file://") || address.front() == '/');
}

} // namespace corvane
