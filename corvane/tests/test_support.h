#pragma once

// Helpers shared by the IDE's tests.

#include "base/tests/scoped_env.h"

namespace corvane::testing {

using base::testing::ScopedEnv;

} // namespace corvane::testing
