#include "talvo_core/src/store/accounts/store_keys.h"

#include "base/crypto.h"
#include "base/json.h"
#include "talvo_core/src/project/secret_store.h"

#include <glib.h>

namespace talvo_core {

namespace {

std::optional<std::string> olderName(std::string_view name) {
    if (name == kAppleEntry) return "talvo_cli.apple";
    if (name == kGoogleEntry) return "talvo_cli.google";
    if (name == kAndroidEntry) return "talvo_cli.android";
    return std::nullopt;
}

std::optional<std::string> corvaneName(std::string_view name) {
    if (name == kAppleEntry) return "secret_ascApiKey";
    if (name == kGoogleEntry) return "secret_playServiceAccount";
    if (name == kAndroidEntry) return "secret_androidKeystore";
    return std::nullopt;
}

bool validUtf8(std::string_view text) {
    return g_utf8_validate_len(text.data(), static_cast<gsize>(text.size()), nullptr);
}

// Base64, UTF-8, JSON, object: any step that fails gives none.
std::optional<base::Value> decodeEntry(const std::optional<std::string>& stored) {
    if (!stored) return std::nullopt;
    std::optional<std::string> bytes = base::unb64(*stored);
    if (!bytes || !validUtf8(*bytes)) return std::nullopt;
    base::Result<base::Value> parsed = base::parseJson(*bytes);
    if (!parsed.ok() || !parsed->isMap()) return std::nullopt;
    return std::move(parsed).value();
}

std::optional<std::string> text(const std::optional<base::Value>& object, std::string_view key) {
    if (!object) return std::nullopt;
    base::Value value = object->get(key);
    if (!value.isString()) return std::nullopt;
    return value.asString();
}

bool nonEmpty(const std::optional<std::string>& value) { return value && !value->empty(); }

} // namespace

base::Task<std::optional<base::Value>> StoreKeys::get(std::string name) {
    const std::optional<std::string> stored = co_await secrets_.get(name);
    std::optional<base::Value> object = decodeEntry(stored);
    const std::optional<std::string> older = olderName(name);
    if (!object && older) {
        const std::optional<std::string> storedOlder = co_await secrets_.get(*older);
        object = decodeEntry(storedOlder);
        if (object) co_await put(name, *object);
    }
    if (object && object->get("removed").isBool() && object->get("removed").asBool()) co_return std::nullopt;
    co_return object;
}

base::Task<void> StoreKeys::put(std::string name, base::Value object) {
    co_await secrets_.put(std::move(name), base::b64(base::dumpJson(object)));
}

base::Task<bool> StoreKeys::absent(std::string name) {
    const std::optional<base::Value> object = co_await get(name);
    if (object) co_return false;
    const std::optional<std::string> stored = co_await secrets_.get(name);
    co_return !stored.has_value();
}

base::Task<std::optional<AscCredentials>> StoreKeys::apple() {
    std::optional<base::Value> entry = co_await get(std::string(kAppleEntry));
    std::optional<std::string> issuer = text(entry, "issuer"), keyId = text(entry, "keyId"), p8 = text(entry, "p8");
    if (!issuer || !keyId || !p8) co_return std::nullopt;
    co_return AscCredentials{*issuer, *keyId, *p8};
}

base::Task<std::optional<std::string>> StoreKeys::appleTeamId() {
    const std::optional<base::Value> entry = co_await get(std::string(kAppleEntry));
    std::optional<std::string> teamId = text(entry, "teamId");
    if (!nonEmpty(teamId)) co_return std::nullopt;
    co_return teamId;
}

base::Task<std::optional<std::string>> StoreKeys::google() {
    const std::optional<base::Value> entry = co_await get(std::string(kGoogleEntry));
    co_return text(entry, "json");
}

base::Task<std::optional<GoogleSignIn>> StoreKeys::googleOAuth() {
    std::optional<base::Value> entry = co_await get(std::string(kGoogleEntry));
    if (!entry || !entry->get("oauth").isMap()) co_return std::nullopt;
    const std::optional<base::Value> oauth = entry->get("oauth");
    std::optional<std::string> refresh = text(oauth, "refresh_token"), client = text(oauth, "client_id");
    if (!refresh || !client) co_return std::nullopt;
    co_return GoogleSignIn{*refresh, *client, text(oauth, "client_secret"), text(oauth, "email").value_or("")};
}

base::Task<std::optional<AndroidUploadKey>> StoreKeys::android() {
    std::optional<base::Value> entry = co_await get(std::string(kAndroidEntry));
    std::optional<std::string> path = text(entry, "path"), alias = text(entry, "alias"),
                               password = text(entry, "password");
    if (!path || !alias || !password) co_return std::nullopt;
    co_return AndroidUploadKey{*path, *alias, *password};
}

base::Task<void> StoreKeys::saveApple(AscCredentials key) {
    std::optional<std::string> teamId = co_await appleTeamId();
    base::Value object = base::Value::map({{"issuer", key.issuerId}, {"keyId", key.keyId}, {"p8", key.p8}});
    if (teamId) object.set("teamId", *teamId);
    co_await put(std::string(kAppleEntry), object);
}

base::Task<void> StoreKeys::saveAppleTeamId(std::string teamId) {
    std::optional<base::Value> current = co_await get(std::string(kAppleEntry));
    base::Value object = current ? *current : base::Value::map();
    object.set("teamId", teamId);
    co_await put(std::string(kAppleEntry), object);
}

base::Task<void> StoreKeys::saveGoogle(std::string json) {
    base::Value object = base::Value::map({{"json", json}});
    co_await put(std::string(kGoogleEntry), object);
}

base::Task<void> StoreKeys::saveGoogleOAuth(GoogleSignIn signIn) {
    base::Value oauth = base::Value::map({{"refresh_token", signIn.refreshToken}, {"client_id", signIn.clientId}});
    if (signIn.clientSecret) oauth.set("client_secret", *signIn.clientSecret);
    if (!signIn.account.empty()) oauth.set("email", signIn.account);
    base::Value object = base::Value::map({{"oauth", oauth}});
    co_await put(std::string(kGoogleEntry), object);
}

base::Task<void> StoreKeys::saveAndroid(AndroidUploadKey key) {
    base::Value object = base::Value::map({{"path", key.path}, {"alias", key.alias}, {"password", key.password}});
    co_await put(std::string(kAndroidEntry), object);
}

std::string StoreKeys::decodeCorvane(std::string_view value) {
    constexpr std::string_view kPrefix = "b64:";
    if (!value.starts_with(kPrefix)) return std::string(value);
    std::optional<std::string> bytes = base::unb64(value.substr(kPrefix.size()));
    if (!bytes || !validUtf8(*bytes)) return std::string(value);
    return *bytes;
}

base::Task<std::optional<std::string>> StoreKeys::corvane(std::string name) {
    std::optional<std::string> value = co_await secrets_.get(*corvaneName(name));
    if (!nonEmpty(value)) co_return std::nullopt;
    co_return decodeCorvane(*value);
}

base::Task<void> StoreKeys::adoptCorvane(CorvaneLedgerKeys ledger) {
    const bool appleAbsent = co_await absent(std::string(kAppleEntry));
    if (appleAbsent) {
        std::optional<std::string> p8 = co_await corvane(std::string(kAppleEntry));
        if (p8 && nonEmpty(ledger.issuerId) && nonEmpty(ledger.keyId)) {
            base::Value object =
                base::Value::map({{"issuer", *ledger.issuerId}, {"keyId", *ledger.keyId}, {"p8", *p8}});
            if (nonEmpty(ledger.appleTeamId)) object.set("teamId", *ledger.appleTeamId);
            co_await put(std::string(kAppleEntry), object);
        } else if (nonEmpty(ledger.appleTeamId)) {
            base::Value object = base::Value::map({{"teamId", *ledger.appleTeamId}});
            co_await put(std::string(kAppleEntry), object);
        }
    }
    const bool googleAbsent = co_await absent(std::string(kGoogleEntry));
    if (googleAbsent) {
        const std::optional<std::string> json = co_await corvane(std::string(kGoogleEntry));
        if (json) {
            base::Value object = base::Value::map({{"json", *json}});
            co_await put(std::string(kGoogleEntry), object);
        }
    }
    const bool androidAbsent = co_await absent(std::string(kAndroidEntry));
    if (androidAbsent) {
        std::optional<std::string> password = co_await corvane(std::string(kAndroidEntry));
        if (password && nonEmpty(ledger.keystorePath) && nonEmpty(ledger.keystoreAlias)) {
            base::Value object = base::Value::map(
                {{"path", *ledger.keystorePath}, {"alias", *ledger.keystoreAlias}, {"password", *password}});
            co_await put(std::string(kAndroidEntry), object);
        }
    }
}

} // namespace talvo_core
