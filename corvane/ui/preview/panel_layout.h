#pragma once

// The editor's panel layouts and the pieces that show them. `PanelState` is one layout (the tool
// open in the side panel, its width, the preview's width or whether it fits the device, the folded
// panels), kept twice, for wide and for compact windows, under "build_panels.v1". `BuildPanel` is
// the Preview panel: its width follows the layout, a strip on its outer side folds it, and its
// content keeps its size while the panel narrows or widens. `DragHandle` is the pill between two
// columns that resizes them.

#include "base/value.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace base {
class Preferences;
}

namespace corvane {

struct DeviceSpec;

/// One panel layout.
struct PanelState {
    static constexpr double kSidebarDefault = 280;
    static constexpr double kSidebarMin = 276;

    PanelState(std::optional<std::string> tool, double startingWidth)
        : tool(std::move(tool)), widths{{"preview", startingWidth}}, startingWidth_(startingWidth) {}

    std::optional<std::string> tool;       ///< none: the side panel is closed
    std::map<std::string, double> widths;  ///< logical pixels by column ("preview")
    std::set<std::string> collapsed;       ///< folded panels ("preview")
    double sidebarWidth = kSidebarDefault; ///< logical pixels
    bool fit = true;                       ///< the preview's width follows the device

    /// The preview width the layout was made with.
    double startingWidth() const { return startingWidth_; }
    /// {"tool", "preview" ("fit" or the width), "sidebar", "collapsed"}.
    base::Value toJson() const;
    /// Takes what a stored layout holds; false when a member has the wrong type (what was taken
    /// before it stays). A value that is not a map changes nothing.
    bool load(const base::Value& stored);

private:
    double startingWidth_;
};

/// Both layouts from `key`; silently keeps what it cannot read.
void loadPanels(const base::Preferences& preferences, const char* key, PanelState& wide, PanelState& compact);
/// Both layouts as {"wide", "compact"} under `key`; a failing store is ignored.
void savePanels(base::Preferences& preferences, const char* key, const PanelState& wide, const PanelState& compact);

/// The Preview panel width at which `device` fits a preview column `height` tall: the frame's
/// width for that height less the column's padding and strips, rounded up, plus the column's
/// sides and the panel's strip and edge.
double panelFitWidth(const DeviceSpec& device, double height);

struct BuildPanelArgs {
    toolkit::KeyPtr key;
    bool bare = true; ///< no card frame
    std::string title;
    std::string icon; ///< a Material symbol
    double width = 0;
    bool animate = true;
    bool stripOutside = true; ///< the strip stands on the outer, right-hand side
    bool folded = false;
    std::function<void()> onToggle;
    toolkit::WidgetPtr content;
    std::optional<std::string> shortcut; ///< "Ctrl+Alt+P"
};

class BuildPanel final : public toolkit::StatefulWidgetOf<BuildPanel, BuildPanelArgs> {
public:
    static constexpr double kStripWidth = 38;
    static constexpr double kEdge = 40; ///< the strip and the edge beside it

    using StatefulWidgetOf::StatefulWidgetOf;
    ~BuildPanel() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

struct DragHandleArgs {
    toolkit::KeyPtr key;
    std::function<void()> onDoubleTap;
    bool enabled = true;
    bool narrow = false; ///< 14 wide instead of 18, the pill centred
    std::function<void(double dx)> onDrag;
    std::function<void()> onStart;
    std::function<void()> onEnd;
};

class DragHandle final : public toolkit::StatefulWidgetOf<DragHandle, DragHandleArgs> {
public:
    static constexpr double kWidth = 18;
    static constexpr double kNarrowWidth = 14;

    using StatefulWidgetOf::StatefulWidgetOf;
    ~DragHandle() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

} // namespace corvane
