#pragma once

// Paint-only effect layers of the style system that the toolkit lacks: a backdrop blur (frosted
// glass) and a content blur with a black veil, each clipped to the element's corner radii.
// Neither changes its child's layout.

#include "toolkit/foundation/border_radius.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/framework.h"

namespace talvoapps {

/// Blurs what is already painted behind the box (sigma in logical pixels, edges clamped),
/// within the rounded shape, then paints the child over it.
class RenderBackdropBlur final : public toolkit::RenderProxyBox {
public:
    RenderBackdropBlur(double sigma, toolkit::BorderRadius radius);
    void setSigma(double sigma);
    void setRadius(const toolkit::BorderRadius& radius);
    double sigma() const { return sigma_; }
    void paint(toolkit::PaintingContext& context, toolkit::Offset offset) override;
    std::string debugName() const override { return "RenderBackdropBlur"; }

private:
    double sigma_;
    toolkit::BorderRadius radius_;
};

struct BackdropBlurArgs {
    toolkit::KeyPtr key;
    double sigma = 0;
    toolkit::BorderRadius radius;
    toolkit::WidgetPtr child;
};

class BackdropBlur final : public toolkit::SingleChildRenderObjectWidget {
public:
    using Args = BackdropBlurArgs;
    explicit BackdropBlur(Args a) : SingleChildRenderObjectWidget(a.key, a.child), args(std::move(a)) {}
    static toolkit::WidgetPtr make(Args a) { return std::make_shared<const BackdropBlur>(std::move(a)); }
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
    void updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const override;
    const Args args;
};

/// Paints the child through a Gaussian blur (above 0.05) and covers it with black at
/// trunc(dim × 255) (above 0.001), all clipped to the rounded shape.
class RenderBlurDim final : public toolkit::RenderProxyBox {
public:
    RenderBlurDim(double blur, double dim, toolkit::BorderRadius radius);
    void set(double blur, double dim, const toolkit::BorderRadius& radius);
    double blur() const { return blur_; }
    double dim() const { return dim_; }
    void paint(toolkit::PaintingContext& context, toolkit::Offset offset) override;
    std::string debugName() const override { return "RenderBlurDim"; }

private:
    double blur_;
    double dim_;
    toolkit::BorderRadius radius_;
};

struct BlurDimArgs {
    toolkit::KeyPtr key;
    double blur = 0; ///< sigma, logical pixels
    double dim = 0;  ///< 0..1
    toolkit::BorderRadius radius;
    toolkit::WidgetPtr child;
};

class BlurDim final : public toolkit::SingleChildRenderObjectWidget {
public:
    using Args = BlurDimArgs;
    explicit BlurDim(Args a) : SingleChildRenderObjectWidget(a.key, a.child), args(std::move(a)) {}
    static toolkit::WidgetPtr make(Args a) { return std::make_shared<const BlurDim>(std::move(a)); }
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
    void updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const override;
    const Args args;
};

} // namespace talvoapps
