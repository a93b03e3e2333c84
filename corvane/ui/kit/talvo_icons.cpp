#include "corvane/ui/kit/talvo_icons.h"

#include "talvoapps/src/icons/icon_font_table.h"
#include "talvoapps/src/styles/icon_manager.h"

#include <string>

namespace corvane {

namespace {

// Classic Material icon names whose symbol was renamed in the symbol fonts.
std::string_view symbolName(std::string_view name) {
    if (name == "smartphone" || name == "phone_iphone" || name == "phone_android") return "mobile";
    if (name == "now_wallpaper") return "wallpaper";
    if (name == "now_widgets") return "widgets";
    return name;
}

struct DesignSymbol {
    std::string_view name;
    talvoapps::IconStyle style = talvoapps::IconStyle::rounded;
    double fill = 1;
};

/// A design name read as its symbol: the name without its style suffix, renamed where the symbol
/// fonts renamed it, and the style and fill the suffix asks for.
DesignSymbol designSymbol(std::string_view name) {
    DesignSymbol symbol;
    // The classic names of outline icons ("star_outline", "favorite_border",
    // "notifications_none") are the symbol's outlined style, unless the symbol has that name.
    for (std::string_view outline : {"_outlined", "_outline", "_border", "_none"}) {
        if (!name.ends_with(outline)) continue;
        if (outline != "_outlined" && talvoapps::IconFontTable::codePoint(name, talvoapps::IconStyle::outlined)) break;
        name.remove_suffix(outline.size());
        symbol.style = talvoapps::IconStyle::outlined;
        symbol.fill = 0;
        symbol.name = symbolName(name);
        return symbol;
    }
    if (name.ends_with("_rounded")) {
        name.remove_suffix(std::string_view("_rounded").size());
    }
    symbol.name = symbolName(name);
    return symbol;
}

} // namespace

toolkit::WidgetPtr talvoIcon(std::string_view name, double size, toolkit::Color color, toolkit::KeyPtr key) {
    const DesignSymbol symbol = designSymbol(name);
    return talvoapps::SymbolIcon::make({.key = std::move(key),
                                        .glyph = talvoapps::IconManager::glyphOf(symbol.name, symbol.style),
                                        .size = size,
                                        .color = color,
                                        .fill = symbol.fill});
}

bool talvoIconKnown(std::string_view name) {
    const DesignSymbol symbol = designSymbol(name);
    return talvoapps::IconFontTable::codePoint(symbol.name, symbol.style).has_value();
}

} // namespace corvane
