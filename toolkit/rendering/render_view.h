#pragma once

// The root of a render tree: lays its child out tight to the view's size and paints the whole
// tree into its frame image at the device pixel ratio (the host shows that image).

#include "toolkit/rendering/render_box.h"

namespace toolkit {

class RenderView final : public RenderBoxWithChild {
public:
    RenderView(Size size, double devicePixelRatio, std::unique_ptr<RenderBox> child = nullptr);

    /// A new size or pixel ratio lays out (and, for a new ratio, repaints) the whole tree.
    void setConfiguration(Size size, double devicePixelRatio);
    Size configuredSize() const { return configuredSize_; }
    double devicePixelRatio() const { return devicePixelRatio_; }

    /// The last painted frame (device pixels), or null before the first paint.
    const Image* frameImage() const { return cachedImage(); }

    void attach(PipelineOwner& owner) override;
    bool isRepaintBoundary() const override { return true; }
    bool hitTest(HitTestResult& result, Offset position) override;
    void paint(PaintingContext& context, Offset offset) override;
    std::string debugName() const override { return "RenderView"; }

protected:
    void performLayout() override;

private:
    Size configuredSize_;
    double devicePixelRatio_;
};

} // namespace toolkit
