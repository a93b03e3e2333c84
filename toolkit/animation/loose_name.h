#pragma once

// Name matching for values written in markup and styles: case, '-' and '_' are ignored, so
// "ease-in-out", "ease_in_out" and "easeInOut" are one name.

#include "base/ascii.h"

#include <string_view>

namespace toolkit {

inline bool looseNameEquals(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (true) {
        while (i < a.size() && (a[i] == '-' || a[i] == '_')) ++i;
        while (j < b.size() && (b[j] == '-' || b[j] == '_')) ++j;
        if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
        if (base::toLowerAscii(a[i]) != base::toLowerAscii(b[j])) return false;
        ++i;
        ++j;
    }
}

} // namespace toolkit
