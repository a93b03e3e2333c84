#pragma once

// What the store clients share about HTTP: the API addresses (constants; a test may point a client
// at a loopback server, and only there may the address be plain http), the answer size cap, the
// shortened error texts, and one exchange with redirects off so that no token follows a 3xx
// anywhere else.

#include "base/http.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace talvo_core {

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
