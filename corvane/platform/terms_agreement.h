#pragma once

// TermsAgreement: the user's acceptance of the terms of service and the EULA, kept in
// `~/.talvo/terms.json`. It tells whether an agreement is due (none yet, or one to older versions
// of the texts), records a new acceptance and reports each acceptance once to the family's web
// service. Network problems end as false or none; only a failure to write the record in `accept`
// reaches the caller.

#include "base/task.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace base {
class Clock;
class Preferences;
struct HttpRequest;
struct HttpResponse;
} // namespace base

namespace corvane {

struct LegalVersions {
    std::string terms;
    std::string eula;

    /// The versions this program asks agreement to.
    static LegalVersions current() { return {"1.0", "1.0"}; }
    /// Either version begins with "draft".
    bool draft() const;
    /// The one version when both are equal, else "terms <terms>, EULA <eula>".
    std::string text() const;
    bool operator==(const LegalVersions&) const = default;
};

struct TermsRecord {
    LegalVersions versions;
    std::chrono::system_clock::time_point acceptedAt;
    std::string app = "corvane"; ///< the tool that recorded it; "cli" when the file names none
    bool reported = false;
};

/// The service's current versions and whether the texts are published.
struct PublishedTerms {
    LegalVersions versions;
    bool isPublic = false;
};

class TermsAgreement {
public:
    using Fetch = std::function<base::Task<base::HttpResponse>(base::HttpRequest)>;
    /// Gives this computer's opaque install identifier, or empty text.
    using DeviceId = std::function<base::Task<std::string>()>;

    static constexpr std::int64_t kReportTimeoutMs = 8000;
    static constexpr std::int64_t kVersionsTimeoutMs = 5000;

    TermsAgreement(std::string home, std::string serviceBase, Fetch fetch, base::Clock& clock);

    const std::string& home() const { return home_; }
    const std::string& serviceBase() const { return serviceBase_; }
    const Fetch& fetch() const { return fetch_; }
    base::Clock& clock() const { return *clock_; }
    /// Points the reports and the versions at another base address (without a trailing "/").
    void setServiceBase(std::string serviceBase);
    /// `~/.talvo/terms.json`.
    std::string recordPath() const;

    /// No readable record, or one to other versions than the built-in ones.
    bool needed() const;
    std::optional<TermsRecord> load() const;
    /// Records acceptance of the built-in versions now, reports it, and gives the stored record.
    base::Task<TermsRecord> accept(DeviceId deviceId);
    /// True when an unreported record was confirmed by the service now.
    base::Task<bool> report(DeviceId deviceId);
    base::Task<std::optional<PublishedTerms>> current();

private:
    void write(const TermsRecord& record) const;

    std::string home_;
    std::string serviceBase_;
    Fetch fetch_;
    base::Clock* clock_;
};

/// The program's terms store: over the user's home folder, the family's web service
/// (`ServiceAddress::current`, read again on every call), the process's HTTP client and the process
/// clock. One per process.
TermsAgreement& corvaneTerms();

} // namespace corvane
