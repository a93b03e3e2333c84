#pragma once

// Google Play access tokens, made anew on every call (nothing is cached): from a service-account
// key by an RS256-signed JWT assertion, or from a Google sign-in by a refresh-token grant. Both go
// through one form POST to Google's token endpoint (`playTokenExchange`); the service account's own
// "token_uri" is never used, so a key file cannot send its assertion elsewhere.

#include "base/jwt.h"
#include "base/task.h"
#include "talvo_core/src/store/accounts/store_keys.h"
#include "talvo_core/src/store/clients/store_http.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo_core {

inline constexpr std::string_view kAndroidPublisherScope = "https://www.googleapis.com/auth/androidpublisher";
inline constexpr std::int64_t kAssertionSeconds = 3540;

/// A refused token exchange: "PlayAuthException: " + message.
class PlayAuthException final : public base::Exception {
public:
    explicit PlayAuthException(const std::string& message);
    ~PlayAuthException() override;
};

/// Form fields in order.
using FormFields = std::vector<std::pair<std::string, std::string>>;
/// `fields` form-encoded ("a=1&b=two+words").
std::string formText(const FormFields& fields);

/// POSTs `fields` form-encoded to the token endpoint at `endpoint`: the "access_token" of a 200
/// answer; else `PlayAuthException` naming the status and Google's "error".
base::Task<std::string> playTokenExchange(std::string endpoint, FormFields fields);

class PlayTokenSource {
public:
    virtual ~PlayTokenSource();
    virtual base::Task<std::string> accessToken() = 0;
    /// The account, for check messages.
    virtual std::string label() const = 0;
};

/// A service-account JSON key: its "client_email" and "private_key" (RSA, PEM).
struct PlayServiceAccount {
    std::string clientEmail;
    std::string privateKey;
    /// Throws `base::Exception` "service account JSON is missing client_email / private_key" (or
    /// names what else is wrong); the key's text is never part of the message.
    static PlayServiceAccount fromJson(std::string_view json);
};

/// Where the token requests go and the clock of the assertions; tests point them at a fake.
struct PlayTokenOptions {
    std::string endpoint = storeHosts().googleToken;
    WallSeconds now = systemWallSeconds;
};

class ServiceAccountTokens final : public PlayTokenSource {
public:
    explicit ServiceAccountTokens(PlayServiceAccount account, PlayTokenOptions options = {});
    base::Task<std::string> accessToken() override;
    std::string label() const override { return account_.clientEmail; }
    /// A newly signed assertion; throws when the private key is not a usable RSA key.
    std::string mintAssertion() const;

private:
    PlayServiceAccount account_;
    PlayTokenOptions options_;
    mutable std::optional<base::JwtSigner> signer_;
};

class OAuthTokens final : public PlayTokenSource {
public:
    explicit OAuthTokens(GoogleSignIn signIn, PlayTokenOptions options = {});
    base::Task<std::string> accessToken() override;
    std::string label() const override { return signIn_.account; }
    const GoogleSignIn& signIn() const { return signIn_; }

private:
    GoogleSignIn signIn_;
    PlayTokenOptions options_;
};

/// The token source of the stored Google access: the sign-in when there is one, else the
/// service-account key when it parses, else none.
base::Task<std::unique_ptr<PlayTokenSource>> playTokens(StoreKeys& keys, PlayTokenOptions options = {});

} // namespace talvo_core
