#pragma once

// What the box family needs of the screen scaffolding and of the small scroll helpers:
//
// - AvailableBodyHeight and BottomNavPadding: values the screen hands down to its body, the height
//   the body may take and the room kept under the content for a bottom navigation bar and the
//   safe area (BodyInsets is in the style layer, which reads it too).
// - AutoScrollWidget: scrolls a box (target "self") or the enclosing page (target "page") to its
//   end at a steady speed. The stand-in here gives a "self" box its own scroll view and shows
//   every other box as it is, without the motion.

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

struct AutoScrollWidgetArgs {
    toolkit::WidgetPtr child;
    double speed = 0;            ///< logical pixels per second
    double delay = 0;            ///< seconds before the first scroll
    bool loop = false;           ///< start again from the top after the end
    std::string target = "page"; ///< "self", "page" or anything else (drives nothing)
    double restart = -2;         ///< seconds after a user's scroll; -2: the delay; below 0: never
};

class AutoScrollWidget final : public toolkit::StatelessWidgetOf<AutoScrollWidget, AutoScrollWidgetArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~AutoScrollWidget() override;

    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "AutoScrollWidget"; }
};

} // namespace talvoapps
