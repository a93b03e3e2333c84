#pragma once

// The RYX Sync version 2 wire protocol, as the client sees it: the base address rules, the errors
// a server answers (`SyncHttpError`) and the unreachable server (`SyncOffline`), the discovery
// answer with the built-in limits, and the install key that names and signs for an install.

#include "base/error.h"
#include "base/hook.h"
#include "base/value.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ryx_sync {

/// The host of the family's web service, which also hosts sync (a setting of this build).
inline constexpr std::string_view kHostedServiceHost = "talvo.app";
/// The hosted sync service's base address.
std::string hostedSyncBase();

/// Which addresses a database's sync setting may name beyond https. A setting of its own: whether
/// a build keeps its assertions says nothing about whether it may sync over plain http.
struct SyncAddressRules {
    /// Plain http to a loopback host (a developer's own sync server): off unless the build is
    /// configured with CORVANE_SYNC_LOOPBACK_HTTP, or a test turns it on.
    bool loopbackHttp = false;

    /// The process-wide rules; they join `base::ResettableState`.
    static base::Hook<SyncAddressRules>& current();
};

/// The base URL of a database's sync setting, or none for no sync ("", "off", a bad address).
std::optional<std::string> syncBaseFor(std::string_view setting);
std::optional<std::string> syncBaseFor(std::string_view setting, const SyncAddressRules& rules);
bool isLoopbackHost(std::string_view host);
/// The host of a URL text (brackets of an IPv6 literal kept), empty when there is none.
std::string urlHost(std::string_view url);
/// "ryx-sync/2 token\n" + app id + "\n" + install id + "\n" + challenge.
std::string syncTokenMessage(std::string_view appId, std::string_view installId, std::string_view challenge);

using SyncDuration = std::chrono::milliseconds;

/// An error the server answered, or one the client raises in the same shape.
class SyncHttpError : public base::Exception {
public:
    SyncHttpError(int status, std::string code, std::string message, base::Value error = base::Value::map(),
                  std::optional<SyncDuration> retryAfter = std::nullopt);
    ~SyncHttpError() override;

    int status;
    std::string code;
    std::string message;
    base::Value error; // the whole error object; an empty map when there was none
    std::optional<SyncDuration> retryAfter;

    /// The error object's "reason" when it is a text.
    std::optional<std::string> reason() const;
};

/// The server could not be reached; "SyncOffline(" + the cause + ")".
class SyncOffline : public base::Exception {
public:
    explicit SyncOffline(const std::string& cause);
    ~SyncOffline() override;
};

/// A "retry-after" header: whole seconds (negative as 0) or an HTTP date (from `nowUnixMillis`).
std::optional<SyncDuration> parseRetryAfter(std::optional<std::string_view> header, std::int64_t nowUnixMillis);
/// An HTTP date (IMF-fixdate, RFC 850 or asctime form) in ms since the epoch.
std::optional<std::int64_t> parseHttpDate(std::string_view text);
/// The `SyncHttpError` of an error answer.
SyncHttpError syncErrorFrom(int status, std::string_view body, std::optional<std::string_view> retryAfterHeader,
                            std::int64_t nowUnixMillis);

/// What the server's discovery answer says; the empty discovery falls back to the built-in limits.
struct SyncDiscovery {
    std::set<std::string> features;
    std::map<std::string, std::int64_t> limits;

    /// From a GET / answer: anything but a 200 with {"protocol": "ryx-sync"} is the empty discovery.
    static SyncDiscovery fromAnswer(int status, std::string_view body);
    /// The server's value, else the built-in one (0 for a name without one).
    std::int64_t limit(std::string_view name) const;
    /// The snapshot period; a value of 0 or below counts as the built-in 1000.
    std::int64_t snapshotEvery() const;
    /// "poll_seconds": 30 s when absent, within 10 to 300 s.
    SyncDuration poll() const;
    SyncDiscovery withPoll(std::int64_t seconds) const;
    bool events() const { return features.count("events") != 0; }
};

/// An install's Ed25519 key pair. The install id, its name everywhere, derives from the public key.
class SyncInstallKey {
public:
    static SyncInstallKey generate();
    /// Throws `SyncFormatError` for a seed that is not 32 bytes.
    static SyncInstallKey fromSeed(std::string_view seed);

    const std::string& seed() const;
    const std::string& publicKey() const;
    /// base64url of the public key (43 characters).
    std::string signKey() const;
    /// base64url of the first 16 bytes of the public key's SHA-256 (22 characters).
    std::string installId() const;
    /// base64url of the Ed25519 signature of `text` (86 characters).
    std::string sign(std::string_view text) const;

private:
    SyncInstallKey(std::string seed, std::string publicKey, std::string secretKey);
    std::string seed_;
    std::string publicKey_;
    std::string secretKey_;
};

std::string syncInstallId(std::string_view publicKey);

} // namespace ryx_sync
