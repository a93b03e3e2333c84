#pragma once

// System mouse cursor kinds. `defer` lets the region behind decide; `none` hides the cursor.
// `cursorName` gives the standard (CSS / freedesktop) name the GTK host passes to GDK.

#include <span>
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

/// A cursor with its standard name and its own lowerCamelCase kind name ("resizeLeftRight").
struct MouseCursorName {
    MouseCursor cursor;
    std::string_view cssName;
    std::string_view ownName;
};

/// Every cursor kind, in declaration order.
std::span<const MouseCursorName> mouseCursorNames();

} // namespace toolkit
