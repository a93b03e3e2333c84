/*
 * Turns the code editor's key events into commands and computes the edits behind them. codeKeyFor
 * names the command; closeTagAtCaret, smartEnter and applySelectionEdit, the last with an edit
 * from selectionEditFor, return a new value and leave the given one unchanged. After a closing tag
 * is filled in, closerTail records what may still be typed of it, and stepOverCloser uses that up
 * key by key. Selection offsets count UTF-16 units while the strings hold bytes, so offsets go
 * through byteOffsetOf before the text is indexed here.
 */
#include "corvane/ui/editor/code_keys.h"

#include "base/utf16.h"
#include "talvo_core/src/format/ryx_text_commands.h"
#include "toolkit/focus/keyboard_key.h"

#include <string>

namespace corvane {

namespace {

using talvo_core::RyxSelectionEdit;
using talvo_core::TabDirection;
using talvo_core::TabScope;
using toolkit::KeyEvent;
using toolkit::LogicalKeyboardKey;
using toolkit::TextEditingValue;
using toolkit::TextSelection;

bool primary(const KeyEvent& event) { return event.control() || event.meta(); }

// Matches the key or the character it typed, so a "+" made with Shift on another key counts too.
// The cast to char limits the second test to ASCII characters.
bool isKey(const KeyEvent& event, char32_t character) {
    return event.logicalKey == LogicalKeyboardKey::fromCharacter(character) ||
           event.character == std::string(1, static_cast<char>(character));
}

// Looking at one byte is enough, because '<' is ASCII and never occurs inside a longer UTF-8
// sequence.
bool caretAfterOpenAngle(const TextEditingValue& value) {
    const TextSelection& selection = value.selection;
    if (!selection.isCollapsed() || selection.baseOffset <= 0) return false;
    std::size_t at = toolkit::byteOffsetOf(value.text, selection.baseOffset);
    return at > 0 && value.text[at - 1] == '<';
}

} // namespace

namespace {

/// codeKeyFor of a value with `selection`, whose whole value `value()` gives when a key reads it.
template <typename Value>
CodeKey keyFor(const KeyEvent& event, const TextSelection& selection, const Value& value) {
    if (!event.isDown() && !event.isRepeat()) return CodeKey::none;
    if (!selection.isValid()) return CodeKey::none;
    const LogicalKeyboardKey& key = event.logicalKey;
    if (key == LogicalKeyboardKey::tab && !event.meta() && !event.control() && !event.alt())
        return event.shift() ? CodeKey::outdent : CodeKey::indent;
    // Goes by the typed character and leaves Shift untested, since some layouts need it for a
    // slash. The cheap event tests come first, so value() is read only for a plain slash. When
    // closeTagAtCaret has nothing to add, the slash ends as none.
    if (event.character == "/" && !primary(event) && !event.alt() && caretAfterOpenAngle(value()) &&
        closeTagAtCaret(value()))
        return CodeKey::closeTag;
    if (key == LogicalKeyboardKey::keyZ && primary(event) && !event.alt())
        return event.shift() ? CodeKey::redo : CodeKey::undo;
    // Control itself is required here; Meta with Y gives none.
    if (key == LogicalKeyboardKey::keyY && event.control()) return CodeKey::redo;
    if (primary(event)) {
        if (key == LogicalKeyboardKey::equal || isKey(event, U'+')) return CodeKey::zoomIn;
        if (key == LogicalKeyboardKey::minus) return CodeKey::zoomOut;
        if (key == LogicalKeyboardKey::digit0) return CodeKey::zoomReset;
        if (key == LogicalKeyboardKey::slash) return CodeKey::toggleComment;
        if (key == LogicalKeyboardKey::bracketRight) return CodeKey::indentLines;
        if (key == LogicalKeyboardKey::bracketLeft) return CodeKey::outdentLines;
    }
    if ((key == LogicalKeyboardKey::enter || key == LogicalKeyboardKey::numpadEnter) && !event.shift() &&
        !event.meta() && !event.control() && !event.alt())
        return CodeKey::smartEnter;
    return CodeKey::none;
}

} // namespace

CodeKey codeKeyFor(const KeyEvent& event, const TextEditingValue& value) {
    return keyFor(event, value.selection, [&value]() -> const TextEditingValue& { return value; });
}

CodeKey codeKeyFor(const KeyEvent& event, const toolkit::TextEditingController& field) {
    return keyFor(event, field.selection(), [&field]() -> const TextEditingValue& { return field.value(); });
}

// With "<Row><", the caret at 6 and Row as the name found, "/Row>" goes in and the caret moves to
// 11, behind the whole tag.
std::optional<TextEditingValue> closeTagAtCaret(const TextEditingValue& value) {
    if (!caretAfterOpenAngle(value)) return std::nullopt;
    int caret = value.selection.baseOffset;
    std::optional<std::string> name = talvo_core::ryxCloserFor(value.text, static_cast<std::size_t>(caret - 1));
    if (!name) return std::nullopt;
    std::size_t at = toolkit::byteOffsetOf(value.text, caret);
    std::string_view after = std::string_view(value.text).substr(at);
    std::string closer = "/" + *name + ">";
    // A closer already behind the caret, with or without its slash, would otherwise be doubled.
    if (after.starts_with(closer) || after.starts_with(*name + ">")) return std::nullopt;
    TextEditingValue edited = value.replaced({caret, caret}, closer);
    edited.selection = TextSelection::collapsed(caret + static_cast<int>(base::utf16Length(closer)));
    return edited;
}

// Expects the caret right behind the closer, as closeTagAtCaret leaves it. For "<Row></Row>" with
// the caret at 11, the search runs back from byte 8, finds "</" at 5 and keeps "Row>"; the slash
// is left out because it has been typed already.
CloserTail closerTail(const TextEditingValue& closed) {
    const int caret = closed.selection.baseOffset;
    const std::size_t at = toolkit::byteOffsetOf(closed.text, caret);
    // The closer ends at the caret and begins at the "/" behind the "<" before it.
    const std::size_t slash = at < 3 ? std::string::npos : closed.text.rfind("</", at - 3);
    if (slash == std::string::npos) return {};
    return {closed.text.substr(slash + 2, at - slash - 2), closed.text, caret};
}

// True means the typed text already stands before the caret and must not be inserted again: with
// "Row>" left, typing "R" leaves "ow>".
bool stepOverCloser(CloserTail& tail, const TextEditingValue& value, std::string_view typed) {
    if (tail.empty()) return false;
    // The caret and text must be just as the closer left them. Any mismatch, even an empty
    // `typed`, drops the tail for good; the whole text is compared last, as the costliest test.
    const bool steps = value.selection.isCollapsed() && value.selection.baseOffset == tail.caret &&
                       tail.rest.starts_with(typed) && !typed.empty() && value.text == tail.text;
    if (!steps) {
        tail = {};
        return false;
    }
    tail.rest.erase(0, typed.size());
    if (tail.empty()) tail = {};
    return true;
}

// Needs a valid selection, which codeKeyFor has checked. Selected text is removed first; its start
// still fits the shortened text, since nothing before it changed.
TextEditingValue smartEnter(const TextEditingValue& value) {
    TextEditingValue base = value.selection.isCollapsed() ? value : value.replaced(value.selection.range(), "");
    int start = value.selection.start();
    talvo_core::RyxCaretEdit edit = talvo_core::ryxNewline(base.text, static_cast<std::size_t>(start));
    return {std::move(edit.text), TextSelection::collapsed(static_cast<int>(edit.caret))};
}

TextEditingValue applySelectionEdit(const TextEditingValue& value, const SelectionEdit& edit) {
    if (!value.selection.isValid() || !edit) return value;
    RyxSelectionEdit result = edit(value.text, static_cast<std::size_t>(value.selection.start()),
                                   static_cast<std::size_t>(value.selection.end()));
    TextSelection selection{static_cast<int>(result.start), static_cast<int>(result.end)};
    return {std::move(result.text), selection};
}

// The edits capture direction and scope by value, so they can outlive this call. Keys without a
// selection edit give an empty function, which applySelectionEdit answers with the value
// unchanged.
SelectionEdit selectionEditFor(CodeKey key) {
    auto tab = [](TabDirection direction, TabScope scope) -> SelectionEdit {
        return [direction, scope](std::string_view text, std::size_t a, std::size_t b) {
            return talvo_core::ryxTab(text, a, b, direction, scope);
        };
    };
    switch (key) {
    case CodeKey::indent: return tab(TabDirection::indent, TabScope::selection);
    case CodeKey::outdent: return tab(TabDirection::outdent, TabScope::selection);
    case CodeKey::indentLines: return tab(TabDirection::indent, TabScope::wholeLines);
    case CodeKey::outdentLines: return tab(TabDirection::outdent, TabScope::wholeLines);
    case CodeKey::toggleComment: return talvo_core::ryxToggleComment;
    default: return {};
    }
}

} // namespace corvane
