#include "talvo_core/src/ryx_checker.h"

namespace talvo_core {

void Checker::readings() {}

} // namespace talvo_core
