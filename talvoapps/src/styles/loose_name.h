#pragma once

// Name matching for values written in markup and styles: case, '-' and '_' are ignored, so
// "ease-in-out", "ease_in_out" and "easeInOut" are one name. The readers below look such names up
// in the toolkit's own tables of curves and cursors.

#include "toolkit/animation/curves.h"
#include "toolkit/gestures/mouse_cursor.h"

#include "base/ascii.h"

#include <string_view>

namespace talvoapps {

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

/// The named curve for `name` ("easeInOut", "ease-in-out", "fast_out_slow_in"…); linear when
/// the name is unknown, with `found` (when given) set to false.
toolkit::Curve curveFromName(std::string_view name, bool* found = nullptr);

/// The cursor for a name as written in markup: its own kind name ("click", "resize-left-right"…)
/// first, then its standard name ("pointer"); `basic` for an unknown name.
toolkit::MouseCursor cursorFromName(std::string_view name);

} // namespace talvoapps
