/*
 * Lays out a page frame with two sliding drawers, and shows snack bars one at a time over a
 * messenger's child. Each drawer has its own controller; status changes rebuild the scaffold,
 * which adds or drops the drawer's layer, while the ticks between rebuild just that layer. The
 * messenger queues its bars, the front one being on screen, and slides them with one shared
 * controller. A bar passes from startCurrent through its entrance, a timer and hideCurrentSnackBar
 * to finishCurrent, which reports the reason and starts the next. While a bar leaves, hiding_
 * holds that reason.
 */
#include "toolkit/overlay/scaffold.h"

#include "toolkit/animation/transitions.h"
#include "toolkit/animation/tween.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

#include <cassert>

namespace toolkit {

// Scaffold

ScaffoldState* Scaffold::of(BuildContext& context) { return context.findAncestorStateOfType<ScaffoldState>(); }

ScaffoldState::~ScaffoldState() = default;

void ScaffoldState::initState() { drawerDuration_ = widget().args.drawerDuration; }

void ScaffoldState::dispose() {
    if (drawer_) drawer_->dispose();
    if (endDrawer_) endDrawer_->dispose();
}

// Makes the controller in `slot` (drawer_ or endDrawer_) on first use and returns the same one
// afterwards. The listener rebuilds on status changes because drawerLayer leaves the layer out
// while the controller is dismissed: the rebuild at the start of opening brings it in, the one at
// the end of closing takes it away.
AnimationController& ScaffoldState::drawerController(std::shared_ptr<AnimationController>& slot) {
    if (!slot) {
        slot = std::make_shared<AnimationController>(drawerDuration_, this);
        slot->addStatusListener([this](AnimationStatus) {
            if (mounted()) setState();
        });
    }
    return *slot;
}

// A drawer that never moved is closed: its controller would be dismissed, so none is made to
// close it or to ask.
void ScaffoldState::openDrawer() {
    if (hasDrawer()) {
        // Opening one drawer sends the other back, so the two may overlap for the length of a
        // transition but do not both stay open.
        if (endDrawer_) endDrawer_->reverse();
        drawerController(drawer_).forward();
    }
}
void ScaffoldState::closeDrawer() {
    if (drawer_) drawer_->reverse();
}
void ScaffoldState::openEndDrawer() {
    if (hasEndDrawer()) {
        if (drawer_) drawer_->reverse();
        drawerController(endDrawer_).forward();
    }
}
void ScaffoldState::closeEndDrawer() {
    if (endDrawer_) endDrawer_->reverse();
}
// Turns false as soon as closing begins, although the panel is still sliding out.
bool ScaffoldState::isDrawerOpen() const { return drawer_ && drawer_->isForwardOrCompleted(); }
bool ScaffoldState::isEndDrawerOpen() const { return endDrawer_ && endDrawer_->isForwardOrCompleted(); }

WidgetPtr ScaffoldState::drawerLayer(const WidgetPtr& drawer, const std::shared_ptr<AnimationController>& controller,
                                     bool end) {
    // A closed drawer adds no layer at all, so its opaque scrim cannot take the taps meant for the
    // page.
    if (!drawer || !controller || controller->isDismissed()) return nullptr;
    const auto& a = widget().args;
    AnimationController* c = controller.get();
    // The drawer goes in as `.child`, outside the builder, so each tick reuses the same widget and
    // rebuilds just the scrim and the panel's position.
    return AnimatedBuilder::make({
        .key = makeKey(end ? "endDrawer" : "drawer"),
        .animation = c,
        .builder = [c, end, a](BuildContext&, const WidgetPtr& child) -> WidgetPtr {
            // At t = 0.25 a scrim colour of opacity 0.4 is drawn at 0.1.
            const double t = c->value();
            auto scrim = GestureDetector::make({
                .onTap = [c] { c->reverse(); },
                .behavior = HitTestBehavior::opaque,
                .child = ColoredBox::make({.color = a.drawerScrimColor.withOpacity(a.drawerScrimColor.opacity() * t)}),
            });
            // The translation is a fraction of the panel's own width. At t = 0.25 a 300 wide start
            // drawer is shifted by -0.75, which puts 225 of it past the left edge; an end drawer
            // is shifted by +0.75 to the right.
            auto panel = FractionalTranslation::make({.translation = {end ? 1 - t : t - 1, 0}, .child = child});
            return Stack::make({
                .fit = StackFit::expand,
                .children = {scrim,
                             end ? Positioned::make(
                                       {.top = 0, .right = 0, .bottom = 0, .width = a.drawerWidth, .child = panel})
                                 : Positioned::make(
                                       {.left = 0, .top = 0, .bottom = 0, .width = a.drawerWidth, .child = panel})},
            });
        },
        .child = drawer,
    });
}

WidgetPtr ScaffoldState::build(BuildContext&) {
    const auto& a = widget().args;
    WidgetList column;
    // The app bar takes height from the body here; with extendBodyBehindAppBar it becomes a layer
    // of the body's stack instead, and the body reaches the top.
    if (a.appBar && !a.extendBodyBehindAppBar) column.push_back(a.appBar);
    WidgetList bodyLayers{a.body ? a.body : SizedBox::expand()};
    if (a.appBar && a.extendBodyBehindAppBar)
        bodyLayers.push_back(Positioned::make({.left = 0, .top = 0, .right = 0, .child = a.appBar}));
    // extendBody counts only when there is a bar. Without one, the floating button takes the plain
    // corner placement below.
    bool barOverBody = a.extendBody && a.bottomNavigationBar;
    if (barOverBody) {
        // The bar lies over the body's bottom, and the floating button stands above the bar.
        WidgetList bottom;
        if (a.floatingActionButton)
            bottom.push_back(Align::make({.alignment = Alignment::centerRight(),
                                          .child = Padding::make({.padding = EdgeInsets::only(0, 0, 16, 16),
                                                                  .child = a.floatingActionButton})}));
        bottom.push_back(a.bottomNavigationBar);
        bodyLayers.push_back(Positioned::make({.left = 0,
                                               .right = 0,
                                               .bottom = 0,
                                               .child = Column::make({.mainAxisSize = MainAxisSize::min,
                                                                      .crossAxisAlignment = CrossAxisAlignment::stretch,
                                                                      .children = std::move(bottom)})}));
    } else if (a.floatingActionButton) {
        bodyLayers.push_back(Positioned::make({.right = 16, .bottom = 16, .child = a.floatingActionButton}));
    }
    column.push_back(
        Expanded::make({.child = Stack::make({.fit = StackFit::expand, .children = std::move(bodyLayers)})}));
    if (a.bottomNavigationBar && !barOverBody) column.push_back(a.bottomNavigationBar);
    WidgetPtr page = Column::make({.crossAxisAlignment = CrossAxisAlignment::stretch, .children = std::move(column)});
    if (a.backgroundColor) page = ColoredBox::make({.color = *a.backgroundColor, .child = page});
    // The drawers come after the page, so they cover the app bar and the bottom bar too, and the
    // end drawer is painted last.
    WidgetList layers{page};
    if (auto d = drawerLayer(a.drawer, drawer_, false)) layers.push_back(d);
    if (auto d = drawerLayer(a.endDrawer, endDrawer_, true)) layers.push_back(d);
    return Stack::make({.fit = StackFit::expand, .children = std::move(layers)});
}

// SnackBar

WidgetPtr SnackBar::build(BuildContext& context) const {
    // The content takes the width left over, which pushes the action and the close icon to the end
    // of the row.
    WidgetList row{Expanded::make({.child = args.content ? args.content : SizedBox::shrink()})};
    auto button = [&](std::string label, std::function<void()> onTap, Color color) {
        return GestureDetector::make({
            .onTap = std::move(onTap),
            .behavior = HitTestBehavior::opaque,
            .child = Padding::make({.padding = EdgeInsets::symmetric(0, 8),
                                    .child = Text::make({.text = std::move(label), .style = {.color = color}})}),
        });
    };
    // The messenger is looked up when the button is pressed, so the bar works wherever it is shown.
    BuildContext* ctx = &context;
    if (!args.actionLabel.empty()) {
        auto onAction = args.onAction;
        row.push_back(button(
            args.actionLabel,
            [onAction, ctx] {
                // The action runs while this bar is still at the front, so a bar it shows queues
                // up behind, and the hide that follows applies to this one.
                if (onAction) onAction();
                if (auto* m = ScaffoldMessenger::of(*ctx)) m->hideCurrentSnackBar(SnackBarClosedReason::action);
            },
            Color(0xFF90CAF9)));
    }
    if (args.showCloseIcon) {
        row.push_back(button(
            "✕",
            [ctx] {
                if (auto* m = ScaffoldMessenger::of(*ctx)) m->hideCurrentSnackBar(SnackBarClosedReason::dismiss);
            },
            Color(0xFFFFFFFF)));
    }
    const Color background = args.backgroundColor.value_or(Color(0xFF323232));
    return Container::make({
        .padding = EdgeInsets::symmetric(14, 16),
        .decoration =
            BoxDecoration{.color = background,
                          .borderRadius = args.floating ? std::optional(BorderRadius::circular(4)) : std::nullopt},
        .margin = args.floating ? std::optional(EdgeInsets::all(8)) : std::nullopt,
        .child = DefaultTextStyle::make(
            {.style = {.color = Color(0xFFFFFFFF)}, .child = Row::make({.children = std::move(row)})}),
    });
}

// ScaffoldMessenger

ScaffoldMessengerState* ScaffoldMessenger::of(BuildContext& context) {
    return context.findAncestorStateOfType<ScaffoldMessengerState>();
}

ScaffoldMessengerState::~ScaffoldMessengerState() = default;

void ScaffoldMessengerState::initState() { transitionDuration_ = widget().args.transitionDuration; }

// The timer is cancelled first, since its callback uses this state. Bars still queued are dropped
// without a call to their onClosed.
void ScaffoldMessengerState::dispose() {
    timer_.cancel();
    if (controller_) controller_->dispose();
    queue_.clear();
}

AnimationController& ScaffoldMessengerState::controller() {
    if (controller_) return *controller_;
    controller_ = std::make_shared<AnimationController>(transitionDuration_, this);
    controller_->addStatusListener([this](AnimationStatus status) {
        // The display time starts when the entrance ends: with a 250 ms transition and a 4 s
        // duration the bar begins to leave after 4.25 s. While hiding_ is set no timer is armed,
        // as the bar is already on its way out.
        if (status == AnimationStatus::completed && !hiding_ && !queue_.empty()) {
            timer_ = base::Timer::once(queue_.front().bar->args.duration,
                                       [this] { hideCurrentSnackBar(SnackBarClosedReason::timeout); });
        }
        // Dismissed means the end of an exit only while hiding_ is set; startCurrent clears it
        // before rewinding to 0, so the rewind cannot finish the new bar.
        if (status == AnimationStatus::dismissed && hiding_) finishCurrent(*hiding_);
    });
    return *controller_;
}

void ScaffoldMessengerState::showSnackBar(std::shared_ptr<const SnackBar> bar,
                                          std::function<void(SnackBarClosedReason)> onClosed) {
    if (!bar) return;
    queue_.push_back({std::move(bar), std::move(onClosed)});
    // A bar stays at the front until its exit has ended, so one added meanwhile waits and is
    // started by finishCurrent.
    if (queue_.size() == 1) startCurrent();
}

void ScaffoldMessengerState::startCurrent() {
    hiding_.reset();
    if (mounted()) setState();
    controller().forward(0);
}

void ScaffoldMessengerState::hideCurrentSnackBar(SnackBarClosedReason reason) {
    // The first reason wins: a timeout or a second tap during the exit changes nothing.
    if (queue_.empty() || hiding_) return;
    timer_.cancel();
    hiding_ = reason;
    // A dismissed controller has nothing to reverse and would report no status change, so the bar
    // is finished directly.
    if (controller().isDismissed()) {
        finishCurrent(reason);
    } else {
        controller_->reverse();
    }
}

void ScaffoldMessengerState::removeCurrentSnackBar(SnackBarClosedReason reason) {
    if (queue_.empty()) return;
    timer_.cancel();
    hiding_ = reason;
    controller().setValue(0); // the dismissed status listener finishes it
    // Reached with hiding_ still set when the controller was already at 0 and the listener did not
    // fire. If it did fire, finishCurrent has cleared hiding_, and this check keeps the next bar
    // from being finished as well.
    if (!queue_.empty() && hiding_) finishCurrent(reason);
}

void ScaffoldMessengerState::clearSnackBars() {
    if (queue_.empty()) return;
    std::vector<Item> dropped;
    // The waiting bars are taken out before the front one is hidden, so finishCurrent finds no
    // successor to start.
    while (queue_.size() > 1) {
        dropped.push_back(std::move(queue_.back()));
        queue_.pop_back();
    }
    hideCurrentSnackBar(SnackBarClosedReason::remove);
    // `dropped` was filled from the back, so walking it in reverse restores queue order: for A, B,
    // C it holds C, B and reports B, then C. A is reported by finishCurrent.
    for (auto it = dropped.rbegin(); it != dropped.rend(); ++it)
        if (it->onClosed) it->onClosed(SnackBarClosedReason::remove);
}

void ScaffoldMessengerState::finishCurrent(SnackBarClosedReason reason) {
    if (queue_.empty()) return;
    // The bar leaves the queue and hiding_ is cleared before onClosed runs, so the callback sees
    // the messenger without it. `reason` is a copy, which is why clearing hiding_ does not affect
    // it.
    Item item = std::move(queue_.front());
    queue_.pop_front();
    hiding_.reset();
    timer_.cancel();
    if (mounted()) setState();
    if (item.onClosed) item.onClosed(reason);
    if (!queue_.empty()) startCurrent();
}

WidgetPtr ScaffoldMessengerState::build(BuildContext&) {
    WidgetList layers{widget().args.child ? widget().args.child : SizedBox::expand()};
    // The front bar remains in the queue during its exit, so this layer is there for the whole
    // slide out.
    if (!queue_.empty()) {
        assert(controller_ && "a queued bar has started, which made the controller");
        // Offsets are fractions of the bar's own height: at 0.25 a 56 high bar sits 0.75 of it,
        // 42, below its resting place.
        auto slide = std::make_shared<const Tween<Offset>>(Offset{0, 1}, Offset{0, 0});
        layers.push_back(Positioned::make({
            .left = 0,
            .right = 0,
            .bottom = 0,
            .child = SlideTransition::make({
                .position = toolkit::animate<Offset>(slide, controller_),
                // A key per bar, so the next bar never inherits the state of the previous one.
                .child = KeyedSubtree::make(
                    valueKey<std::uintptr_t>(reinterpret_cast<std::uintptr_t>(queue_.front().bar.get())),
                    queue_.front().bar),
            }),
        }));
    }
    return Stack::make({.fit = StackFit::expand, .children = std::move(layers)});
}

} // namespace toolkit
