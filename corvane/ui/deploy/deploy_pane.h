#pragma once

// DeployPane (screens `run` and `ship`): the pane of the Run and Ship sections. Run installs the
// family's player on an emulator, phone or watch and points it at the open app, served from this
// computer, or at a URL; Ship builds, audits and uploads the app for a store through the
// controller. Both probe their targets' readiness, show the deploy board beside a log of the work
// under way, and keep the destination chosen on each card. Once the pane is gone nothing further
// is logged or changed in it.

#include "base/task.h"
#include "corvane/services/run/preview_mirror.h"
#include "talvo_core/src/install/deploy_readiness.h"
#include "talvo_core/src/install/install_engine.h"
#include "talvo_core/src/project/run_sync.h"
#include "talvo_core/src/store/ship/ship_pipeline.h"
#include "toolkit/widgets/widget_of.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class CorvaneController;
class RyxServer;
struct ShipDoors;
enum class PillKind;

enum class DeployMode { run, ship };

/// What the pane uses of the world; `DeployServices::system` fills every member.
struct DeployServices {
    std::function<base::Task<std::vector<talvo_core::TargetReadiness>>(talvo_core::StoreNeeds,
                                                                       std::set<talvo_core::DeployTarget>)>
        probe;
    std::function<std::optional<std::string>(talvo_core::PlayerFlavor)> findPlayer;
    std::function<base::Task<talvo_core::InstallResult>(talvo_core::InstallRequest, talvo_core::LogCallback,
                                                        talvo_core::StepCallback)>
        install;
    std::function<base::Task<MirrorOutcome>(std::map<std::string, std::string> files, std::optional<std::string> appId,
                                            std::optional<std::string> appFolder)>
        mirror;
    std::function<std::optional<std::string>(const std::string& mirror, const std::optional<std::string>& entry)>
        entryRyx;
    /// The local server for phones; it must outlive the pane.
    RyxServer* server = nullptr;
    /// Serves on the loopback interface only (tests); else on every interface, as phones need.
    bool loopbackServer = false;
    std::function<std::optional<std::string>()> lanAddress;
    std::function<base::Task<std::string>(int port)> firewallHint;
    std::function<base::Task<talvo_core::RunSync>(std::optional<std::string>, talvo_core::DataKeyFunction,
                                                  talvo_core::SyncKeyFunction, bool)>
        runSync;
    /// Opens the player download dialog; none: `GetPlayerDialog`.
    std::function<base::Task<bool>(toolkit::BuildContext&, talvo_core::PlayerFlavor)> getPlayer;
    /// Opens a web address in the browser; none: the desktop's.
    std::function<void(const std::string&)> openUrl;

    /// The system's: readiness over the controller's checks, the player on this computer, the install
    /// engine over the system process runner, the preview mirror, the controller's server for phones.
    static std::shared_ptr<const DeployServices> system(CorvaneController& controller);
};

struct DeployPaneArgs {
    toolkit::KeyPtr key;
    CorvaneController* controller = nullptr;
    DeployMode mode = DeployMode::run;
    std::string appName;
    /// Shows a section of the main window by its word ("Settings", "Accounts", "Stores", …).
    std::function<void(const std::string& place)> onNavigate;
    std::shared_ptr<const DeployServices> services; ///< none: the system's
    /// The sheets behind the Ship section's doors (store kit, pages, store forms); none: doors that open nothing.
    std::shared_ptr<const ShipDoors> doors;
};

class DeployPane final : public toolkit::StatefulWidgetOf<DeployPane, DeployPaneArgs> {
public:
    /// The log keeps at most this many lines; the line past it drops the oldest `kLogDrop`.
    static constexpr std::size_t kLogLimit = 2000;
    static constexpr std::size_t kLogDrop = 500;
    /// After a run on a phone or watch served from here, when the pane looks whether it arrived.
    static constexpr std::chrono::seconds kPhoneCheck{20};

    using StatefulWidgetOf::StatefulWidgetOf;
    ~DeployPane() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// The targets this computer offers in a mode: Run the Android device and Wear OS targets, Ship
    /// the Play target of the app's store targets (the phone store for an ordinary app, the watch
    /// store for a watch app).
    static std::vector<talvo_core::DeployTarget> wanted(DeployMode mode,
                                                        const std::vector<talvo_core::StoreTarget>& storeTargets);
    /// The "Installs as" field trimmed, or "RYX Player" when empty.
    static std::string displayNameOf(std::string_view field);
    /// The build number typed in the Ship options: none when the field is blank (the store's next
    /// one, or 1 for a build without upload and store key), the number when it is a whole number,
    /// else 0, which the plan refuses with its sentence.
    static std::optional<std::int64_t> givenBuildNumber(std::string_view field);
    /// "3 of 4 ready" and its kind: ok when all are ready, warn when some, danger when none.
    static std::pair<std::string, PillKind> readyPill(const std::vector<talvo_core::TargetReadiness>& readiness);
    /// Appends `line`, dropping the oldest `kLogDrop` lines once the log holds more than `kLogLimit`.
    static void appendTo(std::vector<std::string>& log, std::string line);
    /// A ship event's log line, or none for pending steps and the end of the run.
    static std::optional<std::string> shipEventLine(const talvo_core::ShipEvent& event);
    /// The choices kept after a probe: a choice still among its target's destinations stays (usable
    /// or not); else the first usable destination, else the first; none for a target without any.
    static std::map<talvo_core::DeployTarget, std::string>
    keptChoices(const std::map<talvo_core::DeployTarget, std::string>& chosen,
                const std::vector<talvo_core::TargetReadiness>& readiness);
};

} // namespace corvane
