#pragma once

// Tweens map an animation's progress (usually 0..1) to a value: `Tween<T>` interpolates begin
// to end with `lerpValue` (double, int, Color, Offset, Size, Rect, EdgeInsets, Alignment,
// BorderRadius, Radius), `CurveTween` eases, `TweenSequence` runs weighted tweens one after
// another, and `chain` composes. `animate(parent)` gives an Animation<T> that follows parent.

#include "toolkit/animation/animation.h"
#include "toolkit/animation/curves.h"
#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/border_radius.h"
#include "toolkit/foundation/color.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/foundation/geometry.h"

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace toolkit {

inline double lerpValue(double a, double b, double t) { return a + (b - a) * t; }
inline int lerpValue(int a, int b, double t) { return int(std::lround(a + (b - a) * t)); }
inline Color lerpValue(Color a, Color b, double t) { return Color::lerp(a, b, t); }
inline Offset lerpValue(Offset a, Offset b, double t) { return Offset::lerp(a, b, t); }
inline Size lerpValue(Size a, Size b, double t) { return Size::lerp(a, b, t); }
inline Rect lerpValue(const Rect& a, const Rect& b, double t) { return Rect::lerp(a, b, t); }
inline Radius lerpValue(Radius a, Radius b, double t) { return Radius::lerp(a, b, t); }
inline EdgeInsets lerpValue(const EdgeInsets& a, const EdgeInsets& b, double t) { return EdgeInsets::lerp(a, b, t); }
inline Alignment lerpValue(Alignment a, Alignment b, double t) { return Alignment::lerp(a, b, t); }
inline BorderRadius lerpValue(const BorderRadius& a, const BorderRadius& b, double t) {
    return BorderRadius::lerp(a, b, t);
}
/// Optional values: an absent end takes the other end's value (so fading in from "none" works).
template <typename T>
std::optional<T> lerpValue(const std::optional<T>& a, const std::optional<T>& b, double t) {
    if (!a && !b) return std::nullopt;
    if (!a) return *b;
    if (!b) return *a;
    return lerpValue(*a, *b, t);
}

template <typename T>
class TweenAnimation;

template <typename T>
class Animatable : public std::enable_shared_from_this<Animatable<T>> {
public:
    virtual ~Animatable() = default;
    virtual T transform(double t) const = 0;
    T evaluate(const Animation<double>& animation) const { return transform(animation.value()); }
    /// An animation of T driven by `parent`. The animatable must be held by a shared_ptr.
    std::shared_ptr<Animation<T>> animate(std::shared_ptr<Animation<double>> parent) const {
        return std::make_shared<TweenAnimation<T>>(std::move(parent), this->shared_from_this());
    }
};

template <typename T>
using AnimatablePtr = std::shared_ptr<const Animatable<T>>;

template <typename T>
class Tween : public Animatable<T> {
public:
    Tween() = default;
    Tween(T begin, T end) : begin(std::move(begin)), end(std::move(end)) {}
    T begin{};
    T end{};
    virtual T lerp(double t) const { return lerpValue(begin, end, t); }
    T transform(double t) const override {
        if (t == 0) return begin;
        if (t == 1) return end;
        return lerp(t);
    }
};

using ColorTween = Tween<Color>;
using SizeTween = Tween<Size>;
using RectTween = Tween<Rect>;
using OffsetTween = Tween<Offset>;
using IntTween = Tween<int>;
using EdgeInsetsTween = Tween<EdgeInsets>;
using AlignmentTween = Tween<Alignment>;
using BorderRadiusTween = Tween<BorderRadius>;

/// The same value whatever the progress.
template <typename T>
class ConstantTween : public Tween<T> {
public:
    explicit ConstantTween(T value) : Tween<T>(value, value) {}
    T lerp(double) const override { return this->begin; }
};

/// Eases the progress itself.
class CurveTween : public Animatable<double> {
public:
    explicit CurveTween(Curve curve) : curve(std::move(curve)) {}
    double transform(double t) const override { return curve.transform(t); }
    Curve curve;
};

/// `outer` applied to what `inner` gives for t (outer ∘ inner).
template <typename T>
class ChainedTween : public Animatable<T> {
public:
    ChainedTween(std::shared_ptr<const Animatable<T>> outer, std::shared_ptr<const Animatable<double>> inner)
        : outer_(std::move(outer)), inner_(std::move(inner)) {}
    T transform(double t) const override { return outer_->transform(inner_->transform(t)); }

private:
    std::shared_ptr<const Animatable<T>> outer_;
    std::shared_ptr<const Animatable<double>> inner_;
};

template <typename T>
std::shared_ptr<Animatable<T>> chain(std::shared_ptr<const Animatable<T>> outer,
                                     std::shared_ptr<const Animatable<double>> inner) {
    return std::make_shared<ChainedTween<T>>(std::move(outer), std::move(inner));
}

template <typename T>
struct TweenSequenceItem {
    std::shared_ptr<const Animatable<T>> tween;
    double weight = 1; ///< share of the whole run (relative to the other items)
};

/// Runs its items one after another, each over its weight's share of 0..1.
template <typename T>
class TweenSequence : public Animatable<T> {
public:
    explicit TweenSequence(std::vector<TweenSequenceItem<T>> items) : items_(std::move(items)) {
        double total = 0;
        for (const auto& item : items_) total += item.weight;
        double start = 0;
        for (const auto& item : items_) {
            double span = total > 0 ? item.weight / total : 0;
            intervals_.push_back({start, start + span});
            start += span;
        }
    }
    T transform(double t) const override {
        if (items_.empty()) return T{};
        if (t >= 1) return items_.back().tween->transform(1);
        for (size_t i = 0; i < items_.size(); ++i) {
            auto [begin, end] = intervals_[i];
            if (t < end || i + 1 == items_.size()) {
                double local = end > begin ? (t - begin) / (end - begin) : 0;
                return items_[i].tween->transform(std::clamp(local, 0.0, 1.0));
            }
        }
        return items_.back().tween->transform(1);
    }

private:
    std::vector<TweenSequenceItem<T>> items_;
    std::vector<std::pair<double, double>> intervals_;
};

/// An animation of T following `parent` through `animatable` (the free form of `animate`).
template <typename T>
std::shared_ptr<Animation<T>> animate(std::shared_ptr<const Animatable<T>> animatable,
                                      std::shared_ptr<Animation<double>> parent);

/// The value of `tween` at `parent`'s current value.
template <typename T>
class TweenAnimation : public AnimationWithParent<T> {
public:
    TweenAnimation(std::shared_ptr<Animation<double>> parent, std::shared_ptr<const Animatable<T>> tween)
        : AnimationWithParent<T>(parent), source_(std::move(parent)), tween_(std::move(tween)) {}
    const T& value() const override {
        cache_ = tween_->evaluate(*source_);
        return cache_;
    }

private:
    std::shared_ptr<Animation<double>> source_;
    std::shared_ptr<const Animatable<T>> tween_;
    mutable T cache_{};
};

template <typename T>
std::shared_ptr<Animation<T>> animate(std::shared_ptr<const Animatable<T>> animatable,
                                      std::shared_ptr<Animation<double>> parent) {
    return std::make_shared<TweenAnimation<T>>(std::move(parent), std::move(animatable));
}

} // namespace toolkit
