#pragma once

// ExpansionTile: a header row (leading widget, title, subtitle and a chevron that turns as the
// tile opens) that opens and closes its children below it with a short size animation. A tap on
// the header, or Enter or Space while it has the focus, toggles it and reports the new state.

#include "toolkit/animation/curves.h"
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
    EdgeInsets tilePadding = EdgeInsets::symmetric(0, 16);
    EdgeInsets childrenPadding = EdgeInsets::zero();
    /// The header's height without a subtitle; a subtitle makes it taller.
    double minTileHeight = 56;
    std::optional<Color> backgroundColor;          ///< behind the open tile
    std::optional<Color> collapsedBackgroundColor; ///< behind the closed tile
    std::optional<Color> textColor;                ///< title and chevron of the open tile (primary)
    std::optional<Color> collapsedTextColor;       ///< title of the closed tile (onSurface)
    std::optional<Color> iconColor;                ///< chevron of the closed tile (onSurfaceVariant)
    std::chrono::microseconds duration = std::chrono::milliseconds(200);
    Curve curve = Curves::easeInOut;
};

class ExpansionTile final : public StatefulWidgetOf<ExpansionTile, ExpansionTileArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
};

} // namespace toolkit
