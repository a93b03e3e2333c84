#pragma once

// The view of the open file that the planner model and the tutor are shown: the file itself up to
// 6000 characters, else an outline of at most 6000 characters, one line per element with its
// attributes and first text, closing tags left out and runs of look-alike siblings folded to their
// words. Lengths count UTF-16 code units. Pure; never fails.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

/// The longest view, in UTF-16 code units.
inline constexpr std::size_t kActiveViewLimit = 6000;

/// The file whole when it has at most 6000 characters, else its outline (see above).
std::string activeView(std::string_view text);

/// White space runs made one blank, trimmed, and cut to `length` characters with "…" after.
std::string clipText(std::string_view text, std::size_t length);

} // namespace corvane
