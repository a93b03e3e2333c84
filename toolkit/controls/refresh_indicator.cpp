/*
 * Turns the scroll notifications of its child into a pull distance, shows that pull as a disc, and
 * starts a task when the drag ends far enough down. The mode runs from idle to drag, then through
 * refresh and done, or through canceled, back to idle. During a drag the pull sets the animation
 * controller's value directly; afterwards the controller animates to rest or away. Its listener
 * rebuilds the disc and, once the way out has ended, returns the mode to idle, which a new pull
 * requires.
 */
#include "toolkit/controls/refresh_indicator.h"

#include "base/log.h"
#include "base/task.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/scrolling/scroll_notification.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>

namespace toolkit {
namespace {

constexpr double kDiscSize = 40;
/// How much of a pull past the trigger still moves the disc.
constexpr double kOverPull = 0.5;

class RefreshIndicatorState final : public TickerProviderStateMixin<RefreshIndicator> {
public:
    // Read once: a later widget with another settleDuration doesn't change this state.
    void initState() override { settleDuration_ = widget().args.settleDuration; }

    void dispose() override {
        // Expires the weak pointer held by a refresh still under way, so that its coroutine leaves
        // this state alone when it resumes.
        alive_.reset();
        if (position_) position_->dispose();
    }

    WidgetPtr build(BuildContext& context) override {
        const auto& a = widget().args;
        WidgetList layers{NotificationListener<ScrollNotification>::make({
            .onNotification = [this](const ScrollNotification& n) { return onScroll(n); },
            .child = a.child,
        })};
        if (mode_ != Mode::idle) layers.push_back(indicator(context));
        return Stack::make({.fit = StackFit::passthrough, .children = std::move(layers)});
    }

private:
    enum class Mode { idle, drag, refresh, done, canceled };

    /// The disc's controller, made with the first pull: most lists are never pulled.
    AnimationController& position() {
        if (!position_) {
            // The value is the pull measured in trigger distances: 0 is hidden, 1 is the trigger,
            // and 1.5 is the upper bound.
            position_ = std::make_shared<AnimationController>(settleDuration_, this, 0, 1 + kOverPull, 0.0);
            position_->addListener([this] { onPosition(); });
        }
        return *position_;
    }

    WidgetPtr indicator(BuildContext& context) {
        const auto& a = widget().args;
        const ColorScheme& scheme = Theme::of(context).colorScheme;
        const double v = position().value();
        const double travel = a.displacement + kDiscSize;
        // With displacement 40 and edgeOffset 0 the travel is 80: v = 0 puts the top at -40, just
        // out of sight, v = 0.5 at 0 and v = 1 at 40. Past 1 the disc moves at a quarter of the
        // rate, so v = 1.5 gives 40 + 0.5 * 20 = 50.
        const double top = a.edgeOffset - kDiscSize + travel * std::min(v, 1.0) + std::max(0.0, v - 1) * travel / 4;
        const bool armed = pull_ >= a.triggerDistance;
        std::optional<double> arc;
        // A pull of 40 out of 80 draws 0.4 of the circle, and the arc stops at 0.8 however long
        // the pull. In refresh mode the arc stays unset, which makes the progress indicator spin.
        if (mode_ == Mode::drag || mode_ == Mode::canceled) arc = std::min(pull_ / a.triggerDistance, 1.0) * 0.8;
        if (mode_ == Mode::done) arc = 1.0;
        WidgetPtr disc = Container::make({
            .padding = EdgeInsets::all(10),
            .decoration =
                BoxDecoration{.color = a.backgroundColor.value_or(scheme.surfaceContainerHigh),
                              .boxShadow = {BoxShadow{
                                  .color = scheme.shadow.withOpacity(0.25), .offset = {0, 1}, .blurRadius = 3}},
                              .shape = BoxShape::circle},
            .width = kDiscSize,
            .height = kDiscSize,
            .child = CircularProgressIndicator::make({
                .value = arc,
                .color = a.color.value_or(scheme.primary).withOpacity(armed || !arc ? 1.0 : 0.6),
                .strokeWidth = 2.5,
            }),
        });
        return Positioned::make({
            .left = 0,
            .top = top,
            .right = 0,
            .child = IgnorePointer::make({.child = Center::make({.child = disc})}),
        });
    }

    // A predicate replaces the whole default test, the vertical axis included.
    bool counts(const ScrollNotification& n) const {
        const auto& predicate = widget().args.notificationPredicate;
        if (predicate) return predicate(n);
        return n.depth == 0 && n.metrics.axis == Axis::vertical;
    }

    static bool dragging(const ScrollNotification& n) {
        // The notification holds its position weakly; one that is gone counts as not dragging.
        auto position = n.position.lock();
        return position && position->activity() == ScrollActivityKind::drag;
    }

    bool onScroll(const ScrollNotification& n) {
        // Both this and the final return give false, so listeners further up still receive the
        // notification.
        if (!counts(n)) return false;
        const bool pulling = mode_ == Mode::drag;
        if (dynamic_cast<const ScrollStartNotification*>(&n)) {
            if (mode_ == Mode::idle && n.metrics.extentBefore() == 0 && dragging(n)) startPull();
        } else if (const auto* over = dynamic_cast<const OverscrollNotification*>(&n)) {
            // Overscroll is negative past the top. This also starts a pull when the drag began
            // further down and then reached the top.
            if (mode_ == Mode::idle && over->overscroll < 0 && n.metrics.extentBefore() == 0 && dragging(n))
                startPull();
            // Reads mode_ afresh, not `pulling`, because startPull may have just changed it; the
            // overscroll that starts a pull then counts towards it. An overscroll of -5 adds 5.
            if (mode_ == Mode::drag) setPull(pull_ - over->overscroll);
        } else if (const auto* update = dynamic_cast<const ScrollUpdateNotification*>(&n)) {
            if (pulling) {
                // Physics that let the content run past its top report the pull as the position.
                if (n.metrics.pixels < n.metrics.minScrollExtent) setPull(n.metrics.minScrollExtent - n.metrics.pixels);
                else setPull(pull_ - update->scrollDelta);
                // The pull has been pushed back to nothing and the content is scrolling again, so
                // the drag is no longer a pull.
                if (pull_ <= 0 && n.metrics.extentBefore() > 0) cancel();
            }
        } else if (dynamic_cast<const ScrollEndNotification*>(&n)) {
            if (pulling) release();
        }
        return false;
    }

    void startPull() {
        position().stop();
        mode_ = Mode::drag;
        pull_ = 0;
        setState();
    }

    void setPull(double pull) {
        pull_ = std::max(0.0, pull);
        // No setState here: the controller's listener does the rebuilding. pull_ itself isn't
        // capped, so the release test sees the true distance.
        position().setValue(pull_ / widget().args.triggerDistance);
    }

    void release() {
        if (pull_ >= widget().args.triggerDistance) refresh();
        else cancel();
    }

    void cancel() {
        mode_ = Mode::canceled;
        settle();
    }

    void refresh() {
        mode_ = Mode::refresh;
        // Brings the disc from wherever it was released, often past 1, to its resting place.
        position().animateTo(1);
        setState();
        auto onRefresh = widget().args.onRefresh;
        // With nothing to run, the indicator goes straight on to settling.
        if (!onRefresh) {
            finishRefresh();
            return;
        }
        base::spawn(awaitRefresh(alive_, this, onRefresh()), "RefreshIndicator");
    }

    // Static, with the weak pointer taken by value, because the state may be destroyed while the
    // work is awaited. `self` may be touched only after `alive` has been checked, so the order of
    // that test matters. A task that throws ends the refresh just as a completed one does.
    static base::Task<void> awaitRefresh(std::weak_ptr<int> alive, RefreshIndicatorState* self, base::Task<void> work) {
        try {
            co_await std::move(work);
        } catch (...) {
            base::log("RefreshIndicator", "Error: " + base::exceptionMessage(std::current_exception()));
        }
        if (alive.expired() || !self->mounted()) co_return;
        self->finishRefresh();
    }

    void finishRefresh() {
        if (mode_ != Mode::refresh) return;
        mode_ = Mode::done;
        settle();
    }

    /// Takes the disc back up; the indicator is idle once it is gone.
    void settle() {
        // Expects mode_ to be done or canceled already, since onPosition returns to idle from
        // those two alone.
        position().animateTo(0);
        // If the disc is at 0 already there may be no animation to report an end, and the mode
        // would never return to idle.
        if (!position_->isAnimating()) onPosition();
        setState();
    }

    void onPosition() {
        if (!mounted()) return;
        // Reaching 1 in refresh mode ends an animation too, but must leave the mode as it is.
        if ((mode_ == Mode::done || mode_ == Mode::canceled) && !position_->isAnimating()) {
            mode_ = Mode::idle;
            pull_ = 0;
        }
        setState();
    }

    Duration settleDuration_{};
    std::shared_ptr<AnimationController> position_;
    // The number means nothing; only the pointer's lifetime is used.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    Mode mode_ = Mode::idle;
    // Logical pixels, never below 0.
    double pull_ = 0;
};

} // namespace

std::unique_ptr<State<>> RefreshIndicator::createState() const { return std::make_unique<RefreshIndicatorState>(); }

} // namespace toolkit
