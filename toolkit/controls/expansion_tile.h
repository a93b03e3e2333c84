#pragma once

// ExpansionTile: a header row (leading widget, title, subtitle and a chevron that turns as the
// tile opens) that opens and closes its children below it with a short size animation. A tap on
// the header, or Enter or Space while it has the focus, toggles it and reports the new state.

#include "toolkit/animation/curves.h"
#include "toolkit/controls/control_theme.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/foundation/color.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <functional>
#include <optional>

namespace toolkit {

struct ExpansionTileArgs {
    KeyPtr key;
    WidgetPtr leading;
    WidgetPtr title;
    WidgetPtr subtitle;
    /// Replaces the turning chevron when set.
    WidgetPtr trailing;
    WidgetList children;
    bool initiallyExpanded = false;
    /// Called with the new state after each open or close by the user.
    std::function<void(bool expanded)> onExpansionChanged;
    bool enabled = true;
    /// Keeps the children mounted (and their state) while the tile is closed.
    bool maintainState = false;
    FocusNode* focusNode = nullptr;
    /// Unset settings come from the ExpansionTileTheme.
    std::optional<EdgeInsets> tilePadding;
    std::optional<EdgeInsets> childrenPadding;
    /// The header's height without a subtitle; a subtitle makes it taller.
    std::optional<double> minTileHeight;
    std::optional<Color> backgroundColor;
    std::optional<Color> collapsedBackgroundColor;
    std::optional<Color> textColor;
    std::optional<Color> collapsedTextColor;
    std::optional<Color> iconColor;
    std::chrono::microseconds duration = std::chrono::milliseconds(200);
    Curve curve = Curves::easeInOut;
};

/// The expansion tile settings of a subtree.
struct ExpansionTileThemeData {
    std::optional<EdgeInsets> tilePadding;         ///< 16 at either side
    std::optional<EdgeInsets> childrenPadding;     ///< none
    std::optional<double> minTileHeight;           ///< 56
    std::optional<Color> backgroundColor;          ///< behind the open tile: none
    std::optional<Color> collapsedBackgroundColor; ///< behind the closed tile: none
    std::optional<Color> textColor;                ///< title and chevron of the open tile: primary
    std::optional<Color> collapsedTextColor;       ///< title of the closed tile: onSurface
    std::optional<Color> iconColor;                ///< chevron of the closed tile: onSurfaceVariant
    friend bool operator==(const ExpansionTileThemeData&, const ExpansionTileThemeData&) = default;
};

class ExpansionTileTheme final : public ControlTheme<ExpansionTileTheme, ExpansionTileThemeData> {
public:
    using ControlTheme::ControlTheme;
    /// The nearest settings with every field but the backgrounds filled from Theme::of.
    static ExpansionTileThemeData of(BuildContext& context);
};

class ExpansionTile final : public StatefulWidgetOf<ExpansionTile, ExpansionTileArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
};

} // namespace toolkit
