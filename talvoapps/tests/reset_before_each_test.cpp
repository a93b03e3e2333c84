// Every test of this binary starts from the engine as the program installs it: each process-wide
// state put back and the engine installed again, through the one reset the program's drivers share.

#include "base/tests/reset_before_each_test.h"

#include "talvoapps/src/assembly/engine_setup.h"

namespace {

const bool kEngineResetsBeforeEachTest = base::testing::resetBeforeEachTest([] { talvoapps::EngineSetup::resetAll(); });

} // namespace
