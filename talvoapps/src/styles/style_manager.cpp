#include "talvoapps/src/styles/style_manager.h"

// Stand-in bodies until the readers land.

namespace talvoapps {

std::optional<double> StyleManager::extractFontSize(std::string_view) { return std::nullopt; }
std::optional<toolkit::FontWeight> StyleManager::extractFontWeight(std::string_view) { return std::nullopt; }
std::optional<toolkit::Color> StyleManager::extractColor(std::string_view) { return std::nullopt; }

} // namespace talvoapps
