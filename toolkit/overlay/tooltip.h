#pragma once

// Tooltip: after the pointer has rested on the child for `waitDuration` (timed through
// base::Clock), a short message appears in the nearest Overlay just below the child; it goes
// when the pointer leaves or presses; where there is no room below the child it goes above, and it
// never passes the overlay's sides. The shown tip carries the text key "tooltip". TooltipTheme
// sets the tip's look for a subtree.

#include "base/clock.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/overlay/overlay.h"
#include "toolkit/painting/text_style.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <string>

namespace toolkit {

class TooltipState;

struct TooltipThemeData {
    Color background{0xE6616161};
    Color border{0x00000000}; ///< a one-pixel outline unless transparent
    double radius = 4;
    TextStyle textStyle{.color = Color(0xFFFFFFFF)};
    friend bool operator==(const TooltipThemeData&, const TooltipThemeData&) = default;
};

struct TooltipThemeArgs {
    KeyPtr key;
    TooltipThemeData data;
    WidgetPtr child;
};

class TooltipTheme final : public InheritedWidget {
public:
    using Args = TooltipThemeArgs;
    explicit TooltipTheme(Args a) : InheritedWidget(a.key, a.child), data(std::move(a.data)) {}
    ~TooltipTheme() override;
    static WidgetPtr make(Args a) { return std::make_shared<const TooltipTheme>(std::move(a)); }
    /// The nearest data, with a dependency; the defaults when there is none.
    static TooltipThemeData of(BuildContext& context);
    bool updateShouldNotify(const InheritedWidget& oldWidget) const override {
        return !(static_cast<const TooltipTheme&>(oldWidget).data == data);
    }
    const TooltipThemeData data;
};

struct TooltipArgs {
    KeyPtr key;
    std::string message;
    Duration waitDuration = std::chrono::milliseconds(500);
    double verticalOffset = 4; ///< the gap between the child and the tip
    WidgetPtr child;
};

class Tooltip final : public StatefulWidgetOf<Tooltip, TooltipArgs, TooltipState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
};

class TooltipState final : public State<Tooltip> {
public:
    ~TooltipState() override;
    void dispose() override;
    WidgetPtr build(BuildContext& context) override;
    bool isShowing() const { return entry_ && entry_->mounted(); }
    /// Shows the tip now (no delay).
    void show();
    void hide();
    const std::string& message() const { return widget().args.message; }

private:
    base::Timer timer_;
    OverlayEntryPtr entry_;
};

} // namespace toolkit
