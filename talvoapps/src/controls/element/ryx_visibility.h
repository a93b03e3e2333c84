#pragma once

// RyxVisibilityDetector: reports the share of its child that is on screen after each frame that
// painted it (a child scrolled out of a lazy list is not painted and reports nothing new). The
// screen is the nearest overlay's box (the page stack's), measured in its own coordinates, or the
// window without one.

#include "toolkit/foundation/geometry.h"
#include "toolkit/widgets/single_child_widget.h"

#include <functional>

namespace talvoapps {

struct RyxVisibilityDetectorArgs {
    toolkit::KeyPtr key;
    toolkit::Size screen;                           // logical pixels, from the overlay's corner
    std::function<void(double fraction)> onVisible; // 0..1, after the frame, when it changed
    toolkit::WidgetPtr child;
};

class RyxVisibilityDetector final
    : public toolkit::SingleChildWidget<RyxVisibilityDetector, RyxVisibilityDetectorArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    ~RyxVisibilityDetector() override;
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
    void updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const override;
    std::string debugName() const override { return "RyxVisibilityDetector"; }
};

} // namespace talvoapps
