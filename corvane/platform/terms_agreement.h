#pragma once

// TermsAgreement: the store of the accepted terms and EULA versions, over the home folder, the
// family's web service and a clock. It stands in until the start screen's agreement flow lands: it
// holds what it is built from, and `corvaneTerms` builds the program's one.

#include "base/task.h"

#include <functional>
#include <string>

namespace base {
class Clock;
struct HttpRequest;
struct HttpResponse;
} // namespace base

namespace corvane {

/// The built-in base address of the family's web service.
inline constexpr const char* kServiceBase = "https://talvo.dev";

class TermsAgreement {
public:
    using Fetch = std::function<base::Task<base::HttpResponse>(base::HttpRequest)>;

    TermsAgreement(std::string home, std::string serviceBase, Fetch fetch, base::Clock& clock);

    const std::string& home() const { return home_; }
    const std::string& serviceBase() const { return serviceBase_; }
    const Fetch& fetch() const { return fetch_; }
    base::Clock& clock() const { return *clock_; }

private:
    std::string home_;
    std::string serviceBase_;
    Fetch fetch_;
    base::Clock* clock_;
};

/// The program's terms store: over the user's home folder, `kServiceBase` without a trailing "/",
/// the process's HTTP client and the process clock. One per process.
TermsAgreement& corvaneTerms();

} // namespace corvane
