#pragma once

// The ledger's credential and release rows as small records: a saved store credential (its secret
// lives in the secret store; the row names it) and a release sent to a store with its status. A
// credential's kind and check status, and a release's platform and status, are enumerations
// stored by name.

#include "base/error.h"
#include "base/value.h"
#include "talvo_core/models/project.h"

#include <cstdint>
#include <map>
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

/// Where a build sent to a store stands, from its recording to live.
enum class ReleaseStatus {
    draft,
    building,
    uploaded,
    processing,
    waitingForReview,
    inReview,
    approved,
    live,
    rejected,
    failed
};

/// "draft", "waitingForReview", …: the name a row stores.
std::string_view nameOf(ReleaseStatus status);
/// "Draft", "Waiting for review", …
std::string_view labelOf(ReleaseStatus status);
std::optional<ReleaseStatus> releaseStatusNamed(std::string_view name);

/// One build sent to a store, or built for one: one row of the ledger's releases. A change is a new
/// record with the same id that replaces the row.
struct Release {
    std::string id;
    std::string projectId;
    talvo_core::AppPlatform platform = talvo_core::AppPlatform::android;
    std::string track;
    std::string versionName;
    std::int64_t buildNumber = 0;
    ReleaseStatus status = ReleaseStatus::draft;
    std::string createdAt; // ISO 8601
    std::optional<std::string> updatedAt;
    std::optional<std::string> notes;
    std::map<std::string, bool> checklist;

    /// The row: the eleven columns in table order, the checklist as a JSON object text.
    base::ValueMap toMap() const;
    /// From a row. A missing or NULL status is a draft and a missing checklist (or the "[]" older
    /// rows hold) an empty one; a whole build number stored as a real reads as that number. Fails on
    /// a missing text, a platform or status of another version, a build number that is not a whole
    /// number within 0 to 2^31 - 1, a time that does not read, or a checklist that is not an object
    /// of booleans.
    static base::Result<Release> fromMap(const base::ValueMap& row);
    bool operator==(const Release&) const = default;
};

/// The releases whose store status still moves: of each app and platform only the newest release
/// (the first met wins a tie), kept when it is uploaded, processing, waiting for review, in review
/// or approved; in the order each app and platform first occurs.
std::vector<Release> watched(const std::vector<Release>& releases);

} // namespace corvane
