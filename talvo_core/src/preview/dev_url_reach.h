#pragma once

// Whether the player on a target can open a develop URL: a simulator shares this computer's network,
// an Android emulator reaches it only at 10.0.2.2, and a phone reaches neither this computer's
// loopback names nor names that only it resolves. Pure: no network, no disk.

#include <optional>
#include <string>
#include <string_view>

namespace talvo_core {

enum class DevUrlReach { simulator, emulator, device };

struct DevUrlVerdict {
    std::optional<std::string> url;     // what the player loads; none when it cannot reach it at all
    std::optional<std::string> note;    // why the URL was rewritten, for the log
    std::optional<std::string> warning; // the URL is used but may not work there
    std::optional<std::string> blocker; // why the URL cannot be used there (then `url` is none)
    bool operator==(const DevUrlVerdict&) const = default;
};

/// The emulator's address of the computer it runs on.
inline constexpr std::string_view kEmulatorHostAddress = "10.0.2.2";

/// Whether a host name resolves only on this computer: loopback names and addresses, and names
/// ending in ".test" or ".localhost".
bool isOnlyThisComputer(std::string_view host);
/// The URL to load from `reach`, rewritten where that makes it reachable, with its note, warning
/// or blocker.
DevUrlVerdict devUrlFor(std::string_view url, DevUrlReach reach);
/// The message shown when a develop URL does not answer.
std::string devUrlNotAnswering(std::string_view url);

} // namespace talvo_core
