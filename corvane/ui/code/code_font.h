#pragma once

// The code font: the code field, the tabs, the files browser and the problems list write in it.

namespace corvane {

inline constexpr const char* kCodeFontFamily = "JetBrains Mono";

} // namespace corvane
