#include "base/guarded.h"

#include "base/log.h"
#include "base/task.h"

#include <exception>
#include <string>

namespace base {

void detail::logEscapedException(std::string_view component, std::string_view failure) noexcept {
    try {
        std::string reason = exceptionMessage(std::current_exception());
        log(component, failure.empty() ? reason : std::string(failure) + ": " + reason);
    } catch (...) {
        // Out of memory while describing the failure: nothing is left to report it with.
    }
}

} // namespace base
