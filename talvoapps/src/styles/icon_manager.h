#pragma once

// IconManager: icon texts of the markup to icons. An icon text is a symbol name followed by
// modifier words ("home", "favorite fill", "settings outlined 300 size-lg text-gray-600",
// "star sharp shadow"). Explicit arguments beat the style text, which beats the modifiers.

#include "talvoapps/src/icons/icon_font_table.h"
#include "talvoapps/src/icons/symbol_icon.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

/// What an icon text asks for; none means the surrounding icon theme's value.
struct IconSpec {
    std::string name;
    IconStyle style = IconStyle::rounded;
    std::optional<double> weight;
    std::optional<double> size; ///< logical pixels
    std::optional<toolkit::Color> color;
    double fill = 0; ///< 0 unfilled, 1 filled
    std::optional<std::vector<toolkit::Shadow>> shadows;
};

/// The optional named arguments of `IconManager::getIcon`.
struct IconOptions {
    std::optional<toolkit::Color> color;
    std::optional<double> size;
    std::optional<std::string> styleString;
};

/// A glyph with the fill and weight an icon text gives it.
struct IconSymbol {
    IconGlyph glyph;
    double fill = 0;
    double weight = 400;
};

class IconManager {
public:
    IconManager() = delete;

    static toolkit::WidgetPtr getIcon(std::string_view iconText, const IconOptions& options = {});
    /// The glyph of a symbol name in the rounded style; the text is not split into modifiers.
    static IconGlyph getIconData(std::string_view name);
    static IconSymbol symbolOf(std::string_view iconText);

    static IconSpec parseIconName(std::string_view iconText);
    /// A named size ("xs" … "5xl", any letter case), or nothing.
    static std::optional<double> getSize(std::string_view word);
    /// Whether the token begins with a condition prefix ("^[a-z][a-z0-9-]*:").
    static bool hasStylePrefix(std::string_view token);
    /// The glyph of a name in a style; an unknown name gives the "question_mark" symbol.
    static IconGlyph glyphOf(std::string_view name, IconStyle style);
    static toolkit::WidgetPtr createIconWidget(const IconSpec& spec);

private:
    static void applyModifier(IconSpec& spec, std::string_view word);
    /// Takes the style's "text-" colour (only when no token has a condition prefix) and its named
    /// "size-" tokens.
    static void applyStyleString(IconSpec& spec, std::string_view style);
};

} // namespace talvoapps
