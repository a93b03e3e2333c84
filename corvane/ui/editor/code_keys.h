#pragma once

// The code field's own keys and the edits behind them. `codeKeyFor` reads the key table (Tab and
// Shift+Tab, the closer after "</", undo and redo, zoom, comments, whole-line indenting, smart
// Enter); the pane runs the command it names. The edits are pure functions of a field value;
// every offset counts UTF-16 code units.

#include "toolkit/text_input/text_editing.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvo_core {
struct RyxSelectionEdit;
}

namespace toolkit {
struct KeyEvent;
}

namespace corvane {

enum class CodeKey {
    none, ///< not the editor's key: the text field handles it
    outdent,
    indent,
    closeTag,
    redo,
    undo,
    zoomIn,
    zoomOut,
    zoomReset,
    toggleComment,
    indentLines,
    outdentLines,
    smartEnter,
};

/// The first row of the key table that matches `event` over the field's `value`. Key-up events and
/// an invalid selection give none. `closeTag` is given only when the closer applies
/// (`closeTagAtCaret` has an answer).
CodeKey codeKeyFor(const toolkit::KeyEvent& event, const toolkit::TextEditingValue& value);
/// The same for the field's value, whose whole text is asked for only by the keys that read it
/// (a typed "/"), so that an ordinary key joins none.
CodeKey codeKeyFor(const toolkit::KeyEvent& event, const toolkit::TextEditingController& field);

/// "/" typed right after "<": the innermost open element's closer inserted at the caret, the caret
/// after it; none when nothing is open there or the closer already follows the caret.
std::optional<toolkit::TextEditingValue> closeTagAtCaret(const toolkit::TextEditingValue& value);

/// What a closer put in by `closeTagAtCaret` leaves for typing to step over: the rest of it the
/// user was about to type (the name and ">"), the text it made and the caret behind it. While
/// the field holds that text with the caret there, a typed character that is the next of the rest
/// moves on along it instead of going in, so "</" then "p>" gives "</p>" and not "</p>p>".
struct CloserTail {
    std::string rest;
    std::string text;
    int caret = -1;

    bool empty() const { return rest.empty(); }
};

/// The tail of `closed`, the value `closeTagAtCaret` answered.
CloserTail closerTail(const toolkit::TextEditingValue& closed);

/// Whether `typed`, typed into `value`, steps over the next character of `tail`: then the tail
/// loses that character and the field keeps its value. Anything else empties the tail, and the
/// character goes in as typed.
bool stepOverCloser(CloserTail& tail, const toolkit::TextEditingValue& value, std::string_view typed);

/// Enter: the selected text removed, then a line break that keeps the line's indentation, deeper
/// behind a start tag that leaves an element open, with a following closer on a line of its own.
toolkit::TextEditingValue smartEnter(const toolkit::TextEditingValue& value);

/// A markup edit of (text, selection start, selection end).
using SelectionEdit = std::function<talvo_core::RyxSelectionEdit(std::string_view, std::size_t, std::size_t)>;

/// `edit` run over the value; the result collapsed when its ends meet, else selected from start to
/// end. The value back unchanged when its selection is invalid.
toolkit::TextEditingValue applySelectionEdit(const toolkit::TextEditingValue& value, const SelectionEdit& edit);

/// The five selection edits behind Tab, Shift+Tab, Ctrl+], Ctrl+[ and Ctrl+/.
SelectionEdit selectionEditFor(CodeKey key);

} // namespace corvane
