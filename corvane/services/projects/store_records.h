#pragma once

// The ledger's credential and release rows as small records: a saved store credential (its secret
// lives in the secret store; the row names it) and a release sent to a store with its status.
// Enumerated values (a credential's kind and status, a release's platform and status) are kept as
// the names of their values.

#include "base/error.h"
#include "base/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct Credential {
    std::string id;
    std::string kind;
    std::string label;
    base::ValueMap fields;
    std::optional<std::string> secretRef;
    std::string status;
    std::optional<std::string> lastValidatedAt; // ISO 8601
    std::optional<std::string> statusDetail;

    /// The row: column name to value, `fields` as a JSON text.
    base::ValueMap toMap() const;
    /// From a row; a missing required column or bad JSON in `fields` fails.
    static base::Result<Credential> fromMap(const base::ValueMap& row);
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
