#pragma once

// Start-up timestamps: with CORVANE_TRACE_STARTUP set, each step of a start is logged with the
// monotonic clock's time ("[Startup] boot.done at monotonic us 123456"), the clock the start-up
// benchmark reads, so a slow start can be taken apart step by step. Without it nothing is logged.

#include <string_view>

namespace corvane {

void traceStartup(std::string_view step);

} // namespace corvane
