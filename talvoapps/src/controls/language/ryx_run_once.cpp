#include "talvoapps/src/controls/language/ryx_run_once.h"

#include "talvoapps/src/controls/language/ryx_app_run.h"

#include "base/hook.h"

#include <cstdint>
#include <string>
#include <unordered_set>

namespace talvoapps {

namespace {

std::unordered_set<std::string>& seenLabels() {
    static std::unordered_set<std::string> seen;
    static const std::uint64_t joined = base::ResettableState::join("RyxRunOnce", [] { seen.clear(); });
    static const std::uint64_t joinedRun = RyxAppRun::join("RyxRunOnce", [] { seen.clear(); });
    (void)joined;
    (void)joinedRun;
    return seen;
}

} // namespace

bool RyxRunOnce::first(std::string_view family, std::string_view label) {
    std::string key;
    key.reserve(family.size() + 1 + label.size());
    key.append(family).append(1, '\n').append(label);
    return seenLabels().insert(std::move(key)).second;
}

void RyxRunOnce::startRun() { seenLabels().clear(); }

} // namespace talvoapps
