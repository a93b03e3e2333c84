#pragma once

// Confirmations an element asks for before its default action runs.
// - RyxConfirmSpec: the parsed form of "confirm" (or an attribute "confirm:<modifiers>") with
//   "confirm-title", "confirm-label", "cancel-label", "confirm-icon" and "confirm-style";
// - RyxConfirm::ask: shows the question as an alert, a bottom sheet or a popover next to the
//   element, optionally over a blurred screen, and answers true only when the user confirmed.
// UI thread only.

#include "talvoapps/src/controls/records/tag_data.h"

#include "base/hook.h"
#include "toolkit/foundation/color.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/widgets/widget.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

struct RyxConfirmSpec {
    std::string message;
    std::optional<std::string> title;
    std::string confirmLabel = "OK";
    std::string cancelLabel = "Cancel";
    std::optional<std::string> style; // "alert", "sheet" or "popover"; none: alert
    bool destructive = false;
    bool blur = false;
    std::optional<std::string> icon;

    /// None when the attributes ask for no confirmation (no message, or a blank one). On a
    /// "dismissible" only an attribute beginning "confirm:" asks.
    static std::optional<RyxConfirmSpec> parse(const TagAttributes& attributes, std::string_view tag);
    /// A copy whose message, title and labels went through `resolve`.
    RyxConfirmSpec withText(const std::function<std::string(std::string_view)>& resolve) const;

    bool operator==(const RyxConfirmSpec&) const = default;
};

class RyxConfirm {
public:
    static constexpr double kBlurSigma = 8;
    static constexpr double kPopoverWidth = 300;
    static constexpr double kPopoverMinSide = 600; // shortest screen side for a popover
    static constexpr toolkit::Color kPopoverBarrier{0x42000000};

    /// Shows the question and calls `answer` once: true only when the confirm button closed it.
    /// `anchor` is the element's rectangle on screen, for a popover.
    static void ask(toolkit::BuildContext& context, const RyxConfirmSpec& spec, std::optional<toolkit::Rect> anchor,
                    std::function<void(bool confirmed)> answer);

    /// The style `ask` shows for a screen size and anchor: a popover only on a screen whose
    /// shortest side is at least 600 and with an anchor; else the confirmation's own style or "alert".
    static std::string effectiveStyle(const RyxConfirmSpec& spec, toolkit::Size screen,
                                      const std::optional<toolkit::Rect>& anchor);
    /// The popover card's top-left corner for an anchor (height: the card's height).
    static toolkit::Offset popoverOrigin(toolkit::Rect anchor, toolkit::Size screen, double height);

    /// The icon of a name in a colour (or the icon's own colour); the icon set installs it. Until
    /// then a confirmation shows no icon.
    using IconBuilder = std::function<toolkit::WidgetPtr(std::string_view name, std::optional<toolkit::Color> color)>;
    static base::Hook<IconBuilder>& iconBuilder();
};

} // namespace talvoapps
