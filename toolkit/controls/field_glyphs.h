#pragma once

// Small line glyphs the fields and pickers draw without an icon font: a magnifying glass, a
// calendar, a clock, a pencil, the drop-down triangle, chevrons, three dots and a cross.

#include "toolkit/foundation/color.h"
#include "toolkit/widgets/framework.h"

#include <optional>

namespace toolkit {

enum class FieldGlyphKind {
    search,
    calendar,
    clock,
    edit,
    keyboard,
    arrowDropDown,
    arrowDropUp,
    chevronLeft,
    chevronRight,
    moreVert,
    close
};

struct FieldGlyphArgs {
    KeyPtr key;
    FieldGlyphKind kind = FieldGlyphKind::search;
    /// The theme's onSurfaceVariant when unset.
    std::optional<Color> color;
    double size = 24; ///< logical pixels, square
};

/// One glyph in a square box of `size`.
WidgetPtr fieldGlyph(FieldGlyphArgs args);

} // namespace toolkit
