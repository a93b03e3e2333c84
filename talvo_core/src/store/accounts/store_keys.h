#pragma once

// StoreKeys: the three store secrets, each one entry of the secret store holding the standard
// Base64 of a compact JSON object: "stores.apple" (App Store Connect API key and Apple team id),
// "stores.google" (a service-account JSON key or a Google sign-in) and "stores.android" (the upload
// keystore). An entry missing under its name is read once under the command-line tool's older name
// and copied over; the IDE's own older secrets are taken over by `adoptCorvane`. An object carrying
// "removed": true reads as absent. Nothing here logs or shows a value; the secret store keeps them.

#include "base/task.h"
#include "base/value.h"
#include "talvo_core/src/store/build/upload_key.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvo_core {

class SecretStore;

inline constexpr std::string_view kAppleEntry = "stores.apple";
inline constexpr std::string_view kGoogleEntry = "stores.google";
inline constexpr std::string_view kAndroidEntry = "stores.android";

/// An App Store Connect API key: issuer id, key id and the `.p8` text (PKCS#8 PEM). All set.
struct AscCredentials {
    std::string issuerId;
    std::string keyId;
    std::string p8;
    bool operator==(const AscCredentials&) const = default;
};

/// A Google sign-in made in the browser: what a refresh-token grant needs, and the account's
/// e-mail address (empty when unknown).
struct GoogleSignIn {
    std::string refreshToken;
    std::string clientId;
    std::optional<std::string> clientSecret;
    std::string account;
    bool operator==(const GoogleSignIn&) const = default;
};

/// The non-secret values of the IDE's ledger rows that adoption pairs with its older secrets; the
/// caller passes none for an empty value.
struct CorvaneLedgerKeys {
    std::optional<std::string> issuerId;
    std::optional<std::string> keyId;
    std::optional<std::string> keystoreAlias;
    std::optional<std::string> keystorePath;
    std::optional<std::string> appleTeamId;
};

class StoreKeys {
public:
    explicit StoreKeys(SecretStore& secrets) : secrets_(secrets) {}

    /// The App Store Connect key when "issuer", "keyId" and "p8" are all texts.
    base::Task<std::optional<AscCredentials>> apple();
    /// The Apple team id when it is a non-empty text.
    base::Task<std::optional<std::string>> appleTeamId();
    /// The service-account JSON key text.
    base::Task<std::optional<std::string>> google();
    /// The Google sign-in when its "refresh_token" and "client_id" are texts.
    base::Task<std::optional<GoogleSignIn>> googleOAuth();
    base::Task<std::optional<AndroidUploadKey>> android();

    /// Writes "stores.apple" anew, keeping the stored team id.
    base::Task<void> saveApple(AscCredentials key);
    /// Sets "teamId" (possibly empty) in the current "stores.apple" object.
    base::Task<void> saveAppleTeamId(std::string teamId);
    /// Writes "stores.google" as the JSON key alone (a stored sign-in is dropped).
    base::Task<void> saveGoogle(std::string json);
    /// Writes "stores.google" as the sign-in alone (a stored JSON key is dropped).
    base::Task<void> saveGoogleOAuth(GoogleSignIn signIn);
    base::Task<void> saveAndroid(AndroidUploadKey key);

    /// Takes over the IDE's older secrets for the entries that are absent; never overwrites an entry
    /// and never deletes the older secrets.
    base::Task<void> adoptCorvane(CorvaneLedgerKeys ledger);
    /// The older IDE secret form: "b64:" and Base64 of UTF-8 text, or plain text. Text that does not
    /// decode after the prefix is returned whole.
    static std::string decodeCorvane(std::string_view text);

    /// The entry's object (read under the older name when needed), or none when missing, not
    /// decodable or marked "removed".
    base::Task<std::optional<base::Value>> get(std::string name);
    base::Task<void> put(std::string name, base::Value object);
    /// True only when the entry reads as none and the secret store has no entry of that name.
    base::Task<bool> absent(std::string name);

private:
    base::Task<std::optional<std::string>> corvane(std::string name);

    SecretStore& secrets_;
};

} // namespace talvo_core
