#include "toolkit/rendering/paint_damage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace toolkit {

namespace {

Rect roundedOut(const Rect& r) {
    return Rect::fromLTRB(std::floor(r.left), std::floor(r.top), std::ceil(r.right), std::ceil(r.bottom));
}

double areaOf(const Rect& r) { return r.isEmpty() ? 0 : r.width() * r.height(); }

// Overlapping or sharing an edge: joined, they cover nothing the two did not.
bool meets(const Rect& a, const Rect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

} // namespace

void DamageRects::add(const Rect& rect) {
    if (!(rect.width() > 0 && rect.height() > 0) || !rect.isFinite()) return;
    Rect added = roundedOut(rect);
    // Whatever the new one meets is folded into it, again until nothing more meets.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < rects_.size(); ++i) {
            if (!meets(rects_[i], added)) continue;
            added = added.expandToInclude(rects_[i]);
            rects_.erase(rects_.begin() + std::ptrdiff_t(i));
            merged = true;
            break;
        }
    }
    rects_.push_back(added);
    while (rects_.size() > kMaxRects) {
        std::size_t bestA = 0, bestB = 1;
        double bestGrowth = std::numeric_limits<double>::infinity();
        for (std::size_t a = 0; a < rects_.size(); ++a) {
            for (std::size_t b = a + 1; b < rects_.size(); ++b) {
                double growth = areaOf(rects_[a].expandToInclude(rects_[b])) - areaOf(rects_[a]) - areaOf(rects_[b]);
                if (growth < bestGrowth) {
                    bestGrowth = growth;
                    bestA = a;
                    bestB = b;
                }
            }
        }
        rects_[bestA] = rects_[bestA].expandToInclude(rects_[bestB]);
        rects_.erase(rects_.begin() + std::ptrdiff_t(bestB));
    }
}

double DamageRects::area() const {
    double sum = 0;
    for (const Rect& r : rects_) sum += areaOf(r);
    return sum;
}

Rect DamageRects::bounds() const {
    if (rects_.empty()) return Rect::zero();
    Rect box = rects_.front();
    for (const Rect& r : rects_) box = box.expandToInclude(r);
    return box;
}

Rect DeviceMap::mapOut(const Rect& r) const {
    const double xs[4] = {r.left, r.right, r.left, r.right};
    const double ys[4] = {r.top, r.top, r.bottom, r.bottom};
    Rect box = Rect::fromLTRB(HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL);
    for (int i = 0; i < 4; ++i) {
        const double x = xx * xs[i] + xy * ys[i] + x0;
        const double y = yx * xs[i] + yy * ys[i] + y0;
        box = Rect::fromLTRB(std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                             std::max(box.bottom, y));
    }
    return roundedOut(box).inflate(1);
}

} // namespace toolkit
