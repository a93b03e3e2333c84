#include "talvoapps/src/tags/builders/diagonal_edge.h"

#include "toolkit/rendering/painting_context.h"

#include <cmath>
#include <vector>

namespace talvoapps {

using namespace toolkit;

namespace {

constexpr double kPi = 3.141592653589793;

} // namespace

RenderDiagonalEdge::RenderDiagonalEdge(DiagonalCut side, double angle) : side_(side), angle_(angle) {}

RenderDiagonalEdge::~RenderDiagonalEdge() = default;

void RenderDiagonalEdge::setSide(DiagonalCut side) {
    if (side_ == side) return;
    side_ = side;
    markNeedsPaint();
}

void RenderDiagonalEdge::setAngle(double angle) {
    if (angle_ == angle) return;
    angle_ = angle;
    markNeedsPaint();
}

Path RenderDiagonalEdge::edgePath(DiagonalCut side, double inset, Size size) {
    const double w = size.width;
    const double h = size.height;
    const double d = inset;
    std::vector<Offset> points;
    if (side == DiagonalCut::right)
        points = d >= 0 ? std::vector<Offset>{{0, 0}, {w, 0}, {w - d, h}, {0, h}}
                        : std::vector<Offset>{{0, 0}, {w + d, 0}, {w, h}, {0, h}};
    else
        points = d >= 0 ? std::vector<Offset>{{d, 0}, {w, 0}, {w, h}, {0, h}}
                        : std::vector<Offset>{{0, 0}, {w, 0}, {w, h}, {-d, h}};
    Path path;
    path.addPolygon(points, true);
    return path;
}

void RenderDiagonalEdge::performLayout() {
    RenderProxyBox::performLayout();
    // The cut follows the incoming maximum height, which may change while the size stays.
    if (boxConstraints().maxHeight != paintedMaxHeight_) {
        paintedMaxHeight_ = boxConstraints().maxHeight;
        markNeedsPaint();
    }
}

std::optional<Path> RenderDiagonalEdge::clipPath() const {
    if (!constraints()) return std::nullopt;
    const double height = boxConstraints().maxHeight;
    if (!(height > 0) || !std::isfinite(height)) return std::nullopt;
    const double inset = height * std::tan(angle_ * kPi / 180) / 2;
    if (!std::isfinite(inset)) return std::nullopt;
    return edgePath(side_, inset, size());
}

void RenderDiagonalEdge::paint(PaintingContext& context, Offset offset) {
    if (!child()) return;
    std::optional<Path> clip = clipPath();
    if (!clip) {
        context.paintChild(*child(), offset);
        return;
    }
    context.pushClipPath(offset, Rect::fromLTWH(0, 0, size().width, size().height), *clip,
                         [this](PaintingContext& inner, Offset at) { inner.paintChild(*child(), at); });
}

bool RenderDiagonalEdge::hitTest(HitTestResult& result, Offset position) {
    if (std::optional<Path> clip = clipPath(); clip && !clip->contains(position)) return false;
    return RenderProxyBox::hitTest(result, position);
}

DiagonalEdge::~DiagonalEdge() = default;

std::unique_ptr<RenderObject> DiagonalEdge::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderDiagonalEdge>(args.side, args.angle);
}

void DiagonalEdge::updateRenderObject(BuildContext&, RenderObject& renderObject) const {
    auto& edge = static_cast<RenderDiagonalEdge&>(renderObject);
    edge.setSide(args.side);
    edge.setAngle(args.angle);
}

} // namespace talvoapps
