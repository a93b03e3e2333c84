#pragma once

// Desktop: what the IDE asks of the operating system — the home folder and paths under it, the
// secret store's place, opening addresses, install commands and firewall advice worded for the
// distribution, memory and thread counts for the on-device models, and the Linux wording of
// shortcuts. `Desktop::current()` is the one instance, always a `LinuxDesktop`.

#include "base/task.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {
class FileSecretStore;
}

namespace corvane {

/// Where an address to open came from: an app's data or a user's text (web and mail addresses
/// only), or the program itself (which may also open its own files and folders).
enum class UrlSource { data, program };

class Desktop {
public:
    virtual ~Desktop();

    static Desktop& current();

    /// HOME; else USERPROFILE; else the user's entry in the password database; else empty.
    virtual std::string home() const;
    /// "~/rest" for a path under the home folder; any other path unchanged.
    std::string shortenHome(const std::string& path) const;
    /// The home folder joined with `parts`; empty when there is no home folder at all.
    std::string homePath(const std::vector<std::string>& parts) const;
    /// The secret store over ~/.talvo/credentials.json.
    virtual std::unique_ptr<talvo_core::FileSecretStore> secrets() const = 0;

    /// Opens `address` in the user's default application and completes when the opener has
    /// exited. Fails when the address is refused (see UrlSource; a text beginning with "-" is always
    /// refused) or the opener cannot be started.
    virtual base::Task<void> openUrl(std::string address, UrlSource source = UrlSource::data) const = 0;
    /// The command that installs a package here ("sudo apt install git", "sudo dnf install git").
    virtual std::string installCommand(const std::string& aptName, const std::string& dnfName) const = 0;

    /// `corvane_llama.so` in the `lib` folder beside the running executable.
    virtual std::string llamaLibrary() const = 0;
    /// The folder of `llamaLibrary`, where the model engine finds its compute back ends.
    std::string llamaBackends() const;
    /// Whether `llamaLibrary` exists now.
    bool hasOnDeviceAi() const;
    /// Threads for the on-device models: the processors this process may use, halved from 4 up.
    int aiThreads() const;

    /// Total memory in bytes, or none when it cannot be read.
    virtual base::Task<std::optional<std::int64_t>> memoryBytes() const = 0;
    /// Advice on letting phones reach `port` through this computer's firewall.
    virtual base::Task<std::string> firewallHint(int port) const = 0;
};

class LinuxDesktop final : public Desktop {
public:
    /// The system files read; tests point them elsewhere.
    struct Files {
        std::string osRelease = "/etc/os-release";
        std::string ufwConf = "/etc/ufw/ufw.conf";
        std::string meminfo = "/proc/meminfo";
    };

    LinuxDesktop() = default;
    explicit LinuxDesktop(Files files) : files_(std::move(files)) {}

    std::unique_ptr<talvo_core::FileSecretStore> secrets() const override;
    base::Task<void> openUrl(std::string address, UrlSource source) const override;
    std::string installCommand(const std::string& aptName, const std::string& dnfName) const override;
    std::string llamaLibrary() const override;
    base::Task<std::optional<std::int64_t>> memoryBytes() const override;
    base::Task<std::string> firewallHint(int port) const override;

private:
    Files files_;
};

/// Threads for `processors` processors: the count itself below 4, half of it from 4 up.
int aiThreadsFor(int processors);
/// MemTotal of a /proc/meminfo text in bytes, or none.
std::optional<std::int64_t> memTotalBytes(std::string_view meminfo);
/// The firewall advice for the two findings.
std::string linuxFirewallHint(int port, bool firewalldOn, bool ufwOn);
/// The Linux wording of a shortcut written with the Mac glyphs: "⌘⇧K" → "Ctrl+Shift+K"; empty
/// when it has no "⌘".
std::string ctrlKeys(std::string_view shortcut);
/// Whether an address may be opened from `source` (the check `openUrl` makes).
bool isOpenableAddress(std::string_view address, UrlSource source);

} // namespace corvane
