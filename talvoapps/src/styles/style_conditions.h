#pragma once

// What the condition prefixes of a style read besides the theme and the screen: the watch-mode
// flag (WearPlatform), the device words (DeviceInfo) and the focus scope above a focusable
// element (RyxFocusState). The focusable element, the watch support and the device services
// set these; the style system only reads them.

#include "toolkit/widgets/framework.h"

#include <set>
#include <string>

namespace talvoapps {

/// The process-wide watch-mode flag: off at start, switched on once and never off.
class WearPlatform {
public:
    WearPlatform() = delete;
    static bool isWear();
    static void setWear();
    /// Switches watch mode off again (tests only).
    static void resetForTesting();
};

class DeviceInfo {
public:
    DeviceInfo() = delete;
    /// The device words of this platform: "linux" and "desktop", plus "watch" and "wearable" in
    /// watch mode.
    static std::set<std::string> fixedTags();
    /// Adds the form-factor words of a phone or tablet for the screen's shortest side (logical
    /// pixels); nothing for a watch, a TV or a platform that is neither iOS nor Android.
    static void addFormFactor(std::set<std::string>& words, double shortestSide);
};

/// Above a focusable element's subtree: whether it has the focus.
class RyxFocusState final : public toolkit::InheritedWidget {
public:
    RyxFocusState(bool focused, toolkit::WidgetPtr child) : InheritedWidget(nullptr, std::move(child)), focused(focused) {}
    static toolkit::WidgetPtr make(bool focused, toolkit::WidgetPtr child) {
        return std::make_shared<const RyxFocusState>(focused, std::move(child));
    }
    /// The nearest scope's flag (false without one), with a dependency.
    static bool focusedOf(toolkit::BuildContext& context);
    bool updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const override;
    std::string debugName() const override { return "RyxFocusState"; }

    const bool focused;
};

} // namespace talvoapps
