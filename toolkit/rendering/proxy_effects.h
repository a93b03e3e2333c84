#pragma once

// Single-child boxes that change how their child is painted: opacity, clips (rect, rounded
// rect, oval, path from a clipper), transform, fitted scaling, colour filter, decoration and
// custom painters.

#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/matrix4.h"
#include "toolkit/painting/box_fit.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/rendering/proxy_box.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <typeinfo>

namespace toolkit {

class Canvas;
class Path;
struct BorderRadius;
struct BoxDecoration;
struct ColorMatrix;

class RenderOpacity final : public RenderProxyBox {
public:
    std::optional<double> paintReach() const override { return 0; }
    explicit RenderOpacity(double opacity = 1, std::unique_ptr<RenderBox> child = nullptr);
    double opacity() const { return opacity_; }
    /// 0..1; repaints only (the layout is the child's).
    void setOpacity(double value);
    void paint(PaintingContext& context, Offset offset) override;
    std::string debugName() const override { return "RenderOpacity"; }

private:
    double opacity_;
    int alpha_;
};

/// Computes a clip shape for a size. Replaced clippers reclip when they report a change.
template <typename T>
class CustomClipper {
public:
    virtual ~CustomClipper() = default;
    virtual T getClip(Size size) const = 0;
    /// Whether a new clipper (this) clips differently from `oldClipper` of the same type.
    virtual bool shouldReclip(const CustomClipper<T>& oldClipper) const { return true; }
};

/// Base of the clip boxes: the clip shape comes from a clipper or a default for the size.
template <typename T>
class RenderClipBase : public RenderProxyBox {
public:
    using Clipper = std::shared_ptr<const CustomClipper<T>>;
    const Clipper& clipper() const { return clipper_; }
    void setClipper(Clipper clipper) {
        // None before and none now keeps the default shape: nothing to paint again.
        const bool changed = (clipper || clipper_) && (!clipper || !clipper_ || typeid(*clipper) != typeid(*clipper_) ||
                                                       clipper->shouldReclip(*clipper_));
        clipper_ = std::move(clipper);
        if (changed) markNeedsPaint();
    }
    Clip clipBehavior() const { return clipBehavior_; }
    void setClipBehavior(Clip value) {
        if (clipBehavior_ == value) return;
        clipBehavior_ = value;
        markNeedsPaint();
    }
    std::optional<double> paintReach() const override { return 0; }
    /// Its own box clips the children; a clipper's shape may reach past it.
    bool clipsChildren() const override { return clipBehavior_ != Clip::none && !clipper_; }

protected:
    RenderClipBase(Clipper clipper, Clip clipBehavior, std::unique_ptr<RenderBox> child)
        : RenderProxyBox(std::move(child)), clipper_(std::move(clipper)), clipBehavior_(clipBehavior) {}
    T clip() const { return clipper_ ? clipper_->getClip(size()) : defaultClip(); }
    virtual T defaultClip() const = 0;

private:
    Clipper clipper_;
    Clip clipBehavior_;
};

class RenderClipRect final : public RenderClipBase<Rect> {
public:
    explicit RenderClipRect(Clipper clipper = nullptr, Clip clipBehavior = Clip::hardEdge,
                            std::unique_ptr<RenderBox> child = nullptr);
    void paint(PaintingContext& context, Offset offset) override;
    bool hitTest(HitTestResult& result, Offset position) override;
    std::string debugName() const override { return "RenderClipRect"; }

protected:
    Rect defaultClip() const override;
};

class RenderClipRRect final : public RenderClipBase<RRect> {
public:
    explicit RenderClipRRect(const BorderRadius& borderRadius, Clipper clipper = nullptr,
                             Clip clipBehavior = Clip::antiAlias, std::unique_ptr<RenderBox> child = nullptr);
    ~RenderClipRRect() override;
    void setBorderRadius(const BorderRadius& borderRadius);
    void paint(PaintingContext& context, Offset offset) override;
    bool hitTest(HitTestResult& result, Offset position) override;
    std::string debugName() const override { return "RenderClipRRect"; }

protected:
    RRect defaultClip() const override;

private:
    std::unique_ptr<BorderRadius> borderRadius_;
};

/// Clips to the oval inscribed in the clip rectangle (the box by default).
class RenderClipOval final : public RenderClipBase<Rect> {
public:
    explicit RenderClipOval(Clipper clipper = nullptr, Clip clipBehavior = Clip::antiAlias,
                            std::unique_ptr<RenderBox> child = nullptr);
    void paint(PaintingContext& context, Offset offset) override;
    bool hitTest(HitTestResult& result, Offset position) override;
    std::string debugName() const override { return "RenderClipOval"; }

protected:
    Rect defaultClip() const override;
};

/// Clips to a path from its clipper (the box without one); hits count inside the path only.
class RenderClipPath final : public RenderClipBase<Path> {
public:
    explicit RenderClipPath(Clipper clipper = nullptr, Clip clipBehavior = Clip::antiAlias,
                            std::unique_ptr<RenderBox> child = nullptr);
    void paint(PaintingContext& context, Offset offset) override;
    bool hitTest(HitTestResult& result, Offset position) override;
    std::string debugName() const override { return "RenderClipPath"; }

protected:
    Path defaultClip() const override;
};

/// Paints and hit-tests its child through a matrix applied about `origin` and/or the point
/// `alignment` names in its own box.
class RenderTransform final : public RenderProxyBox {
public:
    explicit RenderTransform(const Matrix4& transform, std::optional<Offset> origin = std::nullopt,
                             std::optional<Alignment> alignment = std::nullopt, bool transformHitTests = true,
                             std::unique_ptr<RenderBox> child = nullptr);
    void setTransform(const Matrix4& transform);
    void setOrigin(std::optional<Offset> origin);
    void setAlignment(std::optional<Alignment> alignment);
    void setTransformHitTests(bool value) { transformHitTests_ = value; }
    /// The matrix as painted: about the origin and alignment point.
    Matrix4 effectiveTransform() const;

    void paint(PaintingContext& context, Offset offset) override;
    bool hitTest(HitTestResult& result, Offset position) override;
    void applyPaintTransform(RenderObject& child, Matrix4& transform) const override;
    /// Nothing of its own; one with perspective cannot say (its child's corners do not bound it).
    std::optional<double> paintReach() const override;
    std::string debugName() const override { return "RenderTransform"; }

protected:
    bool hitTestChildren(HitTestResult& result, Offset position) override;

private:
    Matrix4 transform_;
    std::optional<Offset> origin_;
    std::optional<Alignment> alignment_;
    bool transformHitTests_;
};

/// Turns its child by whole quarter turns clockwise (negative: counter-clockwise). Unlike a
/// transform it lays out round the turn: an odd number of turns swaps the child's width and
/// height, both in the constraints the child gets and in the box's own size.
class RenderRotatedBox final : public RenderBoxWithChild {
public:
    explicit RenderRotatedBox(int quarterTurns, std::unique_ptr<RenderBox> child = nullptr);
    int quarterTurns() const { return quarterTurns_; }
    void setQuarterTurns(int quarterTurns);

    void paint(PaintingContext& context, Offset offset) override;
    void applyPaintTransform(RenderObject& child, Matrix4& transform) const override;
    std::string debugName() const override { return "RenderRotatedBox"; }

protected:
    double computeMinIntrinsicWidth(double height) override;
    double computeMaxIntrinsicWidth(double height) override;
    double computeMinIntrinsicHeight(double width) override;
    double computeMaxIntrinsicHeight(double width) override;
    Size computeDryLayout(const BoxConstraints& constraints) override;
    void performLayout() override;
    bool hitTestChildren(HitTestResult& result, Offset position) override;

private:
    bool sideways() const { return quarterTurns_ % 2 != 0; }
    /// From the child's coordinates to the box's.
    Matrix4 paintTransform() const;

    int quarterTurns_; // 0 to 3
};

/// Lays its child out unconstrained and scales (and aligns) it into its own size.
class RenderFittedBox final : public RenderProxyBox {
public:
    explicit RenderFittedBox(BoxFit fit = BoxFit::contain, Alignment alignment = Alignment::center(),
                             Clip clipBehavior = Clip::none, std::unique_ptr<RenderBox> child = nullptr);
    void setFit(BoxFit fit);
    void setAlignment(Alignment alignment);
    void setClipBehavior(Clip clip);
    void paint(PaintingContext& context, Offset offset) override;
    bool hitTest(HitTestResult& result, Offset position) override;
    void applyPaintTransform(RenderObject& child, Matrix4& transform) const override;
    std::string debugName() const override { return "RenderFittedBox"; }

protected:
    void performLayout() override;
    Size computeDryLayout(const BoxConstraints& constraints) override;

private:
    Size sizeFor(const BoxConstraints& constraints, Size childSize) const;
    void updatePaintData();
    BoxFit fit_;
    Alignment alignment_;
    Clip clipBehavior_;
    Matrix4 paintTransform_;
    bool hasVisualOverflow_ = false;
};

class RenderColorFiltered final : public RenderProxyBox {
public:
    std::optional<double> paintReach() const override { return 0; }
    explicit RenderColorFiltered(const ColorMatrix& filter, std::unique_ptr<RenderBox> child = nullptr);
    ~RenderColorFiltered() override;
    void setColorFilter(const ColorMatrix& filter);
    void paint(PaintingContext& context, Offset offset) override;
    std::string debugName() const override { return "RenderColorFiltered"; }

private:
    std::unique_ptr<ColorMatrix> filter_;
};

/// Blurs what its child paints (a Gaussian of `sigma` logical pixels).
class RenderImageFiltered final : public RenderProxyBox {
public:
    /// The blur spreads the child's pixels three sigmas out.
    std::optional<double> paintReach() const override { return 3 * std::max(0.0, sigma_) + 1; }
    explicit RenderImageFiltered(double sigma, std::unique_ptr<RenderBox> child = nullptr);
    void setSigma(double sigma);
    void paint(PaintingContext& context, Offset offset) override;
    std::string debugName() const override { return "RenderImageFiltered"; }

private:
    double sigma_;
};

enum class DecorationPosition { background, foreground };

/// Paints a BoxDecoration behind (or over) its child; hit inside the decorated shape.
class RenderDecoratedBox final : public RenderProxyBox {
public:
    std::optional<double> paintReach() const override;
    explicit RenderDecoratedBox(const BoxDecoration& decoration,
                                DecorationPosition position = DecorationPosition::background,
                                std::unique_ptr<RenderBox> child = nullptr);
    ~RenderDecoratedBox() override;
    const BoxDecoration& decoration() const { return *decoration_; }
    void setDecoration(const BoxDecoration& decoration);
    void setPosition(DecorationPosition position);
    void paint(PaintingContext& context, Offset offset) override;
    std::string debugName() const override { return "RenderDecoratedBox"; }

protected:
    bool hitTestSelf(Offset position) override;

private:
    std::unique_ptr<BoxDecoration> decoration_;
    DecorationPosition position_;
};

/// Paints on a canvas at a size. A replaced painter repaints when shouldRepaint says so.
class CustomPainter {
public:
    virtual ~CustomPainter();
    virtual void paint(Canvas& canvas, Size size) const = 0;
    virtual bool shouldRepaint(const CustomPainter& oldPainter) const = 0;
    /// Whether a point hits the painting; none counts as a hit.
    virtual std::optional<bool> hitTest(Offset position) const { return std::nullopt; }
};

/// Paints `painter` behind its child and `foregroundPainter` over it; without a child it is
/// `preferredSize` within the constraints.
class RenderCustomPaint final : public RenderProxyBox {
public:
    using PainterPtr = std::shared_ptr<const CustomPainter>;
    explicit RenderCustomPaint(PainterPtr painter = nullptr, PainterPtr foregroundPainter = nullptr,
                               Size preferredSize = Size{0, 0}, std::unique_ptr<RenderBox> child = nullptr);
    void setPainter(PainterPtr painter);
    void setForegroundPainter(PainterPtr painter);
    void setPreferredSize(Size size);
    void paint(PaintingContext& context, Offset offset) override;
    std::string debugName() const override { return "RenderCustomPaint"; }

protected:
    void performLayout() override;
    Size computeDryLayout(const BoxConstraints& constraints) override;
    /// Without a child: the preferred size, so a painted glyph counts in its row's natural width.
    double computeMinIntrinsicWidth(double height) override;
    double computeMaxIntrinsicWidth(double height) override;
    double computeMinIntrinsicHeight(double width) override;
    double computeMaxIntrinsicHeight(double width) override;
    bool hitTestChildren(HitTestResult& result, Offset position) override;
    bool hitTestSelf(Offset position) override;

private:
    void replacePainter(PainterPtr& slot, PainterPtr painter);
    void paintWith(const CustomPainter& painter, PaintingContext& context, Offset offset);
    PainterPtr painter_;
    PainterPtr foregroundPainter_;
    Size preferredSize_;
};

} // namespace toolkit
