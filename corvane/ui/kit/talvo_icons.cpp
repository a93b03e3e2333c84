#include "corvane/ui/kit/talvo_icons.h"

#include "talvoapps/src/styles/icon_manager.h"

#include <string>

namespace corvane {

namespace {

// Classic Material icon names whose symbol was renamed in the symbol fonts.
std::string_view symbolName(std::string_view name) {
    if (name == "smartphone" || name == "phone_iphone" || name == "phone_android") return "mobile";
    if (name == "now_wallpaper") return "wallpaper";
    return name;
}

} // namespace

toolkit::WidgetPtr talvoIcon(std::string_view name, double size, toolkit::Color color, toolkit::KeyPtr key) {
    talvoapps::IconStyle style = talvoapps::IconStyle::rounded;
    double fill = 1;
    if (name.ends_with("_outlined")) {
        name.remove_suffix(std::string_view("_outlined").size());
        style = talvoapps::IconStyle::outlined;
        fill = 0;
    } else if (name.ends_with("_rounded")) {
        name.remove_suffix(std::string_view("_rounded").size());
    }
    return talvoapps::SymbolIcon::make({.key = std::move(key),
                                        .glyph = talvoapps::IconManager::glyphOf(symbolName(name), style),
                                        .size = size,
                                        .color = color,
                                        .fill = fill});
}

} // namespace corvane
