#pragma once

// Card: a surface that holds one piece of content (a summary, a media item, actions), in three
// kinds: elevated (a low surface with a shadow), filled (a high surface, no shadow) and
// outlined (the surface colour with an outline). A card with onTap or onLongPress acts as one
// control: hover and press layers, a focus ring, Space and Enter. CardTheme sets cards for a
// subtree; values unset there come from the theme's colour scheme.

#include "toolkit/controls/control_theme.h"
#include "toolkit/controls/ink_well.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>

namespace toolkit {

enum class CardVariant { elevated, filled, outlined };

struct CardThemeData {
    std::optional<Color> color;
    std::optional<Color> shadowColor;
    std::optional<double> elevation;
    std::optional<RoundedShape> shape; ///< default: corners of 12
    std::optional<EdgeInsets> margin;  ///< default: 4 on every side
    std::optional<BorderSide> side;    ///< the outlined card's outline
    friend bool operator==(const CardThemeData&, const CardThemeData&) = default;
};

class CardTheme final : public ControlTheme<CardTheme, CardThemeData> {
public:
    using ControlTheme::ControlTheme;
    ~CardTheme() override;
};

/// Each value unset takes the CardTheme's, then the variant's default.
struct CardArgs {
    KeyPtr key;
    CardVariant variant = CardVariant::elevated;
    std::function<void()> onTap; ///< with onLongPress: a tappable card
    std::function<void()> onLongPress;
    FocusNode* focusNode = nullptr;
    std::optional<Color> color;
    std::optional<Color> shadowColor;
    std::optional<double> elevation;
    std::optional<RoundedShape> shape;
    std::optional<EdgeInsets> margin;
    std::optional<BorderSide> side;
    bool clip = true; ///< clips the content to the card's shape
    WidgetPtr child;
};

class Card final : public StatelessWidgetOf<Card, CardArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~Card() override;
    WidgetPtr build(BuildContext& context) const override;
};

} // namespace toolkit
