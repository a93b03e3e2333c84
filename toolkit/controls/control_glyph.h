#pragma once

// ControlGlyph draws the small line icons the controls need (chevron, sort arrow, check mark,
// drag handle); FocusHighlightWatch follows whether focus rings show, for a control that draws its
// own.

#include "toolkit/focus/focus_manager.h"
#include "toolkit/foundation/color.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>

namespace toolkit {

/// Follows the focus highlight mode for a state that draws a focus ring only while the focus came
/// from the keyboard: `onChange` runs when the mode changes, until the watch is destroyed.
class FocusHighlightWatch {
public:
    FocusHighlightWatch() = default;
    FocusHighlightWatch(const FocusHighlightWatch&) = delete;
    FocusHighlightWatch& operator=(const FocusHighlightWatch&) = delete;
    ~FocusHighlightWatch();
    void start(std::function<void()> onChange);
    /// Whether focus rings show now (the last input was a key).
    bool showsRing() const;

private:
    std::weak_ptr<void> manager_;
    base::ListenerId id_ = 0;
};

enum class GlyphKind { chevronDown, arrowUp, check, dash, dragHandle };

struct ControlGlyphArgs {
    KeyPtr key;
    GlyphKind kind = GlyphKind::chevronDown;
    Color color{0xff000000};
    double size = 24;
};

/// A line icon drawn in `color` in a square of `size`.
class ControlGlyph final : public StatelessWidgetOf<ControlGlyph, ControlGlyphArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    WidgetPtr build(BuildContext& context) const override;
};

} // namespace toolkit
