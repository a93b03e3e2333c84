#pragma once

// Modal dialogs and modal bottom sheets, pushed on the nearest Navigator. Both return their
// value through a callback: `showDialog<T>(context, args, onResult)` calls onResult once, with
// the value given to Navigator::pop (or Route::close) or std::nullopt when the dialog was
// dismissed (barrier tap, a pop without a value of type T). The returned route closes the
// dialog from code: `route->close(value)`.

#include "toolkit/foundation/edge_insets.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/widget_of.h"

#include <optional>

namespace toolkit {

/// The default barrier colour of dialogs and sheets (black at 54 %).
inline constexpr Color kModalBarrierColor{0x8A000000};

struct DialogArgs {
    std::function<WidgetPtr(BuildContext&)> builder;
    bool barrierDismissible = true;
    std::optional<Color> barrierColor = kModalBarrierColor;
    RouteSettings settings;
    Duration transitionDuration = std::chrono::milliseconds(150);
};

/// A centred dialog that fades in over a barrier.
class DialogRoute : public ModalRoute {
public:
    using Args = DialogArgs;
    explicit DialogRoute(Args a) : ModalRoute(a.settings), args(std::move(a)) {}
    bool opaque() const override { return false; }
    bool barrierDismissible() const override { return args.barrierDismissible; }
    std::optional<Color> barrierColor() const override { return args.barrierColor; }
    Duration transitionDuration() const override { return args.transitionDuration; }
    WidgetPtr buildPage(BuildContext& context) override;
    WidgetPtr buildTransitions(BuildContext& context, const AnimationPtr<double>& animation,
                               const WidgetPtr& child) override;
    const Args args;
};

struct BottomSheetArgs {
    std::function<WidgetPtr(BuildContext&)> builder;
    std::optional<Color> backgroundColor; ///< the theme's surface colour when absent
    bool showDragHandle = false;          ///< a short bar centred at the top
    double maxHeightFactor = 0.9;         ///< of the window height; the sheet sizes to its content below that
    double topRadius = 28;
    bool barrierDismissible = true;
    std::optional<Color> barrierColor = kModalBarrierColor;
    RouteSettings settings;
    Duration transitionDuration = std::chrono::milliseconds(250);
    Duration reverseTransitionDuration = std::chrono::milliseconds(200);
};

/// A sheet along the bottom edge that slides up over a barrier, its top corners rounded.
class ModalBottomSheetRoute : public ModalRoute {
public:
    using Args = BottomSheetArgs;
    explicit ModalBottomSheetRoute(Args a) : ModalRoute(a.settings), args(std::move(a)) {}
    bool opaque() const override { return false; }
    bool barrierDismissible() const override { return args.barrierDismissible; }
    std::optional<Color> barrierColor() const override { return args.barrierColor; }
    Duration transitionDuration() const override { return args.transitionDuration; }
    Duration reverseTransitionDuration() const override { return args.reverseTransitionDuration; }
    WidgetPtr buildPage(BuildContext& context) override;
    WidgetPtr buildTransitions(BuildContext& context, const AnimationPtr<double>& animation,
                               const WidgetPtr& child) override;
    const Args args;
};

struct DialogSurfaceArgs {
    KeyPtr key;
    std::optional<Color> backgroundColor; ///< the theme's surface colour when absent
    double borderRadius = 28;
    EdgeInsets insetPadding = EdgeInsets::symmetric(24, 40); ///< kept free around the dialog
    double minWidth = 280;
    double maxWidth = 560;
    WidgetPtr child;
};

/// The dialog's surface: a rounded panel within the window's insets.
class Dialog final : public StatelessWidgetOf<Dialog, DialogSurfaceArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    WidgetPtr build(BuildContext& context) const override;
};

struct AlertDialogArgs {
    KeyPtr key;
    WidgetPtr icon; ///< above the title
    WidgetPtr title;
    WidgetPtr content;  ///< only as tall as it needs
    WidgetList actions; ///< a row at the bottom end
    std::optional<Color> backgroundColor;
};

/// A Dialog holding, top to bottom: icon, title, content and a row of actions; the text it holds
/// without a colour of its own takes the theme's colour for text on its surface.
class AlertDialog final : public StatelessWidgetOf<AlertDialog, AlertDialogArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    WidgetPtr build(BuildContext& context) const override;
};

/// Pushes `route` on the navigator above `context`; null when there is none.
template <typename T>
RoutePtr showModalRoute(BuildContext& context, RoutePtr route, std::function<void(std::optional<T>)> onResult) {
    NavigatorState* navigator = Navigator::of(context);
    if (!navigator) return nullptr;
    navigator->pushFor<T>(route, std::move(onResult));
    return route;
}

template <typename T>
RoutePtr showDialog(BuildContext& context, DialogArgs args, std::function<void(std::optional<T>)> onResult = {}) {
    return showModalRoute<T>(context, std::make_shared<DialogRoute>(std::move(args)), std::move(onResult));
}

template <typename T>
RoutePtr showModalBottomSheet(BuildContext& context, BottomSheetArgs args,
                              std::function<void(std::optional<T>)> onResult = {}) {
    return showModalRoute<T>(context, std::make_shared<ModalBottomSheetRoute>(std::move(args)), std::move(onResult));
}

} // namespace toolkit
