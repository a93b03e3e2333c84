#include "talvoapps/src/styles/decoration_tokens.h"

namespace talvoapps {

bool DecorationTokens::takeBackground(DecorationTokenState&, std::string_view) { return false; }
bool DecorationTokens::takeOpacity(DecorationTokenState&, std::string_view) { return false; }
bool DecorationTokens::takeBorderStroke(DecorationTokenState&, std::string_view) { return false; }
bool DecorationTokens::takeOutline(DecorationTokenState&, std::string_view) { return false; }
bool DecorationTokens::takeBorder(DecorationTokenState&, std::string_view) { return false; }
bool DecorationTokens::takeCorner(DecorationTokenState&, std::string_view) { return false; }
bool DecorationTokens::takeBlurDim(DecorationTokenState&, std::string_view) { return false; }
bool DecorationTokens::takeShadow(DecorationTokenState&, std::string_view) { return false; }
bool DecorationTokens::takeGradient(DecorationTokenState&, std::string_view) { return false; }
bool DecorationTokens::takeGlass(DecorationTokenState&, std::string_view) { return false; }
void DecorationTokens::finish(DecorationTokenState&, bool) {}
std::optional<double> DecorationTokens::borderRadiusForToken(std::string_view) { return std::nullopt; }
std::optional<std::pair<DecorationTokens::Corner, double>> DecorationTokens::cornerRadiusForToken(std::string_view)
{
    return std::nullopt;
}
std::vector<std::string> DecorationTokens::recombineShades(const std::vector<std::string>& parts) { return parts; }
std::vector<toolkit::Color> DecorationTokens::resolveGradientStops(const std::vector<std::string>&) { return {}; }
toolkit::BorderRadius DecorationTokens::borderRadius(const DecorationTokenState&) { return {}; }
bool DecorationTokens::isRounded(const DecorationTokenState&) { return false; }
std::optional<toolkit::Border> DecorationTokens::border(const DecorationTokenState&) { return std::nullopt; }
std::optional<toolkit::BoxShadow> DecorationTokens::boxShadow(const DecorationTokenState&) { return std::nullopt; }
std::optional<OutlineDecoration> DecorationTokens::outline(const DecorationTokenState&) { return std::nullopt; }
bool DecorationTokens::needsBox(const DecorationTokenState&, std::optional<toolkit::Color>) { return false; }
bool DecorationTokens::shadowOutside(const DecorationTokenState&, std::optional<toolkit::Color>) { return false; }
toolkit::WidgetPtr DecorationTokens::wrapBox(const DecorationTokenState&, DecoratedBoxLayer layer) { return layer.child; }
toolkit::WidgetPtr DecorationTokens::wrapGlass(const DecorationTokenState&, toolkit::WidgetPtr child) { return child; }
toolkit::WidgetPtr DecorationTokens::wrapOutsideShadow(const DecorationTokenState&, toolkit::EdgeInsets,
                                                       toolkit::WidgetPtr child)
{
    return child;
}
bool DecorationTokens::needsBlurDim(const DecorationTokenState&, int, std::string_view) { return false; }
toolkit::WidgetPtr DecorationTokens::wrapBlurDim(const DecorationTokenState&, int, toolkit::WidgetPtr child) { return child; }
toolkit::WidgetPtr DecorationTokens::wrapOpacity(const DecorationTokenState&, int, toolkit::WidgetPtr child) { return child; }

void OutlineDecoration::paint(toolkit::Canvas&, const toolkit::Rect&) const {}
bool operator==(const OutlineDecoration& a, const OutlineDecoration& b)
{
    return a.inner == b.inner && a.width == b.width && a.offset == b.offset && a.radius == b.radius &&
           a.color == b.color;
}

} // namespace talvoapps
