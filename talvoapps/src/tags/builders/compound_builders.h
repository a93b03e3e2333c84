#pragma once

// CompoundBuilders: the screen scaffolding tags.
//
// - "app": its configuration, its one screen and a notification over it (compound_builders.cpp).
// - "screen": app bar, drawers, the main part in a scroll view (snap, autoscroll, pull to refresh,
//   "scroll.y"), the floating buttons of the page, the bottom bar, background and status-bar strip
//   (compound_screen.cpp).
// - "bottom-navigation-bar" (compound_bottom_bar.cpp), "tab-bar", "navigation-rail" and
//   "rail-item" (compound_tabs.cpp), "date-picker" and "time-picker", "flip-card"
//   (compound_pickers.cpp, compound_flip_card.cpp).
// - The colour words of the bars' attributes.
//
// UI thread only.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "base/hook.h"
#include "toolkit/foundation/color.h"
#include "toolkit/widgets/widget.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

class TalvoWidgetState;
struct TalvoSwapArgs;

/// What the scaffolding needs of the element run time's swaps, filled in at start by the build.
struct ScaffoldRunHooks {
    struct Swap {
        std::optional<std::string> sourceUrl;
        std::optional<std::string> sourceType;
        std::optional<std::string> sourceHtml;
        std::optional<std::vector<TagDataPtr>> sourceTagChildren;
    };
    /// Replaces an element's content by the view with a swap mode ("inner", "outer").
    std::function<void(TalvoWidgetState& state, toolkit::WidgetPtr view, std::string_view mode, Swap source)> swapWith;

    static base::Hook<ScaffoldRunHooks>& hook();
};

class CompoundBuilders {
public:
    /// The colour of a list of colour words with condition prefixes ("red-500 dark:red-300"):
    /// each word whose conditions hold is read as a colour, and the last one that is a colour
    /// wins. None for no text or when no word gives a colour.
    static std::optional<toolkit::Color> parseThemedColor(toolkit::BuildContext& context,
                                                          std::optional<std::string_view> text);
    /// One colour word, without condition prefixes and without splitting; none when it is none.
    static std::optional<toolkit::Color> parseColor(std::optional<std::string_view> text);

    static BuiltBuilder buildApp(const TagDataPtr& record, int index, int siblingCount,
                                 const ChildRenderer& renderChild);
    static BuiltBuilder buildScreen(const TagDataPtr& record, int index, int siblingCount,
                                    const ChildRenderer& renderChild);
    static BuiltBuilder buildBottomNavigationBar(const TagDataPtr& record, int index, int siblingCount,
                                                 const ChildRenderer& renderChild);
    static BuiltBuilder buildTabBar(const TagDataPtr& record, int index, int siblingCount,
                                    const ChildRenderer& renderChild);
    static BuiltBuilder buildNavigationRail(const TagDataPtr& record, int index, int siblingCount,
                                            const ChildRenderer& renderChild);
    static BuiltBuilder buildRailItem(const TagDataPtr& record, int index, int siblingCount,
                                      const ChildRenderer& renderChild);
    static BuiltBuilder buildDatePicker(const TagDataPtr& record, int index, int siblingCount,
                                        const ChildRenderer& renderChild);
    static BuiltBuilder buildTimePicker(const TagDataPtr& record, int index, int siblingCount,
                                        const ChildRenderer& renderChild);
    static BuiltBuilder buildFlipCard(const TagDataPtr& record, int index, int siblingCount,
                                      const ChildRenderer& renderChild);

    /// The item a bottom bar activated last, shared by every bar; the host clears it before it
    /// starts an app.
    static std::optional<int> rememberedIndex();
    static void clearRememberedIndex();

    /// The screen state that owns the drawer opener, or null.
    static const void* activeScreen();

    /// "7:5" → "07:05"; a text without ":" reads as 00:00. Hours and minutes as written.
    static std::pair<int, int> parseTime(std::string_view text);
    static std::string timeText(int hour, int minute);

    /// The hinge a flip direction turns about, in the screen's plane.
    static std::array<double, 2> flipAxisOf(std::string_view direction);
    /// The whole-degree angle of a release velocity, 0 up, 90 right, 180 down, 270 left.
    static int swipeAngleOf(double vx, double vy);

    /// Binds the builders in the tag table and routes the element readings through the run hooks.
    static void install();
};

} // namespace talvoapps
