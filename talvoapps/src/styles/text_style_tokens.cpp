#include "talvoapps/src/styles/text_style_tokens.h"

// Stand-in bodies until the text tokens land.

namespace talvoapps {

bool TextShadowSpec::take(std::string_view) { return false; }
std::optional<std::vector<toolkit::Shadow>> TextShadowSpec::shadows() const { return std::nullopt; }

std::optional<std::string_view> TextStyleTokens::builtInFamily(std::string_view) { return std::nullopt; }
std::optional<double> TextStyleTokens::fontSizeForToken(std::string_view) { return std::nullopt; }
std::optional<toolkit::TextDecoration> TextStyleTokens::decorationForToken(std::string_view) { return std::nullopt; }
bool TextStyleTokens::takeFontSize(TextTokenState&, std::string_view) { return false; }
bool TextStyleTokens::takeTextStyle(TextTokenState&, std::string_view) { return false; }
bool TextStyleTokens::takeTextAlignment(TextTokenState&, SizeTokenState&, std::string_view) { return false; }
bool TextStyleTokens::takeTextShadow(TextTokenState&, std::string_view) { return false; }
bool TextStyleTokens::takeTextColor(TextTokenState&, std::string_view) { return false; }
bool TextStyleTokens::takeFontFamily(TextTokenState&, std::string_view) { return false; }
bool TextStyleTokens::takeTextOverflow(TextTokenState&, std::string_view) { return false; }
bool TextStyleTokens::takeSpacing(TextTokenState&, std::string_view) { return false; }
std::optional<toolkit::Color> TextStyleTokens::automaticTextColor(toolkit::Color, toolkit::Color) { return std::nullopt; }
void TextStyleTokens::applyAutomaticColor(TextTokenState&, toolkit::Color, toolkit::Color) {}
void TextStyleTokens::finish(TextTokenState&) {}
std::optional<toolkit::TextStyle> TextStyleTokens::ownTextStyle(const TextTokenState&) { return std::nullopt; }
std::optional<toolkit::TextStyle> TextStyleTokens::tokenTextStyle(toolkit::BuildContext&, const TextTokenState&) { return std::nullopt; }
bool TextStyleTokens::hasTextBehaviour(const TextTokenState&) { return false; }
const toolkit::Widget* TextStyleTokens::plainTextOf(const toolkit::WidgetPtr&) { return nullptr; }
toolkit::WidgetPtr TextStyleTokens::restyledText(const TextTokenState&, const toolkit::TextStyle&, const toolkit::WidgetPtr& child) { return child; }
toolkit::WidgetPtr TextStyleTokens::wrapDefaultTextStyle(toolkit::BuildContext&, const TextTokenState&, const std::optional<toolkit::TextStyle>&, double, toolkit::WidgetPtr child) { return child; }
toolkit::WidgetPtr TextStyleTokens::wrapIconColor(toolkit::BuildContext&, const TextTokenState&, toolkit::WidgetPtr child) { return child; }
std::optional<toolkit::TextStyle> TextStyleTokens::textStyleFromTokens(std::span<const std::string>) { return std::nullopt; }
std::string TextStyleTokens::resolveDynamicFontFamily(std::string_view name) { return std::string(name); }
std::string TextStyleTokens::familyGuess(std::string_view token) { return std::string(token); }
void TextStyleTokens::setFontHooks(TextFontHooks) {}
void TextStyleTokens::resetWarnedFontTokens() {}

} // namespace talvoapps
