#pragma once

// What the condition prefixes of a style read besides the theme and the screen: whether the
// engine renders as a watch and which device words this device has (StyleConditionHooks, filled
// by the device services at start), and the focus scope above a focusable element
// (RyxFocusState).

#include "toolkit/widgets/framework.h"

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace talvoapps {

struct StyleConditionHooks {
    /// Whether the engine renders as a watch ("wear:"). Off when unset.
    std::function<bool()> watchMode;
    /// The device words of this device for the screen's shortest side (logical pixels), tested
    /// by the platform prefixes ("linux:", "phone:" …). When unset: "linux" and "desktop", plus
    /// "watch" and "wearable" in watch mode.
    std::function<std::set<std::string>(double shortestSide)> deviceWords;

    static StyleConditionHooks& instance();
    bool isWatch() const { return watchMode && watchMode(); }
    std::set<std::string> wordsFor(double shortestSide) const;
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
