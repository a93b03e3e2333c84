// Every test of this binary starts with the toolkit's process-wide state (the installed clipboard)
// as the program starts with it.

#include "base/tests/reset_before_each_test.h"

#include "base/hook.h"

namespace {

const bool kToolkitResetsBeforeEachTest = base::testing::resetBeforeEachTest([] { base::ResettableState::resetAll(); });

} // namespace
