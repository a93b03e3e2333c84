#include "talvoapps/src/styles/style_conditions.h"

#include <atomic>

namespace talvoapps {

namespace {
std::atomic<bool> wearMode {false};
}

bool WearPlatform::isWear() { return wearMode.load(); }
void WearPlatform::setWear() { wearMode.store(true); }
void WearPlatform::resetForTesting() { wearMode.store(false); }

std::set<std::string> DeviceInfo::fixedTags() {
    std::set<std::string> words {"linux", "desktop"};
    if (WearPlatform::isWear()) words.insert({"watch", "wearable"});
    return words;
}

void DeviceInfo::addFormFactor(std::set<std::string>& words, double shortestSide) {
    if (words.contains("watch") || words.contains("tv")) return;
    const bool ios = words.contains("ios");
    if (!ios && !words.contains("android")) return;
    const bool tablet = shortestSide >= 600;
    words.insert(tablet ? "tablet" : "phone");
    words.insert("mobile");
    if (ios) words.insert(tablet ? "ipad" : "iphone");
}

bool RyxFocusState::focusedOf(toolkit::BuildContext& context) {
    const auto* scope = context.dependOnInheritedWidgetOfExactType<RyxFocusState>();
    return scope && scope->focused;
}

bool RyxFocusState::updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const {
    return static_cast<const RyxFocusState&>(oldWidget).focused != focused;
}

} // namespace talvoapps
