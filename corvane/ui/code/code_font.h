#pragma once

// The code font: the code field, the tabs, the files browser, the problems list and the history's
// code views write in it.

#include "toolkit/painting/text_span.h"
#include "toolkit/painting/text_style.h"

#include <vector>

namespace corvane {

inline constexpr const char* kCodeFontFamily = "JetBrains Mono";

/// The code font's features wherever code is drawn: every character as typed, no ligatures (they
/// would draw "<!--" or "->" as arrows).
inline std::vector<toolkit::FontFeature> codeFontFeatures() { return {{"liga", 0}, {"calt", 0}}; }

/// `span` as code that wraps between its tokens, not inside them: text lines may break after
/// "-", "/", "}", "?" and the like, which would split `text-gray-600` or `</text>` over two lines,
/// so a word joiner (U+2060, drawn as nothing) follows each such character that has ink after it.
/// Lines then wrap at blanks, and inside a token only where it is wider than the line.
toolkit::TextSpan codeWrappedAtTokens(toolkit::TextSpan span);

} // namespace corvane
