#include "talvoapps/src/styles/loose_name.h"

namespace talvoapps {

toolkit::Curve curveFromName(std::string_view name, bool* found) {
    for (const toolkit::Curves::Entry& entry : toolkit::Curves::all()) {
        if (looseNameEquals(name, entry.name)) {
            if (found) *found = true;
            return *entry.curve;
        }
    }
    if (found) *found = false;
    return toolkit::Curves::linear;
}

toolkit::MouseCursor cursorFromName(std::string_view name) {
    const auto names = toolkit::mouseCursorNames();
    for (const toolkit::MouseCursorName& row : names)
        if (looseNameEquals(name, row.ownName)) return row.cursor;
    for (const toolkit::MouseCursorName& row : names)
        if (row.cursor != toolkit::MouseCursor::defer && looseNameEquals(name, row.cssName)) return row.cursor;
    return toolkit::MouseCursor::basic;
}

} // namespace talvoapps
