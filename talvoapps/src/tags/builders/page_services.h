#pragma once

// What the box family needs of the screen scaffolding and of the small scroll helpers:
//
// - AvailableBodyHeight and BottomNavPadding: values the screen hands down to its body, the height
//   the body may take and the room kept under the content for a bottom navigation bar and the
//   safe area (BodyInsets is in the style layer, which reads it too).
// - AutoScrollWidget (auto_scroll.h): scrolls a box (target "self") or the enclosing page (target
//   "page") to its end at a steady speed.

#include "talvoapps/src/tags/builders/auto_scroll.h"

#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <optional>
#include <string>

namespace talvoapps {

/// The height the body may take.
class AvailableBodyHeight final : public toolkit::InheritedWidget {
public:
    AvailableBodyHeight(double height, toolkit::WidgetPtr child)
        : InheritedWidget(nullptr, std::move(child)), height(height) {}
    static toolkit::WidgetPtr make(double height, toolkit::WidgetPtr child) {
        return std::make_shared<const AvailableBodyHeight>(height, std::move(child));
    }
    /// The nearest one's height, else the nearest BodyInsets' available height, else none.
    static std::optional<double> of(toolkit::BuildContext& context);
    bool updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const override;
    std::string debugName() const override { return "AvailableBodyHeight"; }

    const double height;
};

/// The room under the content for the bottom navigation bar and the bottom safe area.
class BottomNavPadding final : public toolkit::InheritedWidget {
public:
    BottomNavPadding(double padding, toolkit::WidgetPtr child)
        : InheritedWidget(nullptr, std::move(child)), padding(padding) {}
    static toolkit::WidgetPtr make(double padding, toolkit::WidgetPtr child) {
        return std::make_shared<const BottomNavPadding>(padding, std::move(child));
    }
    /// The larger of the nearest one's padding and `BodyInsets::bottomOf`.
    static double of(toolkit::BuildContext& context);
    bool updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const override;
    std::string debugName() const override { return "BottomNavPadding"; }

    const double padding;
};

} // namespace talvoapps
