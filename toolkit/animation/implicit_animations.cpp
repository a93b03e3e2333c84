/*
 * Blends decorations, text styles and constraints, and holds the states behind the implicitly
 * animated widgets. Each state keeps an ImplicitValue per animated property. The base state calls
 * initValues once, which sets begin and end alike so that the first build shows the given values.
 * On a widget update it passes the current progress to retargetValues, and a true result restarts
 * the shared controller from 0. Each build then samples the values at progress() and takes the
 * child and other plain arguments from the current widget.
 */
#include "toolkit/animation/implicit_animations.h"

#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"

#include <algorithm>

namespace toolkit {

BoxDecoration lerpValue(const BoxDecoration& a, const BoxDecoration& b, double t) {
    // Colours and corner radii blend; gradients, borders, shadows and images switch to the
    // target's at once, since a half-way blend of unlike ones has no sensible meaning.
    BoxDecoration d = b;
    // ImplicitValue::at returns begin itself at progress 0, so the copied parts of the target
    // first show once progress is above 0.
    d.color = lerpValue(a.color, b.color, t);
    d.borderRadius = lerpValue(a.borderRadius, b.borderRadius, t);
    return d;
}

TextStyle lerpValue(const TextStyle& a, const TextStyle& b, double t) {
    // Starting from the target means that a field without a line below switches instead of
    // blending; a new TextStyle field does so until it is added here.
    TextStyle s = b;
    s.color = lerpValue(a.color, b.color, t);
    s.backgroundColor = lerpValue(a.backgroundColor, b.backgroundColor, t);
    s.fontSize = lerpValue(a.fontSize, b.fontSize, t);
    s.letterSpacing = lerpValue(a.letterSpacing, b.letterSpacing, t);
    s.wordSpacing = lerpValue(a.wordSpacing, b.wordSpacing, t);
    s.height = lerpValue(a.height, b.height, t);
    s.decorationColor = lerpValue(a.decorationColor, b.decorationColor, t);
    return s;
}

BoxConstraints lerpValue(const BoxConstraints& a, const BoxConstraints& b, double t) {
    // Without the finite test an infinite side would turn into NaN, as infinity + (200 − infinity)
    // * 0.5 does. Finite sides blend: 100 to 200 at 0.25 gives 125.
    auto mix = [t](double x, double y) {
        // An unbounded side stays unbounded until the run ends.
        if (!std::isfinite(x) || !std::isfinite(y)) return t < 1 ? x : y;
        return x + (y - x) * t;
    };
    return BoxConstraints(mix(a.minWidth, b.minWidth), mix(a.maxWidth, b.maxWidth), mix(a.minHeight, b.minHeight),
                          mix(a.maxHeight, b.maxHeight));
}

ImplicitlyAnimatedWidget::~ImplicitlyAnimatedWidget() = default;

namespace {

// The plain form of the pattern. If a run from 0 to 1 shows 0.5 when the widget is rebuilt with
// 0.2, retarget makes the new run go from 0.5 to 0.2 over the full duration.
class AnimatedOpacityState final : public ImplicitlyAnimatedWidgetState<AnimatedOpacity> {
    void initValues() override { opacity_.jumpTo(widget().args.opacity); }
    // An unchanged target returns false, so a rebuild for another reason leaves the current run
    // going.
    bool retargetValues(double t) override { return opacity_.retarget(widget().args.opacity, t); }
    WidgetPtr build(BuildContext&) override {
        // Progress beyond 0..1 is already held at begin or end by at(), so the clamp is what
        // bounds an opacity argument that itself lies outside 0..1.
        return Opacity::make({.opacity = std::clamp(opacity_.at(progress()), 0.0, 1.0), .child = widget().args.child});
    }
    ImplicitValue<double> opacity_;
};

class AnimatedPaddingState final : public ImplicitlyAnimatedWidgetState<AnimatedPadding> {
    void initValues() override { padding_.jumpTo(widget().args.padding); }
    bool retargetValues(double t) override { return padding_.retarget(widget().args.padding, t); }
    WidgetPtr build(BuildContext&) override {
        // With a curve that overshoots, at() shows the target padding while progress is above 1
        // rather than going past it.
        return Padding::make({.padding = padding_.at(progress()), .child = widget().args.child});
    }
    ImplicitValue<EdgeInsets> padding_;
};

class AnimatedAlignState final : public ImplicitlyAnimatedWidgetState<AnimatedAlign> {
    void initValues() override {
        const auto& a = widget().args;
        alignment_.jumpTo(a.alignment);
        widthFactor_.jumpTo(a.widthFactor);
        heightFactor_.jumpTo(a.heightFactor);
    }
    bool retargetValues(double t) override {
        const auto& a = widget().args;
        bool changed = alignment_.retarget(a.alignment, t);
        // The results are joined with |= and not ||, because each retarget must run: a short
        // circuit would leave later properties with their old targets.
        changed |= widthFactor_.retarget(a.widthFactor, t);
        changed |= heightFactor_.retarget(a.heightFactor, t);
        return changed;
    }
    WidgetPtr build(BuildContext&) override {
        // Read once, so the curve is evaluated a single time and the three properties are sampled
        // at the same progress.
        double p = progress();
        return Align::make({.alignment = alignment_.at(p),
                            .widthFactor = widthFactor_.at(p),
                            .heightFactor = heightFactor_.at(p),
                            .child = widget().args.child});
    }
    ImplicitValue<Alignment> alignment_;
    ImplicitValue<std::optional<double>> widthFactor_, heightFactor_;
};

class AnimatedPositionedState final : public ImplicitlyAnimatedWidgetState<AnimatedPositioned> {
    using Field = std::optional<double> AnimatedPositionedArgs::*;
    // The order is a contract: values_[i] belongs to kFields[i], and build picks the values by
    // number. Reordering this table without build would, for example, feed top into left.
    static constexpr Field kFields[6] = {&AnimatedPositionedArgs::left,  &AnimatedPositionedArgs::top,
                                         &AnimatedPositionedArgs::right, &AnimatedPositionedArgs::bottom,
                                         &AnimatedPositionedArgs::width, &AnimatedPositionedArgs::height};
    void initValues() override {
        for (int i = 0; i < 6; ++i) values_[i].jumpTo(widget().args.*kFields[i]);
    }
    bool retargetValues(double t) override {
        bool changed = false;
        // Comparing optionals means that setting or clearing an edge counts as a new target, just
        // as a changed number does.
        for (int i = 0; i < 6; ++i) changed |= values_[i].retarget(widget().args.*kFields[i], t);
        return changed;
    }
    WidgetPtr build(BuildContext&) override {
        double p = progress();
        return Positioned::make({.left = values_[0].at(p),
                                 .top = values_[1].at(p),
                                 .right = values_[2].at(p),
                                 .bottom = values_[3].at(p),
                                 .width = values_[4].at(p),
                                 .height = values_[5].at(p),
                                 .child = widget().args.child});
    }
    ImplicitValue<std::optional<double>> values_[6];
};

// An animated property must appear in initValues, retargetValues and build. One left out of
// retargetValues would keep the value of the first build whatever later widgets ask for.
class AnimatedContainerState final : public ImplicitlyAnimatedWidgetState<AnimatedContainer> {
    void initValues() override {
        const auto& a = widget().args;
        alignment_.jumpTo(a.alignment);
        padding_.jumpTo(a.padding);
        decoration_.jumpTo(decorationOf(a));
        width_.jumpTo(a.width);
        height_.jumpTo(a.height);
        constraints_.jumpTo(a.constraints);
        margin_.jumpTo(a.margin);
    }
    bool retargetValues(double t) override {
        const auto& a = widget().args;
        bool changed = alignment_.retarget(a.alignment, t);
        changed |= padding_.retarget(a.padding, t);
        // The comparison is made on the merged decoration, so a changed color argument starts a
        // run just as a changed decoration does.
        changed |= decoration_.retarget(decorationOf(a), t);
        changed |= width_.retarget(a.width, t);
        changed |= height_.retarget(a.height, t);
        changed |= constraints_.retarget(a.constraints, t);
        changed |= margin_.retarget(a.margin, t);
        return changed;
    }
    WidgetPtr build(BuildContext&) override {
        const auto& a = widget().args;
        double p = progress();
        // No color is passed, since decorationOf has folded it into the decoration. The transform
        // is not among the retargeted values, so changing it alone applies at this build and
        // starts no run.
        return Container::make({.alignment = alignment_.at(p),
                                .padding = padding_.at(p),
                                .decoration = decoration_.at(p),
                                .width = width_.at(p),
                                .height = height_.at(p),
                                .constraints = constraints_.at(p),
                                .margin = margin_.at(p),
                                .transform = a.transform,
                                .child = a.child});
    }
    // A bare colour animates as a decoration holding only that colour.
    static std::optional<BoxDecoration> decorationOf(const AnimatedContainerArgs& a) {
        // A decoration wins over a color: with both given, the color argument is ignored.
        if (a.decoration) return a.decoration;
        if (a.color) return BoxDecoration{.color = a.color};
        return std::nullopt;
    }
    ImplicitValue<std::optional<Alignment>> alignment_;
    ImplicitValue<std::optional<EdgeInsets>> padding_, margin_;
    ImplicitValue<std::optional<BoxDecoration>> decoration_;
    ImplicitValue<std::optional<double>> width_, height_;
    ImplicitValue<std::optional<BoxConstraints>> constraints_;
};

// Only the style takes part in a run. Alignment, wrapping, overflow and line limit come straight
// from the current widget, so they change at once, even in the middle of a run.
class AnimatedDefaultTextStyleState final : public ImplicitlyAnimatedWidgetState<AnimatedDefaultTextStyle> {
    void initValues() override { style_.jumpTo(widget().args.style); }
    bool retargetValues(double t) override { return style_.retarget(widget().args.style, t); }
    WidgetPtr build(BuildContext&) override {
        const auto& a = widget().args;
        return DefaultTextStyle::make({.style = style_.at(progress()),
                                       .textAlign = a.textAlign,
                                       .softWrap = a.softWrap,
                                       .overflow = a.overflow,
                                       .maxLines = a.maxLines,
                                       .child = a.child});
    }
    ImplicitValue<TextStyle> style_;
};

} // namespace

// The createState bodies stay in this file because the state classes are local to it and must be
// complete for make_unique.
std::unique_ptr<State<>> AnimatedOpacity::createState() const { return std::make_unique<AnimatedOpacityState>(); }
std::unique_ptr<State<>> AnimatedPadding::createState() const { return std::make_unique<AnimatedPaddingState>(); }
std::unique_ptr<State<>> AnimatedAlign::createState() const { return std::make_unique<AnimatedAlignState>(); }
std::unique_ptr<State<>> AnimatedPositioned::createState() const { return std::make_unique<AnimatedPositionedState>(); }
std::unique_ptr<State<>> AnimatedContainer::createState() const { return std::make_unique<AnimatedContainerState>(); }
std::unique_ptr<State<>> AnimatedDefaultTextStyle::createState() const {
    return std::make_unique<AnimatedDefaultTextStyleState>();
}

} // namespace toolkit
