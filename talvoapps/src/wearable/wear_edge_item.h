#pragma once

// Edge scaling on a round watch: items near the top and bottom edges of the watch screen's
// scroll area shrink and fade (`WearEdgeScale` gives the curve). `WearEdgeScope` passes the
// depth of the edge zone down the tree; `WearEdgeItem` wraps one item, and its layout object
// scales and fades the item at paint time only, from where the item stands in its viewport now:
// a scroll repaints it without laying anything out, and an item away from the edges paints with
// no extra layer. Taps land on the item as painted.

#include "toolkit/foundation/matrix4.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/widgets/single_child_widget.h"
#include "toolkit/widgets/widget.h"

#include <memory>
#include <optional>
#include <string>

namespace talvoapps {

class RenderWearEdgeItem final : public toolkit::RenderProxyBox {
public:
    RenderWearEdgeItem(toolkit::ScrollPositionPtr position, double zone);
    ~RenderWearEdgeItem() override;

    /// The scroll position of the nearest scrollable above (none outside any).
    void setPosition(toolkit::ScrollPositionPtr position);
    /// The depth of the edge zone in logical pixels; 0 scales nothing.
    void setZone(double zone);
    double zone() const { return zone_; }
    /// Whether the last paint scaled the item (an item inside it is then left unscaled).
    bool acting() const { return acting_; }
    /// The transform of the last paint; none when the item was painted as it stands.
    const std::optional<toolkit::Matrix4>& paintTransform() const { return transform_; }
    /// The opacity (0..255) of the last paint; 255 when unscaled.
    int paintAlpha() const { return alpha_; }

    void attach(toolkit::PipelineOwner& owner) override;
    void detach() override;
    void paint(toolkit::PaintingContext& context, toolkit::Offset offset) override;
    bool hitTest(toolkit::HitTestResult& result, toolkit::Offset position) override;
    void applyPaintTransform(toolkit::RenderObject& child, toolkit::Matrix4& transform) const override;
    void applyUpcomingPaintTransform(toolkit::RenderObject& child, toolkit::Matrix4& transform) const override;
    /// Scaled about its centre by at most 1 and faded, the item paints nothing past its box.
    std::optional<double> paintReach() const override { return 0; }
    std::string debugName() const override { return "RenderWearEdgeItem"; }

protected:
    bool hitTestChildren(toolkit::HitTestResult& result, toolkit::Offset position) override;

private:
    void listen();
    void unlisten();
    /// The viewport the item scrolls in, when its position scrolls vertically.
    toolkit::RenderBox* viewport() const;
    /// Whether the item, where it stands now, is one that scales (in a viewport, at most half its
    /// height, inside no other that scales), and when so its viewport.
    toolkit::RenderBox* scalingViewport() const;
    /// How a paint now would show the child: its transform and opacity, none when as it stands.
    struct Look {
        toolkit::Matrix4 transform;
        int alpha = 255;
    };
    std::optional<Look> look(toolkit::RenderBox* port) const;

    toolkit::ScrollPositionPtr position_;
    double zone_ = 0;
    bool acting_ = false;
    int alpha_ = 255;
    std::optional<toolkit::Matrix4> transform_;
    base::ListenerId listener_ = 0;
    bool listening_ = false;
};

struct WearEdgeItemArgs {
    toolkit::WidgetPtr child;
    toolkit::KeyPtr key;
};

/// Scales and fades its child toward the top and bottom edges of the watch screen's scroll area.
class WearEdgeItem final : public toolkit::SingleChildWidget<WearEdgeItem, WearEdgeItemArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    ~WearEdgeItem() override;
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
    void updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const override;
    std::string debugName() const override { return "WearEdgeItem"; }
};

/// The edge zone of the watch screen below it.
class WearEdgeScope final : public toolkit::InheritedWidget {
public:
    WearEdgeScope(double zone, toolkit::WidgetPtr child);
    ~WearEdgeScope() override;
    static toolkit::WidgetPtr make(double zone, toolkit::WidgetPtr child) {
        return std::make_shared<const WearEdgeScope>(zone, std::move(child));
    }
    bool updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const override;
    std::string debugName() const override { return "WearEdgeScope"; }

    /// The zone of the nearest scope above `context`, which then depends on it; 0 without one.
    static double zoneOf(toolkit::BuildContext& context);

    const double zone;
};

} // namespace talvoapps
