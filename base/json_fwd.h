#pragma once

// base::Json for headers: the forward declaration only. `.cpp` files that build or read JSON include
// "base/json.h".

#include <nlohmann/json_fwd.hpp>

namespace base {

/// JSON with object keys kept in insertion order.
using Json = nlohmann::ordered_json;

} // namespace base
