#pragma once

// CockpitShell: the main window once the bootstrap has finished: the navigation rail beside the
// body of the selected section. The sections' screens come in through `ShellScreens`; a section
// without one shows a placeholder carrying its screen mark. The global section "ai" is there only when this build
// has its model engine. Rebuilt whenever the controller notifies.

#include "base/task.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace base {
class Preferences;
}

namespace corvane {

class AiRuntime;
class CorvaneController;
struct DeployServices;
class FirstRun;
struct ShellScreens;
class UserComponents;

struct CockpitShellArgs {
    toolkit::KeyPtr key;
    CorvaneController* controller = nullptr;
    FirstRun* firstRun = nullptr;
    /// Where "nav_collapsed" is kept; none: the rail starts unfolded and is not remembered.
    base::Preferences* preferences = nullptr;
    /// The running version ("1.4.0+112"); none: the update state's. None there either, or
    /// "0.0.0", shows no version line.
    std::optional<std::string> version;
    /// The root view's AI runtime, allowed to start after the first frame; none: no AI section and
    /// no agent in the editor.
    AiRuntime* ai = nullptr;
    /// Opens the user's components for a component link; none: with the controller's secret store.
    std::function<base::Task<std::shared_ptr<UserComponents>>()> openComponents;
    /// What the Run and Ship sections use of the world; none: the system's.
    std::shared_ptr<const DeployServices> deployServices;
    /// The sections' screens, the drawer and the sheets (`sectionScreens()`); none: placeholders.
    std::shared_ptr<const ShellScreens> screens;
};

class CockpitShell final : public toolkit::StatefulWidgetOf<CockpitShell, CockpitShellArgs> {
public:
    static constexpr const char* kNavCollapsedKey = "nav_collapsed";
    /// The store release check: first after 20 s, then every 30 minutes.
    static constexpr std::chrono::seconds kFirstReleaseCheck{20};
    static constexpr std::chrono::seconds kReleaseCheckEvery{1800};
    /// A change of section's body fades and scales in over this time.
    static constexpr std::chrono::milliseconds kBodySwitch{220};

    using StatefulWidgetOf::StatefulWidgetOf;
    ~CockpitShell() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// The version line's text: "Corvane " and the version in full, the version alone when
    /// compact; none for no version or "0.0.0".
    static std::optional<std::string> versionText(const std::optional<std::string>& version, bool compact);
    /// "Corvane " + version, with " (build " + build + ")" when the version carries one after "+".
    static std::string versionTooltip(const std::string& version);
    /// The section a place named by the deploy board shows: "Accounts" and "Credentials" the
    /// accounts, "Settings" and "Projects" the app's settings, "Stores" the store guide; none for
    /// any other name.
    static std::optional<std::string> sectionForPlace(std::string_view place);
};

} // namespace corvane
