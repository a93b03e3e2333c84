/*
 * Each transition is an immutable widget: make moves an argument struct into a const args member,
 * listenable() exposes the animation in it, and build reads that animation's value when called.
 * The mutable part, the listener registration, lives in the state made by createState, so
 * replacing a widget with a new one can keep the same registration. FractionalTranslation and its
 * render object sit below the slide and work without any animation.
 */
#pragma once

// Transitions: widgets that rebuild from an animation each frame — fade (opacity), scale,
// rotation (in turns), slide (an offset in fractions of the child's size) and size (clips the
// child to a fraction of its extent along one axis). `AnimatedWidget` is their base: a
// stateful widget that rebuilds whenever its listenable notifies.

#include "toolkit/animation/animation.h"
#include "toolkit/foundation/alignment.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/framework.h"

#include <memory>

namespace toolkit {

/// Rebuilds when `listenable()` notifies; subclasses implement `build`.
class AnimatedWidget : public StatefulWidget {
public:
    explicit AnimatedWidget(KeyPtr key) : StatefulWidget(std::move(key)) {}
    ~AnimatedWidget() override;
    // May return null, which means no rebuilds from notifications. The state compares the returned
    // pointer on every widget update, so it should stay the same as long as the source does.
    virtual base::Listenable* listenable() const = 0;
    // Called by the state on each rebuild. It is const, so what changes over time has to be read
    // from the listenable.
    virtual WidgetPtr build(BuildContext& context) const = 0;
    std::unique_ptr<State<>> createState() const override;
};

struct FadeTransitionArgs {
    KeyPtr key;
    // Null shows the child fully opaque; values are clamped to 0..1 when built.
    AnimationPtr<double> opacity;
    WidgetPtr child;
};
class FadeTransition final : public AnimatedWidget {
public:
    using Args = FadeTransitionArgs;
    // The base is initialised before args, so a.key is copied before a is moved from. The other
    // constructors here depend on the same order.
    explicit FadeTransition(Args a) : AnimatedWidget(a.key), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const FadeTransition>(std::move(a)); }
    base::Listenable* listenable() const override { return args.opacity.get(); }
    WidgetPtr build(BuildContext& context) const override;
    const Args args;
};

struct ScaleTransitionArgs {
    KeyPtr key;
    // One factor for both width and height; null means 1.
    AnimationPtr<double> scale;
    // The point of the child that stays in place while it scales.
    Alignment alignment = Alignment::center();
    WidgetPtr child;
};
class ScaleTransition final : public AnimatedWidget {
public:
    using Args = ScaleTransitionArgs;
    explicit ScaleTransition(Args a) : AnimatedWidget(a.key), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const ScaleTransition>(std::move(a)); }
    base::Listenable* listenable() const override { return args.scale.get(); }
    WidgetPtr build(BuildContext& context) const override;
    const Args args;
};

struct RotationTransitionArgs {
    KeyPtr key;
    AnimationPtr<double> turns; ///< 1 = a full turn, clockwise
    // The pivot of the rotation, the child's centre by default.
    Alignment alignment = Alignment::center();
    WidgetPtr child;
};
class RotationTransition final : public AnimatedWidget {
public:
    using Args = RotationTransitionArgs;
    explicit RotationTransition(Args a) : AnimatedWidget(a.key), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const RotationTransition>(std::move(a)); }
    base::Listenable* listenable() const override { return args.turns.get(); }
    WidgetPtr build(BuildContext& context) const override;
    const Args args;
};

struct SlideTransitionArgs {
    KeyPtr key;
    AnimationPtr<Offset> position; ///< (1, 0) moves the child right by its own width
    // When true, touches follow the child to where it is painted; when false, they are tested at
    // its unshifted place.
    bool transformHitTests = true;
    WidgetPtr child;
};
class SlideTransition final : public AnimatedWidget {
public:
    using Args = SlideTransitionArgs;
    explicit SlideTransition(Args a) : AnimatedWidget(a.key), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const SlideTransition>(std::move(a)); }
    base::Listenable* listenable() const override { return args.position.get(); }
    WidgetPtr build(BuildContext& context) const override;
    const Args args;
};

// The axis along which SizeTransition shrinks its box; the other one gets no size factor.
enum class SizeAxis { vertical, horizontal };

struct SizeTransitionArgs {
    KeyPtr key;
    // Share of the child's extent to show, 0 for none and 1 for all of it; null means 1 and
    // negative values count as 0.
    AnimationPtr<double> sizeFactor;
    SizeAxis axis = SizeAxis::vertical;
    double axisAlignment = 0; ///< −1: keep the start edge, 0: centre, 1: the end edge
    WidgetPtr child;
};
class SizeTransition final : public AnimatedWidget {
public:
    using Args = SizeTransitionArgs;
    explicit SizeTransition(Args a) : AnimatedWidget(a.key), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const SizeTransition>(std::move(a)); }
    base::Listenable* listenable() const override { return args.sizeFactor.get(); }
    WidgetPtr build(BuildContext& context) const override;
    const Args args;
};

/// Paints and hit-tests its child shifted by `translation` × the child's size.
class RenderFractionalTranslation final : public RenderProxyBox {
public:
    explicit RenderFractionalTranslation(Offset translation, bool transformHitTests = true);
    void setTranslation(Offset translation);
    // Asks for no repaint, since the flag changes nothing that is drawn and is read at the next
    // hit test.
    void setTransformHitTests(bool value) { transformHitTests_ = value; }
    void paint(PaintingContext& context, Offset offset) override;
    void applyPaintTransform(RenderObject& child, Matrix4& transform) const override;
    // Overridden along with hitTestChildren because the bounds check has to use the shifted
    // position, which may lie outside this box.
    bool hitTest(HitTestResult& result, Offset position) override;
    std::string debugName() const override { return "RenderFractionalTranslation"; }

protected:
    bool hitTestChildren(HitTestResult& result, Offset position) override;

private:
    Offset shift() const;
    // In fractions of the box size, not pixels; shift() converts it on each use, so a new size
    // needs no update here.
    Offset translation_;
    bool transformHitTests_;
};

struct FractionalTranslationArgs {
    KeyPtr key;
    Offset translation;
    bool transformHitTests = true;
    WidgetPtr child;
};
class FractionalTranslation final : public SingleChildRenderObjectWidget {
public:
    using Args = FractionalTranslationArgs;
    // The child goes to the base class, while args keeps its own reference to it.
    explicit FractionalTranslation(Args a) : SingleChildRenderObjectWidget(a.key, a.child), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const FractionalTranslation>(std::move(a)); }
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
    // Copies both settings into the existing render object, so a changed translation does not need
    // a new one.
    void updateRenderObject(BuildContext& context, RenderObject& renderObject) const override;
    const Args args;
};

} // namespace toolkit
