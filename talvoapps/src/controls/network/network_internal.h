#pragma once

// What the network layer's files share among themselves: address parsing, the local-file and
// method steps of the fetcher, and the resets of the session and request state.

#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/controls/network/request_values.h"

#include "base/task.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {
struct FileSettings;
}

namespace talvoapps::network {

struct ParsedUrl {
    std::string scheme; // lower case
    std::string host;
    int port = -1; // -1 when not written
    std::string authority;
    std::string path;
    std::string query;
    bool hasQuery = false;
};

/// An absolute address in its parts; none for a relative reference or bad text.
std::optional<ParsedUrl> parseUrl(std::string_view address);
/// `reference` resolved against `base` by the rules of relative references (`reference` itself
/// when that fails).
std::string resolveReference(std::string_view base, std::string_view reference);
std::string cutAtQuery(std::string_view address);
bool hasScheme(std::string_view address);
bool isAbsoluteHttp(std::string_view address);

/// The guarded GET, its final body bounded when `maxBody` is given.
base::Task<NetworkAnswer> guardedGetWithin(std::shared_ptr<const FileSettings> settings, std::string address,
                                           base::HttpHeaders headers, std::chrono::milliseconds timeout,
                                           std::optional<std::size_t> maxBody);

std::string loadLocalFile(std::string_view address);
/// The same under a document's own settings.
std::string loadLocalFile(std::string_view address, const FileSettings& settings);
/// A request to the app's server; relative paths resolve under `settings`, or the process-wide
/// settings when none are given.
base::Task<std::string> makeHttpRequest(std::string url, std::string method, std::optional<RyxTextPairs> fileData,
                                        std::optional<RyxTextPairs> formData,
                                        std::shared_ptr<const FileSettings> settings = nullptr);
base::Task<std::string> formRequest(std::string method, std::string path, std::optional<RyxTextPairs> fields,
                                    std::shared_ptr<const FileSettings> settings);
/// `status`, when given, receives the answer's HTTP status (0 when no answer came); the caller
/// keeps it alive until the task ends.
base::Task<std::string> postMultipart(std::string path, std::optional<RyxTextPairs> fields, RyxTextPairs files,
                                      std::shared_ptr<const FileSettings> settings, int* status = nullptr);
/// A GET of a whole address, after the session restore: the answer's markup, an offline copy,
/// or the failure markup.
base::Task<std::string> getAddress(std::string address);
/// The same for a document with its own settings (none: the process-wide ones): the credentials
/// of its own origin go with the request, and its answer's cookies are kept for that origin.
base::Task<std::string> getAddress(std::string address, std::shared_ptr<const FileSettings> settings);

/// Empties the cookies of `origin` (its server revoked the session) and writes the change.
void dropOriginCookies(const std::string& origin);
/// Whether `origin` holds a token or a cookie.
bool originHoldsSession(const std::string& origin);

void resetSession();
void resetRequests();

} // namespace talvoapps::network
