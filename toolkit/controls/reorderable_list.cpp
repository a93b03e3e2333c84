/*
 * Shows rows in a scrolling column and lets one be lifted and carried by pointer, or moved a place
 * by keyboard. The list's state owns the drag: it measures the rows at the lift, turns pointer
 * travel into an offset and a target place, and scrolls near the edges with a ticker. Each build
 * hands the rows a placement, by which they animate aside or follow the pointer, and they pass
 * gestures and keys back to the list. The children aren't reordered here: onReorder tells the
 * owner, who supplies the new order.
 */
#include "toolkit/controls/reorderable_list.h"

#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/ticker.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/controls/control_glyph.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

namespace toolkit {
namespace {

class ReorderableListState;

/// What the list tells one row: where it stands and how far it is moved.
struct RowPlacement {
    // Not owned. Rows call it up to and including their own dispose.
    ReorderableListState* list = nullptr;
    int index = 0;
    double shift = 0;         ///< towards this offset the row animates (others make room)
    bool lifted = false;      ///< the row being dragged
    double dragOffset = 0;    ///< of the lifted row, following the pointer
    bool animateShift = true; ///< false puts the row in place at once (after a drop)
};

struct ReorderableRowArgs {
    KeyPtr key;
    RowPlacement placement;
    bool handle = true;
    bool longPress = true;
    std::chrono::microseconds duration{0};
    WidgetPtr child;
};

class ReorderableRow final : public StatefulWidgetOf<ReorderableRow, ReorderableRowArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
};

// While the lifted row is this near an edge of the view, the list scrolls that way, faster the
// nearer it is, up to kEdgeScrollSpeed (logical pixels a second) at the edge.
constexpr double kEdgeZone = 48;
constexpr double kEdgeScrollSpeed = 800;

// lifted_ tells whether a drag is on. Between startDrag and endDrag the measured heights stay
// fixed, and follow derives the offset, the target and the edge speed from them, the pointer's
// travel and the scroll position.
class ReorderableListState final : public SingleTickerProviderStateMixin<ReorderableListView> {
public:
    void initState() override {
        edgeTicker_ = createTicker([this](Duration elapsed) { edgeScroll(elapsed); });
    }

    void dispose() override { edgeTicker_->stop(); }

    WidgetPtr build(BuildContext&) override {
        const auto& a = widget().args;
        WidgetList rows;
        const int count = int(a.children.size());
        for (int i = 0; i < count; ++i) {
            const WidgetPtr& child = a.children[size_t(i)];
            // A child without a key is known by its index, so after a reorder the row's state, its
            // focus included, stays with the place instead of going with the item.
            KeyPtr key = child->key() ? child->key() : valueKey<int>(i);
            rows.push_back(ReorderableRow::make({
                .key = key,
                .placement = placementOf(i),
                .handle = a.buildDefaultDragHandles,
                .longPress = a.longPressToDrag,
                .duration = a.duration,
                .child = child,
            }));
        }
        // A plain column holding all the rows, so that startDrag can measure those outside the
        // view as well.
        return SingleChildScrollView::make({
            .controller = controllerPtr(),
            .physics = a.physics,
            .padding = a.padding,
            .child = Column::make({.mainAxisSize = MainAxisSize::min,
                                   .crossAxisAlignment = CrossAxisAlignment::stretch,
                                   .children = std::move(rows)}),
        });
    }

    void registerRow(int index, Element* row) { rows_[index] = row; }
    // Erases only if the index still belongs to this row. When A at 0 and B at 1 change places, B
    // may update first and register at 0; A then gives up index 0, and an unconditional erase
    // would drop B.
    void unregisterRow(int index, Element* row) {
        if (auto found = rows_.find(index); found != rows_.end() && found->second == row) rows_.erase(found);
    }

    void startDrag(int index) {
        // One drag at a time: a second lift is ignored while a row is up.
        if (lifted_ >= 0) return;
        const int count = int(widget().args.children.size());
        // Heights are taken once, at the lift, and the drag is reckoned from them throughout. A
        // row that isn't registered or has no size counts as 0.
        extents_.assign(size_t(count), 0);
        for (int i = 0; i < count; ++i) {
            auto found = rows_.find(i);
            const auto* box =
                found == rows_.end() ? nullptr : dynamic_cast<RenderBox*>(found->second->findRenderObject());
            extents_[size_t(i)] = box && box->hasSize() ? box->size().height : 0;
        }
        lifted_ = index;
        // Starting at the row's own place means that a drop without movement reports nothing.
        target_ = index;
        dragOffset_ = 0;
        pointerOffset_ = 0;
        liftScroll_ = pixels();
        // Lets the other rows animate aside again after an earlier drop had switched that off.
        settled_ = false;
        setState();
    }

    // Adds to the raw travel, not to the clamped dragOffset_. A pointer that went 30 past the end
    // must come back those 30 before the row moves again.
    void dragBy(double delta) { dragTo(pointerOffset_ + delta); }

    /// The pointer stands `offset` from where it lifted the row.
    void dragTo(double offset) {
        if (lifted_ < 0) return;
        pointerOffset_ = offset;
        follow();
    }

    void endDrag() {
        // Both the end and the cancel of a gesture lead here, and a call with no row lifted does
        // nothing.
        if (lifted_ < 0) return;
        edgeTicker_->stop();
        const int from = lifted_, to = target_;
        // The drag is cleared before the callback runs, so a rebuild it causes finds no lifted
        // row. settled_ makes rows drop their shifts at once: the new order already puts them
        // where the shifts had shown them, and animating would slide them a second time.
        lifted_ = -1;
        settled_ = true;
        setState();
        // The destination is an insertion index counted before the row is taken out. Moving row 1
        // to place 3 reports (1, 4); moving row 3 to place 1 reports (3, 1).
        if (to != from) move(from, to > from ? to + 1 : to);
    }

    /// Moves row `index` by `by` places (keyboard).
    bool moveBy(int index, int by) {
        const int count = int(widget().args.children.size());
        const int to = index + by;
        // Refused during a drag, whose measured heights and indices a reorder would upset, and at
        // either end of the list.
        if (lifted_ >= 0 || to < 0 || to >= count) return false;
        // Uses the same insertion index as a drop: row 0 moved down by one reports (0, 2).
        move(index, by > 0 ? to + 1 : to);
        return true;
    }

private:
    /// The app's controller, else an own one: the edge scroll moves the list through it.
    const std::shared_ptr<ScrollController>& controllerPtr() {
        if (widget().args.controller) return widget().args.controller;
        // Made on first need and kept, so the scroll view gets the same controller on later
        // builds.
        if (!ownController_) ownController_ = ScrollController::make();
        return ownController_;
    }
    ScrollController& controller() { return *controllerPtr(); }
    // Before the scroll view is attached there is no position to read, so the offset counts as 0.
    double pixels() { return controller().hasClients() ? controller().position().pixels() : 0; }

    /// Places the lifted row under the pointer, the list's scroll since the lift included, and
    /// scrolls the list on while the row stands near an edge of the view.
    void follow() {
        // Content that scrolls under a still pointer moves the row through the list: 30 of pointer
        // travel plus 20 scrolled since the lift makes 50.
        const double offset = pointerOffset_ + pixels() - liftScroll_;
        // The lifted row stays within the list.
        double before = 0, after = 0;
        for (int i = 0; i < int(extents_.size()); ++i) {
            if (i < lifted_) before += extents_[size_t(i)];
            if (i > lifted_) after += extents_[size_t(i)];
        }
        // With four rows of 50 and row 1 lifted, the offset stays between -50 and 100.
        dragOffset_ = std::clamp(offset, -before, after);
        // The target counts the other rows whose middle (where they stood) lies above the lifted row's.
        const double liftedExtent = extents_[size_t(lifted_)];
        double top = 0;
        for (int i = 0; i < lifted_; ++i) top += extents_[size_t(i)];
        // Continuing that example, an offset of 60 puts the middle at 50 + 60 + 25 = 135. The
        // middles of rows 0 and 2, at 25 and 125, lie above it and that of row 3, at 175, doesn't,
        // so the target is 2.
        const double middle = top + dragOffset_ + liftedExtent / 2;
        int target = 0;
        double y = 0;
        for (int i = 0; i < int(extents_.size()); ++i) {
            const double mid = y + extents_[size_t(i)] / 2;
            // At either end of its travel the lifted row takes the end place.
            if (i < lifted_ ? mid < middle : i > lifted_ && mid <= middle) ++target;
            y += extents_[size_t(i)];
        }
        target_ = target;
        setState();
        edgeSpeed_ = edgeSpeed(top + dragOffset_, liftedExtent);
        // Starts the ticker only when it is idle. Clearing lastTick_ keeps the first tick from
        // measuring against a time left over from an earlier run.
        if (edgeSpeed_ != 0 && !edgeTicker_->isActive()) {
            lastTick_.reset();
            edgeTicker_->start();
        } else if (edgeSpeed_ == 0 && edgeTicker_->isActive()) {
            edgeTicker_->stop();
        }
    }

    /// The speed of the edge scroll for a lifted row at `top` (in the rows' column) of `extent`:
    /// negative up, positive down, 0 away from the edges or with no room to scroll that way.
    double edgeSpeed(double top, double extent) {
        if (!controller().hasClients()) return 0;
        const ScrollPosition& position = controller().position();
        // The distance from the top of the view to the row's top; `end` is the matching distance
        // at the bottom. Either is negative when the row reaches beyond that edge.
        const double start = widget().args.padding.top + top - position.pixels();
        const double end = position.viewportDimension() - (start + extent);
        // At most a quarter of the view, so a small view keeps a calm middle: one 120 high has
        // zones of 30.
        const double zone = std::min(kEdgeZone, position.viewportDimension() / 4);
        // A view without height would otherwise lead to a division by zero.
        if (zone <= 0) return 0;
        // With a zone of 48 and the row 12 from the top, the speed is -800 * 36 / 48 = -600. The
        // top is tested first, so a row near both edges scrolls up while there is room.
        if (start < zone && position.pixels() > position.minScrollExtent())
            return -kEdgeScrollSpeed * std::clamp((zone - start) / zone, 0.0, 1.0);
        if (end < zone && position.pixels() < position.maxScrollExtent())
            return kEdgeScrollSpeed * std::clamp((zone - end) / zone, 0.0, 1.0);
        return 0;
    }

    void edgeScroll(Duration elapsed) {
        // The first tick has nothing to measure from and moves nothing. After that the step
        // follows elapsed time, not the frame rate: 0.01 s at 800 gives 8 pixels.
        const double seconds = lastTick_ ? std::chrono::duration<double>(elapsed - *lastTick_).count() : 0;
        lastTick_ = elapsed;
        if (lifted_ < 0 || !controller().hasClients()) return;
        const ScrollPosition& position = controller().position();
        const double to = std::clamp(position.pixels() + edgeSpeed_ * seconds, position.minScrollExtent(),
                                     position.maxScrollExtent());
        if (to != position.pixels()) controller().jumpTo(to);
        // The pointer may be still while the content moves, so the row's offset, the target and
        // the speed have to be worked out again. This is also what stops the ticker once the
        // scroll range is used up.
        follow();
    }
    void move(int from, int to) {
        // The callback is copied, so it outlives a replacement of the widget's arguments while it
        // runs.
        if (auto reorder = widget().args.onReorder) reorder(from, to);
    }

    RowPlacement placementOf(int i) {
        RowPlacement p{.list = this, .index = i, .animateShift = !settled_};
        // Without a drag the shift is 0, and settled_ decides whether rows go back to it at once.
        if (lifted_ < 0) return p;
        const double liftedExtent = extents_[size_t(lifted_)];
        if (i == lifted_) {
            p.lifted = true;
            p.dragOffset = dragOffset_;
        } else if (lifted_ < target_ && i > lifted_ && i <= target_) {
            p.shift = -liftedExtent;
        } else if (target_ < lifted_ && i >= target_ && i < lifted_) {
            p.shift = liftedExtent;
        }
        return p;
    }

    // The row elements by current index, not owned; rows add and remove themselves.
    std::map<int, Element*> rows_;
    std::vector<double> extents_;
    // -1 while no row is lifted; otherwise an index into extents_.
    int lifted_ = -1;
    int target_ = -1;
    double dragOffset_ = 0;
    double pointerOffset_ = 0; ///< the pointer's travel since the lift
    double liftScroll_ = 0;    ///< the scroll offset at the lift
    double edgeSpeed_ = 0;
    std::unique_ptr<Ticker> edgeTicker_;
    std::optional<Duration> lastTick_;
    std::shared_ptr<ScrollController> ownController_;
    // True from a drop until the next lift.
    bool settled_ = false;
};

class ReorderableRowState final : public TickerProviderStateMixin<ReorderableRow> {
public:
    void initState() override {
        // Unbounded because the value is a shift in pixels, which may be negative and as large as
        // a row is high.
        shift_ = AnimationController::unbounded(0, this);
        shift_->addListener([this] {
            if (mounted()) setState();
        });
        place().list->registerRow(place().index, &static_cast<Element&>(context()));
        highlight_.start([this] {
            // A change of highlight affects the ring alone, which an unfocused row doesn't show.
            if (mounted() && focused_) setState();
        });
    }

    void didUpdateWidget(const Widget& oldWidget) override {
        State::didUpdateWidget(oldWidget);
        const auto& old = static_cast<const ReorderableRow&>(oldWidget).args.placement;
        // Gives up the old index before taking the new one, so a moved row doesn't stay registered
        // twice.
        if (old.index != place().index) old.list->unregisterRow(old.index, &static_cast<Element&>(context()));
        place().list->registerRow(place().index, &static_cast<Element&>(context()));
        // During a drag the list rebuilds with each pointer move. Animating only when the shift
        // differs from the previous one keeps those rebuilds from restarting an animation under
        // way.
        if (!place().animateShift) shift_->setValue(place().shift);
        else if (old.shift != place().shift)
            shift_->animateTo(place().shift, widget().args.duration, Curves::easeInOut);
    }

    void dispose() override {
        // The list must not keep this element, since startDrag looks up render objects through it.
        place().list->unregisterRow(place().index, &static_cast<Element&>(context()));
        shift_->dispose();
    }

    WidgetPtr build(BuildContext& context) override {
        const auto& a = widget().args;
        const RowPlacement& p = place();
        const ColorScheme& scheme = Theme::of(context).colorScheme;
        WidgetPtr content = a.child;
        if (a.handle) {
            content = Row::make({.children = {
                                     Expanded::make({.child = content}),
                                     MouseRegion::make({
                                         .cursor = p.lifted ? MouseCursor::grabbing : MouseCursor::grab,
                                         .child = GestureDetector::make({
                                             .onVerticalDragStart = [this](const DragStartDetails&) { lift(); },
                                             .onVerticalDragUpdate =
                                                 [this](const DragUpdateDetails& d) {
                                                     // The handle's drag gives the travel since the last
                                                     // event, so it is added up; the long press below
                                                     // gives the whole offset from its origin and sets it
                                                     // directly.
                                                     place().list->dragBy(d.primaryDelta.value_or(0));
                                                 },
                                             .onVerticalDragEnd = [this](const DragEndDetails&) { drop(); },
                                             .onVerticalDragCancel = [this] { drop(); },
                                             .behavior = HitTestBehavior::opaque,
                                             .child = Padding::make({
                                                 .padding = EdgeInsets::symmetric(0, 12),
                                                 .child = ControlGlyph::make(
                                                     {.kind = GlyphKind::dragHandle, .color = scheme.onSurfaceVariant}),
                                             }),
                                         }),
                                     }),
                                 }});
        }
        if (a.longPress) {
            content = GestureDetector::make({
                .onLongPressStart = [this](const LongPressStartDetails&) { lift(); },
                .onLongPressMoveUpdate =
                    [this](const LongPressMoveUpdateDetails& d) { place().list->dragTo(d.offsetFromOrigin.dy); },
                .onLongPressEnd = [this](const LongPressEndDetails&) { drop(); },
                .onLongPressCancel = [this] { drop(); },
                .child = content,
            });
        }
        // The same shape of tree in every state, so that a drag in progress keeps its recognizer.
        BoxDecoration lift;
        // An unlifted row keeps an empty decoration instead of leaving the box out, as the ring
        // below does too.
        if (p.lifted) {
            lift = BoxDecoration{
                .color = scheme.surfaceContainerHigh,
                .boxShadow = {BoxShadow{.color = scheme.shadow.withOpacity(0.3), .offset = {0, 2}, .blurRadius = 6}}};
        }
        BoxDecoration ring;
        if (focused_ && highlight_.showsRing()) ring = BoxDecoration{.border = Border::all(scheme.primary, 2)};
        content = DecoratedBox::make({.decoration = lift, .child = content});
        // Painted in the foreground so that the row's own content can't cover the ring.
        content =
            DecoratedBox::make({.decoration = ring, .position = DecorationPosition::foreground, .child = content});
        // The lifted row follows the pointer directly, since an animation would lag behind it; the
        // others use their animated shift. The transform moves the painting, not the layout, so
        // the column keeps its heights.
        const double dy = p.lifted ? p.dragOffset : shift_->value();
        content = Transform::translate({0, dy}, content);
        return Focus::make({
            .onFocusChange =
                [this](bool has) {
                    if (mounted()) setState([&] { focused_ = has; });
                },
            .onKeyEvent = [this](FocusNode&, const KeyEvent& event) { return onKey(event); },
            .debugLabel = "reorderable row",
            .child = content,
        });
    }

private:
    const RowPlacement& place() const { return widget().args.placement; }

    void lift() { place().list->startDrag(place().index); }
    void drop() { place().list->endDrag(); }

    KeyEventResult onKey(const KeyEvent& event) {
        // Arrows without Control are left to others, such as scrolling or focus movement.
        if (!event.control() || event.isUp()) return KeyEventResult::ignored;
        int by = 0;
        if (event.logicalKey == LogicalKeyboardKey::arrowUp) by = -1;
        else if (event.logicalKey == LogicalKeyboardKey::arrowDown) by = 1;
        if (by == 0) return KeyEventResult::ignored;
        // The result isn't needed: the key counts as handled even when the row is at an end and
        // can't move.
        place().list->moveBy(place().index, by);
        return KeyEventResult::handled;
    }

    std::shared_ptr<AnimationController> shift_;
    bool focused_ = false;
    FocusHighlightWatch highlight_;
};

std::unique_ptr<State<>> ReorderableRow::createState() const { return std::make_unique<ReorderableRowState>(); }

} // namespace

std::unique_ptr<State<>> ReorderableListView::createState() const { return std::make_unique<ReorderableListState>(); }

} // namespace toolkit
