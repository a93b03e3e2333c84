#pragma once

// DeployBoard: the body of the Run and Ship sections: one card per deploy target saying whether it
// is ready, where it would run (a device, emulator or simulator), the button that runs or ships
// it, and every blocker with the actions that fix it. A plain view: the deploy pane owns the
// readiness, the busy target and the choices, and every action goes through a callback.

#include "base/task.h"
#include "talvo_core/src/install/deploy_readiness.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// How far a store's setup guide is: steps done, the next one's title (none when all are done), and
/// the number of steps.
struct StoreSetupProgress {
    int done = 0;
    std::optional<std::string> next;
    int total = 0;
};

struct DeployBoardArgs {
    toolkit::KeyPtr key;
    std::vector<talvo_core::TargetReadiness> readiness; ///< one card each, in this order
    std::optional<talvo_core::DeployTarget> busy;       ///< the target being run or shipped
    std::map<talvo_core::DeployTarget, std::string> chosen;
    std::function<void(talvo_core::DeployTarget, const std::string& destination)> onChoose;
    std::function<void(const talvo_core::TargetReadiness&, const std::optional<talvo_core::Destination>&)> onDeploy;
    /// A place of the IDE: "Accounts", "Credentials", "Settings", "Projects", "Stores".
    std::function<void(const std::string& place)> onNavigate;
    std::map<talvo_core::DeployTarget, StoreSetupProgress> setup;
    std::function<void()> onProbe;
    toolkit::WidgetPtr extra; ///< shown under the cards
    bool appleWatchNote = false;
    /// Opens the player download dialog; true once the player is here. None: `GetPlayerDialog`.
    std::function<base::Task<bool>(toolkit::BuildContext&, talvo_core::PlayerFlavor)> getPlayer;
    /// Opens a web address in the browser; none: the desktop's.
    std::function<void(const std::string&)> openUrl;
};

class DeployBoard final : public toolkit::StatelessWidgetOf<DeployBoard, DeployBoardArgs> {
public:
    static constexpr const char* kAppleWatchNote =
        "The Talvo Apps player doesn't run on watchOS, so a RYX app cannot run on an Apple Watch. Wear OS works today "
        "— RYX renders natively there. Apple Watch would need a separate native app that speaks RYX, which is a "
        "project in its own right, not a build setting.";

    using StatelessWidgetOf::StatelessWidgetOf;
    ~DeployBoard() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;

    /// The chosen destination of the target when it has one of that id, else its first usable one.
    static std::optional<talvo_core::Destination>
    effectiveDestination(const talvo_core::TargetReadiness& readiness,
                         const std::map<talvo_core::DeployTarget, std::string>& chosen);
    /// "Ready", "1 blocker", "2 blockers".
    static std::string statusText(const talvo_core::TargetReadiness& readiness);
    /// "Store setup done (5 of 5)", or "Store setup 2 of 5 · next: " and the next step.
    static std::string setupLine(const StoreSetupProgress& progress);
    /// "Get the Android player" for the android flavour, else "Get the iOS player".
    static std::string getPlayerLabel(talvo_core::PlayerFlavor flavor);
    /// The host name of a web address, or the address itself when it has none.
    static std::string hostOf(const std::string& address);
};

} // namespace corvane
