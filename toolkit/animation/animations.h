#pragma once

// Views of a parent animation: CurvedAnimation eases it (with an optional different curve on
// the way back), ReverseAnimation runs it backwards (1 − value, mirrored status).

#include "toolkit/animation/animation.h"
#include "toolkit/animation/curves.h"

#include <optional>

namespace toolkit {

class CurvedAnimation : public AnimationWithParent<double> {
public:
    CurvedAnimation(std::shared_ptr<Animation<double>> parent, Curve curve,
                    std::optional<Curve> reverseCurve = std::nullopt);
    ~CurvedAnimation() override;

    const double& value() const override;
    Curve curve;
    std::optional<Curve> reverseCurve;

private:
    void updateCurveDirection(AnimationStatus status);

    std::shared_ptr<Animation<double>> source_;
    base::ListenerId statusListener_ = 0;
    // The direction the reverse curve is used in: set when a run starts, kept until it ends, so
    // the curve does not jump when the parent stops mid-way.
    std::optional<AnimationStatus> curveDirection_;
    mutable double cache_ = 0;
};

class ReverseAnimation : public AnimationWithParent<double> {
public:
    explicit ReverseAnimation(std::shared_ptr<Animation<double>> parent);
    ~ReverseAnimation() override;

    const double& value() const override;
    AnimationStatus status() const override;
    base::ListenerId addStatusListener(AnimationStatusListener listener) override;

private:
    std::shared_ptr<Animation<double>> source_;
    mutable double cache_ = 0;
};

/// The status seen from the other end (forward ↔ reverse, completed ↔ dismissed).
AnimationStatus reverseStatus(AnimationStatus status);

} // namespace toolkit
