#pragma once

// Reading an Apple property list (XML or binary) as a JSON map through `plutil -convert json`, as
// the iOS audit and the iOS store build both do. Run directly, never echoed into a build log.

#include "base/task.h"
#include "base/value.h"

#include <optional>
#include <string>

namespace talvo_core {

class ProcessRunner;

/// The property list at `path` as a map; none when `plutil` fails or prints no JSON object.
base::Task<std::optional<base::Value>> readPlist(ProcessRunner& runner, std::string path,
                                                 std::string plutil = "plutil");

} // namespace talvo_core
