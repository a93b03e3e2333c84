#include "talvoapps/src/controls/network/ryx_fetcher.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"

namespace talvoapps {

RyxFetcher::~RyxFetcher() = default;

std::string RyxFetcher::failure(std::string_view message) {
    RyxWarnings::warn(RyxWarningKind::load, message);
    return std::string(kFailureMarkup);
}

} // namespace talvoapps
