/*
 * Lays the child out in flipped constraints, takes its size with width and height swapped, and
 * maps between the two spaces with one matrix. Painting, the paint transform and hit testing all
 * go through `turn()`, so a hit is tested where the child is drawn. That matrix reads this box's
 * width, so layout has to come first.
 */
#include "corvane/ui/kit/quarter_turn.h"

#include "toolkit/rendering/hit_test.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/rendering/render_box.h"

#include <numbers>

namespace corvane {

namespace {

class RenderQuarterTurn final : public toolkit::RenderProxyBox {
public:
    std::string debugName() const override { return "RenderQuarterTurn"; }

    void paint(toolkit::PaintingContext& context, toolkit::Offset offset) override {
        if (!child()) return;
        context.pushTransform(offset, turn(),
                              [this](toolkit::PaintingContext& c, toolkit::Offset o) { c.paintChild(*child(), o); });
    }

    void applyPaintTransform(toolkit::RenderObject&, toolkit::Matrix4& transform) const override {
        transform = transform.multiplied(turn());
    }

protected:
    // The box's width is the child's height and the height given here is the child's width, so
    // each intrinsic query asks the child about its other axis.
    double computeMinIntrinsicWidth(double height) override {
        return child() ? child()->getMinIntrinsicHeight(height) : 0;
    }
    double computeMaxIntrinsicWidth(double height) override {
        return child() ? child()->getMaxIntrinsicHeight(height) : 0;
    }
    double computeMinIntrinsicHeight(double width) override {
        return child() ? child()->getMinIntrinsicWidth(width) : 0;
    }
    double computeMaxIntrinsicHeight(double width) override {
        return child() ? child()->getMaxIntrinsicWidth(width) : 0;
    }
    // Has to agree with `performLayout`: a child of 30 by 12 makes a box of 12 by 30.
    toolkit::Size computeDryLayout(const toolkit::BoxConstraints& constraints) override {
        if (!child()) return constraints.smallest();
        const toolkit::Size s = child()->getDryLayout(constraints.flipped());
        return {s.height, s.width};
    }
    void performLayout() override {
        if (!child()) {
            setSize(boxConstraints().smallest());
            return;
        }
        child()->layout(boxConstraints().flipped(), toolkit::ParentUsesSize::yes);
        setSize({child()->size().height, child()->size().width});
    }
    bool hitTestChildren(toolkit::HitTestResult& result, toolkit::Offset position) override {
        if (!child()) return false;
        return result.addWithPaintTransform(
            turn(), position, [this](toolkit::HitTestResult& r, toolkit::Offset p) { return child()->hitTest(r, p); });
    }

private:
    // Clockwise: the child's top edge ends up along this box's right edge.
    toolkit::Matrix4 turn() const {
        // The rotation takes (x, y) to (-y, x), left of the origin; the shift by the width brings
        // it back, giving (width - y, x). In a box 12 wide, the child's corner (0, 0) goes to (12,
        // 0) and (30, 12) goes to (0, 30).
        return toolkit::Matrix4::translationValues(size().width, 0)
            .multiplied(toolkit::Matrix4::rotationZ(std::numbers::pi / 2));
    }
};

} // namespace

std::unique_ptr<toolkit::RenderObject> QuarterTurn::createRenderObject(toolkit::BuildContext&) const {
    return std::make_unique<RenderQuarterTurn>();
}

} // namespace corvane
