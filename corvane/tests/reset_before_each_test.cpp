// Every test of this binary starts from the IDE's and the engine's process-wide state as the
// program starts with it, the engine installed again with the settings of its last install.

#include "base/tests/reset_before_each_test.h"

#include "talvoapps/src/assembly/engine_setup.h"

namespace {

const bool kIdeResetsBeforeEachTest = base::testing::resetBeforeEachTest([] { talvoapps::EngineSetup::resetAll(); });

} // namespace
