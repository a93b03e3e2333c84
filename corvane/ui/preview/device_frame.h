#pragma once

// DeviceFrame: a drawn device around what the preview shows. A phone, tablet or watch is a body in
// its finish with a soft shadow, a rim, side buttons or a crown, a black screen with rounded
// corners, the screen's cut-out and a faint glare; a desktop is a dark window with three title-bar
// lights. The child is laid out at the device's logical screen size and stretched onto the drawn
// screen, so the app sees the device's points while the drawing fits the space it is given. Every
// length comes from the available size and the device by fixed fractions.

#include "corvane/ui/preview/devices.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>

namespace corvane {

/// The frame's measures for one device in one available size, in logical pixels of the pane.
struct FrameGeometry {
    const DeviceSpec* spec = nullptr;
    double bodyW = 0;
    double bodyH = 0;
    double bezel = 0;        ///< between the body's edge and the screen
    toolkit::Rect body;      ///< (0, 0) to (bodyW, bodyH)
    toolkit::Rect screen;    ///< inside the body
    double scale = 0;        ///< drawn screen width over the device's logical width
    double screenRadius = 0; ///< the device's corner radius × scale
    double bodyRadius = 0;   ///< screenRadius + bezel
    /// The screen less its rounded corners: inset on every side by as much as puts the
    /// rectangle's corners on the corners' arcs, the largest such rectangle.
    toolkit::Rect clear;

    /// The largest body that fits `available` (99 % of its height, or 97 % of its width).
    static FrameGeometry of(const DeviceSpec& spec, toolkit::Size available);
    /// Width over height of the drawn body; a desktop window is drawn 1.06 times as tall.
    static double bodyAspect(const DeviceSpec& spec);

    friend bool operator==(const FrameGeometry&, const FrameGeometry&) = default;
};

struct DeviceFrameArgs {
    toolkit::KeyPtr key;
    const DeviceSpec* spec = nullptr;     ///< none: the first table device
    const DeviceFinish* finish = nullptr; ///< none: "black"; unused for a desktop
    /// Runs on a click on the body around the screen; none: the body takes no clicks.
    std::function<void()> onTap;
    toolkit::WidgetPtr child;
};

class DeviceFrame final : public toolkit::StatelessWidgetOf<DeviceFrame, DeviceFrameArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~DeviceFrame() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;

    /// The width the frame needs so that at height `height` the body is as tall as it may be.
    static double widthToFit(const DeviceSpec& spec, double height);
};

} // namespace corvane
