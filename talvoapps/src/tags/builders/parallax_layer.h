#pragma once

// ParallaxLayer: an element that scrolls slower than its page. While the nearest scrollable above
// moves, the element is drawn shifted along the scroll by `rate` of the distance scrolled since
// it came into view (rate 1: it holds still on the screen). The shift is applied at paint time
// only, so scrolling repaints the layer without laying anything out again; with `cover` the
// element is also enlarged just enough that the lag never uncovers the part of its own box the
// page shows (below the bars' inset at the page's start). Taps land where the element is drawn.

#include "toolkit/foundation/matrix4.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/widgets/single_child_widget.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace toolkit {
class ScrollableState;
}

namespace talvoapps {

class RenderParallax final : public toolkit::RenderProxyBox {
public:
    RenderParallax(double rate, bool cover, toolkit::ScrollableState* scrollable);
    ~RenderParallax() override;

    void setRate(double rate);
    void setCover(bool cover);
    /// Logical pixels at the start of the page that its bars cover (the screen's top inset, which
    /// the page scroll keeps as padding): the lead that covers the drift counts from there, so a
    /// layer at the top of its page is drawn at its own size.
    void setLeadingInset(double inset);
    /// The nearest scrollable above (null outside any); it outlives this object's attachment.
    void setScrollable(toolkit::ScrollableState* scrollable);
    /// The transform of the last paint; none when nothing was shifted.
    const std::optional<toolkit::Matrix4>& paintTransform() const { return paintTransform_; }

    void attach(toolkit::PipelineOwner& owner) override;
    void detach() override;
    void paint(toolkit::PaintingContext& context, toolkit::Offset offset) override;
    bool hitTest(toolkit::HitTestResult& result, toolkit::Offset position) override;
    void applyPaintTransform(toolkit::RenderObject& child, toolkit::Matrix4& transform) const override;
    std::string debugName() const override { return "RenderParallax"; }

protected:
    void performLayout() override;
    bool hitTestChildren(toolkit::HitTestResult& result, toolkit::Offset position) override;

private:
    void listen();
    void unlisten();
    /// Logical pixels the element lags behind the scroll now.
    double currentDrift();

    double rate_;
    bool cover_;
    double leadingInset_ = 0;
    toolkit::ScrollableState* scrollable_ = nullptr;
    toolkit::ScrollPositionPtr position_;
    base::ListenerId listener_ = 0;
    bool listening_ = false;
    std::optional<double> revealOffset_; ///< this paint's scroll offset that puts the leading edge at the viewport's
    std::optional<toolkit::Matrix4> paintTransform_;
};

struct ParallaxLayerArgs {
    double rate = 0; ///< 0..1 of the page scroll
    bool cover = true;
    toolkit::WidgetPtr child;
    toolkit::KeyPtr key;
};

class ParallaxLayer final : public toolkit::SingleChildWidget<ParallaxLayer, ParallaxLayerArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    ~ParallaxLayer() override;
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
    void updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const override;
    std::string debugName() const override { return "ParallaxLayer"; }

    /// "subtle" 0.12, "slow" 0.25, "half" 0.5, "fixed" 1 (trimmed, any case), else a number with an
    /// optional "%", clamped to 0..100 and divided by 100; none for empty text, and none with a
    /// log line for text that is no finite number.
    static std::optional<double> parseRate(std::optional<std::string_view> text);
};

} // namespace talvoapps
