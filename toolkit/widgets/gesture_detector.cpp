#include "toolkit/widgets/gesture_detector.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace toolkit {

std::unique_ptr<RenderObject> Listener::createRenderObject(BuildContext& context) const {
    auto box = std::make_unique<RenderPointerListener>(args.behavior);
    updateRenderObject(context, *box);
    return box;
}

void Listener::updateRenderObject(BuildContext&, RenderObject& renderObject) const {
    auto& box = static_cast<RenderPointerListener&>(renderObject);
    box.setBehavior(args.behavior);
    box.onPointerDown = args.onPointerDown;
    box.onPointerMove = args.onPointerMove;
    box.onPointerUp = args.onPointerUp;
    box.onPointerCancel = args.onPointerCancel;
    box.onPointerHover = args.onPointerHover;
    box.onPointerSignal = args.onPointerSignal;
}

HitTestBehavior MouseRegion::behavior() const {
    if (args.hitTestBehavior) return *args.hitTestBehavior;
    return args.opaque ? HitTestBehavior::opaque : HitTestBehavior::translucent;
}

std::unique_ptr<RenderObject> MouseRegion::createRenderObject(BuildContext& context) const {
    auto box = std::make_unique<RenderMouseRegion>(behavior());
    updateRenderObject(context, *box);
    return box;
}

void MouseRegion::updateRenderObject(BuildContext&, RenderObject& renderObject) const {
    auto& box = static_cast<RenderMouseRegion&>(renderObject);
    box.setBehavior(behavior());
    box.setCursor(args.cursor);
    box.onEnter = args.onEnter;
    box.onExit = args.onExit;
    box.onHover = args.onHover;
}

namespace {

/// The listener a detector builds: every down goes to `onDown`; without a behaviour, a detector
/// with a child defers to it and one without is hit where it lies.
WidgetPtr downListener(std::optional<HitTestBehavior> behavior, const WidgetPtr& child, PointerEventListener onDown) {
    return Listener::make(
        {.onPointerDown = std::move(onDown),
         .behavior = behavior.value_or(child ? HitTestBehavior::deferToChild : HitTestBehavior::translucent),
         .child = child});
}

class GestureDetectorState final : public State<GestureDetector> {
public:
    void initState() override { syncRecognizers(); }
    void didUpdateWidget(const Widget&) override { syncRecognizers(); }
    void dispose() override {
        for (GestureRecognizer* r : all()) r->dispose();
    }

    WidgetPtr build(BuildContext&) override {
        return downListener(widget().args.behavior, widget().args.child,
                            [this](const PointerEvent& e) { handleDown(e); });
    }

private:
    // Recognizers are made when a callback needs them and kept while it does; the callbacks are
    // refreshed from each new widget (the widget may capture new state).
    template <typename R>
    R* ensure(std::unique_ptr<R>& slot, bool needed) {
        if (!needed) {
            if (slot) slot->dispose();
            slot.reset();
            return nullptr;
        }
        if (!slot) slot = std::make_unique<R>();
        slot->supportedDevice = widget().args.supportedDevice;
        return slot.get();
    }

    void syncRecognizers() {
        const auto& a = widget().args;
        if (auto* r = ensure(tap_, a.onTapDown || a.onTapUp || a.onTap || a.onTapCancel || a.onSecondaryTapDown ||
                                       a.onSecondaryTapUp || a.onSecondaryTap || a.onSecondaryTapCancel)) {
            r->onTapDown = a.onTapDown;
            r->onTapUp = a.onTapUp;
            r->onTap = a.onTap;
            r->onTapCancel = a.onTapCancel;
            r->onSecondaryTapDown = a.onSecondaryTapDown;
            r->onSecondaryTapUp = a.onSecondaryTapUp;
            r->onSecondaryTap = a.onSecondaryTap;
            r->onSecondaryTapCancel = a.onSecondaryTapCancel;
        }
        if (auto* r = ensure(doubleTap_, a.onDoubleTapDown || a.onDoubleTap || a.onDoubleTapCancel)) {
            r->onDoubleTapDown = a.onDoubleTapDown;
            r->onDoubleTap = a.onDoubleTap;
            r->onDoubleTapCancel = a.onDoubleTapCancel;
        }
        if (auto* r =
                ensure(longPress_, a.onLongPress || a.onLongPressStart || a.onLongPressMoveUpdate || a.onLongPressEnd ||
                                       a.onLongPressUp || a.onLongPressCancel || a.onSecondaryLongPress)) {
            r->onLongPress = a.onLongPress;
            r->onLongPressStart = a.onLongPressStart;
            r->onLongPressMoveUpdate = a.onLongPressMoveUpdate;
            r->onLongPressEnd = a.onLongPressEnd;
            r->onLongPressUp = a.onLongPressUp;
            r->onLongPressCancel = a.onLongPressCancel;
            r->onSecondaryLongPress = a.onSecondaryLongPress;
        }
        auto setDrag = [](DragGestureRecognizer* r, const auto& down, const auto& start, const auto& update,
                          const auto& end, const auto& cancel) {
            if (!r) return;
            r->onDown = down;
            r->onStart = start;
            r->onUpdate = update;
            r->onEnd = end;
            r->onCancel = cancel;
        };
        setDrag(ensure(vertical_, a.onVerticalDragDown || a.onVerticalDragStart || a.onVerticalDragUpdate ||
                                      a.onVerticalDragEnd || a.onVerticalDragCancel),
                a.onVerticalDragDown, a.onVerticalDragStart, a.onVerticalDragUpdate, a.onVerticalDragEnd,
                a.onVerticalDragCancel);
        setDrag(ensure(horizontal_, a.onHorizontalDragDown || a.onHorizontalDragStart || a.onHorizontalDragUpdate ||
                                        a.onHorizontalDragEnd || a.onHorizontalDragCancel),
                a.onHorizontalDragDown, a.onHorizontalDragStart, a.onHorizontalDragUpdate, a.onHorizontalDragEnd,
                a.onHorizontalDragCancel);
        bool scale = a.onScaleStart || a.onScaleUpdate || a.onScaleEnd;
        // A scale recognizer already follows one-pointer pans, so pan callbacks alone make a pan
        // recognizer.
        setDrag(ensure(pan_, !scale && (a.onPanDown || a.onPanStart || a.onPanUpdate || a.onPanEnd || a.onPanCancel)),
                a.onPanDown, a.onPanStart, a.onPanUpdate, a.onPanEnd, a.onPanCancel);
        if (auto* r = ensure(scale_, scale)) {
            r->onStart = a.onScaleStart;
            r->onUpdate = a.onScaleUpdate;
            r->onEnd = a.onScaleEnd;
        }
    }

    std::vector<GestureRecognizer*> all() const {
        std::vector<GestureRecognizer*> list;
        for (GestureRecognizer* r :
             std::initializer_list<GestureRecognizer*>{doubleTap_.get(), tap_.get(), longPress_.get(), vertical_.get(),
                                                       horizontal_.get(), pan_.get(), scale_.get()})
            if (r) list.push_back(r);
        return list;
    }

    // The double-tap recognizer sees each down first: a far second tap makes it release the
    // first one before the tap recognizer moves on to the new pointer.
    void handleDown(const PointerEvent& event) {
        for (GestureRecognizer* r : all()) r->addPointer(event);
    }

    std::unique_ptr<TapGestureRecognizer> tap_;
    std::unique_ptr<DoubleTapGestureRecognizer> doubleTap_;
    std::unique_ptr<LongPressGestureRecognizer> longPress_;
    std::unique_ptr<VerticalDragGestureRecognizer> vertical_;
    std::unique_ptr<HorizontalDragGestureRecognizer> horizontal_;
    std::unique_ptr<PanGestureRecognizer> pan_;
    std::unique_ptr<ScaleGestureRecognizer> scale_;
};

class RawGestureDetectorState final : public State<RawGestureDetector> {
public:
    void initState() override { syncRecognizers(); }
    void didUpdateWidget(const Widget&) override { syncRecognizers(); }
    void dispose() override {
        for (Made& made : recognizers_) made.recognizer->dispose();
        recognizers_.clear();
    }

    WidgetPtr build(BuildContext&) override {
        return downListener(widget().args.behavior, widget().args.child,
                            [this](const PointerEvent& e) { handleDown(e); });
    }

private:
    struct Made {
        std::type_index kind;
        std::unique_ptr<GestureRecognizer> recognizer;
    };

    // A recognizer of the kind already made is reused, so a gesture under way survives a
    // rebuild; kinds no longer asked for are disposed.
    void syncRecognizers() {
        std::vector<Made> next;
        for (const GestureRecognizerFactory& factory : widget().args.gestures) {
            if (!factory.make) continue;
            auto kept = std::find_if(recognizers_.begin(), recognizers_.end(),
                                     [&](const Made& made) { return made.recognizer && made.kind == factory.kind; });
            Made made = kept != recognizers_.end() ? std::move(*kept) : Made{factory.kind, factory.make()};
            if (factory.configure) factory.configure(*made.recognizer);
            next.push_back(std::move(made));
        }
        for (Made& old : recognizers_)
            if (old.recognizer) old.recognizer->dispose();
        recognizers_ = std::move(next);
    }

    void handleDown(const PointerEvent& event) {
        for (Made& made : recognizers_) made.recognizer->addPointer(event);
    }

    std::vector<Made> recognizers_;
};

} // namespace

std::unique_ptr<State<>> GestureDetector::createState() const { return std::make_unique<GestureDetectorState>(); }

std::unique_ptr<State<>> RawGestureDetector::createState() const { return std::make_unique<RawGestureDetectorState>(); }

} // namespace toolkit
