/*
 * Maps cursor kinds to their standard names through one constant table, which serves both the
 * lookup by kind and the listing of the rows. The functions keep no state and only read the table,
 * so they need no set-up or call order. The names are string literals, so the returned views stay
 * valid for the whole run.
 */
#include "toolkit/gestures/mouse_cursor.h"

#include <array>
#include <utility>

namespace toolkit {

namespace {

// The span hands these rows out as they stand, so a new cursor kind needs its row at the place it
// has in the enum; the lookup compares kinds and would work in any order. Standard names are not
// unique: defer, basic and disappearing share "default", so such a name can't be mapped back to
// one kind.
constexpr std::array kCursorTable{
    MouseCursorName{MouseCursor::defer, "default", "defer"},
    MouseCursorName{MouseCursor::basic, "default", "basic"},
    MouseCursorName{MouseCursor::click, "pointer", "click"},
    MouseCursorName{MouseCursor::text, "text", "text"},
    MouseCursorName{MouseCursor::verticalText, "vertical-text", "verticalText"},
    MouseCursorName{MouseCursor::grab, "grab", "grab"},
    MouseCursorName{MouseCursor::grabbing, "grabbing", "grabbing"},
    MouseCursorName{MouseCursor::forbidden, "not-allowed", "forbidden"},
    MouseCursorName{MouseCursor::wait, "wait", "wait"},
    MouseCursorName{MouseCursor::progress, "progress", "progress"},
    MouseCursorName{MouseCursor::help, "help", "help"},
    MouseCursorName{MouseCursor::contextMenu, "context-menu", "contextMenu"},
    MouseCursorName{MouseCursor::cell, "cell", "cell"},
    MouseCursorName{MouseCursor::precise, "crosshair", "precise"},
    MouseCursorName{MouseCursor::move, "move", "move"},
    MouseCursorName{MouseCursor::allScroll, "all-scroll", "allScroll"},
    MouseCursorName{MouseCursor::noDrop, "no-drop", "noDrop"},
    MouseCursorName{MouseCursor::alias, "alias", "alias"},
    MouseCursorName{MouseCursor::copy, "copy", "copy"},
    MouseCursorName{MouseCursor::disappearing, "default", "disappearing"},
    MouseCursorName{MouseCursor::zoomIn, "zoom-in", "zoomIn"},
    MouseCursorName{MouseCursor::zoomOut, "zoom-out", "zoomOut"},
    MouseCursorName{MouseCursor::resizeColumn, "col-resize", "resizeColumn"},
    MouseCursorName{MouseCursor::resizeRow, "row-resize", "resizeRow"},
    MouseCursorName{MouseCursor::resizeUp, "n-resize", "resizeUp"},
    MouseCursorName{MouseCursor::resizeDown, "s-resize", "resizeDown"},
    MouseCursorName{MouseCursor::resizeLeft, "w-resize", "resizeLeft"},
    MouseCursorName{MouseCursor::resizeRight, "e-resize", "resizeRight"},
    MouseCursorName{MouseCursor::resizeUpLeft, "nw-resize", "resizeUpLeft"},
    MouseCursorName{MouseCursor::resizeUpRight, "ne-resize", "resizeUpRight"},
    MouseCursorName{MouseCursor::resizeDownLeft, "sw-resize", "resizeDownLeft"},
    MouseCursorName{MouseCursor::resizeDownRight, "se-resize", "resizeDownRight"},
    MouseCursorName{MouseCursor::resizeUpDown, "ns-resize", "resizeUpDown"},
    MouseCursorName{MouseCursor::resizeLeftRight, "ew-resize", "resizeLeftRight"},
    MouseCursorName{MouseCursor::resizeUpLeftDownRight, "nwse-resize", "resizeUpLeftDownRight"},
    MouseCursorName{MouseCursor::resizeUpRightDownLeft, "nesw-resize", "resizeUpRightDownLeft"},
    MouseCursorName{MouseCursor::none, "none", "none"},
};

} // namespace

std::string_view cursorName(MouseCursor cursor) {
    for (const MouseCursorName& row : kCursorTable)
        if (row.cursor == cursor) return row.cssName;
    // Reached only for a value without a row, such as a kind added to the enum but not to the
    // table; defer has its own row.
    return "default";
}

// The array has static storage, so the span may be kept.
std::span<const MouseCursorName> mouseCursorNames() { return kCursorTable; }

} // namespace toolkit
