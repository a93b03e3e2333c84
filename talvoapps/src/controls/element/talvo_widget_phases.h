#pragma once

// The phases an element state and its parts pass through, each a small enumeration.

#include <cstdint>

namespace talvoapps {

/// The state's life: made, then set up at its first dependencies, then disposed.
enum class TalvoLife : std::uint8_t { created, wired, disposed };

/// One of the element's one-time events (load, created, revealed): waiting, or fired. A late show
/// that turns true again puts the load and created events back to waiting.
enum class TalvoOnce : std::uint8_t { pending, fired };

/// The last result of a show condition ("@show", "@@show").
enum class TalvoShown : std::uint8_t { unknown, shown, hidden };

} // namespace talvoapps
