#pragma once

// The "list-tile" row (plain, or holding a switch, checkbox or radio that keeps its own state)
// and the "bottom-nav-item" entry of a bottom navigation bar; "nav-item" takes no space.
//
// Index:
// - buildListTile, TileToggle: the settings-style row and the on/off mark it shows.
// - buildCustomBottomNavItem, buildNavItem, NavItemServices: one bar entry from the attributes
//   the bar completes, and what it needs of the picture and bar subsystems.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/foundation/color.h"
#include "toolkit/widgets/widget.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

enum class TileToggleKind { toggleSwitch, checkbox, radio };

struct TileToggleArgs {
    TileToggleKind kind = TileToggleKind::toggleSwitch;
    bool on = false;
    std::optional<toolkit::Color> activeColor; ///< the theme's primary colour when none
};

/// The switch, checkbox or radio mark of a list row (taps are the row's).
class TileToggle final : public toolkit::StatelessWidget {
public:
    using Args = TileToggleArgs;
    explicit TileToggle(Args a) : args(a) {}
    ~TileToggle() override;
    static toolkit::WidgetPtr make(Args a) { return std::make_shared<const TileToggle>(a); }
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "TileToggle"; }
    const Args args;
};

/// What a bottom navigation entry needs of the picture tags and the bar, filled in by those
/// subsystems at start. Stand-ins: a network picture shows its fallback; a raised face is shown
/// as it is (no notch to report to).
class NavItemServices {
public:
    struct Hooks {
        /// A picture of a network address `size` square, tinted with `tint` (source-in) when
        /// given; `fallback` shows while it cannot be loaded.
        std::function<toolkit::WidgetPtr(const std::string& address, bool svg, double size,
                                         std::optional<toolkit::Color> tint, toolkit::WidgetPtr fallback)>
            networkPicture;
        /// Wraps a raised face so that the bar can notch round it.
        std::function<toolkit::WidgetPtr(toolkit::WidgetPtr face)> raisedFaceReporter;
    };
    static void setHooks(Hooks hooks);
    static void resetHooks();
    static const Hooks& hooks();

    /// Where a picture source of an entry points: a network address or a local path, or none
    /// when the current document may not use it. A root-relative source ("/a.png") of a local
    /// document is a local path as written; in a document from the network it joins that
    /// document's base (none without a base), never the file system's root.
    struct Source {
        bool network = false;
        std::string resolved;
    };
    static std::optional<Source> resolveSource(std::string_view source);
};

namespace LayoutBuilders {

/// One settings row: leading icon, title, subtitle and trailing icon or child, with further
/// children below; "switch", "checkbox" and "radio" rows toggle on tap.
BuiltBuilder buildListTile(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

/// One entry of a bottom navigation bar: a label alone, or an icon or picture with a label,
/// a count badge, a pill behind the selected icon or a raised round face. The index keys the pill.
BuiltBuilder buildCustomBottomNavItem(const TagDataPtr& record, int index, int siblingCount,
                                      const ChildRenderer& renderChild);
/// A box of no size, whatever it holds.
BuiltBuilder buildNavItem(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

/// The icon text an entry shows: "active-icon" on the selected entry when not blank (and an
/// icon is given), else "icon"; words "active:x" count as "x" after the others when selected
/// and are dropped otherwise.
std::string navIconText(std::string_view icon, std::string_view activeIcon, bool selected);

void installTileBuilders();

} // namespace LayoutBuilders

} // namespace talvoapps
