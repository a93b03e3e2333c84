/*
 * Signs a user in to Google with the authorization-code flow and PKCE: starts a local HTTP server,
 * gives the consent address to the opener, waits for the browser to come back, and trades the code
 * for a refresh token. The route handler, the cancel callback and the timer share one
 * `PendingAnswer`, and the one that completes it first decides how `signIn` goes on. The handler
 * picks the page to show and passes on what arrived, while `signIn` judges it. `tokens` turns the
 * result into an `OAuthTokens` with the same client id and secret.
 */
#include "talvo_core/src/store/clients/play_oauth.h"

#include "base/clock.h"
#include "base/crypto.h"
#include "base/http.h"
#include "base/json.h"
#include "base/loop.h"
#include "base/percent_encoding.h"

#include <map>
#include <mutex>
#include <vector>

#ifndef CORVANE_GOOGLE_OAUTH_CLIENT_ID
#define CORVANE_GOOGLE_OAUTH_CLIENT_ID ""
#endif
#ifndef CORVANE_GOOGLE_OAUTH_CLIENT_SECRET
#define CORVANE_GOOGLE_OAUTH_CLIENT_SECRET ""
#endif

namespace talvo_core {

namespace {

constexpr const char* kFinishedPage = "Signed in. You can close this tab and go back.";
constexpr const char* kUnfinishedPage = "Google sign-in did not finish. You can close this tab and try again.";
constexpr const char* kNotForThisSignIn = "The answer was not for this sign-in. Try again.";

/// `count` secure random bytes, Base64url without padding.
std::string randomText(std::size_t count) { return base::b64u(base::randomBytes(count)); }

enum class Ending { answer, cancelled, timedOut };

// `query` has content only for `Ending::answer`. `repeated` travels beside it because the map
// holds one value per name and cannot show a second one.
struct Arrival {
    Ending ending = Ending::answer;
    std::map<std::string, std::string> query;
    bool repeated = false; // "code", "state" or "error" given more than once
};

// Held through shared pointers by the route, the cancel callback, the timer and the posted
// completion, so one that runs late still finds it after `signIn` has ended.
struct PendingAnswer {
    base::Completer<Arrival> arrival;
    std::string state;
};

/// How often each name appears in a raw query.
std::map<std::string, int> nameCounts(std::string_view query) {
    std::map<std::string, int> counts;
    std::size_t at = 0;
    // "code=a&code=b&state=x" gives code 2 and state 1. Empty parts, as in "a=1&&b=2", are
    // skipped, and a part without "=" counts under its whole text. After the last part `at` is one
    // past the size, which ends the loop.
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view part = query.substr(at, end - at);
        if (!part.empty()) ++counts[std::string(part.substr(0, part.find('=')))];
        at = end + 1;
    }
    return counts;
}

void answerRedirect(const std::shared_ptr<PendingAnswer>& pending, const base::HttpServerRequest& request,
                    base::HttpServerResponse& response) {
    const bool hasCode = request.query.contains("code"), hasError = request.query.contains("error");
    if (!hasCode && !hasError) {
        // A browser's request for an icon, say: not the redirect.
        response.status = 404;
        response.body.clear();
        return;
    }
    const std::map<std::string, int> counts = nameCounts(request.rawQuery);
    const auto countOf = [&](const char* name) {
        auto found = counts.find(name);
        return found == counts.end() ? 0 : found->second;
    };
    const bool repeated = countOf("code") > 1 || countOf("state") > 1 || countOf("error") > 1;
    const auto state = request.query.find("state");
    // Decides only which page the browser shows; `signIn` tests the state again before it uses the
    // code.
    const bool finished = !repeated && hasCode && state != request.query.end() && state->second == pending->state;
    response.status = 200;
    response.contentType = "text/html; charset=utf-8";
    response.body = PlayOAuth::page(finished ? kFinishedPage : kUnfinishedPage);
    // Once the outcome is settled, a reloaded page still gets its text but changes nothing.
    if (pending->arrival.isCompleted()) return;
    // Completed on a later turn, so that this answer is on its way before the sign-in closes the server.
    Arrival arrival{Ending::answer, request.query, repeated};
    base::Loop::post([pending, arrival]() mutable { pending->arrival.complete(std::move(arrival)); });
}

/// Forgets the cancel callback when the sign-in ends, however it ends.
struct CancelHook {
    SignInCancel cancel;
    std::uint64_t id;
    ~CancelHook() { cancel.forget(id); }
};

// Works character by character on the input, so the ampersands it writes itself are not escaped a
// second time.
std::string htmlEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Built outside the coroutines: GCC 12 miscompiles brace lists of string literals inside them.
std::string authorizationAddress(const PlayOAuthSettings& settings, const std::string& redirect,
                                 const std::string& challenge, const std::string& state) {
    // "offline" together with "consent" makes Google issue a refresh token even to a user who
    // agreed before, and `exchange` fails without one. The "openid email" scopes bring the id
    // token from which `email` reads the account.
    const std::vector<std::pair<std::string, std::string>> query{
        {"client_id", settings.clientId},
        {"redirect_uri", redirect},
        {"response_type", "code"},
        {"scope", std::string(kAndroidPublisherScope) + " openid email"},
        {"code_challenge", challenge},
        {"code_challenge_method", "S256"},
        {"state", state},
        {"access_type", "offline"},
        {"prompt", "consent"},
    };
    std::string address = settings.authorizationEndpoint;
    for (std::size_t i = 0; i < query.size(); ++i)
        address += (i ? "&" : "?") + query[i].first + "=" + base::percentEncode(query[i].second);
    return address;
}

// The redirect must be the same text as in the authorization address, and the verifier the one
// whose hash was sent there, or Google refuses the code. The secret is left out entirely when the
// settings have none.
FormFields codeGrant(const PlayOAuthSettings& settings, std::string code, std::string verifier, std::string redirect) {
    FormFields fields{{"grant_type", "authorization_code"},
                      {"code", std::move(code)},
                      {"code_verifier", std::move(verifier)},
                      {"redirect_uri", std::move(redirect)},
                      {"client_id", settings.clientId}};
    if (settings.clientSecret) fields.emplace_back("client_secret", *settings.clientSecret);
    return fields;
}

} // namespace

PlayOAuthException::~PlayOAuthException() = default;

// Reached through a shared pointer, so copies of a `SignInCancel` act on the same state. Ids start
// at 1, which leaves 0 to mean "nothing registered".
struct SignInCancel::State {
    std::mutex mutex;
    bool cancelled = false;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks;
};

SignInCancel::SignInCancel() : state_(std::make_shared<State>()) {}

void SignInCancel::cancel() const {
    std::map<std::uint64_t, std::function<void()>> callbacks;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled) return;
        state_->cancelled = true;
        // The callbacks are taken out under the lock and run after it is released, because one
        // that called `forget` or `onCancel` would otherwise lock the same mutex twice. Emptying
        // the map also means each runs at most once.
        callbacks.swap(state_->callbacks);
    }
    for (auto& [id, fn] : callbacks) fn();
}

bool SignInCancel::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

std::uint64_t SignInCancel::onCancel(std::function<void()> fn) const {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled) {
            const std::uint64_t id = state_->nextId++;
            state_->callbacks.emplace(id, std::move(fn));
            return id;
        }
    }
    // Already cancelled, so the callback runs at once, again outside the lock. The returned 0
    // matches no entry, which makes a later `forget(0)` do nothing.
    fn();
    return 0;
}

void SignInCancel::forget(std::uint64_t id) const {
    std::lock_guard lock(state_->mutex);
    // Does not stop a callback that `cancel` has already taken out of the map; such a callback
    // must not rely on objects that end with the sign-in.
    state_->callbacks.erase(id);
}

PlayOAuthSettings PlayOAuthSettings::ofBuild() {
    PlayOAuthSettings settings;
    settings.clientId = CORVANE_GOOGLE_OAUTH_CLIENT_ID;
    // An empty secret leaves the field unset, which `codeGrant` tells apart from a secret to send.
    if (std::string_view secret = CORVANE_GOOGLE_OAUTH_CLIENT_SECRET; !secret.empty())
        settings.clientSecret = std::string(secret);
    return settings;
}

base::Task<PlayOAuthResult> PlayOAuth::signIn(SignInCancel cancel, Opener opener) const {
    if (settings_.clientId.empty()) throw PlayOAuthException("Google sign-in is not set up in this build.");

    auto pending = std::make_shared<PendingAnswer>();
    // Ties the browser's answer to this attempt: 16 random bytes become 22 characters, sent with
    // the address and expected back unchanged.
    pending->state = randomText(16);
    // 48 random bytes become 64 characters, within the 43 to 128 that PKCE allows. Only the hash
    // goes through the browser; the verifier itself is first sent in `exchange`.
    const std::string verifier = randomText(48);
    const std::string challenge = base::b64u(base::sha256(verifier));

    // Declared before the server, so that the server closes first whatever ends the sign-in.
    CancelHook cancelHook{cancel, cancel.onCancel([pending] {
                              pending->arrival.complete(Arrival{Ending::cancelled, {}, false});
                          })};
    auto server = std::make_unique<base::HttpServer>();
    server->route("/", [pending](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
        answerRedirect(pending, request, response);
    });
    // Port 0 lets the system choose a free port, so listening must come before the redirect
    // address is built, and both before the browser is opened.
    if (base::Status listening = server->listen(0); !listening) throw base::Exception(listening.error().message);
    const std::string redirect = "http://127.0.0.1:" + std::to_string(server->port());

    const std::string address = authorizationAddress(settings_, redirect, challenge, pending->state);
    co_await opener(address);
    // Started after the opener has returned, so the time it takes does not count against the wait.
    base::Timer timeout = base::Timer::once(kSignInWait, [pending] {
        pending->arrival.complete(Arrival{Ending::timedOut, {}, false});
    });
    Arrival arrival = co_await pending->arrival.task();
    timeout.cancel();

    if (arrival.ending == Ending::cancelled) throw PlayOAuthException("Sign-in cancelled.");
    if (arrival.ending == Ending::timedOut) throw PlayOAuthException("No answer from Google in time. Try again.");
    // Tested before the error and the code are looked at, so an answer meant for another sign-in
    // is not reported as this one's result.
    const auto state = arrival.query.find("state");
    if (arrival.repeated || state == arrival.query.end() || state->second != pending->state)
        throw PlayOAuthException(kNotForThisSignIn);
    if (auto error = arrival.query.find("error"); error != arrival.query.end()) {
        if (error->second == "access_denied") throw PlayOAuthException("Access was not allowed on Google's page.");
        throw PlayOAuthException("Google said: " + error->second + ".");
    }
    // "code" is present here: `answerRedirect` passes on only requests with a code or an error,
    // and the error case has thrown above.
    PlayOAuthResult result = co_await exchange(arrival.query["code"], verifier, redirect);
    co_return result;
}

base::Task<PlayOAuthResult> PlayOAuth::exchange(std::string code, std::string verifier, std::string redirect) const {
    const FormFields fields = codeGrant(settings_, std::move(code), std::move(verifier), std::move(redirect));
    base::HttpRequest request;
    request.method = "POST";
    request.url = checkedStoreBase(settings_.tokenEndpoint);
    request.body = formText(fields);
    request.contentType = "application/x-www-form-urlencoded";
    const base::HttpResponse response = co_await storeFetch(std::move(request));
    const std::string status = std::to_string(response.status);
    base::Result<base::Value> parsed = base::parseJson(response.body);
    if (!parsed.ok() || !parsed->isMap())
        throw PlayOAuthException("Google's answer could not be read (" + status + ").");
    const base::Value refresh = parsed->get("refresh_token");
    // A 200 without a refresh token still counts as a failure, since there would be nothing to
    // keep. A missing id token does not: the account is then left empty.
    if (response.status == 200 && refresh.isString()) {
        const base::Value idToken = parsed->get("id_token");
        co_return PlayOAuthResult{refresh.asString(), idToken.isString() ? email(idToken.asString()) : ""};
    }
    const base::Value error = parsed->get("error");
    // Builds the bracketed part of the message: status 400 with the error "invalid_grant" reads
    // "(400, invalid_grant)".
    std::string detail = status;
    if (error.isString()) detail += ", " + shortStoreText(error.asString());
    else if (!error.isNone()) detail += ", " + shortStoreText(base::dumpJson(error));
    throw PlayOAuthException("Google did not give a sign-in to keep (" + detail + ").");
}

OAuthTokens PlayOAuth::tokens(const PlayOAuthResult& result, PlayTokenOptions options) const {
    return OAuthTokens(GoogleSignIn{result.refreshToken, settings_.clientId, settings_.clientSecret, result.account},
                       std::move(options));
}

std::string PlayOAuth::page(std::string_view message) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Talvo Apps</title></head>"
           "<body style=\"font:16px system-ui;margin:4em auto;max-width:28em;text-align:center\"><p>" +
           htmlEscaped(message) + "</p></body></html>";
}

// An id token has the form header.payload.signature, and the address is a field of the JSON in the
// middle part. Whatever fails to decode gives an empty string and no exception, so a sign-in does
// not fail for want of an account name.
std::string PlayOAuth::email(std::string_view idToken) {
    const std::size_t first = idToken.find('.');
    if (first == std::string_view::npos) return {};
    const std::size_t second = idToken.find('.', first + 1);
    const std::string_view payload =
        idToken.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
    const std::optional<std::string> decoded = base::unb64u(payload);
    if (!decoded) return {};
    base::Result<base::Value> json = base::parseJson(*decoded);
    if (!json.ok() || !json->isMap()) return {};
    const base::Value address = json->get("email");
    return address.isString() ? address.asString() : std::string();
}

} // namespace talvo_core
