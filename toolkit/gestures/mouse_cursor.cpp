#include "toolkit/gestures/mouse_cursor.h"

#include "toolkit/animation/loose_name.h"

#include <array>
#include <utility>

namespace toolkit {

namespace {

struct CursorRow {
    MouseCursor cursor;
    std::string_view cssName;   // what GDK understands
    std::string_view ownName;   // our own kind name, lowerCamelCase
};

constexpr std::array kCursorTable{
    CursorRow{MouseCursor::defer, "default", "defer"},
    CursorRow{MouseCursor::basic, "default", "basic"},
    CursorRow{MouseCursor::click, "pointer", "click"},
    CursorRow{MouseCursor::text, "text", "text"},
    CursorRow{MouseCursor::verticalText, "vertical-text", "verticalText"},
    CursorRow{MouseCursor::grab, "grab", "grab"},
    CursorRow{MouseCursor::grabbing, "grabbing", "grabbing"},
    CursorRow{MouseCursor::forbidden, "not-allowed", "forbidden"},
    CursorRow{MouseCursor::wait, "wait", "wait"},
    CursorRow{MouseCursor::progress, "progress", "progress"},
    CursorRow{MouseCursor::help, "help", "help"},
    CursorRow{MouseCursor::contextMenu, "context-menu", "contextMenu"},
    CursorRow{MouseCursor::cell, "cell", "cell"},
    CursorRow{MouseCursor::precise, "crosshair", "precise"},
    CursorRow{MouseCursor::move, "move", "move"},
    CursorRow{MouseCursor::allScroll, "all-scroll", "allScroll"},
    CursorRow{MouseCursor::noDrop, "no-drop", "noDrop"},
    CursorRow{MouseCursor::alias, "alias", "alias"},
    CursorRow{MouseCursor::copy, "copy", "copy"},
    CursorRow{MouseCursor::disappearing, "default", "disappearing"},
    CursorRow{MouseCursor::zoomIn, "zoom-in", "zoomIn"},
    CursorRow{MouseCursor::zoomOut, "zoom-out", "zoomOut"},
    CursorRow{MouseCursor::resizeColumn, "col-resize", "resizeColumn"},
    CursorRow{MouseCursor::resizeRow, "row-resize", "resizeRow"},
    CursorRow{MouseCursor::resizeUp, "n-resize", "resizeUp"},
    CursorRow{MouseCursor::resizeDown, "s-resize", "resizeDown"},
    CursorRow{MouseCursor::resizeLeft, "w-resize", "resizeLeft"},
    CursorRow{MouseCursor::resizeRight, "e-resize", "resizeRight"},
    CursorRow{MouseCursor::resizeUpLeft, "nw-resize", "resizeUpLeft"},
    CursorRow{MouseCursor::resizeUpRight, "ne-resize", "resizeUpRight"},
    CursorRow{MouseCursor::resizeDownLeft, "sw-resize", "resizeDownLeft"},
    CursorRow{MouseCursor::resizeDownRight, "se-resize", "resizeDownRight"},
    CursorRow{MouseCursor::resizeUpDown, "ns-resize", "resizeUpDown"},
    CursorRow{MouseCursor::resizeLeftRight, "ew-resize", "resizeLeftRight"},
    CursorRow{MouseCursor::resizeUpLeftDownRight, "nwse-resize", "resizeUpLeftDownRight"},
    CursorRow{MouseCursor::resizeUpRightDownLeft, "nesw-resize", "resizeUpRightDownLeft"},
    CursorRow{MouseCursor::none, "none", "none"},
};


} // namespace

std::string_view cursorName(MouseCursor cursor) {
    for (const CursorRow& row : kCursorTable)
        if (row.cursor == cursor) return row.cssName;
    return "default";
}

MouseCursor cursorFromName(std::string_view name) {
    for (const CursorRow& row : kCursorTable)
        if (looseNameEquals(name, row.ownName)) return row.cursor;
    for (const CursorRow& row : kCursorTable)
        if (row.cursor != MouseCursor::defer && looseNameEquals(name, row.cssName)) return row.cursor;
    return MouseCursor::basic;
}

} // namespace toolkit
