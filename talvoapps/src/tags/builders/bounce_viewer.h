#pragma once

// BounceViewer: a screen-sized box that can be dragged elastically in any direction and
// springs back to rest when the pointer lifts or is cancelled. The further it is pulled, the
// harder it resists: the shown offset never reaches the bounce distance on either axis.

#include "toolkit/foundation/geometry.h"
#include "toolkit/widgets/framework.h"

namespace talvoapps {

class BounceViewer final : public toolkit::StatefulWidget {
public:
    /// A pointer must move this far (logical pixels) before the content follows it.
    static constexpr double kDragSlop = 8;

    BounceViewer(double bounce, toolkit::WidgetPtr child)
        : StatefulWidget(nullptr), bounce(bounce), child(std::move(child)) {}
    ~BounceViewer() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "BounceViewer"; }

    /// The shown offset of a raw drag: each axis damped by 1 / (1 + |raw| / bounce).
    static toolkit::Offset resisted(toolkit::Offset raw, double bounce);

    const double bounce; ///< logical pixels, above 0
    const toolkit::WidgetPtr child;
};

} // namespace talvoapps
