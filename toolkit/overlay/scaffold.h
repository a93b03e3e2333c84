#pragma once

// The page scaffold and the snack-bar host. Scaffold lays out an app bar on top, the body,
// a bottom bar (over the body's bottom when the body extends under it), a floating button over
// the body's bottom-right corner (above the bottom bar), and side drawers that
// slide in over a scrim (opened through ScaffoldState, found by a GlobalKey or Scaffold::of;
// closed from code or by a tap on the scrim). ScaffoldMessenger shows one snack bar at a time
// along the bottom of its child: a shown bar slides in, stays for its duration (timed through
// base::Clock) and slides out; the next queued bar follows once the current one has gone.

#include "base/clock.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/foundation/color.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace toolkit {

class ScaffoldMessengerState;
class ScaffoldState;

struct ScaffoldArgs {
    KeyPtr key;
    WidgetPtr appBar;
    WidgetPtr body;
    WidgetPtr floatingActionButton;
    bool extendBodyBehindAppBar = false; ///< the body starts at the top, under the app bar
    bool extendBody = false;             ///< the body reaches the bottom edge, under the bottom bar
    WidgetPtr drawer;                    ///< slides in from the left
    WidgetPtr endDrawer;                 ///< slides in from the right
    WidgetPtr bottomNavigationBar;
    std::optional<Color> backgroundColor;
    double drawerWidth = 304;
    Color drawerScrimColor{0x8A000000};
    Duration drawerDuration = std::chrono::milliseconds(250);
};

class Scaffold final : public StatefulWidgetOf<Scaffold, ScaffoldArgs, ScaffoldState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    /// The nearest scaffold above `context` (null when there is none).
    static class ScaffoldState* of(BuildContext& context);
};

class ScaffoldState final : public TickerProviderStateMixin<Scaffold> {
public:
    ~ScaffoldState() override;
    void initState() override;
    void dispose() override;
    WidgetPtr build(BuildContext& context) override;

    void openDrawer();
    void closeDrawer();
    void openEndDrawer();
    void closeEndDrawer();
    /// Open or opening.
    bool isDrawerOpen() const;
    bool isEndDrawerOpen() const;
    bool hasDrawer() const { return widget().args.drawer != nullptr; }
    bool hasEndDrawer() const { return widget().args.endDrawer != nullptr; }

private:
    /// The controller of a drawer, made when it first moves: most scaffolds never open one.
    AnimationController& drawerController(std::shared_ptr<AnimationController>& slot);
    WidgetPtr drawerLayer(const WidgetPtr& drawer, const std::shared_ptr<AnimationController>& controller, bool end);

    Duration drawerDuration_{};                      ///< as the scaffold was made with
    std::shared_ptr<AnimationController> drawer_;    ///< null until the drawer first moves
    std::shared_ptr<AnimationController> endDrawer_; ///< null until the end drawer first moves
};

enum class SnackBarClosedReason { action, dismiss, hide, remove, timeout };

struct SnackBarArgs {
    KeyPtr key;
    WidgetPtr content;
    Duration duration = std::chrono::seconds(4);
    std::string actionLabel; ///< a button at the end when not empty
    std::function<void()> onAction;
    std::optional<Color> backgroundColor;
    bool floating = true;       ///< inset from the edges with rounded corners; else fixed to the bottom edge
    bool showCloseIcon = false; ///< a close button at the end
};

/// A bar with a message, an optional action and an optional close button. The action runs
/// onAction and hides the bar (reason action); the close button hides it (reason dismiss).
class SnackBar final : public StatelessWidgetOf<SnackBar, SnackBarArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    static std::shared_ptr<const SnackBar> make(Args a) { return std::make_shared<const SnackBar>(std::move(a)); }
    WidgetPtr build(BuildContext& context) const override;
};

struct ScaffoldMessengerArgs {
    KeyPtr key;
    Duration transitionDuration = std::chrono::milliseconds(250);
    WidgetPtr child;
};

class ScaffoldMessenger final
    : public StatefulWidgetOf<ScaffoldMessenger, ScaffoldMessengerArgs, ScaffoldMessengerState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    static class ScaffoldMessengerState* of(BuildContext& context);
};

class ScaffoldMessengerState final : public TickerProviderStateMixin<ScaffoldMessenger> {
public:
    ~ScaffoldMessengerState() override;
    void initState() override;
    void dispose() override;
    WidgetPtr build(BuildContext& context) override;

    /// Queues `bar`; it shows at once when no bar is showing. `onClosed` hears why it went.
    void showSnackBar(std::shared_ptr<const SnackBar> bar, std::function<void(SnackBarClosedReason)> onClosed = {});
    /// Slides the current bar out (the next one follows).
    void hideCurrentSnackBar(SnackBarClosedReason reason = SnackBarClosedReason::hide);
    /// Takes the current bar away at once (the next one follows).
    void removeCurrentSnackBar(SnackBarClosedReason reason = SnackBarClosedReason::remove);
    /// Drops the queued bars and hides the current one with its usual exit (reason remove).
    void clearSnackBars();
    const SnackBar* currentSnackBar() const { return queue_.empty() ? nullptr : queue_.front().bar.get(); }
    std::size_t queuedSnackBars() const { return queue_.size(); }

private:
    struct Item {
        std::shared_ptr<const SnackBar> bar;
        std::function<void(SnackBarClosedReason)> onClosed;
    };
    /// The bars' controller, made with the first bar: most screens never show one.
    AnimationController& controller();
    void startCurrent();
    void finishCurrent(SnackBarClosedReason reason);

    std::deque<Item> queue_;
    Duration transitionDuration_{};                   ///< as the messenger was made with
    std::shared_ptr<AnimationController> controller_; ///< null until the first bar
    base::Timer timer_;
    std::optional<SnackBarClosedReason> hiding_;
};

} // namespace toolkit
