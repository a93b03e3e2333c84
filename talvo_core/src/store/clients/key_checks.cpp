/*
 * Tries an Apple or Google credential against its store and words the outcome as a KeyCheck. Cheap
 * local checks come first, so text that is plainly no key is turned down without a request.
 * checkGoogle parses the service account and hands its tokens to checkPlay, which also serves the
 * Google sign-in. checkPlay first obtains an access token, then asks about the package, and
 * `accepted` and `canRelease` record how far it got.
 */
#include "talvo_core/src/store/clients/key_checks.h"

#include <exception>

namespace talvo_core {

namespace {

// For " ab " the first kept index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2. Blank
// text returns early, before that arithmetic could use npos.
std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// Gives for example "Apple did not accept the key (401): detail"; without a status the bracketed
// part is left out.
std::string withStatus(std::string text, const std::optional<int>& status, const std::optional<std::string>& detail) {
    if (status) text += " (" + std::to_string(*status) + ")";
    return text + ": " + detail.value_or("");
}

std::string appleFix(const std::optional<int>& status) {
    // Must stay first, as the branches below dereference the status.
    if (!status) return "Apple could not be reached. Check the connection and try again.";
    if (*status == 401)
        return "The key was revoked, or the Issuer ID and Key ID don't match it. Check both, and that the .p8 is that "
               "key's.";
    if (*status == 403)
        return "The key needs the App Manager role (or Admin): change it in App Store Connect → Users and Access → "
               "Integrations.";
    return "Look at the key in App Store Connect → Users and Access → Integrations.";
}

std::string playFix(const PlayValidation& result, const std::string& name, const std::string& packageName) {
    // The detail text is tested before the status, so a switched-off API gets its own advice even
    // when the answer is a 404.
    const std::string detail = result.detail.value_or("");
    if (detail.find("has not been used") != std::string::npos || detail.find("disabled") != std::string::npos)
        return "Turn on the Google Play Android Developer API in its Google Cloud project.";
    // An empty optional never equals 404, so a check without a status falls through to the
    // invitation advice.
    if (result.status == 404) return "Play Console has no app " + packageName + " yet: create it there first.";
    return "Invite " + name + " in Play Console → Users and permissions, with permission to release.";
}

} // namespace

base::Task<KeyCheck> checkApple(AscCredentials key, KeyCheckEndpoints endpoints) {
    KeyCheck check;
    // Trimming serves this test alone; the key is used below exactly as it was given.
    if (trimmed(key.issuerId).empty() || trimmed(key.keyId).empty()) {
        check.message = "The Issuer ID and the Key ID are both needed.";
        co_return check;
    }
    // Looks just for the marker text; whether the key can really be parsed shows when validate()
    // signs its token.
    if (key.p8.find("PRIVATE KEY") == std::string::npos) {
        check.message = "That is not a .p8 private key.";
        check.fix = "Use the .p8 file App Store Connect gave you for this key.";
        co_return check;
    }
    AscValidation result;
    try {
        // validate() reports its own failures as a result; the try also covers the construction of
        // the client, and both ways lead to the same wording below.
        AscClient asc(key, endpoints.asc);
        result = co_await asc.validate();
    } catch (const std::exception& error) {
        result = AscValidation{false, std::nullopt, error.what()};
    }
    // The values follow the member order of KeyCheck: ok, message, fix, status, accepted,
    // canRelease. Reordering that struct changes their meaning here.
    if (result.ok) co_return KeyCheck{true, "App Store Connect takes the key.", std::nullopt, std::nullopt, true, true};
    check.message = withStatus("Apple did not accept the key", result.status, result.detail);
    check.fix = appleFix(result.status);
    check.status = result.status;
    co_return check;
}

base::Task<KeyCheck> checkGoogle(std::string json, std::optional<std::string> packageName,
                                 KeyCheckEndpoints endpoints) {
    std::optional<PlayServiceAccount> account;
    try {
        account = PlayServiceAccount::fromJson(json);
    } catch (const std::exception&) {
        KeyCheck check;
        check.message = "That is not a service account JSON key (it needs client_email and private_key).";
        co_return check;
    }
    ServiceAccountTokens tokens(*account, endpoints.tokens);
    // Awaited here instead of handing the task on, because checkPlay holds a reference to
    // `tokens`, which lives in this coroutine's frame.
    co_return co_await checkPlay(tokens, std::move(packageName), std::move(endpoints));
}

base::Task<KeyCheck> checkPlay(PlayTokenSource& tokens, std::optional<std::string> packageName,
                               KeyCheckEndpoints endpoints) {
    const std::string name = tokens.label().empty() ? "This Google account" : tokens.label();
    // The type of the token source affects the wording alone: a refused sign-in is told to sign in
    // again, a refused key to check its JSON.
    const bool signIn = dynamic_cast<OAuthTokens*>(&tokens) != nullptr;
    KeyCheck check;
    std::optional<std::string> refusal;
    try {
        // The token itself is discarded; this step separates a credential Google refuses from one
        // that merely lacks rights to the app.
        co_await tokens.accessToken();
    } catch (const std::exception& error) {
        refusal = error.what();
    }
    if (refusal) {
        check.message = std::string("Google did not accept ") + (signIn ? "the sign-in" : "the key") + ": " + *refusal;
        check.fix = signIn ? "The Google sign-in was revoked or has expired: sign in again."
                           : "Is it the JSON for this service account, and is the key still active?";
        co_return check;
    }
    // From here on the credential works, so a later failure leaves `accepted` true with `ok`
    // false.
    check.accepted = true;
    // Without a package the check succeeds, but `canRelease` stays false because no app was asked
    // about.
    if (!packageName || packageName->empty()) {
        check.ok = true;
        check.message = "Google takes " + name + ". Give a package name to check it can release your app.";
        co_return check;
    }
    PlayValidation result;
    try {
        PlayClient play(tokens, endpoints.play);
        result = co_await play.validate(*packageName);
    } catch (const std::exception& error) {
        // An exception becomes a failed result without a status, so it shares the message and
        // advice of a refusal below.
        result = PlayValidation{false, std::nullopt, error.what()};
    }
    if (result.ok) {
        check.ok = true;
        check.canRelease = true;
        check.message = name + " can release " + *packageName + ".";
        co_return check;
    }
    check.status = result.status;
    check.message = withStatus(name + " cannot release " + *packageName + " yet", result.status, result.detail);
    check.fix = playFix(result, name, *packageName);
    co_return check;
}

} // namespace talvo_core
