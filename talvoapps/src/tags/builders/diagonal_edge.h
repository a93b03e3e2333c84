#pragma once

// DiagonalEdge (layout object RenderDiagonalEdge): the neighbour of an angled divider in a row,
// painted with one edge cut along a slant. The slant's horizontal run is half the incoming
// maximum height times the tangent of the angle, so that two neighbours of different heights are
// cut along parallel lines; with an unbounded or empty maximum height the child stays whole.
// Layout, intrinsic sizes and baselines are the child's: the cut is paint and hit test only.

#include "toolkit/painting/path.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/single_child_widget.h"

#include <optional>

namespace talvoapps {

/// Which edge of the child is cut.
enum class DiagonalCut { left, right };

class RenderDiagonalEdge final : public toolkit::RenderProxyBox {
public:
    RenderDiagonalEdge(DiagonalCut side, double angle);
    ~RenderDiagonalEdge() override;

    void setSide(DiagonalCut side);
    void setAngle(double angle);

    /// The outline the child is painted and hit inside at its last layout; none when it is
    /// whole.
    std::optional<toolkit::Path> clipPath() const;
    /// A box of `size` with one edge cut: for the right edge a positive `inset` pulls in the
    /// bottom right corner and a negative one the top right; for the left edge a positive inset
    /// pulls in the top left corner and a negative one the bottom left.
    static toolkit::Path edgePath(DiagonalCut side, double inset, toolkit::Size size);

    void paint(toolkit::PaintingContext& context, toolkit::Offset offset) override;
    bool hitTest(toolkit::HitTestResult& result, toolkit::Offset position) override;
    std::string debugName() const override { return "RenderDiagonalEdge"; }

protected:
    void performLayout() override;

private:
    DiagonalCut side_;
    double angle_;                 // degrees
    double paintedMaxHeight_ = -1; // logical pixels; the maximum height the cut was made for
};

struct DiagonalEdgeArgs {
    toolkit::KeyPtr key;
    DiagonalCut side = DiagonalCut::right;
    double angle = 0; ///< degrees; a positive angle slants the cut from lower left to upper right
    toolkit::WidgetPtr child;
};

class DiagonalEdge final : public toolkit::SingleChildWidget<DiagonalEdge, DiagonalEdgeArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    ~DiagonalEdge() override;
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
    void updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const override;
    std::string debugName() const override { return "DiagonalEdge"; }
};

} // namespace talvoapps
