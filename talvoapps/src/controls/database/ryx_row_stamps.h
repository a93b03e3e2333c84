#pragma once

// The stamps the app database puts on its rows: the time of a write as text and the uuid of a
// new row. Both the database and its writes make them.

#include <chrono>
#include <functional>
#include <string>

namespace talvoapps {

/// A new random uuid (version 4), as text.
std::string ryxNewUuid();
/// The local wall-clock time as ISO-8601 text without a zone (milliseconds always, microseconds
/// when not zero).
std::string ryxNowText();
/// The wall clock behind `ryxNowText` (tests fix it).
std::function<std::chrono::system_clock::time_point()>& ryxWallClock();

} // namespace talvoapps
