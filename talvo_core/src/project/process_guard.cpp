#include "talvo_core/src/project/process_guard.h"

namespace talvo_core {

namespace {
ProcessGuard::Check& installedCheck() {
    static ProcessGuard::Check check;
    return check;
}
} // namespace

ProcessGuardError::~ProcessGuardError() = default;

void ProcessGuard::require(const std::string& program, const std::vector<std::string>& arguments) {
    if (auto allowed = check(program, arguments); !allowed.ok()) throw ProcessGuardError(allowed.error().message);
}

base::Status ProcessGuard::check(const std::string& program, const std::vector<std::string>& arguments) {
    if (const auto& check = installedCheck()) return check(program, arguments);
    return {};
}

ProcessGuard::Override::Override(Check check) : previous_(std::move(installedCheck())) {
    installedCheck() = std::move(check);
}

ProcessGuard::Override::~Override() { installedCheck() = std::move(previous_); }

} // namespace talvo_core
