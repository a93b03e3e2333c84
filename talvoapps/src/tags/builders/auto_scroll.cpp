/*
 * Scrolls a position at a constant speed with a start timer, a linear animation and the position's
 * own scrolling notifier. After the first frame the state finds its position, starts listening and
 * sets the start timer, which calls run to animate to the end. The notifier closes the circle:
 * when scrolling starts, running_ gives way to interrupted_, and when it stops, the restart delay
 * sets the start timer again. Callbacks hold alive_ by value and test it before touching the
 * state, which may be gone by then.
 */
#include "talvoapps/src/tags/builders/auto_scroll.h"

#include "talvoapps/src/tags/builders/inner_scroll.h"

#include "base/clock.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/scrolling/scrollable.h"
#include "toolkit/scrolling/single_child_scroll_view.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace talvoapps {

using namespace toolkit;

namespace {

constexpr double kLongestSeconds = 24 * 60 * 60;
constexpr auto kLoopPause = std::chrono::milliseconds(500);

class AutoScrollState final : public State<AutoScrollWidget> {
public:
    void initState() override {
        if (widget().args.target == "self") controller_ = ScrollController::make();
        if (SchedulerBinding* scheduler = SchedulerBinding::instance()) {
            std::shared_ptr<bool> alive = alive_;
            // Waits for the frame because the own controller gains its position only once the
            // scroll view below has been built.
            scheduler->addPostFrameCallback([this, alive] {
                if (*alive) afterFirstFrame();
            });
        }
    }

    void dispose() override {
        *alive_ = false;
        running_ = false;
        timer_.cancel();
        loopPause_.cancel();
        stopListening();
        controller_.reset();
    }

    WidgetPtr build(BuildContext&) override {
        const AutoScrollWidgetArgs& a = widget().args;
        if (a.target != "self") return a.child;
        std::shared_ptr<ScrollController> controller = controller_;
        WidgetPtr child = a.child;
        return RyxInnerScroll::make({
            .label = AutoScrollWidget::kSelfLabel,
            .builder = [controller, child](BuildContext&, bool scrollsItself) -> WidgetPtr {
                // Without a scroll view the controller has no position, so position() returns null
                // and nothing is driven.
                if (!scrollsItself) return child;
                return SingleChildScrollView::make({.controller = controller, .child = child});
            },
        });
    }

private:
    void afterFirstFrame() {
        if (!mounted()) return;
        const std::string& target = widget().args.target;
        if (target == "page")
            if (ScrollableState* page = ScrollableState::maybeOf(context())) page_ = page->position();
        // position() reads page_, so the lookup above has to come first.
        listen();
        scheduleStart(widget().args.delay);
    }

    /// The position this element drives: the own controller's single one ("self"), else the
    /// page's; none for any other target.
    ScrollPositionPtr position() const {
        const std::string& target = widget().args.target;
        if (target == "self") {
            if (controller_ && controller_->positions().size() == 1) return controller_->positions().front();
            return nullptr;
        }
        if (target == "page") return page_.lock();
        return nullptr;
    }

    void listen() {
        ScrollPositionPtr now = position();
        if (!now) return;
        listened_ = now;
        std::shared_ptr<bool> alive = alive_;
        listener_ = now->isScrollingNotifier().addListener([this, alive] {
            if (*alive) scrollingChanged();
        });
    }

    void stopListening() {
        if (ScrollPositionPtr was = listened_.lock(); was && listener_ != 0)
            was->isScrollingNotifier().removeListener(listener_);
        listener_ = 0;
        listened_.reset();
    }

    void scheduleStart(double seconds) {
        timer_.cancel();
        const double speed = widget().args.speed;
        if (speed <= 0) return;
        std::shared_ptr<bool> alive = alive_;
        // run reads the position and speed afresh when the timer fires, so values changed during
        // the wait count.
        timer_ = base::Timer::once(std::chrono::milliseconds(AutoScrollWidget::millisecondsOf(seconds)), [this, alive] {
            if (*alive) run();
        });
    }

    void run() {
        if (!mounted()) return;
        ScrollPositionPtr at = position();
        if (!at) return;
        const AutoScrollWidgetArgs& a = widget().args;
        if (!(a.speed > 0) || !std::isfinite(a.speed)) return;
        // Set before animateTo so that scrollingChanged also sees the scrolling that this run
        // itself causes.
        running_ = true;
        const double end = at->maxScrollExtent();
        const double remaining = end - at->pixels();
        if (remaining > 0 && std::isfinite(remaining)) {
            // 300 pixels left at speed 50 take 6 seconds, so 6000 ms.
            const auto duration = std::chrono::milliseconds(AutoScrollWidget::millisecondsOf(remaining / a.speed));
            std::shared_ptr<bool> alive = alive_;
            at->animateTo(end, std::chrono::duration_cast<base::Duration>(duration), Curves::linear, [this, alive] {
                // Once scrollingChanged has cleared running_, this does nothing and the restart
                // delay decides what follows; otherwise a looping run pauses, jumps to the top and
                // waits the delay again.
                if (!*alive || !running_ || !widget().args.loop) return;
                loopPause_ = base::Timer::once(kLoopPause, [this, alive] {
                    if (!*alive || !running_) return;
                    if (ScrollPositionPtr again = position()) again->jumpTo(0);
                    scheduleStart(widget().args.delay);
                });
            });
            return;
        }
        // At the end without looping, running_ stays true, so a later scroll still counts as an
        // interruption and can schedule another run.
        if (!a.loop) return;
        if (end > 0 && std::isfinite(end)) {
            at->jumpTo(0);
            // Runs again at once; after the jump something remains, so this ends in the animation.
            if (at->maxScrollExtent() - at->pixels() > 0) run();
            return;
        }
        running_ = false; // nothing to scroll at all
    }

    void scrollingChanged() {
        ScrollPositionPtr at = listened_.lock();
        if (!at) return;
        const bool scrolling = at->isScrollingNotifier().value();
        // A scroll while running_ is false, as in the first delay, changes nothing here and leaves
        // the start timer pending.
        if (scrolling && running_) {
            interrupted_ = true;
            running_ = false;
            timer_.cancel();
        } else if (!scrolling && interrupted_) {
            interrupted_ = false;
            const AutoScrollWidgetArgs& a = widget().args;
            // With delay 3, a restart of -2 gives 3 seconds, 0 gives a timer of 0 ms and -1 leaves
            // the element at rest.
            const double restart = a.restart == -2 ? a.delay : a.restart;
            if (restart >= 0) scheduleStart(restart);
        }
    }

    std::shared_ptr<ScrollController> controller_;
    std::weak_ptr<ScrollPosition> page_;
    std::weak_ptr<ScrollPosition> listened_;
    base::ListenerId listener_ = 0;
    base::Timer timer_;
    base::Timer loopPause_;
    bool running_ = false;
    bool interrupted_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

AutoScrollWidget::~AutoScrollWidget() = default;

std::unique_ptr<State<>> AutoScrollWidget::createState() const { return std::make_unique<AutoScrollState>(); }

long long AutoScrollWidget::millisecondsOf(double seconds) {
    // The negated test also catches NaN. 2.5 gives 2500, and infinity is cut to a day, 86400000.
    if (!(seconds > 0)) return 0;
    return std::llround(std::min(seconds, kLongestSeconds) * 1000);
}

} // namespace talvoapps
