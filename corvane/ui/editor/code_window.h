#pragma once

// CodeWindow: the editor pane's code column as a floating glass panel: a narrow tool strip of
// five tools, a sidebar that slides open with the chosen tool laid out at its full width, and
// the code area. The pane gives it every value at each build.

#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace corvane {

struct CodeWindowArgs {
    toolkit::KeyPtr key;
    double width = 0;
    bool animate = true;
    std::optional<std::string> tool;
    std::function<void(const std::string&)> pickTool;
    std::function<void()> toggleSidebar;
    double sidebarWidth = 280;
    std::function<void(double dx)> resizeSidebar;
    std::function<void(bool)> setResizing;
    std::map<std::string, toolkit::WidgetPtr> toolViews;
    toolkit::WidgetPtr codeArea;
};

class CodeWindow final : public toolkit::StatefulWidgetOf<CodeWindow, CodeWindowArgs> {
public:
    static constexpr double kStripWidth = 38;

    /// The tools in strip order: id, label, icon.
    struct Tool {
        const char* id;
        const char* label;
        const char* icon;
    };
    static const Tool kTools[5];

    using StatefulWidgetOf::StatefulWidgetOf;
    ~CodeWindow() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

} // namespace corvane
