/*
 * Keeps the state of a row that can be swiped or deleted away. A phase variable says what is going
 * on, and the drag handlers, the Delete key and the listeners of two animation controllers check
 * it before they act. Drags write the row's offset into the first controller as a fraction of its
 * extent; on release that controller runs either back to 0 or on to 1 or -1. When the slide ends,
 * the second controller shrinks the row, if a positive collapse time is set, and then the owner's
 * callback runs. A confirmation task, when given, stands between release and slide.
 */
#include "toolkit/controls/dismissible.h"

#include "base/log.h"
#include "base/task.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/animation/transitions.h"
#include "toolkit/controls/control_glyph.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/directionality.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <cmath>

namespace toolkit {
namespace {

// Share of the extent used by thresholdFor when a direction has no entry, or an entry that is not
// a number.
constexpr double kDefaultThreshold = 0.4;

// The none direction counts as not horizontal, so code that asks this must rule it out separately,
// as build does before adding drag handlers.
bool isHorizontal(DismissDirection d) {
    return d == DismissDirection::horizontal || d == DismissDirection::endToStart || d == DismissDirection::startToEnd;
}

class DismissibleState final : public TickerProviderStateMixin<Dismissible> {
public:
    void initState() override {
        // The value is the row's offset as a signed share of its extent: 0 at rest, 1 fully right
        // or down, -1 fully left or up.
        move_ = std::make_shared<AnimationController>(widget().args.movementDuration, this, -1, 1, 0.0);
        move_->addListener([this] { onMove(); });
        // The value is the share of the row's size that is left, so it starts at 1. The duration
        // given here is provisional, because afterSlide sets the current one just before the
        // collapse.
        resize_ =
            std::make_shared<AnimationController>(widget().args.resizeDuration.value_or(Duration{0}), this, 0, 1, 1.0);
        resize_->addListener([this] { onResize(); });
        // A change of highlight matters only while the row has the focus, so other rows are not
        // rebuilt for it.
        highlight_.start([this] {
            if (mounted() && focused_) setState();
        });
    }

    void didUpdateWidget(const Widget& oldWidget) override {
        State::didUpdateWidget(oldWidget);
        // Only the movement time is carried over here; the collapse time is read from the widget
        // when the collapse starts.
        move_->duration = widget().args.movementDuration;
    }

    void dispose() override {
        // Expires the weak pointer held by a pending confirmation, which then returns without
        // touching this object.
        alive_.reset();
        move_->dispose();
        resize_->dispose();
    }

    WidgetPtr build(BuildContext& context) override {
        const auto& a = widget().args;
        if (phase_ == Phase::gone) return SizedBox::make({.width = 0, .height = 0});
        const bool horizontal = isHorizontal(a.direction);
        const double value = move_->value();
        WidgetList layers;
        // At rest no background is built. A negative offset shows the secondary background, or the
        // primary one when there is no secondary.
        if (value != 0) {
            WidgetPtr behind = value > 0 || !a.secondaryBackground ? a.background : a.secondaryBackground;
            if (behind) layers.push_back(Positioned::fill(behind));
        }
        // The offset is a fraction of the child's own size: 0.25 moves a row 400 wide by 100.
        layers.push_back(FractionalTranslation::make({
            .translation = horizontal ? Offset{value, 0} : Offset{0, value},
            .child = a.child,
        }));
        WidgetPtr row = ClipRect::make({.child = Stack::make({.children = std::move(layers)})});
        if (phase_ == Phase::resizing) {
            // The row shrinks across the swipe: a horizontal swipe collapses the height, a
            // vertical one the width. The clip hides what sticks out of the shrinking box.
            const double factor = Curves::easeInOut.transform(resize_->value());
            row = ClipRect::make(
                {.child = Align::make({.alignment = Alignment::center(),
                                       .widthFactor = horizontal ? std::nullopt : std::optional<double>(factor),
                                       .heightFactor = horizontal ? std::optional<double>(factor) : std::nullopt,
                                       .child = row})});
        }
        // While confirming or sliding the detector stays in place, and the handlers turn events
        // away by checking the phase.
        if (a.direction != DismissDirection::none && phase_ != Phase::resizing) {
            GestureDetectorArgs drag{.behavior = HitTestBehavior::opaque, .child = row};
            auto start = [this](const DragStartDetails&) { dragStart(); };
            auto update = [this](const DragUpdateDetails& d) { dragUpdate(d.primaryDelta.value_or(0)); };
            auto end = [this](const DragEndDetails& d) { dragEnd(d.primaryVelocity.value_or(0)); };
            // A cancelled drag counts as a release at zero speed, so only the distance covered
            // decides whether the row goes.
            auto cancel = [this] { dragEnd(0); };
            if (horizontal) {
                drag.onHorizontalDragStart = start;
                drag.onHorizontalDragUpdate = update;
                drag.onHorizontalDragEnd = end;
                drag.onHorizontalDragCancel = cancel;
            } else {
                drag.onVerticalDragStart = start;
                drag.onVerticalDragUpdate = update;
                drag.onVerticalDragEnd = end;
                drag.onVerticalDragCancel = cancel;
            }
            row = GestureDetector::make(std::move(drag));
        }
        const bool focusable = a.focusable && a.direction != DismissDirection::none;
        return Focus::make({
            .focusNode = a.focusNode,
            .onFocusChange =
                [this](bool has) {
                    if (mounted()) setState([&] { focused_ = has; });
                },
            .onKeyEvent = [this](FocusNode&, const KeyEvent& event) { return onKey(event); },
            .canRequestFocus = focusable,
            .skipTraversal = !focusable,
            .debugLabel = "dismissible",
            .child = focusRing(context, focused_ && highlight_.showsRing(), row),
        });
    }

private:
    // A swipe runs from idle through dragging, confirming (only with a confirmDismiss), sliding
    // and resizing (only with a positive resizeDuration) to gone. Delete skips dragging.
    // springBack returns to idle from dragging or confirming; after sliding begins there is no way
    // back.
    enum class Phase { idle, dragging, confirming, sliding, resizing, gone };

    /// The ring is always in the tree (empty when hidden), so that showing it keeps a drag going.
    static WidgetPtr focusRing(BuildContext& context, bool shown, WidgetPtr child) {
        BoxDecoration ring;
        if (shown) ring.border = Border::all(Theme::of(context).colorScheme.primary, 2);
        return DecoratedBox::make(
            {.decoration = ring, .position = DecorationPosition::foreground, .child = std::move(child)});
    }

    // Without a Directionality above the row, text is taken to run left to right.
    bool endIsRight() { return Directionality::maybeOf(context()).value_or(TextDirection::ltr) == TextDirection::ltr; }

    /// The concrete direction of a movement whose sign along the axis is `sign`.
    DismissDirection directionOf(double sign) {
        // For horizontal rows the sign is physical and the result follows the text: a move to the
        // right is startToEnd in left-to-right text and endToStart in right-to-left text.
        // directionSign is the inverse.
        if (!isHorizontal(widget().args.direction)) return sign > 0 ? DismissDirection::down : DismissDirection::up;
        return (sign > 0) == endIsRight() ? DismissDirection::startToEnd : DismissDirection::endToStart;
    }

    // Expects one of the four concrete directions, as directionOf returns them, not horizontal or
    // vertical.
    bool allows(DismissDirection concrete) const {
        const DismissDirection d = widget().args.direction;
        switch (d) {
        case DismissDirection::horizontal:
            return concrete == DismissDirection::startToEnd || concrete == DismissDirection::endToStart;
        case DismissDirection::vertical: return concrete == DismissDirection::up || concrete == DismissDirection::down;
        case DismissDirection::none: return false;
        default: return concrete == d;
        }
    }

    // Returns 0 before the first layout. dragUpdate then ignores the movement and dragEnd counts
    // the distance as 0, so neither divides by zero.
    double extent() {
        const auto* box = dynamic_cast<RenderBox*>(context().findRenderObject());
        if (!box || !box->hasSize()) return 0;
        return isHorizontal(widget().args.direction) ? box->size().width : box->size().height;
    }

    void dragStart() {
        // springBack sets idle before its animation ends, so a row on its way back can be caught
        // again. The drag goes on from where the row is: at value 0.25 and extent 400 it starts
        // from 100.
        if (phase_ != Phase::idle && phase_ != Phase::dragging) return;
        move_->stop();
        phase_ = Phase::dragging;
        dragExtent_ = move_->value() * extent();
    }

    void dragUpdate(double delta) {
        if (phase_ != Phase::dragging) return;
        const double size = extent();
        if (size <= 0) return;
        double next = dragExtent_ + delta;
        // The row moves only towards the sides it may go.
        if (next > 0 && !allows(directionOf(1))) next = 0;
        if (next < 0 && !allows(directionOf(-1))) next = 0;
        // Keeps the controller's value within -1 to 1. With an extent of 400, a total of 500 is
        // held at 400, and moving back takes effect at once because the excess is not stored.
        dragExtent_ = std::clamp(next, -size, size);
        move_->setValue(dragExtent_ / size);
        if (auto update = widget().args.onUpdate; update && dragExtent_ != 0)
            update(std::abs(dragExtent_) / size, directionOf(dragExtent_));
    }

    void dragEnd(double velocity) {
        if (phase_ != Phase::dragging) return;
        const double size = extent();
        const double fraction = size > 0 ? std::abs(dragExtent_) / size : 0;
        // A fling needs the speed, an allowed side, and a sign that matches the distance dragged
        // so far. Flicking back towards the rest position therefore does not dismiss by speed.
        if (std::abs(velocity) >= widget().args.flingVelocity && allows(directionOf(velocity)) &&
            (dragExtent_ == 0 || (velocity > 0) == (dragExtent_ > 0))) {
            dismiss(directionOf(velocity));
            return;
        }
        // With an extent of 400 and the threshold 0.4, a release at 160 dismisses and one at 150
        // springs back. The check for 0 keeps a threshold of 0 from dismissing a row that has not
        // moved.
        if (dragExtent_ != 0 && fraction >= widget().thresholdFor(directionOf(dragExtent_))) {
            dismiss(directionOf(dragExtent_));
            return;
        }
        springBack();
    }

    /// The time of a move over `share` of the row's extent, at the pace of a whole slide.
    Duration movementFor(double share) const {
        // With 200 ms for a whole slide, going from 0.5 to 1 takes 100 ms. The clamp holds a
        // distance above 1, from one side of the rest position to the other, to the full time.
        return std::chrono::duration_cast<Duration>(widget().args.movementDuration * std::clamp(share, 0.0, 1.0));
    }

    void springBack() {
        phase_ = Phase::idle;
        dragExtent_ = 0;
        move_->animateTo(0, movementFor(std::abs(move_->value())));
    }

    void dismiss(DismissDirection direction) {
        direction_ = direction;
        if (auto confirm = widget().args.confirmDismiss) {
            // The phase is set before the confirmation is asked for, so drags and Delete are
            // refused until the answer arrives, and the row waits where it was released.
            phase_ = Phase::confirming;
            base::spawn(awaitConfirmation(alive_, this, confirm(direction)), "Dismissible");
            return;
        }
        slideOut();
    }

    // Static, with a weak pointer beside the raw one, because the row may be disposed of while the
    // answer is pending. A confirmation that throws is logged and counts as a refusal.
    static base::Task<void> awaitConfirmation(std::weak_ptr<int> alive, DismissibleState* self,
                                              base::Task<bool> answer) {
        bool yes = false;
        try {
            yes = co_await std::move(answer);
        } catch (...) {
            base::log("Dismissible", "confirmDismiss failed: " + base::exceptionMessage(std::current_exception()));
        }
        // The weak pointer has to be tested first, since self may be dangling once it has expired.
        if (alive.expired() || !self->mounted() || self->phase_ != Phase::confirming) co_return;
        if (yes) self->slideOut();
        else self->springBack();
    }

    void slideOut() {
        phase_ = Phase::sliding;
        const double target = directionSign(direction_);
        move_->animateTo(target, movementFor(std::abs(target - move_->value())));
        // Covers a slide with nothing left to travel, such as a row already dragged to its full
        // extent. If the listener has already reported the end, the phase check in afterSlide
        // makes this second call do nothing.
        if (!move_->isAnimating()) afterSlide();
    }

    double directionSign(DismissDirection d) {
        if (d == DismissDirection::down) return 1;
        if (d == DismissDirection::up) return -1;
        return (d == DismissDirection::startToEnd) == endIsRight() ? 1 : -1;
    }

    void onMove() {
        if (!mounted()) return;
        setState();
        // The phase tells the end of a slide from the end of a spring back, which needs no further
        // step.
        if (phase_ == Phase::sliding && !move_->isAnimating()) afterSlide();
    }

    void afterSlide() {
        if (phase_ != Phase::sliding) return;
        const auto resize = widget().args.resizeDuration;
        if (!resize || resize->count() <= 0) {
            // The row stays slid out; its owner takes it away.
            phase_ = Phase::gone;
            setState();
            finish();
            return;
        }
        // The phase changes before the animation starts, because onResize takes a stopped
        // controller for the end of the collapse only in this phase.
        phase_ = Phase::resizing;
        resize_->duration = *resize;
        resize_->reverse(1.0);
        setState();
    }

    void onResize() {
        if (!mounted()) return;
        setState();
        if (phase_ == Phase::resizing && !resize_->isAnimating()) {
            phase_ = Phase::gone;
            finish();
        }
    }

    // Calls the owner at most once in this state's life. The callback is copied to a local first,
    // so it stays alive if the owner replaces the widget during the call.
    void finish() {
        if (finished_) return;
        finished_ = true;
        if (auto dismissed = widget().args.onDismissed) dismissed(direction_);
    }

    KeyEventResult onKey(const KeyEvent& event) {
        if (event.logicalKey != LogicalKeyboardKey::delete_) return KeyEventResult::ignored;
        // Key releases, repeats that are not a press, and presses while the row is busy are
        // consumed without effect.
        if (!event.isDown() || phase_ != Phase::idle) return KeyEventResult::handled;
        DismissDirection way = directionOf(endIsRight() ? -1 : 1); // towards the start edge
        // Tries the opposite side when the first is not allowed: in left-to-right text a
        // startToEnd row refuses endToStart, whose sign is -1, and then gets startToEnd from sign
        // 1.
        if (!allows(way)) way = directionOf(-directionSign(way));
        if (!allows(way)) return KeyEventResult::ignored;
        dismiss(way);
        return KeyEventResult::handled;
    }

    std::shared_ptr<AnimationController> move_;
    std::shared_ptr<AnimationController> resize_;
    // Only its lifetime matters, the number is not read. This is the sole owner, so the reset in
    // dispose expires the weak copies.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    Phase phase_ = Phase::idle;
    double dragExtent_ = 0;
    DismissDirection direction_ = DismissDirection::none;
    bool focused_ = false;
    bool finished_ = false;
    FocusHighlightWatch highlight_;
};

} // namespace

std::unique_ptr<State<>> Dismissible::createState() const { return std::make_unique<DismissibleState>(); }

double Dismissible::thresholdFor(DismissDirection direction) const {
    const auto found = args.dismissThresholds.find(direction);
    const double value = found == args.dismissThresholds.end() ? kDefaultThreshold : found->second;
    // std::clamp would pass a NaN through, and since comparisons with NaN are false, no distance
    // would then reach the threshold.
    if (std::isnan(value)) return kDefaultThreshold;
    return std::clamp(value, 0.0, 1.0);
}

} // namespace toolkit
