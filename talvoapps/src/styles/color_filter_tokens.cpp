#include "talvoapps/src/styles/color_filter_tokens.h"

namespace talvoapps {

bool ColorFilterTokens::isToken(std::string_view) { return false; }
std::string ColorFilterTokens::strip(std::string_view style) { return std::string(style); }
std::optional<toolkit::ColorMatrix> ColorFilterTokens::parse(std::string_view) { return std::nullopt; }
std::optional<toolkit::ColorMatrix> ColorFilterTokens::matrixFor(std::string_view) { return std::nullopt; }
toolkit::ColorMatrix ColorFilterTokens::saturate(double) { return {}; }
toolkit::ColorMatrix ColorFilterTokens::then(const toolkit::ColorMatrix&, const toolkit::ColorMatrix& b) { return b; }
toolkit::ColorMatrix ColorFilterTokens::fade(const toolkit::ColorMatrix& m, double) { return m; }
toolkit::WidgetPtr ColorFilterTokens::wrap(std::string_view, toolkit::WidgetPtr child) { return child; }

} // namespace talvoapps
