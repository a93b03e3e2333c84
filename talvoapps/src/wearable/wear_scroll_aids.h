#pragma once

// The watch screen's scroll aids beside edge scaling (`wear_edge_item.h`):
//
// - `WearRotary`: the crown or bezel. Its deltas (logical pixels) arrive as "rotate" on the
//   channel "com.talvoapps.wear/rotary", whose handler is installed exactly while some listener
//   is there.
// - `WearRotaryScroll`: turns the rotary deltas into scrolling of one scroll view's controller,
//   adding quick turns up (a turn starts from the target of the one still running), and a mouse
//   wheel step into 50 pixels. Only the page on top scrolls; each turn sends a
//   `WearRotaryNotification` up the tree.
// - `WearPositionIndicator`: a thin arc (round screens) or bar showing where the scroll area is,
//   shown on a user scroll or turn and the first time content becomes scrollable, faded out a
//   while after. It paints in a repaint boundary of its own and ignores pointers.
//
// UI thread only.

#include "base/clock.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/scrolling/notification.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace talvoapps {

class WearRotary {
public:
    static constexpr std::string_view kChannel = "com.talvoapps.wear/rotary";
    using Listener = std::function<void(double delta)>;

    WearRotary() = delete;

    /// Adds a listener of rotary deltas; the first one installs the channel's handler.
    static std::uint64_t addListener(Listener listener);
    /// Removes a listener; the last one removes the channel's handler.
    static void removeListener(std::uint64_t id);
    static std::size_t listenerCount();
};

/// Sent up the tree by a WearRotaryScroll when a rotary turn arrives.
class WearRotaryNotification final : public toolkit::Notification {
public:
    ~WearRotaryNotification() override;
};

struct WearRotaryScrollArgs {
    std::shared_ptr<toolkit::ScrollController> controller; ///< drives exactly one scroll view
    toolkit::WidgetPtr child;
    double step = 50; ///< logical pixels of one mouse-wheel step
};

class WearRotaryScroll final : public toolkit::StatefulWidgetOf<WearRotaryScroll, WearRotaryScrollArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~WearRotaryScroll() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "WearRotaryScroll"; }

    static constexpr std::chrono::milliseconds kTurnDuration{80};
    static constexpr std::chrono::milliseconds kWheelDuration{100};
};

/// The indicator's picture: an arc at the right of a round screen, a short bar otherwise.
class WearPositionPainter final : public toolkit::CustomPainter {
public:
    WearPositionPainter(bool round, double thumbFraction, double position, double opacity)
        : round(round), thumbFraction(thumbFraction), position(position), opacity(opacity) {}
    ~WearPositionPainter() override;
    void paint(toolkit::Canvas& canvas, toolkit::Size size) const override;
    bool shouldRepaint(const toolkit::CustomPainter& oldPainter) const override;

    const bool round;
    const double thumbFraction; ///< 0.1..1: the viewport's share of the content
    const double position;      ///< 0..1: how far the scroll has gone
    const double opacity;       ///< 0..1
};

struct WearPositionIndicatorArgs {
    bool round = true;
    toolkit::WidgetPtr child;
    std::chrono::milliseconds hideAfter{1500};
};

class WearPositionIndicator final : public toolkit::StatefulWidgetOf<WearPositionIndicator, WearPositionIndicatorArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~WearPositionIndicator() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "WearPositionIndicator"; }

    static constexpr std::chrono::milliseconds kFade{300};
};

} // namespace talvoapps
