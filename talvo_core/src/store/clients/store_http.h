#pragma once

// What the store clients share about HTTP: the stores' addresses (the real ones, which the
// preference "store_hosts" may replace at start, each https or a loopback fake's plain http on
// 127.0.0.1), the answer size cap, the shortened error texts, and one exchange with redirects off so
// that no token follows a 3xx anywhere else.

#include "base/http.h"

namespace base {
class Preferences;
}

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace talvo_core {

inline constexpr std::string_view kAscApiBase = "https://api.appstoreconnect.apple.com";
inline constexpr std::string_view kPlayApiBase = "https://androidpublisher.googleapis.com/androidpublisher/v3";
inline constexpr std::string_view kPlayUploadBase =
    "https://androidpublisher.googleapis.com/upload/androidpublisher/v3";
inline constexpr std::string_view kGoogleTokenEndpoint = "https://oauth2.googleapis.com/token";
inline constexpr std::string_view kGoogleAuthorizationEndpoint = "https://accounts.google.com/o/oauth2/v2/auth";

/// Where the store clients send their requests when a caller names no address of its own.
struct StoreHosts {
    /// The preference read at start: a map of any of the names below ("app_store_connect",
    /// "google_play", "google_play_upload", "google_token", "google_sign_in") to an address.
    static constexpr std::string_view kPreference = "store_hosts";

    std::string appStoreConnect = std::string(kAscApiBase);
    std::string playApi = std::string(kPlayApiBase);
    std::string playUpload = std::string(kPlayUploadBase);
    std::string googleToken = std::string(kGoogleTokenEndpoint);
    std::string googleSignIn = std::string(kGoogleAuthorizationEndpoint);

    /// The real hosts with those `preferences` name in `kPreference` instead. An address that
    /// `checkedStoreBase` refuses, or a value that is not text, is logged and the real host kept.
    static StoreHosts from(const base::Preferences* preferences);
    bool operator==(const StoreHosts&) const = default;
};

/// The hosts in use: the real ones until `setStoreHosts` (once at start; tests reset them).
const StoreHosts& storeHosts();
void setStoreHosts(StoreHosts hosts);

/// The most an answer of a store API may hold; a longer one fails naming the limit.
inline constexpr std::size_t kMostStoreAnswerBytes = 8 * 1024 * 1024;
/// Error texts from a store are shown up to this many characters.
inline constexpr std::size_t kMostStoreErrorChars = 300;
/// Whole exchange and silence limits of one store request.
inline constexpr std::int64_t kStoreRequestTimeoutMs = 120'000;
inline constexpr std::int64_t kStoreIdleTimeoutMs = 30'000;

/// `base` when it is an https address, or an http address of 127.0.0.1 (a test's loopback fake);
/// throws `base::Exception` for anything else. A trailing "/" is dropped.
std::string checkedStoreBase(std::string_view base);

/// `text` cut to `kMostStoreErrorChars` characters (UTF-8 aware), "…" marking a cut.
std::string shortStoreText(std::string_view text);

/// Whether `address` has the scheme, host and port of `base` (a missing port counts as the
/// scheme's own); false when either does not parse as an absolute address.
bool sameStoreOrigin(std::string_view address, std::string_view base);

/// Sends `request` without following redirects, collecting at most `most` bytes of the body; a
/// longer body fails with a `base::Exception` naming the limit. Time limits are set when the
/// request has none.
base::Task<base::HttpResponse> storeFetch(base::HttpRequest request, std::size_t most = kMostStoreAnswerBytes);

/// The last part of `path` ("bundle.aab" of "/a/b/bundle.aab"), as files are named to the developer.
std::string fileBaseName(const std::string& path);

/// Seconds since 1970 by the system clock; tests give a fixed one.
using WallSeconds = std::function<std::int64_t()>;
inline std::int64_t systemWallSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

} // namespace talvo_core
