/*
 * Turns stored Google credentials into a Play access token. `playTokens` picks the source: a
 * stored sign-in wins over a service-account key, and a null result means neither can be used.
 * Each source builds its own grant, a refresh token or a freshly signed JWT, and both send it
 * through `playTokenExchange`, which holds the only reading of the token endpoint's answer. A
 * refused exchange throws `PlayAuthException`, while an unusable key or endpoint address throws a
 * plain `base::Exception`.
 */
#include "talvo_core/src/store/clients/play_tokens.h"

#include "base/json.h"
#include "base/percent_encoding.h"

namespace talvo_core {

namespace {

FormFields assertionGrant(std::string assertion) {
    return {{"grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer"}, {"assertion", std::move(assertion)}};
}

// The secret is added only when the sign-in has one; without it the field is left out altogether,
// not sent empty.
FormFields refreshGrant(const GoogleSignIn& signIn) {
    FormFields fields{
        {"grant_type", "refresh_token"}, {"refresh_token", signIn.refreshToken}, {"client_id", signIn.clientId}};
    if (signIn.clientSecret) fields.emplace_back("client_secret", *signIn.clientSecret);
    return fields;
}

} // namespace

// Names and values are both encoded, so a "&" or "=" inside a token cannot start another field:
// {"a", "x y&z"} becomes "a=x+y%26z".
std::string formText(const FormFields& fields) {
    std::string text;
    for (const auto& [name, value] : fields) {
        if (!text.empty()) text += '&';
        text += base::percentEncode(name, base::EncodedBlank::plus) + "=" +
                base::percentEncode(value, base::EncodedBlank::plus);
    }
    return text;
}

// The prefix is added here, so the throwing lines give only the bare reason.
PlayAuthException::PlayAuthException(const std::string& message) : base::Exception("PlayAuthException: " + message) {}
PlayAuthException::~PlayAuthException() = default;
PlayTokenSource::~PlayTokenSource() = default;

base::Task<std::string> playTokenExchange(std::string endpoint, FormFields fields) {
    base::HttpRequest request;
    request.method = "POST";
    // Checked before anything is sent, because the form carries a refresh token or an assertion.
    request.url = checkedStoreBase(endpoint);
    request.body = formText(fields);
    request.contentType = "application/x-www-form-urlencoded";
    const base::HttpResponse response = co_await storeFetch(std::move(request));
    const base::Result<base::Value> answer = base::parseJson(response.body);
    // A body that is not a JSON object, such as an HTML error page, counts as having no fields, so
    // the failure still names the HTTP status instead of a parse error.
    const base::Value object = answer.ok() && answer->isMap() ? answer.value() : base::Value();
    // Only 200 counts as success. `storeFetch` does not follow redirects, so a 3xx ends in the
    // failure text below.
    if (response.status == 200) {
        const base::Value token = object.isMap() ? object.get("access_token") : base::Value();
        if (!token.isString()) throw PlayAuthException("no access_token in token response");
        co_return token.asString();
    }
    const base::Value error = object.isMap() ? object.get("error") : base::Value();
    const std::string status = std::to_string(response.status);
    if (!error.isString()) throw PlayAuthException("token exchange failed (" + status + ")");
    // Status 400 with the error "invalid_grant" reads "token exchange failed (400,
    // invalid_grant)". The text comes from the server, so its length is capped.
    throw PlayAuthException("token exchange failed (" + status + ", " + shortStoreText(error.asString()) + ")");
}

PlayServiceAccount PlayServiceAccount::fromJson(std::string_view json) {
    base::Result<base::Value> parsed = base::parseJson(json);
    if (!parsed.ok() || !parsed->isMap()) throw base::Exception("service account JSON is not a JSON object");
    const base::Value email = parsed->get("client_email"), key = parsed->get("private_key");
    if (!email.isString() || !key.isString())
        throw base::Exception("service account JSON is missing client_email / private_key");
    // The project id is checked but not kept; a file without one is accepted.
    if (parsed->contains("project_id") && !parsed->get("project_id").isString())
        throw base::Exception("service account JSON has a project_id that is not text");
    return {email.asString(), key.asString()};
}

ServiceAccountTokens::ServiceAccountTokens(PlayServiceAccount account, PlayTokenOptions options)
    : account_(std::move(account)), options_(std::move(options)) {}

// The PEM key is parsed at the first call and the signer kept, while the claims are built and
// signed anew each time. A key that fails to parse leaves `signer_` empty, so every later call
// throws again.
std::string ServiceAccountTokens::mintAssertion() const {
    if (!signer_) {
        base::Result<base::JwtSigner> parsed = base::JwtSigner::fromPem(account_.privateKey, base::JwtAlgorithm::rs256);
        if (!parsed.ok())
            throw base::Exception("The service account's private key cannot be used: " + parsed.error().message);
        signer_.emplace(std::move(parsed).value());
    }
    const std::int64_t issued = options_.now();
    const base::Value header = base::Value::map({{"alg", "RS256"}, {"typ", "JWT"}});
    // "aud" stays Google's real endpoint even when `options_.endpoint` points elsewhere. With a
    // clock at 1,700,000,000 "exp" is 1,700,003,540, one minute inside the hour that Google
    // allows.
    const base::Value claims = base::Value::map({{"iss", account_.clientEmail},
                                                 {"scope", std::string(kAndroidPublisherScope)},
                                                 {"aud", std::string(kGoogleTokenEndpoint)},
                                                 {"iat", issued},
                                                 {"exp", issued + kAssertionSeconds}});
    return signer_->sign(base::dumpJson(header), base::dumpJson(claims));
}

// The assertion is minted before the exchange starts, so a bad private key fails without a
// request.
base::Task<std::string> ServiceAccountTokens::accessToken() {
    co_return co_await playTokenExchange(options_.endpoint, assertionGrant(mintAssertion()));
}

OAuthTokens::OAuthTokens(GoogleSignIn signIn, PlayTokenOptions options)
    : signIn_(std::move(signIn)), options_(std::move(options)) {}

base::Task<std::string> OAuthTokens::accessToken() {
    co_return co_await playTokenExchange(options_.endpoint, refreshGrant(signIn_));
}

base::Task<std::unique_ptr<PlayTokenSource>> playTokens(StoreKeys& keys, PlayTokenOptions options) {
    const std::optional<GoogleSignIn> signIn = co_await keys.googleOAuth();
    // Returning here means a stored service-account key is not even read while a sign-in exists.
    if (signIn) co_return std::make_unique<OAuthTokens>(*signIn, std::move(options));
    const std::optional<std::string> json = co_await keys.google();
    if (!json) co_return nullptr;
    std::optional<PlayServiceAccount> account;
    try {
        account = PlayServiceAccount::fromJson(*json);
    } catch (const base::Exception&) {
        co_return nullptr; // the key check says why
    }
    co_return std::make_unique<ServiceAccountTokens>(*account, std::move(options));
}

} // namespace talvo_core
