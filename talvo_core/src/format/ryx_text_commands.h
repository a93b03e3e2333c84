#pragma once

// The markup-aware text commands of the code editor: Enter, Tab and Shift+Tab, indenting and outdenting
// whole lines, comment toggling, the closing tag completed after "</", and tidy. Each is a pure function
// of a text and a selection; offsets count UTF-16 code units and come back clamped into the text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace talvo_core {

/// A new text with a caret.
struct RyxCaretEdit {
    std::string text;
    std::size_t caret = 0;

    bool operator==(const RyxCaretEdit&) const = default;
};

/// A new text with a selection; start equal to end is a caret.
struct RyxSelectionEdit {
    std::string text;
    std::size_t start = 0;
    std::size_t end = 0;

    bool operator==(const RyxSelectionEdit&) const = default;
};

enum class TabDirection { indent, outdent };
enum class TabScope { selection, wholeLines };

/// Enter at `caret`: a line feed and the line's indentation, four spaces deeper behind a start tag that
/// leaves an element open; a closing tag right behind the caret moves to a line of its own.
RyxCaretEdit ryxNewline(std::string_view text, std::size_t caret);

/// Tab over the selection [a, b] (either order): four spaces in place of a selection within one line, or
/// four spaces added to (removed from) the front of every line the selection touches.
RyxSelectionEdit ryxTab(std::string_view text, std::size_t a, std::size_t b,
                        TabDirection direction = TabDirection::indent, TabScope scope = TabScope::selection);

/// Turns every touched line into a comment, or a comment line back into its text.
RyxSelectionEdit ryxToggleComment(std::string_view text, std::size_t a, std::size_t b);

/// The name of the innermost element still open before offset `end`; none inside a tag or a comment, or
/// when every element is closed. Void elements such as "br" never stay open.
std::optional<std::string> ryxCloserFor(std::string_view text, std::size_t end);

/// The formatted text and the caret on the same character, or none when formatting changes nothing.
std::optional<RyxCaretEdit> tidyRyxAt(std::string_view text, std::size_t caret);

} // namespace talvo_core
