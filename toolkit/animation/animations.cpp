/*
 * Provides views of a parent animation that compute their value whenever it is read. The curved
 * and reversed views keep no progress of their own: they read the source, write the result to
 * cache_ and return a reference to it, so a later read changes what an earlier reference shows.
 * Listeners are registered with the parent.
 */
#include "toolkit/animation/animations.h"

namespace toolkit {

AnimationStatus reverseStatus(AnimationStatus status) {
    switch (status) {
    case AnimationStatus::forward: return AnimationStatus::reverse;
    case AnimationStatus::reverse: return AnimationStatus::forward;
    case AnimationStatus::completed: return AnimationStatus::dismissed;
    case AnimationStatus::dismissed: return AnimationStatus::completed;
    }
    return status;
}

CurvedAnimation::CurvedAnimation(std::shared_ptr<Animation<double>> parent, Curve curve,
                                 std::optional<Curve> reverseCurve)
    : AnimationWithParent<double>(parent), curve(std::move(curve)), reverseCurve(std::move(reverseCurve)),
      source_(std::move(parent)) {
    // The parent may already be running, and the listener hears only later changes.
    updateCurveDirection(source_->status());
    statusListener_ = source_->addStatusListener([this](AnimationStatus s) { updateCurveDirection(s); });
}

// The listener captures this, and the shared source may outlive the view.
CurvedAnimation::~CurvedAnimation() { source_->removeStatusListener(statusListener_); }

void CurvedAnimation::updateCurveDirection(AnimationStatus status) {
    switch (status) {
    case AnimationStatus::dismissed:
    case AnimationStatus::completed: curveDirection_.reset(); break;
    case AnimationStatus::forward:
        // The first direction is kept until the parent stops at an end: a run turned round at 0.4
        // stays on the same curve, so the value does not jump.
        if (!curveDirection_) curveDirection_ = AnimationStatus::forward;
        break;
    case AnimationStatus::reverse:
        if (!curveDirection_) curveDirection_ = AnimationStatus::reverse;
        break;
    }
}

const double& CurvedAnimation::value() const {
    bool backwards = reverseCurve && (curveDirection_ ? *curveDirection_ == AnimationStatus::reverse
                                                      : source_->status() == AnimationStatus::reverse);
    double t = source_->value();
    const Curve& active = backwards ? *reverseCurve : curve;
    // The ends (and values of unbounded parents beyond them) pass through unchanged.
    cache_ = t <= 0 || t >= 1 ? t : active.transform(t);
    return cache_;
}

ReverseAnimation::ReverseAnimation(std::shared_ptr<Animation<double>> parent)
    : AnimationWithParent<double>(parent), source_(std::move(parent)) {}

ReverseAnimation::~ReverseAnimation() = default;

const double& ReverseAnimation::value() const {
    cache_ = 1 - source_->value();
    return cache_;
}

AnimationStatus ReverseAnimation::status() const { return reverseStatus(source_->status()); }

// The id is the source's own, so the inherited removeStatusListener, which goes to the same
// parent, works with it.
base::ListenerId ReverseAnimation::addStatusListener(AnimationStatusListener listener) {
    return source_->addStatusListener([fn = std::move(listener)](AnimationStatus s) { fn(reverseStatus(s)); });
}

} // namespace toolkit
