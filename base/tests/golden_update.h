#pragma once

// Whether the golden-picture tests are asked to write their pictures anew (CORVANE_UPDATE_GOLDENS=1).

#include <cstdlib>
#include <string_view>

namespace base::testing {

inline bool goldensUpdateRequested() {
    const char* value = std::getenv("CORVANE_UPDATE_GOLDENS");
    return value && std::string_view(value) == "1";
}

} // namespace base::testing
