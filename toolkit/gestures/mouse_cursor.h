#pragma once

// System mouse cursor kinds. `defer` lets the region behind decide; `none` hides the cursor.
// `cursorName` gives the standard (CSS / freedesktop) name the GTK host passes to GDK.

#include <string_view>

namespace toolkit {

enum class MouseCursor {
    defer,
    basic,
    click,
    text,
    verticalText,
    grab,
    grabbing,
    forbidden,
    wait,
    progress,
    help,
    contextMenu,
    cell,
    precise,
    move,
    allScroll,
    noDrop,
    alias,
    copy,
    disappearing,
    zoomIn,
    zoomOut,
    resizeColumn,
    resizeRow,
    resizeUp,
    resizeDown,
    resizeLeft,
    resizeRight,
    resizeUpLeft,
    resizeUpRight,
    resizeDownLeft,
    resizeDownRight,
    resizeUpDown,
    resizeLeftRight,
    resizeUpLeftDownRight,
    resizeUpRightDownLeft,
    none,
};

/// The cursor's standard name ("default", "pointer", "text", "ew-resize"…); "none" hides it,
/// and `defer` maps to "default".
std::string_view cursorName(MouseCursor cursor);

/// The cursor for a name as written in markup ("click", "pointer", "resize-left-right"…);
/// `basic` for an unknown name.
MouseCursor cursorFromName(std::string_view name);

} // namespace toolkit
