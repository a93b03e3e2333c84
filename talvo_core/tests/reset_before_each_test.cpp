// Every test of this binary starts with each hook and joined state (the located adb, the install
// steps' hooks) as the program starts with it.

#include "base/tests/reset_before_each_test.h"

#include "base/hook.h"

namespace {

const bool kCoreResetsBeforeEachTest = base::testing::resetBeforeEachTest([] { base::ResettableState::resetAll(); });

} // namespace
