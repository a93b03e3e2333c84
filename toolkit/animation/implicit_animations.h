#pragma once

// Implicit animations: widgets that animate to their new property values whenever they are
// rebuilt with different ones, over `duration` along `curve` (from wherever the previous run
// had got to). AnimatedOpacity, AnimatedPadding, AnimatedAlign, AnimatedPositioned,
// AnimatedContainer, AnimatedDefaultTextStyle, and TweenAnimationBuilder for any tweenable T.
// New implicit widgets derive from ImplicitlyAnimatedWidget and its state template.

#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/animations.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/animation/tween.h"
#include "toolkit/foundation/matrix4.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/painting/text_style.h"
#include "toolkit/rendering/box_constraints.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/text.h"

#include <functional>
#include <optional>

namespace toolkit {

BoxDecoration lerpValue(const BoxDecoration& a, const BoxDecoration& b, double t);
TextStyle lerpValue(const TextStyle& a, const TextStyle& b, double t);
BoxConstraints lerpValue(const BoxConstraints& a, const BoxConstraints& b, double t);

/// One animated property: where the current run started and where it goes.
template <typename T>
struct ImplicitValue {
    T begin{};
    T end{};
    T at(double t) const { return t <= 0 ? begin : t >= 1 ? end : T(lerpValue(begin, end, t)); }
    /// Starts a run from the value at `t` towards `target`; false when the target is unchanged.
    bool retarget(const T& target, double t) {
        if (target == end) return false;
        begin = at(t);
        end = target;
        return true;
    }
    void jumpTo(const T& value) { begin = end = value; }
};

/// The common arguments of implicit animations.
struct ImplicitAnimation {
    Duration duration{200000};
    Curve curve;
    std::function<void()> onEnd; ///< after each run that reaches its end
};

class ImplicitlyAnimatedWidget : public StatefulWidget {
public:
    ImplicitlyAnimatedWidget(KeyPtr key, ImplicitAnimation animation)
        : StatefulWidget(std::move(key)), animation(std::move(animation)) {}
    ~ImplicitlyAnimatedWidget() override;
    const ImplicitAnimation animation;
};

/// Owns the controller and the curved animation; subclasses keep their ImplicitValues and
/// implement `initValues` (jump to the widget's values) and `retargetValues(t)` (true when any
/// value changed, which starts a new run).
template <typename W>
class ImplicitlyAnimatedWidgetState : public TickerProviderStateMixin<W> {
public:
    void initState() override {
        const ImplicitAnimation& a = this->widget().animation;
        controller_ = std::make_shared<AnimationController>(a.duration, this);
        curved_ = std::make_shared<CurvedAnimation>(controller_, a.curve);
        valueHandle_ = base::ListenerHandle(*controller_, [this] { this->setState(); });
        controller_->addStatusListener([this](AnimationStatus s) {
            if (s != AnimationStatus::completed) return;
            if (const auto& onEnd = this->widget().animation.onEnd) onEnd();
        });
        initValues();
    }
    void didUpdateWidget(const Widget& oldWidget) override {
        TickerProviderStateMixin<W>::didUpdateWidget(oldWidget);
        const ImplicitAnimation& a = this->widget().animation;
        double t = progress();
        controller_->duration = a.duration;
        curved_->curve = a.curve;
        if (retargetValues(t)) controller_->forward(0.0);
    }
    void dispose() override {
        valueHandle_.reset();
        controller_->dispose();
        TickerProviderStateMixin<W>::dispose();
    }

protected:
    virtual void initValues() = 0;
    virtual bool retargetValues(double t) = 0;
    /// The eased progress of the current run (1 when idle).
    double progress() const { return controller_->isDismissed() ? 1 : curved_->value(); }
    AnimationController& controller() { return *controller_; }
    const std::shared_ptr<CurvedAnimation>& animation() const { return curved_; }

private:
    std::shared_ptr<AnimationController> controller_;
    std::shared_ptr<CurvedAnimation> curved_;
    base::ListenerHandle valueHandle_;
};

struct AnimatedOpacityArgs {
    KeyPtr key;
    double opacity = 1;
    ImplicitAnimation animation;
    WidgetPtr child;
};
class AnimatedOpacity final : public ImplicitlyAnimatedWidget {
public:
    using Args = AnimatedOpacityArgs;
    explicit AnimatedOpacity(Args a) : ImplicitlyAnimatedWidget(a.key, a.animation), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const AnimatedOpacity>(std::move(a)); }
    std::unique_ptr<State<>> createState() const override;
    const Args args;
};

struct AnimatedPaddingArgs {
    KeyPtr key;
    EdgeInsets padding;
    ImplicitAnimation animation;
    WidgetPtr child;
};
class AnimatedPadding final : public ImplicitlyAnimatedWidget {
public:
    using Args = AnimatedPaddingArgs;
    explicit AnimatedPadding(Args a) : ImplicitlyAnimatedWidget(a.key, a.animation), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const AnimatedPadding>(std::move(a)); }
    std::unique_ptr<State<>> createState() const override;
    const Args args;
};

struct AnimatedAlignArgs {
    KeyPtr key;
    Alignment alignment = Alignment::center();
    std::optional<double> widthFactor;
    std::optional<double> heightFactor;
    ImplicitAnimation animation;
    WidgetPtr child;
};
class AnimatedAlign final : public ImplicitlyAnimatedWidget {
public:
    using Args = AnimatedAlignArgs;
    explicit AnimatedAlign(Args a) : ImplicitlyAnimatedWidget(a.key, a.animation), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const AnimatedAlign>(std::move(a)); }
    std::unique_ptr<State<>> createState() const override;
    const Args args;
};

struct AnimatedPositionedArgs {
    KeyPtr key;
    std::optional<double> left, top, right, bottom, width, height; ///< logical pixels
    ImplicitAnimation animation;
    WidgetPtr child;
};
/// A Positioned (so a Stack child) whose edges and size animate.
class AnimatedPositioned final : public ImplicitlyAnimatedWidget {
public:
    using Args = AnimatedPositionedArgs;
    explicit AnimatedPositioned(Args a) : ImplicitlyAnimatedWidget(a.key, a.animation), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const AnimatedPositioned>(std::move(a)); }
    std::unique_ptr<State<>> createState() const override;
    const Args args;
};

struct AnimatedContainerArgs {
    KeyPtr key;
    std::optional<Alignment> alignment;
    std::optional<EdgeInsets> padding;
    std::optional<Color> color;
    std::optional<BoxDecoration> decoration;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<BoxConstraints> constraints;
    std::optional<EdgeInsets> margin;
    std::optional<Matrix4> transform; ///< not interpolated: applied as given
    ImplicitAnimation animation;
    WidgetPtr child;
};
/// A Container whose alignment, padding, colour, decoration (colour and corner radii
/// interpolate), size, constraints and margin animate.
class AnimatedContainer final : public ImplicitlyAnimatedWidget {
public:
    using Args = AnimatedContainerArgs;
    explicit AnimatedContainer(Args a) : ImplicitlyAnimatedWidget(a.key, a.animation), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const AnimatedContainer>(std::move(a)); }
    std::unique_ptr<State<>> createState() const override;
    const Args args;
};

struct AnimatedDefaultTextStyleArgs {
    KeyPtr key;
    TextStyle style; ///< colour, size, spacing and line height interpolate; the rest switch
    std::optional<TextAlign> textAlign;
    bool softWrap = true;
    TextOverflow overflow = TextOverflow::clip;
    std::optional<int> maxLines;
    ImplicitAnimation animation;
    WidgetPtr child;
};
class AnimatedDefaultTextStyle final : public ImplicitlyAnimatedWidget {
public:
    using Args = AnimatedDefaultTextStyleArgs;
    explicit AnimatedDefaultTextStyle(Args a) : ImplicitlyAnimatedWidget(a.key, a.animation), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const AnimatedDefaultTextStyle>(std::move(a)); }
    std::unique_ptr<State<>> createState() const override;
    const Args args;
};

template <typename T>
struct TweenAnimationBuilderArgs {
    KeyPtr key;
    Tween<T> tween; ///< the first run goes begin → end; a new end animates from the current value
    ImplicitAnimation animation;
    std::function<WidgetPtr(BuildContext&, const T& value, const WidgetPtr& child)> builder;
    WidgetPtr child;
};

template <typename T>
class TweenAnimationBuilder final : public ImplicitlyAnimatedWidget {
public:
    using Args = TweenAnimationBuilderArgs<T>;
    explicit TweenAnimationBuilder(Args a) : ImplicitlyAnimatedWidget(a.key, a.animation), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const TweenAnimationBuilder>(std::move(a)); }
    std::unique_ptr<State<>> createState() const override { return std::make_unique<S>(); }
    const Args args;

private:
    class S final : public ImplicitlyAnimatedWidgetState<TweenAnimationBuilder> {
        void initValues() override {
            const auto& tween = this->widget().args.tween;
            value_.begin = tween.begin;
            value_.end = tween.end;
            if (!(tween.begin == tween.end)) this->controller().forward(0.0);
        }
        bool retargetValues(double t) override { return value_.retarget(this->widget().args.tween.end, t); }
        WidgetPtr build(BuildContext& context) override {
            const auto& a = this->widget().args;
            T v = value_.at(this->progress());
            return a.builder ? a.builder(context, v, a.child) : a.child;
        }
        ImplicitValue<T> value_;
    };
};

} // namespace toolkit
