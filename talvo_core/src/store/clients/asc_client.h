#pragma once

// AscClient: the one way into the App Store Connect API. Each request carries a new ES256 token
// signed with the developer's API key (the key is parsed once per client; no token is kept);
// JSON:API answers are read whole up to the store answer cap, every page of a list is read (up to
// `kMostAscPages`), and error answers become `AscError`. Redirects are never followed.

#include "base/error.h"
#include "base/http.h"
#include "base/jwt.h"
#include "base/task.h"
#include "base/value.h"
#include "talvo_core/src/store/accounts/store_keys.h"
#include "talvo_core/src/store/clients/store_http.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo_core {

/// A list longer than this many pages is refused rather than read on forever.
inline constexpr int kMostAscPages = 1000;
inline constexpr std::int64_t kAscTokenSeconds = 1140;

/// An error answer of App Store Connect: "App Store Connect (<status>): <detail>".
class AscError final : public base::Exception {
public:
    AscError(int status, std::string detail);
    ~AscError() override;
    int status() const { return status_; }
    const std::string& detail() const { return detail_; }

private:
    int status_;
    std::string detail_;
};

struct AscValidation {
    bool ok = false;
    std::optional<int> status;
    std::optional<std::string> detail;
};

/// Query parameters in order (a later entry of the same name replaces an earlier one).
using AscQuery = std::vector<std::pair<std::string, std::string>>;

class AscClient {
public:
    /// `base` replaces the API address (https, or http on 127.0.0.1 only).
    explicit AscClient(AscCredentials credentials, std::string base = storeHosts().appStoreConnect,
                       WallSeconds now = systemWallSeconds);

    /// A new token; throws `base::Exception` when the `.p8` text is not a P-256 private key.
    std::string mintToken() const;
    /// "Authorization" = "Bearer " + a new token.
    base::HttpHeaders authHeader() const;

    /// GET of `path` with `query`: the "data" member of a 200 answer; else `AscError`.
    base::Task<base::Value> get(std::string path, AscQuery query);
    /// A request of `method`; a 2xx answer gives its JSON object, or none for an empty body.
    base::Task<std::optional<base::Value>> send(std::string method, std::string path,
                                                std::optional<base::Value> body = std::nullopt,
                                                std::optional<AscQuery> query = std::nullopt);
    /// Every element of every page of a list.
    base::Task<std::vector<base::Value>> all(std::string path, AscQuery query = {});

    base::Task<std::optional<std::string>> appIdFor(std::string bundleId);
    base::Task<std::optional<std::int64_t>> latestBuildNumber(std::string bundleId);
    base::Task<std::string> registerBundleId(std::string identifier, std::string appName);
    /// Never throws.
    base::Task<AscValidation> validate();

    /// The readable reason of an error answer's body.
    static std::string firstError(std::string_view body);
    /// The name of a new bundle id record: ASCII letters, digits and single spaces of the app name,
    /// else the identifier with its dots as spaces.
    static std::string bundleName(std::string_view appName, std::string_view identifier);

private:
    const base::JwtSigner& signer() const;
    base::Task<base::HttpResponse> exchange(std::string method, std::string pathAndQuery,
                                            std::optional<base::Value> body);

    AscCredentials credentials_;
    std::string base_;
    WallSeconds now_;
    mutable std::optional<base::JwtSigner> signer_;
};

} // namespace talvo_core
