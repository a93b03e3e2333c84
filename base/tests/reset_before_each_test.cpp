// Every test of this binary starts with each hook and joined state as the program starts with it.

#include "base/tests/reset_before_each_test.h"

#include "base/hook.h"

namespace {

const bool kBaseResetsBeforeEachTest = base::testing::resetBeforeEachTest([] { base::ResettableState::resetAll(); });

} // namespace
