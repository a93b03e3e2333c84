#include "corvane/platform/terms_agreement.h"

#include "base/clock.h"
#include "base/http.h"
#include "corvane/platform/desktop.h"

namespace corvane {

TermsAgreement::TermsAgreement(std::string home, std::string serviceBase, Fetch fetch, base::Clock& clock)
    : home_(std::move(home)), serviceBase_(std::move(serviceBase)), fetch_(std::move(fetch)), clock_(&clock) {}

TermsAgreement& corvaneTerms() {
    static TermsAgreement terms = [] {
        std::string base = kServiceBase;
        while (!base.empty() && base.back() == '/') base.pop_back();
        return TermsAgreement(
            Desktop::current().home(), std::move(base),
            [](base::HttpRequest request) { return base::fetch(std::move(request)); }, base::Clock::current());
    }();
    return terms;
}

} // namespace corvane
