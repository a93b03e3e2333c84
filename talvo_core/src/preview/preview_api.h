#pragma once

// PreviewApi: the client of the family's web service for the player app on the user's phones: the
// account and its upload limits, pairing, linked devices and the preview apps with their versions.
// Every call is bounded in time, and the bearer token goes only over https or to this computer.

#include "base/error.h"
#include "base/task.h"
#include "base/value.h"
#include "talvo_core/src/project/service_address.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

/// The one failure of the service calls: the answer's status (0 before any request), a stable
/// code, a sentence, an optional hint and the decoded answer.
class PreviewError : public base::Exception {
public:
    PreviewError(int status, std::string code, std::string message, std::optional<std::string> hint = {},
                 base::Value body = base::Value::map());
    int status;
    std::string code;
    std::string message;
    std::optional<std::string> hint;
    base::Value body;
};

/// A request that got no answer: the service could not be reached, or the exchange failed.
class PreviewTransportError : public base::Exception {
public:
    using base::Exception::Exception;
};

struct PreviewLimits {
    std::int64_t maxBytes = 0;
    std::int64_t maxFiles = 0;
    std::set<std::string> extensions; // lower case, no dot
};

struct PreviewAccountInfo {
    std::string email;
    PreviewLimits limits;
    std::string plan;
};

struct PairStart {
    std::string code;
    std::string qr;
    std::string computerSecret;
    std::int64_t expiresIn = 600;
    std::int64_t interval = 2;
    bool existingAccount = false;
};

struct PairStatus {
    std::string state;
    std::optional<std::string> phoneName;
    std::optional<std::string> words;
};

class PreviewApi {
public:
    PreviewApi(std::string base, std::optional<std::string> token, std::string clientText);

    /// TALVO_SITE when set and not blank (trailing slashes removed), else the service's address
    /// (`ServiceAddress::site`).
    static std::string defaultBase();
    /// The service's own name in messages.
    static constexpr std::string_view kServiceHost = ServiceAddress::kDefaultHost;

    base::Task<PreviewAccountInfo> me();
    base::Task<std::vector<base::Value>> apps();
    base::Task<std::vector<std::string>> missing(std::string id, base::Value files);
    base::Task<base::Value> upload(std::string id, std::string bundle, base::Value manifest);
    base::Task<void> removeApp(std::string slug);
    base::Task<PairStart> pairStart(std::string deviceName, std::string installSecret);
    base::Task<PairStatus> pairStatus(std::string computerSecret);
    base::Task<std::optional<std::string>> pairApprove(std::string computerSecret, bool allow);
    base::Task<std::vector<base::Value>> devices();
    base::Task<void> removeDevice(std::string id);

    /// The generic JSON call; a GET whose kept-alive connection was dropped before an answer is sent
    /// once more (a POST or PUT never is: the service may have acted on it). A failed exchange is a
    /// `PreviewTransportError`.
    base::Task<base::Value> json(std::string method, std::string path, std::optional<base::Value> body = {});

    /// Decodes an answer: an object for status below 400, else the service's error as `PreviewError`.
    base::Value decode(int status, const std::string& body) const;

    const std::string& base() const { return base_; }
    bool hasToken() const { return token_.has_value(); }
    std::string host() const;

    /// How long one call may take.
    std::int64_t timeoutMs = 30000;
    std::int64_t uploadTimeoutMs = 300000;

private:
    void checkTransport() const;
    std::string base_;
    std::optional<std::string> token_;
    std::string client_;
};

/// The URI-component form of `text`: every byte but letters, digits and "-_.!~*'()" as %XX.
std::string uriComponent(std::string_view text);

} // namespace talvo_core
