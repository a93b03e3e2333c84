/*
 * Turns pointer input into callbacks: two plain widgets copy theirs onto render objects, and two
 * detectors feed pointer-downs to gesture recognizers. GestureDetector packs its set callbacks
 * into a table at construction, and its state reads that table to decide which recognizers to
 * make, refresh or drop. It makes them at a pointer-down, while the raw detector makes its own
 * from factories as soon as its state starts. In both, build returns a Listener whose down handler
 * passes the event to the recognizers, which the state owns and disposes.
 */
#include "toolkit/widgets/gesture_detector.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace toolkit {

std::unique_ptr<RenderObject> Listener::createRenderObject(BuildContext& context) const {
    auto box = std::make_unique<RenderPointerListener>(args.behavior);
    // Goes through the update path, so callbacks are assigned in one place for new and existing
    // boxes.
    updateRenderObject(context, *box);
    return box;
}

void Listener::updateRenderObject(BuildContext&, RenderObject& renderObject) const {
    auto& box = static_cast<RenderPointerListener&>(renderObject);
    box.setBehavior(args.behavior);
    // Copied, as the widget is const here. An unset callback overwrites the old one too, so
    // handlers of a previous widget do not linger.
    box.onPointerDown = args.onPointerDown;
    box.onPointerMove = args.onPointerMove;
    box.onPointerUp = args.onPointerUp;
    box.onPointerCancel = args.onPointerCancel;
    box.onPointerHover = args.onPointerHover;
    box.onPointerSignal = args.onPointerSignal;
}

HitTestBehavior MouseRegion::behavior() const {
    // An explicit hitTestBehavior wins over the opaque flag: translucent with opaque set gives
    // translucent.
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

/// The fields of GestureDetectorArgs that hold a callback, in their order, and the fields each
/// recognizer reads.
namespace gesture_slots {

// A slot's value is both its bit number in the table and its index in kMembers, so a new slot goes
// in at the same place in both. The slots of one recognizer must stay adjacent, since the masks
// below are ranges.
enum Slot : unsigned {
    tapDown,
    tapUp,
    tap,
    tapCancel,
    secondaryTapDown,
    secondaryTapUp,
    secondaryTap,
    secondaryTapCancel,
    doubleTapDown,
    doubleTap,
    doubleTapCancel,
    longPress,
    longPressStart,
    longPressMoveUpdate,
    longPressEnd,
    longPressUp,
    longPressCancel,
    secondaryLongPress,
    verticalDragDown,
    verticalDragStart,
    verticalDragUpdate,
    verticalDragEnd,
    verticalDragCancel,
    horizontalDragDown,
    horizontalDragStart,
    horizontalDragUpdate,
    horizontalDragEnd,
    horizontalDragCancel,
    panDown,
    panStart,
    panUpdate,
    panEnd,
    panCancel,
    scaleStart,
    scaleUpdate,
    scaleEnd,
    slotCount
};

/// The slots from `first` to `last`, both included.
constexpr std::uint64_t range(Slot first, Slot last) {
    // Keeps the bits up to last and clears those below first; shifting 2 rather than 1 is what
    // includes last. For the double tap, slots 8 to 10, that is 2047 without the low 255, or
    // 0x700. Slots run up to 35, hence 64 bits.
    return ((std::uint64_t{2} << last) - 1) & ~((std::uint64_t{1} << first) - 1);
}
constexpr std::uint64_t kTapSlots = range(tapDown, secondaryTapCancel);
constexpr std::uint64_t kDoubleTapSlots = range(doubleTapDown, doubleTapCancel);
constexpr std::uint64_t kLongPressSlots = range(longPress, secondaryLongPress);
constexpr std::uint64_t kVerticalDragSlots = range(verticalDragDown, verticalDragCancel);
constexpr std::uint64_t kHorizontalDragSlots = range(horizontalDragDown, horizontalDragCancel);
constexpr std::uint64_t kPanSlots = range(panDown, panCancel);
constexpr std::uint64_t kScaleSlots = range(scaleStart, scaleEnd);

} // namespace gesture_slots

/// The callbacks of a GestureDetectorArgs that are set, in the order of its fields: a bit per
/// field and one block with the set functions, found by counting the bits below a field's.
class GestureCallbackTable {
public:
    using Slot = gesture_slots::Slot;

    /// Moves the set callbacks out of `args`.
    explicit GestureCallbackTable(GestureDetectorArgs& args) {
        // The first pass just records bits, so the block can be allocated once at its exact size.
        forEachSlot([&](auto member, std::size_t slot) {
            if (args.*member) set_ |= std::uint64_t{1} << slot;
        });
        callbacks_.reserve(std::popcount(set_));
        // The second pass also runs in slot order, which puts the callbacks in the order that
        // get() counts on.
        forEachSlot([&](auto member, std::size_t) {
            if (args.*member) callbacks_.emplace_back(std::move(args.*member));
        });
    }

    /// Whether any of `slots` is set.
    bool any(std::uint64_t slots) const { return (set_ & slots) != 0; }

    /// The callback of slot `S`; an empty function when it is not set.
    template <Slot S>
    const auto& get() const {
        using Fn = std::remove_cvref_t<decltype(std::declval<GestureDetectorArgs&>().*std::get<S>(kMembers))>;
        // The result is a reference, so an unset slot needs an empty function that outlives the
        // call.
        static const Fn none;
        // Without this test the index below would belong to the next set slot, or lie past the
        // end.
        if (!(set_ >> S & 1)) return none;
        // The number of set bits below S is the position. With onTap (2) and onLongPress (11) set,
        // set_ is 2052; the mask 2047 leaves bit 2, so the long press is at index 1. Fn comes from
        // the same member the callback was moved from, so std::get finds the matching type.
        return std::get<Fn>(callbacks_[std::popcount(set_ & ((std::uint64_t{1} << S) - 1))]);
    }

private:
    using A = GestureDetectorArgs;
    // In the order of Slot.
    static constexpr std::tuple kMembers{&A::onTapDown,
                                         &A::onTapUp,
                                         &A::onTap,
                                         &A::onTapCancel,
                                         &A::onSecondaryTapDown,
                                         &A::onSecondaryTapUp,
                                         &A::onSecondaryTap,
                                         &A::onSecondaryTapCancel,
                                         &A::onDoubleTapDown,
                                         &A::onDoubleTap,
                                         &A::onDoubleTapCancel,
                                         &A::onLongPress,
                                         &A::onLongPressStart,
                                         &A::onLongPressMoveUpdate,
                                         &A::onLongPressEnd,
                                         &A::onLongPressUp,
                                         &A::onLongPressCancel,
                                         &A::onSecondaryLongPress,
                                         &A::onVerticalDragDown,
                                         &A::onVerticalDragStart,
                                         &A::onVerticalDragUpdate,
                                         &A::onVerticalDragEnd,
                                         &A::onVerticalDragCancel,
                                         &A::onHorizontalDragDown,
                                         &A::onHorizontalDragStart,
                                         &A::onHorizontalDragUpdate,
                                         &A::onHorizontalDragEnd,
                                         &A::onHorizontalDragCancel,
                                         &A::onPanDown,
                                         &A::onPanStart,
                                         &A::onPanUpdate,
                                         &A::onPanEnd,
                                         &A::onPanCancel,
                                         &A::onScaleStart,
                                         &A::onScaleUpdate,
                                         &A::onScaleEnd};
    // Catches an entry added to one list alone. It compares counts, so the order still has to be
    // kept by hand.
    static_assert(std::tuple_size_v<decltype(kMembers)> == gesture_slots::slotCount);

    template <typename F>
    static void forEachSlot(F&& f) {
        // The comma fold calls f from slot 0 upwards. The member types differ, so f has to be
        // generic.
        [&]<std::size_t... I>(std::index_sequence<I...>) { (f(std::get<I>(kMembers), I), ...); }
        (std::make_index_sequence<gesture_slots::slotCount>{});
    }

    using Callback =
        std::variant<std::function<void()>, std::function<void(const TapDownDetails&)>,
                     std::function<void(const TapUpDetails&)>, std::function<void(const LongPressStartDetails&)>,
                     std::function<void(const LongPressMoveUpdateDetails&)>,
                     std::function<void(const LongPressEndDetails&)>, std::function<void(const DragDownDetails&)>,
                     std::function<void(const DragStartDetails&)>, std::function<void(const DragUpdateDetails&)>,
                     std::function<void(const DragEndDetails&)>, std::function<void(const ScaleStartDetails&)>,
                     std::function<void(const ScaleUpdateDetails&)>, std::function<void(const ScaleEndDetails&)>>;

    std::uint64_t set_ = 0;
    std::vector<Callback> callbacks_;
};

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
    // A kind of gesture first asked for here waits for the next down to get its recognizer; kinds
    // no longer asked for are dropped at once.
    void didUpdateWidget(const Widget&) override { syncRecognizers(Sync::update); }
    void dispose() override {
        for (GestureRecognizer* r : all()) r->dispose();
    }

    WidgetPtr build(BuildContext&) override {
        // The handler captures the state, not the widget, so a down is matched against the
        // callbacks of the widget current at that time.
        return downListener(widget().behavior(), widget().child(), [this](const PointerEvent& e) { handleDown(e); });
    }

private:
    /// `update` refreshes the recognizers made so far (a new widget); `makeMissing` makes those the
    /// callbacks need and have not had yet (a down).
    enum class Sync { update, makeMissing };

    // A recognizer is made at the first down that needs it and kept while the callbacks do; the
    // callbacks are refreshed from each new widget (the widget may capture new state). Returns
    // the recognizer to configure, if any.
    template <typename R>
    R* ensure(std::unique_ptr<R>& slot, std::uint64_t slots, Sync sync) {
        // An empty mask lands here too, which is how the caller turns a recognizer off. Dispose
        // comes before the reset, because the reset destroys the object.
        if (!widget().callbacks().any(slots)) {
            if (slot) slot->dispose();
            slot.reset();
            return nullptr;
        }
        if (sync == Sync::makeMissing) {
            // An existing recognizer was configured when it was made or by the last update, so a
            // down has nothing to refresh.
            if (slot) return nullptr;
            slot = std::make_unique<R>();
        }
        if (!slot) return nullptr;
        slot->supportedDevice = widget().supportedDevice();
        return slot.get();
    }

    void syncRecognizers(Sync sync) {
        using S = GestureCallbackTable::Slot;
        const GestureCallbackTable& c = widget().callbacks();
        if (auto* r = ensure(tap_, gesture_slots::kTapSlots, sync)) {
            // All eight fields are assigned, unset ones with an empty function, so a callback
            // dropped from the new widget stops being called even while others keep the recognizer
            // alive.
            r->onTapDown = c.get<S::tapDown>();
            r->onTapUp = c.get<S::tapUp>();
            r->onTap = c.get<S::tap>();
            r->onTapCancel = c.get<S::tapCancel>();
            r->onSecondaryTapDown = c.get<S::secondaryTapDown>();
            r->onSecondaryTapUp = c.get<S::secondaryTapUp>();
            r->onSecondaryTap = c.get<S::secondaryTap>();
            r->onSecondaryTapCancel = c.get<S::secondaryTapCancel>();
        }
        if (auto* r = ensure(doubleTap_, gesture_slots::kDoubleTapSlots, sync)) {
            r->onDoubleTapDown = c.get<S::doubleTapDown>();
            r->onDoubleTap = c.get<S::doubleTap>();
            r->onDoubleTapCancel = c.get<S::doubleTapCancel>();
        }
        if (auto* r = ensure(longPress_, gesture_slots::kLongPressSlots, sync)) {
            r->onLongPress = c.get<S::longPress>();
            r->onLongPressStart = c.get<S::longPressStart>();
            r->onLongPressMoveUpdate = c.get<S::longPressMoveUpdate>();
            r->onLongPressEnd = c.get<S::longPressEnd>();
            r->onLongPressUp = c.get<S::longPressUp>();
            r->onLongPressCancel = c.get<S::longPressCancel>();
            r->onSecondaryLongPress = c.get<S::secondaryLongPress>();
        }
        if (auto* r = ensure(vertical_, gesture_slots::kVerticalDragSlots, sync))
            setDrag<S::verticalDragDown, S::verticalDragStart, S::verticalDragUpdate, S::verticalDragEnd,
                    S::verticalDragCancel>(*r, c);
        if (auto* r = ensure(horizontal_, gesture_slots::kHorizontalDragSlots, sync))
            setDrag<S::horizontalDragDown, S::horizontalDragStart, S::horizontalDragUpdate, S::horizontalDragEnd,
                    S::horizontalDragCancel>(*r, c);
        // A scale recognizer already follows one-pointer pans, so pan callbacks alone make a pan
        // recognizer.
        const bool scale = c.any(gesture_slots::kScaleSlots);
        // With a scale callback set the mask is 0, so ensure() drops a pan recognizer left from an
        // earlier widget. Given onPanUpdate and onScaleUpdate together, just the scale recognizer
        // is made.
        if (auto* r = ensure(pan_, scale ? 0 : gesture_slots::kPanSlots, sync))
            setDrag<S::panDown, S::panStart, S::panUpdate, S::panEnd, S::panCancel>(*r, c);
        if (auto* r = ensure(scale_, gesture_slots::kScaleSlots, sync)) {
            r->onStart = c.get<S::scaleStart>();
            r->onUpdate = c.get<S::scaleUpdate>();
            r->onEnd = c.get<S::scaleEnd>();
        }
    }

    // Serves the vertical, horizontal and pan recognizers through their common base. The slots are
    // template arguments because the type that get() returns depends on the slot.
    template <GestureCallbackTable::Slot Down, GestureCallbackTable::Slot Start, GestureCallbackTable::Slot Update,
              GestureCallbackTable::Slot End, GestureCallbackTable::Slot Cancel>
    static void setDrag(DragGestureRecognizer& r, const GestureCallbackTable& c) {
        r.onDown = c.get<Down>();
        r.onStart = c.get<Start>();
        r.onUpdate = c.get<Update>();
        r.onEnd = c.get<End>();
        r.onCancel = c.get<Cancel>();
    }

    // Lists the recognizers that exist, in the order they receive a down. That order is set here,
    // not by the member declarations, where tap_ comes first.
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
        // Has to run before all() is called, so that recognizers made for this down receive it
        // too.
        syncRecognizers(Sync::makeMissing);
        for (GestureRecognizer* r : all()) r->addPointer(event);
    }

    // This and the members below are null until a down needs them, and null again once the widget
    // has no callback for them.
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
    // The recognizers exist before the first down, so handleDown() has none to make.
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
            // An entry without make takes nothing over: an earlier recognizer of that kind is
            // disposed below unless another factory claims it.
            if (!factory.make) continue;
            // Testing the recognizer passes over entries already moved out. With two factories of
            // one kind and one old recognizer, the first takes the old one and the second makes
            // its own.
            auto kept = std::find_if(recognizers_.begin(), recognizers_.end(),
                                     [&](const Made& made) { return made.recognizer && made.kind == factory.kind; });
            Made made = kept != recognizers_.end() ? std::move(*kept) : Made{factory.kind, factory.make()};
            // Runs for reused recognizers as well as new ones, so their settings follow the
            // current widget.
            if (factory.configure) factory.configure(*made.recognizer);
            next.push_back(std::move(made));
        }
        // Entries that still hold a recognizer were not taken over. They are disposed before the
        // assignment below destroys them.
        for (Made& old : recognizers_)
            if (old.recognizer) old.recognizer->dispose();
        recognizers_ = std::move(next);
    }

    void handleDown(const PointerEvent& event) {
        // Recognizers get the down in the order of the widget's gestures list, which each sync
        // rebuilds.
        for (Made& made : recognizers_) made.recognizer->addPointer(event);
    }

    std::vector<Made> recognizers_;
};

} // namespace

// The table moves just the callbacks out of a, so behavior, supportedDevice and child can still be
// read after it.
GestureDetector::GestureDetector(Args&& a)
    : StatefulWidget(std::move(a.key)), callbacks_(std::make_unique<const GestureCallbackTable>(a)),
      behavior_(a.behavior), supportedDevice_(a.supportedDevice), child_(std::move(a.child)) {}

// Defined where GestureCallbackTable is a complete type, as destroying a unique_ptr to it
// requires.
GestureDetector::~GestureDetector() = default;

std::unique_ptr<State<>> GestureDetector::createState() const { return std::make_unique<GestureDetectorState>(); }

std::unique_ptr<State<>> RawGestureDetector::createState() const { return std::make_unique<RawGestureDetectorState>(); }

} // namespace toolkit
