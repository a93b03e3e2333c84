#pragma once

// The regular expressions this package writes as constants, compiled once by their users.

#include "base/regex.h"

#include <string_view>

namespace talvo_core {

/// `pattern` compiled; a constant pattern that does not compile is a programming error.
base::Regex constantPattern(std::string_view pattern, bool caseInsensitive = false);

} // namespace talvo_core
