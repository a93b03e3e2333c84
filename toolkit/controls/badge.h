#pragma once

// Badge: a small mark at a corner of its child (an icon, a tab) telling that something waits: a
// dot, or a pill with a short text or a count. A count above `maxCount` shows as "999+" (the
// cap and a plus). Colours and sizes come from BadgeTheme, falling back to the theme's error
// roles.

#include "toolkit/controls/control_theme.h"
#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/color.h"
#include "toolkit/widgets/widget_of.h"

#include <optional>
#include <string>

namespace toolkit {

struct BadgeThemeData {
    std::optional<Color> backgroundColor; ///< the theme's error colour when unset
    std::optional<Color> textColor;       ///< the theme's on-error colour when unset
    double smallSize = 6;                 ///< the dot's diameter
    double largeSize = 16;                ///< the pill's height
    double horizontalPadding = 4;         ///< of the pill's text
    Offset offset{0, 0};                  ///< moves the badge from its corner
    friend bool operator==(const BadgeThemeData&, const BadgeThemeData&) = default;
};

class BadgeTheme final : public ControlTheme<BadgeTheme, BadgeThemeData> {
public:
    using ControlTheme::ControlTheme;
    ~BadgeTheme() override;
};

struct BadgeArgs {
    KeyPtr key;
    std::string label;              ///< the pill's text; with neither label nor count the badge is a dot
    std::optional<long long> count; ///< shown capped at maxCount, in place of `label`
    long long maxCount = 999;
    bool isLabelVisible = true; ///< false hides the badge, leaving the child
    std::optional<Color> backgroundColor;
    std::optional<Color> textColor;
    Alignment alignment = Alignment::topRight(); ///< the child's corner the badge sits on
    WidgetPtr child;                             ///< none: the badge alone
};

class Badge final : public StatelessWidgetOf<Badge, BadgeArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~Badge() override;
    /// A badge showing `count`.
    static WidgetPtr count(long long n, WidgetPtr child = nullptr) {
        return make({.count = n, .child = std::move(child)});
    }
    WidgetPtr build(BuildContext& context) const override;

    /// The text shown for `count`: the number, or the cap and a plus above `maxCount` (negative
    /// counts show as 0).
    static std::string countText(long long count, long long maxCount);
};

} // namespace toolkit
