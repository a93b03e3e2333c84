#include "ryx_sync/src/sync_protocol.h"

#include "base/ascii.h"
#include "base/crypto.h"
#include "base/json.h"
#include "base/utf16.h"
#include "ryx_sync/src/core/sync_error.h"

#include <algorithm>
#include <charconv>
#include <ctime>

namespace ryx_sync {

namespace {

struct UrlParts {
    std::string scheme, host, port, path;
};

std::optional<UrlParts> splitUrl(std::string_view text) {
    std::size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::nullopt;
    UrlParts parts;
    parts.scheme = base::toLowerAscii(text.substr(0, schemeEnd));
    std::string_view rest = text.substr(schemeEnd + 3);
    std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    std::size_t portStart = std::string_view::npos;
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return std::nullopt;
            portStart = close + 1;
        }
    } else {
        portStart = authority.rfind(':');
    }
    parts.host = base::toLowerAscii(authority.substr(0, portStart));
    if (portStart != std::string_view::npos) {
        parts.port = std::string(authority.substr(portStart + 1));
        if (!std::all_of(parts.port.begin(), parts.port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
    }
    std::size_t pathEnd = rest.find_first_of("?#");
    parts.path = std::string(rest.substr(0, pathEnd));
    return parts;
}

const std::map<std::string, std::int64_t, std::less<>>& builtInLimits() {
    static const std::map<std::string, std::int64_t, std::less<>> limits = {
        {"db_bytes", 104857600},      {"app_bytes", 262144000},   {"dbs_per_app", 10},
        {"entry_bytes", 65536},       {"batch_entries", 500},     {"batch_bytes", 1048576},
        {"pull_limit", 500},          {"pull_bytes", 2097152},    {"snapshot_bytes", 104857600},
        {"snapshot_every", 1000},     {"restore_days", 30},       {"event_seconds", 25},
        {"token_seconds", 900},       {"challenge_seconds", 300}, {"stamp_skew_seconds", 300},
        {"requests_per_minute", 120}, {"writes_per_minute", 60},  {"installs_per_hour", 20},
    };
    return limits;
}

} // namespace

std::string hostedSyncBase() { return "https://" + std::string(kHostedServiceHost) + "/sync/v2"; }

bool isLoopbackHost(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]";
}

std::string urlHost(std::string_view url) {
    auto parts = splitUrl(url);
    return parts ? parts->host : std::string();
}

base::Hook<SyncAddressRules>& SyncAddressRules::current() {
#ifdef CORVANE_SYNC_LOOPBACK_HTTP
    constexpr bool kLoopbackHttp = true;
#else
    constexpr bool kLoopbackHttp = false;
#endif
    static base::Hook<SyncAddressRules> rules("SyncAddressRules", SyncAddressRules{.loopbackHttp = kLoopbackHttp});
    return rules;
}

std::optional<std::string> syncBaseFor(std::string_view setting) {
    return syncBaseFor(setting, SyncAddressRules::current().get());
}

std::optional<std::string> syncBaseFor(std::string_view setting, const SyncAddressRules& rules) {
    std::string_view text = base::trimAscii(setting);
    if (text.empty() || text == "off") return std::nullopt;
    if (text == "on") return hostedSyncBase();
    auto parts = splitUrl(text);
    if (!parts || parts->host.empty()) return std::nullopt;
    bool https = parts->scheme == "https";
    bool loopbackHttp = parts->scheme == "http" && rules.loopbackHttp && isLoopbackHost(parts->host);
    if (!https && !loopbackHttp) return std::nullopt;
    std::string path = parts->path;
    if (!path.empty() && path.back() == '/') path.pop_back();
    std::string base = parts->scheme + "://" + parts->host;
    if (!parts->port.empty()) base += ":" + parts->port;
    return base + path;
}

std::string syncTokenMessage(std::string_view appId, std::string_view installId, std::string_view challenge) {
    std::string text = "ryx-sync/2 token\n";
    text.append(appId).append("\n").append(installId).append("\n").append(challenge);
    return text;
}

SyncHttpError::SyncHttpError(int status, std::string code, std::string message, base::Value error,
                             std::optional<SyncDuration> retryAfter)
    : base::Exception("SyncHttpError(" + std::to_string(status) + " " + code + ": " + message + ")"), status(status),
      code(std::move(code)), message(std::move(message)), error(error.isMap() ? error : base::Value::map()),
      retryAfter(retryAfter) {}

SyncHttpError::~SyncHttpError() = default;

std::optional<std::string> SyncHttpError::reason() const {
    base::Value value = error.get("reason");
    if (!value.isString()) return std::nullopt;
    return value.asString();
}

SyncOffline::SyncOffline(const std::string& cause) : base::Exception("SyncOffline(" + cause + ")") {}

SyncOffline::~SyncOffline() = default;

std::optional<std::int64_t> parseHttpDate(std::string_view text) {
    std::string value(base::trimAscii(text));
    for (const char* format : {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
        std::tm parts{};
        const char* end = ::strptime(value.c_str(), format, &parts);
        if (!end || *end != '\0') continue;
        std::time_t seconds = ::timegm(&parts);
        if (seconds == static_cast<std::time_t>(-1)) continue;
        return static_cast<std::int64_t>(seconds) * 1000;
    }
    return std::nullopt;
}

std::optional<SyncDuration> parseRetryAfter(std::optional<std::string_view> header, std::int64_t nowUnixMillis) {
    if (!header) return std::nullopt;
    std::string_view text = base::trimAscii(*header);
    if (text.empty()) return std::nullopt;
    std::int64_t seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error == std::errc() && end == text.data() + text.size())
        return SyncDuration(std::max<std::int64_t>(seconds, 0) * 1000);
    if (auto date = parseHttpDate(text)) return SyncDuration(std::max<std::int64_t>(*date - nowUnixMillis, 0));
    return std::nullopt;
}

SyncHttpError syncErrorFrom(int status, std::string_view body, std::optional<std::string_view> retryAfterHeader,
                            std::int64_t nowUnixMillis) {
    auto retryAfter = parseRetryAfter(retryAfterHeader, nowUnixMillis);
    auto parsed = base::parseJson(body);
    if (parsed.ok() && parsed->get("error").isMap()) {
        base::Value error = parsed->get("error");
        auto text = [](const base::Value& value) {
            return value.isString() ? value.asString() : (value.isNone() ? std::string() : base::dumpJson(value));
        };
        return SyncHttpError(status, text(error.get("code")), text(error.get("message")), error, retryAfter);
    }
    std::string message;
    for (std::size_t i = 0; i < body.size();) { // malformed UTF-8 becomes U+FFFD
        base::DecodedCodePoint decoded = base::decodeUtf8(body, i);
        base::appendUtf8(message, decoded.value);
        i += decoded.length;
    }
    return SyncHttpError(status, "server_error", message, base::Value::map(), retryAfter);
}

SyncDiscovery SyncDiscovery::fromAnswer(int status, std::string_view body) {
    SyncDiscovery discovery;
    if (status != 200) return discovery;
    auto parsed = base::parseJson(body);
    if (!parsed.ok() || !parsed->isMap() || parsed->get("protocol").asString() != "ryx-sync" ||
        !parsed->get("protocol").isString())
        return discovery;
    base::Value features = parsed->get("features");
    if (features.isList()) {
        for (const base::Value& item : *features.asList())
            discovery.features.insert(item.isString() ? item.asString() : base::dumpJson(item));
    }
    base::Value limits = parsed->get("limits");
    if (limits.isMap()) {
        for (const auto& [name, value] : *limits.asMap())
            if (value.isNumber()) discovery.limits[name] = value.asInt();
    }
    return discovery;
}

std::int64_t SyncDiscovery::limit(std::string_view name) const {
    if (auto it = limits.find(std::string(name)); it != limits.end()) return it->second;
    auto builtIn = builtInLimits().find(name);
    return builtIn == builtInLimits().end() ? 0 : builtIn->second;
}

std::int64_t SyncDiscovery::snapshotEvery() const {
    std::int64_t every = limit("snapshot_every");
    return every > 0 ? every : builtInLimits().find("snapshot_every")->second;
}

SyncDuration SyncDiscovery::poll() const {
    auto it = limits.find("poll_seconds");
    if (it == limits.end()) return SyncDuration(30'000);
    return SyncDuration(std::clamp<std::int64_t>(it->second, 10, 300) * 1000);
}

SyncDiscovery SyncDiscovery::withPoll(std::int64_t seconds) const {
    SyncDiscovery copy = *this;
    copy.limits["poll_seconds"] = seconds;
    return copy;
}

SyncInstallKey::SyncInstallKey(std::string seed, std::string publicKey, std::string secretKey)
    : seed_(std::move(seed)), publicKey_(std::move(publicKey)), secretKey_(std::move(secretKey)) {}

SyncInstallKey SyncInstallKey::generate() {
    base::Ed25519Key key = base::Ed25519Key::generate();
    return SyncInstallKey(key.seed, key.publicKey, key.secretKey);
}

SyncInstallKey SyncInstallKey::fromSeed(std::string_view seed) {
    auto key = base::Ed25519Key::fromSeed(seed);
    if (!key) throw SyncFormatError("an install key seed is 32 bytes, not " + std::to_string(seed.size()));
    return SyncInstallKey(key->seed, key->publicKey, key->secretKey);
}

const std::string& SyncInstallKey::seed() const { return seed_; }

const std::string& SyncInstallKey::publicKey() const { return publicKey_; }

std::string SyncInstallKey::signKey() const { return base::b64u(publicKey_); }

std::string SyncInstallKey::installId() const { return syncInstallId(publicKey_); }

std::string SyncInstallKey::sign(std::string_view text) const {
    base::Ed25519Key key{seed_, publicKey_, secretKey_};
    return base::b64u(key.sign(text));
}

std::string syncInstallId(std::string_view publicKey) { return base::b64u(base::sha256(publicKey).substr(0, 16)); }

} // namespace ryx_sync
