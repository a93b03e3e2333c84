#pragma once

// CockpitNav: the navigation rail at the left edge of the main window. Expanded (232 logical
// pixels) it shows the product header or the open app's header with its switcher, the section
// rows, the global-section rows and a footer, with the "Sidebar" strip along its right side;
// folded (40) only the strip, a back button while an app is open, and the compact footer. It
// holds no data: the shell hands it the items, the selection, the app context and the folded
// flag, and hears the user's choices through the callbacks.

#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

struct NavItem {
    std::string id;
    std::string label;
    std::string icon; ///< a Material symbol name
    std::optional<std::string> hint;
};

struct NavContext {
    std::string appName;
    std::function<void()> onAllApps;
    toolkit::WidgetPtr icon;                                     ///< none: the monogram of the name
    std::vector<std::pair<std::string, std::string>> recentApps; ///< id, name; the open app first
    std::function<void(const std::string& id)> onSwitchApp;

    /// Two or more recent apps: the header opens the switcher.
    bool switchable() const { return recentApps.size() >= 2; }
};

struct CockpitNavArgs {
    toolkit::KeyPtr key;
    std::vector<NavItem> items;
    std::vector<NavItem> footerItems;
    std::string selected;
    std::function<void(const std::string& id)> onSelect;
    std::optional<NavContext> app;
    toolkit::WidgetPtr footer;
    toolkit::WidgetPtr compactFooter;
    bool folded = false;
    std::function<void()> onToggleFold;
};

class CockpitNav final : public toolkit::StatelessWidgetOf<CockpitNav, CockpitNavArgs> {
public:
    static constexpr double kExpandedWidth = 232;
    static constexpr double kFoldedWidth = 40;

    using StatelessWidgetOf::StatelessWidgetOf;
    ~CockpitNav() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;

    /// The subtitle under the app's name: "Switch app" while hovered and switchable, else "RYX app".
    static std::string subtitleFor(const NavContext& app, bool hovered);
    /// The app switcher's value for "All apps".
    static constexpr const char* kAllAppsValue = "__all";
};

} // namespace corvane
