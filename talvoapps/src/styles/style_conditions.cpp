#include "talvoapps/src/styles/style_conditions.h"

namespace talvoapps {

StyleConditionHooks& StyleConditionHooks::instance() {
    static StyleConditionHooks hooks;
    return hooks;
}

std::set<std::string> StyleConditionHooks::wordsFor(double shortestSide) const {
    if (deviceWords) return deviceWords(shortestSide);
    std::set<std::string> words {"linux", "desktop"};
    if (isWatch()) words.insert({"watch", "wearable"});
    return words;
}

bool RyxFocusState::focusedOf(toolkit::BuildContext& context) {
    const auto* scope = context.dependOnInheritedWidgetOfExactType<RyxFocusState>();
    return scope && scope->focused;
}

bool RyxFocusState::updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const {
    return static_cast<const RyxFocusState&>(oldWidget).focused != focused;
}

} // namespace talvoapps
