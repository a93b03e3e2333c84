/*
 * Keeps one process-wide set of reasons that all the methods share. Reasons are not counted, so
 * one stop undoes several starts of the same reason, and stopping an absent one does nothing.
 */
#include "talvoapps/src/media/foreground_service.h"

#include "base/hook.h"

namespace talvoapps {

namespace {

std::set<std::string, std::less<>>& reasons() {
    static std::set<std::string, std::less<>> value;
    // The callback calls reasons() itself, so it must not run before this initialisation has
    // finished.
    static const std::uint64_t joined = base::ResettableState::join("ForegroundService", [] { reasons().clear(); });
    (void)joined;
    return value;
}

} // namespace

void ForegroundService::start(std::string_view reason) { reasons().emplace(reason); }

void ForegroundService::stop(std::string_view reason) {
    if (auto it = reasons().find(reason); it != reasons().end()) reasons().erase(it);
}

bool ForegroundService::active(std::string_view reason) { return reasons().contains(reason); }

const std::set<std::string, std::less<>>& ForegroundService::activeReasons() { return reasons(); }

} // namespace talvoapps
