#pragma once

// What the app database needs of the engine's network service: the app's base URL, the device id
// the network layer keeps, the cookie headers of the app's own origin, a multipart POST of one
// file and a GET of bytes. Until the network service fills the hook in, the base URL is empty, no
// device id is known and no cookies are sent; requests go out through base HTTP either way.
//
// UI thread only.

#include "base/hook.h"
#include "base/http.h"
#include "base/task.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

struct RyxDatabaseNetwork {
    std::function<std::string()> baseUrl;
    std::function<std::optional<std::string>()> deviceId;
    std::function<base::HttpHeaders(std::string_view url)> authHeadersFor;

    static base::Hook<RyxDatabaseNetwork>& hook();

    /// The base's scheme and authority, its path segments, then the path's ("." dropped, ".."
    /// removing the last), then the path's query and fragment.
    static std::string joinToBase(std::string_view base, std::string_view path);
    /// A URL as the app resolves it: joined to the base URL while one is set.
    static std::string resolve(std::string_view url);
    /// Whether the URL has no scheme or lies on the origin of the base URL.
    static bool isOwnOrigin(std::string_view url);
    /// A multipart/form-data POST with one file part named `field`, 60 s time-out. Fails only
    /// when the exchange fails; the status is the caller's to read.
    static base::Task<base::HttpResponse> postFile(std::string url, std::string field, std::filesystem::path file);
    /// A GET with the given headers, 30 s time-out.
    static base::Task<base::HttpResponse> get(std::string url, base::HttpHeaders headers);
};

} // namespace talvoapps
