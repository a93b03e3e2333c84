#pragma once

// AppsPane: the workspace's home screen (screen `apps`): the user's apps as a grid of icon tiles,
// most recently opened first, the app folders whose record could not be read, four new-app slots
// (one per kind of device) and a header with Marketplace, Open and New app. A view over the
// controller, rebuilt whenever it notifies; a tile opens its app, a slot or "New app" asks for a
// new one and makes it.

#include "corvane/services/projects/ryx_app.h"
#include "corvane/ui/preview/devices.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <string>
#include <vector>

namespace corvane {

class CorvaneController;

struct AppsPaneArgs {
    toolkit::KeyPtr key;
    CorvaneController* controller = nullptr;
    /// Opens the app (unless it is the open one) and shows it in Build.
    std::function<void(const RyxApp&)> onOpen;
    std::function<void()> onMarketplace;
    std::function<void()> onOpenFolder;
    /// Shows one sentence to the user (the shell's snack bar); none: logged.
    std::function<void(const std::string&)> onMessage;
};

class AppsPane final : public toolkit::StatefulWidgetOf<AppsPane, AppsPaneArgs> {
public:
    static constexpr double kTileWidth = 124;
    static constexpr double kIconSize = 88;
    static constexpr double kGap = 22;    ///< between items of a row
    static constexpr double kRowGap = 26; ///< between rows

    using StatefulWidgetOf::StatefulWidgetOf;
    ~AppsPane() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// The kind of the app's preview device; a phone when it names no device of the table.
    static DeviceKind kindOf(const RyxApp& app);
    /// How long ago `then` was, seen at `now`: "just now", "12 min ago", "3 h ago", "yesterday",
    /// "5 days ago", or the date ("2025-03-07") from 30 days on; a time to come reads "just now".
    static std::string ago(RyxApp::Time then, RyxApp::Time now);
    /// The app's folder (with its single file), the home folder written "~".
    static std::string where(const RyxApp& app, const std::string& home);
    /// How many tiles stand in a row of the grid `width` logical pixels wide (one at least).
    static int tilesPerRow(double width);
    /// The line under the title.
    static std::string headerLine(const std::vector<RyxApp>& apps);
    /// The note of a library folder whose app.json could not be read.
    static std::string brokenNote(const std::string& folder, const std::string& home);
    /// The tile's tooltip at `now`.
    static std::string tooltipOf(const RyxApp& app, const std::string& home, RyxApp::Time now);
};

} // namespace corvane
