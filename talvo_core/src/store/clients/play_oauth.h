#pragma once

// Google sign-in for Google Play: the OAuth 2.0 authorization-code flow for installed apps with
// PKCE (S256) and a redirect to a one-off HTTP server on 127.0.0.1. The browser is handed the
// authorization address; Google sends it back to the loopback server with a code, which is
// exchanged for a refresh token at the token endpoint. The server lives exactly as long as one
// `signIn`.

#include "base/error.h"
#include "base/task.h"
#include "talvo_core/src/store/accounts/store_keys.h"
#include "talvo_core/src/store/clients/play_tokens.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace talvo_core {

/// How long a sign-in waits for the browser to come back.
inline constexpr std::chrono::seconds kSignInWait{300};

/// A failed sign-in; the message is for the developer as it stands.
class PlayOAuthException final : public base::Exception {
public:
    explicit PlayOAuthException(const std::string& message) : base::Exception(message) {}
    ~PlayOAuthException() override;
};

struct PlayOAuthResult {
    std::string refreshToken;
    std::string account; ///< the signed-in e-mail address, empty when unknown
};

/// Ends a sign-in that is waiting for the browser. Copies share one signal.
class SignInCancel {
public:
    SignInCancel();
    void cancel() const;
    bool isCancelled() const;
    /// Calls `fn` once, at the cancel (at once when already cancelled); the returned id forgets it.
    std::uint64_t onCancel(std::function<void()> fn) const;
    void forget(std::uint64_t id) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

/// Where a sign-in goes; the defaults are Google's and the build's own OAuth client.
struct PlayOAuthSettings {
    std::string clientId;
    std::optional<std::string> clientSecret;
    std::string authorizationEndpoint = storeHosts().googleSignIn;
    std::string tokenEndpoint = storeHosts().googleToken;
    /// The build's installed-app client (`CORVANE_GOOGLE_OAUTH_CLIENT_ID` / `_SECRET`, empty by default).
    static PlayOAuthSettings ofBuild();
};

class PlayOAuth {
public:
    /// Opens an address in the browser; completes once it has been handed over.
    using Opener = std::function<base::Task<void>(std::string address)>;

    PlayOAuth() : PlayOAuth(PlayOAuthSettings::ofBuild()) {}
    explicit PlayOAuth(PlayOAuthSettings settings) : settings_(std::move(settings)) {}

    /// Whether this build has an OAuth client; the sign-in is offered only then.
    bool configured() const { return !settings_.clientId.empty(); }

    /// Runs one sign-in; fails with `PlayOAuthException` for every refusal of the flow. The
    /// loopback server is closed before it returns or fails.
    base::Task<PlayOAuthResult> signIn(SignInCancel cancel, Opener opener) const;

    /// The token source of a finished sign-in, with this client's id and secret.
    OAuthTokens tokens(const PlayOAuthResult& result, PlayTokenOptions options = {}) const;

    /// The result page the browser shows: `message`, HTML-escaped.
    static std::string page(std::string_view message);
    /// The "email" of an id token's payload (its signature is not checked: it is only a display
    /// name); empty when there is none or it does not decode.
    static std::string email(std::string_view idToken);

private:
    base::Task<PlayOAuthResult> exchange(std::string code, std::string verifier, std::string redirect) const;

    PlayOAuthSettings settings_;
};

} // namespace talvo_core
