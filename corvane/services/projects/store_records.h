#pragma once

// The ledger's credential and release rows as small records: a saved store credential (its secret
// lives in the secret store; the row names it) and a release sent to a store with its status. A
// credential's kind and check status are enumerations stored by name; a release's platform and
// status are kept as the names of their values.

#include "base/error.h"
#include "base/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class CredentialKind { appleTeamId, ascApiKey, androidKeystore, playServiceAccount };
enum class ValidationStatus { unknown, checking, valid, invalid };

/// "appleTeamId", …: the name a row stores.
std::string_view nameOf(CredentialKind kind);
/// "Apple Team ID", "App Store Connect API key", "Android upload keystore", "Play service account".
std::string_view labelOf(CredentialKind kind);
std::optional<CredentialKind> credentialKindNamed(std::string_view name);
/// "unknown", "checking", "valid", "invalid".
std::string_view nameOf(ValidationStatus status);
std::optional<ValidationStatus> validationStatusNamed(std::string_view name);

struct Credential {
    std::string id;
    CredentialKind kind = CredentialKind::appleTeamId;
    std::string label;
    base::ValueMap fields; // text values only
    std::optional<std::string> secretRef;
    ValidationStatus status = ValidationStatus::unknown;
    std::optional<std::string> lastValidatedAt; // ISO 8601
    std::optional<std::string> statusDetail;

    /// The row: column name to value, `fields` as a JSON text.
    base::ValueMap toMap() const;
    /// From a row. Fails on a missing id, kind or label, a kind or status that is not one of ours, a
    /// fields value that is not text, or a time that does not read; a missing status is unknown and
    /// missing fields are none.
    static base::Result<Credential> fromMap(const base::ValueMap& row);
    /// A copy with `status`, keeping the old time and detail where none is given.
    Credential copyWith(std::optional<std::string> validatedAt, ValidationStatus status,
                        std::optional<std::string> detail) const;
};

struct Release {
    std::string id;
    std::string projectId;
    std::string platform;
    std::string track;
    std::string versionName;
    std::int64_t buildNumber = 0;
    std::string status;
    std::string createdAt; // ISO 8601
    std::optional<std::string> updatedAt;
    std::optional<std::string> notes;
    base::Value checklist = base::Value::list();

    base::ValueMap toMap() const;
    static base::Result<Release> fromMap(const base::ValueMap& row);
};

/// The releases whose store status still moves: of each app and platform only the newest release
/// (the first met wins a tie), kept when it is uploaded, processing, waiting for review, in review
/// or approved; in the order each app and platform first occurs.
std::vector<Release> watched(const std::vector<Release>& releases);

} // namespace corvane
