#pragma once

// Dividers: a thin line between groups of content, horizontal (Divider, in a column) or
// vertical (VerticalDivider, in a row), in a band of `space` with optional indents at its
// ends. DividerTheme sets them for a subtree; the defaults are a 1-pixel line of the theme's
// outline-variant colour in a band of 16.

#include "toolkit/controls/control_theme.h"
#include "toolkit/foundation/color.h"
#include "toolkit/widgets/widget_of.h"

#include <optional>

namespace toolkit {

struct DividerThemeData {
    std::optional<Color> color;
    std::optional<double> thickness;
    std::optional<double> space; ///< the band's extent across the line
    std::optional<double> indent;
    std::optional<double> endIndent;
    friend bool operator==(const DividerThemeData&, const DividerThemeData&) = default;
};

class DividerTheme final : public ControlTheme<DividerTheme, DividerThemeData> {
public:
    using ControlTheme::ControlTheme;
    ~DividerTheme() override;
};

/// Each value unset takes the DividerTheme's, then the default.
struct DividerArgs {
    KeyPtr key;
    std::optional<double> space;     ///< default 16
    std::optional<double> thickness; ///< default 1
    std::optional<double> indent;    ///< empty space before the line; default 0
    std::optional<double> endIndent; ///< empty space after it; default 0
    std::optional<Color> color;      ///< default: the scheme's outline variant
};

/// A horizontal line across its width.
class Divider final : public StatelessWidgetOf<Divider, DividerArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~Divider() override;
    WidgetPtr build(BuildContext& context) const override;
};

/// A vertical line down its height.
class VerticalDivider final : public StatelessWidgetOf<VerticalDivider, DividerArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~VerticalDivider() override;
    WidgetPtr build(BuildContext& context) const override;
};

} // namespace toolkit
