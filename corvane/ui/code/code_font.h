#pragma once

// The code font: the code field, the tabs, the files browser, the problems list and the history's
// code views write in it.

#include "toolkit/painting/text_style.h"

#include <vector>

namespace corvane {

inline constexpr const char* kCodeFontFamily = "JetBrains Mono";

/// The code font's features wherever code is drawn: every character as typed, no ligatures (they
/// would draw "<!--" or "->" as arrows).
inline std::vector<toolkit::FontFeature> codeFontFeatures() { return {{"liga", 0}, {"calt", 0}}; }

} // namespace corvane
