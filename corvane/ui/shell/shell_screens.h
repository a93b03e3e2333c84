#pragma once

// ShellScreens: what the shell shows in its sections, its drawer and the sheets it opens on outside
// events, filled in above the shell (`sectionScreens`, corvane/ui/screens.h). The shell hands each
// screen a `ShellPlace`: the program's parts and the shell's own navigation, so that a screen
// reaches another one only by asking the shell to show it.

#include "toolkit/widgets/widget.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace base {
class Preferences;
}

namespace toolkit {
class BuildContext;
}

namespace corvane {

class AiRuntime;
class CorvaneController;
struct DeployServices;
class FirstRun;
struct Release;
struct RyxApp;
class UserComponents;

struct ShellPlace {
    CorvaneController* controller = nullptr;
    base::Preferences* preferences = nullptr;
    AiRuntime* ai = nullptr;
    FirstRun* firstRun = nullptr;
    /// This start is the program's first (the editor's coach may show).
    bool firstStart = false;
    std::shared_ptr<const DeployServices> deployServices;
    /// Shows the section of that id ("apps", "build", "accounts"…).
    std::function<void(const std::string& id)> select;
    /// Opens an app of the library, then shows Build.
    std::function<void(const RyxApp& app)> openApp;
    /// Asks for a folder to open as an app.
    std::function<void()> openFolder;
    /// A short message in the shell's snack bar.
    std::function<void(const std::string& sentence)> say;
    std::function<void()> openFeedback;
    std::function<void()> closeFeedback;
};

struct ShellScreens {
    /// The body of the section `id`; null for a section without a screen (a placeholder shows).
    std::function<toolkit::WidgetPtr(std::string_view id, const ShellPlace& place)> section;
    /// The end-side drawer and its width in logical pixels; none: no drawer.
    std::function<toolkit::WidgetPtr(const ShellPlace& place)> drawer;
    double drawerWidth = 0;
    /// The sheet that adds the component a component link names.
    std::function<void(toolkit::BuildContext& context, std::shared_ptr<UserComponents> components, std::string code)>
        addComponent;
    /// The went-live sheet of `release`, whose store page is `url`; `closed` runs once it closes.
    std::function<void(toolkit::BuildContext& context, const ShellPlace& place, const Release& release, std::string url,
                       std::function<void()> closed)>
        showLive;
};

} // namespace corvane
