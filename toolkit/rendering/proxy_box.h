#pragma once

// Single-child boxes that keep their child at their own origin: extra constraints (sized and
// constrained boxes), limits for unbounded axes, intrinsic sizing, aspect ratio, offstage,
// pointer ignoring/absorbing and repaint boundaries.

#include "toolkit/painting/image.h"
#include "toolkit/rendering/render_box.h"

namespace toolkit {

/// Lays its child out under `additionalConstraints` clamped into the incoming ones (SizedBox is
/// this with tight additional constraints).
class RenderConstrainedBox : public RenderProxyBox {
public:
    std::optional<double> paintReach() const override { return reachOfOwnClass<RenderConstrainedBox>(0); }
    explicit RenderConstrainedBox(BoxConstraints additionalConstraints, std::unique_ptr<RenderBox> child = nullptr);
    const BoxConstraints& additionalConstraints() const { return additional_; }
    void setAdditionalConstraints(BoxConstraints constraints);
    std::string debugName() const override { return "RenderConstrainedBox"; }
    void debugDescribe(std::vector<std::string>& properties) const override;

protected:
    void performLayout() override;
    Size computeDryLayout(const BoxConstraints& constraints) override;
    double computeMinIntrinsicWidth(double height) override;
    double computeMaxIntrinsicWidth(double height) override;
    double computeMinIntrinsicHeight(double width) override;
    double computeMaxIntrinsicHeight(double width) override;

private:
    BoxConstraints additional_;
};

/// Caps an unbounded maximum at maxWidth/maxHeight; bounded axes pass unchanged.
class RenderLimitedBox final : public RenderProxyBox {
public:
    std::optional<double> paintReach() const override { return 0; }
    explicit RenderLimitedBox(double maxWidth = kInfinity, double maxHeight = kInfinity,
                              std::unique_ptr<RenderBox> child = nullptr);
    void setMaxWidth(double value);
    void setMaxHeight(double value);
    std::string debugName() const override { return "RenderLimitedBox"; }

protected:
    void performLayout() override;
    Size computeDryLayout(const BoxConstraints& constraints) override;

private:
    BoxConstraints limit(const BoxConstraints& constraints) const;
    double maxWidth_;
    double maxHeight_;
};

/// Sizes its child to the child's maximum intrinsic width (rounded up to `stepWidth`) and,
/// with a `stepHeight`, its intrinsic height too.
class RenderIntrinsicWidth final : public RenderProxyBox {
public:
    std::optional<double> paintReach() const override { return 0; }
    explicit RenderIntrinsicWidth(std::optional<double> stepWidth = std::nullopt,
                                  std::optional<double> stepHeight = std::nullopt,
                                  std::unique_ptr<RenderBox> child = nullptr);
    void setStepWidth(std::optional<double> value);
    void setStepHeight(std::optional<double> value);
    std::string debugName() const override { return "RenderIntrinsicWidth"; }

protected:
    void performLayout() override;
    Size computeDryLayout(const BoxConstraints& constraints) override;
    double computeMinIntrinsicWidth(double height) override;
    double computeMaxIntrinsicWidth(double height) override;
    double computeMinIntrinsicHeight(double width) override;
    double computeMaxIntrinsicHeight(double width) override;

private:
    BoxConstraints childConstraints(const BoxConstraints& constraints);
    std::optional<double> stepWidth_;
    std::optional<double> stepHeight_;
};

/// Sizes its child to the child's maximum intrinsic height (so a stretching row has a height).
class RenderIntrinsicHeight final : public RenderProxyBox {
public:
    std::optional<double> paintReach() const override { return 0; }
    explicit RenderIntrinsicHeight(std::unique_ptr<RenderBox> child = nullptr);
    std::string debugName() const override { return "RenderIntrinsicHeight"; }

protected:
    void performLayout() override;
    Size computeDryLayout(const BoxConstraints& constraints) override;
    double computeMinIntrinsicHeight(double width) override;

private:
    BoxConstraints childConstraints(const BoxConstraints& constraints);
};

/// The largest size within the constraints with width ÷ height == aspectRatio; the child tight.
class RenderAspectRatio final : public RenderProxyBox {
public:
    std::optional<double> paintReach() const override { return 0; }
    explicit RenderAspectRatio(double aspectRatio, std::unique_ptr<RenderBox> child = nullptr);
    double aspectRatio() const { return aspectRatio_; }
    void setAspectRatio(double value);
    std::string debugName() const override { return "RenderAspectRatio"; }
    /// Aspect-ratio sizing of `constraints` (tight constraints give their size).
    static Size applyAspectRatio(const BoxConstraints& constraints, double aspectRatio);

protected:
    void performLayout() override;
    Size computeDryLayout(const BoxConstraints& constraints) override;
    double computeMinIntrinsicWidth(double height) override;
    double computeMaxIntrinsicWidth(double height) override;
    double computeMinIntrinsicHeight(double width) override;
    double computeMaxIntrinsicHeight(double width) override;

private:
    double aspectRatio_;
};

/// Offstage: the child is laid out but takes no space, is not painted and is not hit.
class RenderOffstage final : public RenderProxyBox {
public:
    std::optional<double> paintReach() const override { return 0; }
    explicit RenderOffstage(bool offstage = true, std::unique_ptr<RenderBox> child = nullptr);
    bool offstage() const { return offstage_; }
    void setOffstage(bool value);
    void paint(PaintingContext& context, Offset offset) override;
    bool hitTest(HitTestResult& result, Offset position) override;
    std::string debugName() const override { return "RenderOffstage"; }

protected:
    void performLayout() override;
    Size computeDryLayout(const BoxConstraints& constraints) override;
    double computeMinIntrinsicWidth(double height) override;
    double computeMaxIntrinsicWidth(double height) override;
    double computeMinIntrinsicHeight(double width) override;
    double computeMaxIntrinsicHeight(double width) override;
    std::optional<double> computeDistanceToActualBaseline(TextBaseline baseline) override;

private:
    bool offstage_;
};

/// While ignoring, neither it nor its subtree is hit; what is behind it can be.
class RenderIgnorePointer final : public RenderProxyBox {
public:
    std::optional<double> paintReach() const override { return 0; }
    explicit RenderIgnorePointer(bool ignoring = true, std::unique_ptr<RenderBox> child = nullptr);
    bool ignoring() const { return ignoring_; }
    void setIgnoring(bool value) { ignoring_ = value; }
    bool hitTest(HitTestResult& result, Offset position) override;
    std::string debugName() const override { return "RenderIgnorePointer"; }

private:
    bool ignoring_;
};

/// While absorbing, the subtree is not hit but the box still stops hits behind it.
class RenderAbsorbPointer final : public RenderProxyBox {
public:
    std::optional<double> paintReach() const override { return 0; }
    explicit RenderAbsorbPointer(bool absorbing = true, std::unique_ptr<RenderBox> child = nullptr);
    bool absorbing() const { return absorbing_; }
    void setAbsorbing(bool value) { absorbing_ = value; }
    bool hitTest(HitTestResult& result, Offset position) override;
    std::string debugName() const override { return "RenderAbsorbPointer"; }

private:
    bool absorbing_;
};

/// Paints its subtree into a cached image, repainted only when something inside is marked.
class RenderRepaintBoundary final : public RenderProxyBox {
public:
    explicit RenderRepaintBoundary(std::unique_ptr<RenderBox> child = nullptr);
    ~RenderRepaintBoundary() override;
    bool isRepaintBoundary() const override { return true; }
    /// A fresh picture of the subtree at `pixelRatio` (device pixels per logical pixel).
    Image toImage(double pixelRatio = 1);
    std::string debugName() const override { return "RenderRepaintBoundary"; }
};

} // namespace toolkit
