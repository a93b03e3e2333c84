#pragma once

// StoreAuditReport: what a store audit found in a built app, made once by the audit with all its
// lists complete and only read afterwards: the findings (`AuditItem`, each with a verdict), the SDKs
// in the build (`AuditSdk`), answers worded for the store's privacy forms, and notes on the audit.

#include "talvo_core/src/store/audit/disclosure_scanner.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace base {
class Value;
}

namespace talvo_core {

struct RyxUse;

enum class AuditVerdict { ok, keep, declaredUnused, usedUndeclared, refused, info };

/// The verdict in words, shown after a finding's name ("declared but unused").
std::string_view auditVerdictLabel(AuditVerdict verdict);
/// The one character shown before a finding ("✓", "●", "!", "✗", "✗", "·").
std::string_view auditVerdictMark(AuditVerdict verdict);
/// The value's name ("usedUndeclared").
std::string_view auditVerdictName(AuditVerdict verdict);
/// "AuditVerdict." followed by the value's name.
std::string auditVerdictText(AuditVerdict verdict);

struct AuditItem {
    std::string area;
    std::string name;
    AuditVerdict verdict = AuditVerdict::info;
    std::string note; // may be empty

    /// {"area", "name", "verdict", "note"}.
    base::Value toJson() const;
    bool operator==(const AuditItem&) const = default;
};

struct AuditSdk {
    std::string name; // unique within a report
    std::string kind; // "ads", "analytics", "attribution", "diagnostics", "messaging", "ids", "platform"
    std::string evidence;

    /// Whether the kind is "ads", "analytics" or "attribution".
    bool isAdOrTracking() const;
    bool operator==(const AuditSdk&) const = default;
};

/// A row of an SDK detection table: a key (a class or library prefix, a framework name, a symbol)
/// to the SDK it shows.
struct AuditSdkRow {
    std::string_view key;
    std::string_view name;
    std::string_view kind;
};

/// Whether `sdks` holds one named `name`.
bool hasAuditSdk(const std::vector<AuditSdk>& sdks, std::string_view name);
/// Adds the SDK of `row` with `evidence`, unless one of that name is there already.
void addAuditSdk(std::vector<AuditSdk>& sdks, const AuditSdkRow& row, std::string evidence);
/// Sorts by kind, then by name: the order of a report's SDK list.
void sortAuditSdks(std::vector<AuditSdk>& sdks);

class StoreAuditReport {
public:
    StoreAuditReport(StorePlatform platform, std::string artifact, std::shared_ptr<const RyxUse> use,
                     std::vector<AuditItem> items, std::vector<AuditSdk> sdks, std::vector<std::string> answers,
                     std::vector<std::string> notes);

    StorePlatform platform() const { return platform_; }
    /// The audited file or folder, as given to the audit.
    const std::string& artifact() const { return artifact_; }
    /// The markup scan the build was compared with.
    const RyxUse& use() const { return *use_; }
    const std::shared_ptr<const RyxUse>& sharedUse() const { return use_; }
    const std::vector<AuditItem>& items() const { return items_; }
    /// Sorted by kind, then by name.
    const std::vector<AuditSdk>& sdks() const { return sdks_; }
    const std::vector<std::string>& answers() const { return answers_; }
    const std::vector<std::string>& notes() const { return notes_; }

    int count(AuditVerdict verdict) const;
    /// "2 refused, 1 used but undeclared, 0 declared but unused, 0 kept for the binary, 5 OK"; the
    /// refused part only when there is one.
    std::string summary() const;
    base::Value toJson() const;

private:
    StorePlatform platform_;
    std::string artifact_;
    std::shared_ptr<const RyxUse> use_;
    std::vector<AuditItem> items_;
    std::vector<AuditSdk> sdks_;
    std::vector<std::string> answers_;
    std::vector<std::string> notes_;
};

} // namespace talvo_core
