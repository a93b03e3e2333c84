#include "corvane/platform/startup_trace.h"

#include "base/log.h"

#include <glib.h>

#include <cstdlib>
#include <string>

namespace corvane {

void traceStartup(std::string_view step) {
    static const bool tracing = std::getenv("CORVANE_TRACE_STARTUP") != nullptr;
    if (!tracing) return;
    base::log("Startup", std::string(step) + " at monotonic us " + std::to_string(g_get_monotonic_time()));
}

} // namespace corvane
