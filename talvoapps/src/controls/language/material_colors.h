#pragma once

// The named colours of markup: opaque shade-500 colours of the standard Material palette (and
// "transparent"), as 0xAARRGGBB.

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvoapps {

/// "red" → 0xFFF44336, … ; none for a name outside the palette. The name is compared as given.
std::optional<std::uint32_t> materialColor(std::string_view name);

} // namespace talvoapps
