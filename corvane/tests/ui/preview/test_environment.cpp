// Every test of this binary runs as the program does under automation: the run strip watches a
// fixed, empty list of phones instead of asking this machine's own device tools, so no test
// starts them and no picture depends on what is plugged in.

#include "corvane/ui/preview/run_area.h"

#include <cstdlib>

namespace {

const bool kAutomation = [] {
    ::setenv(corvane::RunArea::kAutomationVariable, "1", 0);
    return true;
}();

} // namespace
