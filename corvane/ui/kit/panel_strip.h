#pragma once

// The panel strip: the narrow vertical bar beside a foldable panel (the rail's "Sidebar", the
// editor's "Preview") that shows and hides it, with its icon, its label turned to read from top
// to bottom, and a fold hint that appears under the pointer. FoldHint is that hint: a double
// arrow drawn at half opacity while hovered, fading over 150 ms; it ignores the pointer.

#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>
#include <string>

namespace corvane {

struct FoldHintArgs {
    toolkit::KeyPtr key;
    bool pointsLeft = false;
    bool hovered = false;
};

class FoldHint final : public toolkit::StatelessWidgetOf<FoldHint, FoldHintArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~FoldHint() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
};

struct PanelStripArgs {
    toolkit::KeyPtr key;
    std::string label;
    std::string icon; ///< a Material symbol name
    bool collapsed = false;
    std::function<void()> onToggle;
    std::optional<std::string> shortcut; ///< in this system's words ("Ctrl+Alt+P")
    bool hintPointsLeft = false;
    double width = 39;
};

class PanelStrip final : public toolkit::StatefulWidgetOf<PanelStrip, PanelStripArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~PanelStrip() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    /// "Show Preview  Ctrl+Alt+P", "Hide Sidebar".
    static std::string tooltipFor(const PanelStripArgs& args);
};

} // namespace corvane
