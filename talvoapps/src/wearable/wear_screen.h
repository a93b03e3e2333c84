#pragma once

// The watch screen. In watch mode a `<screen>` is reduced to its main content and shown in a
// `WearScreen`: one vertical scroll area kept inside the inner square of a round display, scrolled
// by the crown or bezel (or the mouse wheel), with its position indicator and edge scaling, dimmed
// while the watch is in ambient mode, and left by a swipe from the left edge on the first page.
//
// - `WearBuilders`: the screen builder of watch mode, and the warnings for the navigation a watch
//   drops (bottom bar, drawers).
// - `WearAmbientManager`: the ambient switch, fed by "com.talvoapps.wear/ambient".
// - `WearScreen::exitApp`: what leaving the app does. The desktop has no system navigator to pop;
//   a host that shows apps (the live preview) fills it in and closes or restarts the shown app,
//   never the program around it.
//
// UI thread only.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "base/hook.h"
#include "base/notifier.h"
#include "base/task.h"
#include "toolkit/foundation/color.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

struct WearScreenArgs {
    toolkit::WidgetPtr child;                 ///< the main content; none shows a loading indicator
    std::vector<toolkit::WidgetPtr> overlays; ///< stacked above the scroll area, in order
    toolkit::Color background{0xFF000000};
    bool roundSafe = true;    ///< keep the content inside the inner square of a round display
    bool swipeDismiss = true; ///< a swipe from the left edge leaves the app on the first page
};

class WearScreen final : public toolkit::StatefulWidgetOf<WearScreen, WearScreenArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~WearScreen() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "WearScreen"; }

    /// Leaves the app (the swipe-out on the first page). The default only logs that no host closes
    /// apps here.
    static base::Hook<base::Task<void>()>& exitApp();

    /// The app's `<config swipe_dismiss>`: off only for "false" (trimmed, any case).
    static bool appSwipeDismiss();
    /// The app's `<config round_safe>`: off only for "false".
    static bool appRoundSafe();
    /// The app's background, black for an opaque white.
    static toolkit::Color appBackground();
    /// Width and height differ by less than 20 logical pixels.
    static bool isRoundScreen(toolkit::Size size);
    /// The inset that keeps content inside a round display's inner square, a whole number of
    /// logical pixels: round(min side × (1 − 1/√2) / 2); 0 when not `safe`.
    static double roundSafeInset(toolkit::Size size, bool safe);

    static constexpr std::chrono::milliseconds kSwipeOut{200};
};

class WearAmbientManager {
public:
    static constexpr std::string_view kChannel = "com.talvoapps.wear/ambient";

    WearAmbientManager() = delete;

    /// Whether the watch is in ambient mode (false at start and at each new run).
    static base::ValueNotifier<bool>& ambient();
    /// Installs the handler of the ambient channel (again on every call).
    static void init();
    static void onAmbientChanged(bool ambient);
};

class WearBuilders {
public:
    WearBuilders() = delete;

    /// The watch's `<screen>`: its main part in a WearScreen, the rest of its compound parts left
    /// out (with the warnings of `warnDroppedNavigation`).
    static BuiltBuilder buildScreen(const TagDataPtr& record, const ChildRenderer& renderChild);
    /// Warns for a bottom navigation bar or drawer with items that a watch does not show.
    static void warnDroppedNavigation(const TagData& screen);
};

} // namespace talvoapps
