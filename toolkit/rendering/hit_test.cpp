#include "toolkit/rendering/hit_test.h"

namespace toolkit {

namespace {

const Matrix4& identityMatrix() {
    static const Matrix4 identity = Matrix4::identity();
    return identity;
}

} // namespace

void HitTestResult::add(RenderObject& target, Offset localPosition) {
    path_.push_back(HitTestEntry{&target, localPosition, currentTransform()});
}

const Matrix4& HitTestResult::currentTransform() const {
    return transforms_.empty() ? identityMatrix() : transforms_.back();
}

void HitTestResult::pushOffset(Offset offset) { pushTransform(Matrix4::translationValues(-offset.dx, -offset.dy, 0)); }

void HitTestResult::pushTransform(const Matrix4& parentToChild) {
    // Root → child = (parent → child) · (root → parent).
    transforms_.push_back(parentToChild.multiplied(currentTransform()));
}

void HitTestResult::popTransform() {
    if (!transforms_.empty()) transforms_.pop_back();
}

bool HitTestResult::addWithPaintOffset(std::optional<Offset> offset, Offset position, HitTest hitTest) {
    if (!offset) return hitTest(*this, position);
    pushOffset(*offset);
    bool hit = hitTest(*this, Offset{position.dx - offset->dx, position.dy - offset->dy});
    popTransform();
    return hit;
}

bool HitTestResult::addWithPaintTransform(std::optional<Matrix4> transform, Offset position, HitTest hitTest) {
    if (!transform) return hitTest(*this, position);
    std::optional<Matrix4> inverse = transform->inverted();
    if (!inverse) return false;
    pushTransform(*inverse);
    bool hit = hitTest(*this, inverse->transformPoint(position));
    popTransform();
    return hit;
}

} // namespace toolkit
