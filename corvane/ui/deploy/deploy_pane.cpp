/*
 * Runs the Run and Ship panes: checks which targets are ready, then installs the player on a
 * device or builds and uploads to a store, streaming progress into a log. A check fills the
 * readiness list the board draws; a press on a card comes back through onDeploy, which starts one
 * flow at a time and frees the pane when it ends. An install first settles the address the player
 * loads from, and a ship hands its events to the same log. The flows are coroutines, so after a
 * wait they test that the pane still exists before they touch it. The static helpers at the end
 * hold the rules that need no pane.
 */
#include "corvane/ui/deploy/deploy_pane.h"

#include "base/ascii.h"
#include "base/log.h"
#include "base/notifier.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/platform/desktop.h"
#include "corvane/services/run/quick_run.h"
#include "corvane/services/run/ryx_server.h"
#include "corvane/services/store/store_guide.h"
#include "corvane/services/store/store_settings.h"
#include "corvane/ui/deploy/deploy_board.h"
#include "corvane/ui/deploy/ship_extras.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "talvo_core/src/install/player_binaries.h"
#include "talvo_core/src/preview/dev_url_reach.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/project/talvo_toml.h"
#include "talvo_core/src/store/build/system_signing.h"
#include "talvo_core/src/store/ship/ship_pipeline.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/list_tile.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/text_input/text_field.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <charconv>
#include <chrono>
#include <exception>
#include <tuple>
#include <utility>
#include <variant>

namespace corvane {

namespace {

using talvo_core::DeployTarget;
using talvo_core::StoreTarget;
using toolkit::WidgetList;
using toolkit::WidgetPtr;

constexpr const char* kRunSubtitle = "Simulators, emulators, your phone, your watch. No build: the TalvoApps player "
                                     "loads your files from this computer.";
constexpr const char* kShipSubtitle = "The App Store and Google Play: build, sign, upload.";
// The leading cross is more than decoration: appendLog copies lines that begin with it to the
// diagnostic log, as it does for the other failures.
constexpr const char* kNoAppOpen = "✗ No app is open — open one, or load a RYX URL instead.";
constexpr const char* kNoAddress = "✗ No Wi-Fi/Ethernet address on this computer — a phone cannot reach the workspace. "
                                   "Join a network or load a RYX URL instead.";
constexpr const char* kThisComputer = "this computer";
// checkPhoneArrived starts its line with this text and appendLog recognises that line by it, so
// both must go on using this one constant.
constexpr const char* kPhoneCheckStart = "The phone hasn't loaded anything from ";

std::string stepLine(const talvo_core::BuildStep& step) {
    return "   • " + step.title + ": " + std::string(talvo_core::stepStateName(step.state));
}

// The last std::get throws std::bad_variant_access when the target holds none of the three kinds,
// so a new kind of install target needs its own branch here.
std::string targetLabelOf(const talvo_core::InstallTarget& target) {
    if (const auto* android = std::get_if<talvo_core::AndroidTarget>(&target)) return android->label;
    if (const auto* simulator = std::get_if<talvo_core::SimulatorTarget>(&target)) return simulator->name;
    return std::get<talvo_core::DeviceTarget>(target).name;
}

/// One sentence of an error that ended a run: its own text with a closing stop.
std::string failureLine(const std::string& what, const std::string& error) {
    // The stop is added only when it is missing. "The run stopped" with "port in use" gives "✗ The
    // run stopped: port in use.", an error already ending in a stop is not given a second one, and
    // an empty error reads "no reason given."
    std::string sentence = error.empty() ? "no reason given" : error;
    if (!sentence.ends_with('.')) sentence += '.';
    return "✗ " + what + ": " + sentence;
}

/// The pane's log: a line rebuilds the log panel alone, never the board beside it.
class DeployLog final : public base::ChangeNotifier {
public:
    ~DeployLog() override;
    const std::vector<std::string>& lines() const { return lines_; }
    void append(std::string line) {
        // appendTo also trims the oldest lines once the log is over its limit, so an index into
        // lines() may point at another line after an append.
        DeployPane::appendTo(lines_, std::move(line));
        notifyListeners();
    }
    void clear() {
        lines_.clear();
        notifyListeners();
    }

private:
    std::vector<std::string> lines_;
};

DeployLog::~DeployLog() = default;

// The deploying_ member is the lock of the pane: onDeploy sets it before a flow is spawned and
// refuses a second press while it is set. Whoever adds a flow must reset it on each way out while
// the pane is alive, or the buttons stay blocked. The narrower busy_ covers just the ship itself
// and locks the ship options.
class DeployPaneState final : public toolkit::State<DeployPane> {
public:
    void initState() override {
        CorvaneController& controller = *widget().args.controller;
        services_ = widget().args.services ? widget().args.services : DeployServices::system(controller);
        nameField_.setText(widget().args.appName);
        if (const auto& session = controller.session()) {
            // An app with a develop address of its own starts on "A URL" with that address filled
            // in. One that is blank after trimming leaves the pane serving the app from this
            // computer.
            const std::string develop(base::trimAscii(session->app().urls.develop));
            if (!develop.empty()) {
                urlField_.setText(develop);
                fromThisComputer_ = false;
            }
        }
        // A change in the controller redraws the pane whatever it was, but starts a new check only
        // when followShipInputs finds that the ship inputs differ.
        listener_ = base::ListenerHandle(controller, [this] {
            setState();
            followShipInputs();
        });
        // Taken before the first check, so that a later notification is compared with what this
        // check was started on and an unrelated one does not start another.
        shipInputs_ = shipInputs();
        probe();
    }
    void didUpdateWidget(const toolkit::Widget& old) override {
        // The field is refilled only when the app's name itself changed. Filling it on each update
        // would wipe out a name the user typed whenever the parent rebuilds.
        if (static_cast<const DeployPane&>(old).args.appName != widget().args.appName)
            nameField_.setText(widget().args.appName);
    }
    void dispose() override {
        // From here on the weak pointers held by running coroutines and callbacks are expired, so
        // they stop before using the pane. It goes first, ahead of the listener and the log that
        // those callbacks would reach.
        alive_.reset();
        listener_.reset();
        log_.dispose();
    }
    WidgetPtr build(toolkit::BuildContext& context) override;

private:
    bool runMode() const { return widget().args.mode == DeployMode::run; }
    CorvaneController& controller() const { return *widget().args.controller; }

    // The one way into the log panel. Step lines, which start with spaces and a bullet, and plain
    // process output stay in the panel alone unless they happen to begin with one of these marks.
    void appendLog(std::string line) {
        // Headings, outcomes and the phone check also go to the diagnostic log.
        if (line.starts_with("── ") || line.starts_with("✓ ") || line.starts_with("✗ ") ||
            line.starts_with(kPhoneCheckStart))
            base::log("Deploy", line);
        log_.append(std::move(line));
    }
    void clearLog() { log_.clear(); }

    std::vector<DeployTarget> wantedTargets() const {
        return DeployPane::wanted(widget().args.mode,
                                  runMode() ? std::vector<StoreTarget>() : controller().storeTargets());
    }

    /// What the store cards' blockers are made of: the open app's record (Settings) and the store
    /// keys with their last check (Accounts).
    using ShipInputs = std::pair<std::optional<RyxApp>,
                                 std::vector<std::tuple<CredentialKind, ValidationStatus, std::optional<std::string>,
                                                        std::optional<std::string>>>>;
    // Takes copies, not references, since the point is to compare the values of now with those of
    // the last check. The credential rows are compared in order, so the same rows in another order
    // also count as a change.
    ShipInputs shipInputs() const {
        ShipInputs inputs;
        if (const auto& session = controller().session()) inputs.first = session->app();
        for (const Credential& row : controller().credentials())
            inputs.second.emplace_back(row.kind, row.status, row.statusDetail, row.secretRef);
        return inputs;
    }
    /// A change made in Settings or Accounts checks the stores again, as Re-check would: the
    /// blockers never show what was true before it. A check still running is followed by the next.
    void followShipInputs() {
        // The run targets do not depend on the app record or the store keys, so the Run pane skips
        // the comparison.
        if (runMode()) return;
        ShipInputs now = shipInputs();
        if (now == shipInputs_) return;
        // Stored before deciding whether to check, so one change is acted on once. If it came
        // during a check, probeAgain_ carries it over; if it came during a ship, the check at the
        // end of shipFlow picks it up.
        shipInputs_ = std::move(now);
        if (probing_) {
            probeAgain_ = true;
            return;
        }
        if (!deploying_) probe();
    }

    void probe() {
        // Set before the task is spawned, so the Re-check button is already disabled and shows its
        // spinner while the check runs.
        setState([&] { probing_ = true; });
        base::spawn(probeNow(alive_), "deploy probe");
    }
    base::Task<void> probeNow(std::weak_ptr<bool> shown) {
        // The needs function below captures this pointer and a copy of upload_, not the pane. It
        // can therefore still be called after the pane has closed, and ticking the upload box
        // during a check does not change what that check asks.
        CorvaneController* owner = widget().args.controller;
        talvo_core::StoreNeeds needs = [owner, upload = upload_](StoreTarget target) {
            return upload ? owner->storeNeeds(target) : buildNeeds(owner, target);
        };
        std::set<DeployTarget> only;
        for (DeployTarget target : wantedTargets()) only.insert(target);
        std::vector<talvo_core::TargetReadiness> found;
        try {
            found = co_await services_->probe(std::move(needs), std::move(only));
        } catch (const std::exception& error) {
            // After an exception found stays empty, so the old cards are taken away rather than
            // left standing as if they had just been checked. Nothing of the pane is used here, as
            // it may be gone by now.
            base::log("Deploy", std::string("The readiness check failed: ") + error.what());
        }
        if (shown.expired()) co_return;
        setState([&] {
            readiness_ = std::move(found);
            probing_ = false;
            // Destinations may have been unplugged or shut down since the last check, so the
            // choices are matched against the new list in the same update that shows it.
            chosen_ = DeployPane::keptChoices(chosen_, readiness_);
        });
        // The flag is cleared as it is read, so several changes during one check lead to one
        // further check, and that one starts without the flag.
        if (std::exchange(probeAgain_, false)) probe();
    }

    void onDeploy(const talvo_core::TargetReadiness& readiness, const std::optional<talvo_core::Destination>& to) {
        if (deploying_) return;
        const DeployTarget target = readiness.target;
        // A target that belongs to a store is shipped and needs no destination. The rest are
        // installs and go on to the checks below.
        if (const std::optional<StoreTarget> store = talvo_core::storeTargetOf(target)) {
            setState([&] { deploying_ = target; });
            base::spawn(shipFlow(*store, alive_), "deploy ship");
            return;
        }
        // An install needs a destination that can be used now; without one the press does nothing
        // and the pane stays free, since deploying_ is not set yet.
        if (!to || !to->usable) return;
        // Phones and Wear OS watches share the android player; the two iOS kinds each have their
        // own, as a simulator cannot run a build made for a device.
        const talvo_core::PlayerFlavor flavor = target == DeployTarget::iosSimulator
                                                    ? talvo_core::PlayerFlavor::simulator
                                                : target == DeployTarget::iosDevice ? talvo_core::PlayerFlavor::device
                                                                                    : talvo_core::PlayerFlavor::android;
        // Looked up at the press and not remembered from the check, so a player that was
        // downloaded or removed in between is seen as it is now.
        const std::optional<std::string> player = services_->findPlayer(flavor);
        if (!player) return;
        talvo_core::InstallTarget install;
        // The kind picked here steers the rest of the run: the bundle ID, which address the player
        // can reach and whether a phone check follows. A watch is an AndroidTarget with its last
        // field true.
        if (target == DeployTarget::iosSimulator) install = talvo_core::SimulatorTarget{to->id, to->label};
        else if (target == DeployTarget::iosDevice) install = talvo_core::DeviceTarget{to->id, "", to->label};
        else install = talvo_core::AndroidTarget{to->id, to->label, target == DeployTarget::wearOs};
        setState([&] { deploying_ = target; });
        base::spawn(installFlow(std::move(install), *player, alive_), "deploy install");
    }

    base::Task<void> shipFlow(StoreTarget target, std::weak_ptr<bool> shown) {
        co_await runShip(target, shown);
        if (shown.expired()) co_return;
        setState([&] { deploying_.reset(); });
        // A ship can outlast edits in Settings or Accounts, which followShipInputs does not check
        // while deploying_ is set. This check, made after the reset, brings the blockers up to
        // date.
        probe();
    }

    base::Task<void> installFlow(talvo_core::InstallTarget target, std::string player, std::weak_ptr<bool> shown) {
        // The try wraps the whole run, so an exception from any step still reaches the reset of
        // deploying_ below. Without it the pane would refuse further presses after one failed run.
        try {
            co_await runInstallOn(std::move(target), std::move(player), shown);
        } catch (const std::exception& error) {
            // An error instead of a result (the server, the mirror, the engine): said, and the pane
            // is free again.
            if (!shown.expired()) appendLog(failureLine("The run stopped", error.what()));
        }
        if (shown.expired()) co_return;
        setState([&] { deploying_.reset(); });
    }

    base::Task<void> runInstallOn(talvo_core::InstallTarget target, std::string player, std::weak_ptr<bool> shown) {
        const std::string name = DeployPane::displayNameOf(nameField_.text());
        const std::string label = targetLabelOf(target);
        // Cleared before the heading, so the panel starts with this run and not with lines of the
        // last one.
        clearLog();
        appendLog("── Running \"" + name + "\" on " + label + " ──");
        std::optional<std::string> url = co_await resolveRyxUrl(target, shown);
        // When the app is served from this computer, resolveRyxUrl logs why there is no address
        // before it returns none, so the run ends here without a second message.
        if (!url || shown.expired()) co_return;
        appendLog("RYX: " + *url);
        // Taken after the address is settled but before the install, because the player may load
        // its files while the install is still finishing. The phone check compares the server's
        // last request with this moment.
        const auto started = std::chrono::system_clock::now();

        CorvaneController& owner = controller();
        // Captures the controller, not the pane, and hands over a function instead of the key, so
        // the key is fetched when runSync calls for it.
        talvo_core::DataKeyFunction dataKey = [&owner] { return owner.syncDataKey(); };
        talvo_core::RunSync sync =
            co_await services_->runSync(owner.syncAppId(), std::move(dataKey), owner.devSyncKey(), owner.appUsesSync());
        if (shown.expired()) co_return;
        for (const std::string& note : sync.notes) appendLog(note);

        // True for simulators and devices alike. applicationIdFor takes the opposite, whether the
        // target is Android, hence the negation below.
        const bool ios = !std::holds_alternative<talvo_core::AndroidTarget>(target);
        talvo_core::InstallRequest request;
        request.appId = sync.appId.value_or("");
        request.syncKey = sync.syncKey.value_or("");
        request.dataKey = sync.dataKey.value_or("");
        request.player.path = player;
        request.player.isZip = true;
        request.name = name;
        request.bundleId = QuickRun::applicationIdFor(!ios, name);
        request.developUrl = *url;
        request.env = "develop";
        request.target = target;
        // Output can still arrive after the pane has closed, as closing it does not stop the
        // install here. The callbacks then drop the line instead of writing to a log that is gone.
        auto onLine = [this, shown](const talvo_core::ProcessLine& line) {
            if (!shown.expired()) appendLog(line.line);
        };
        auto onStep = [this, shown](const talvo_core::BuildStep& step) {
            if (!shown.expired()) appendLog(stepLine(step));
        };
        const talvo_core::InstallResult result = co_await services_->install(std::move(request), onLine, onStep);
        if (shown.expired()) co_return;
        if (!result.ok) {
            // The step and its detail are optional in the result, so a failure without them still
            // gives a line, with empty text in their place.
            appendLog("✗ Failed at \"" + result.failedStep.value_or("") + "\": " + result.detail.value_or(""));
            co_return;
        }
        const bool device = std::holds_alternative<talvo_core::DeviceTarget>(target);
        appendLog("✓ Running on " + label + (device ? " — trust the developer on the device if prompted." : "."));
        const auto* android = std::get_if<talvo_core::AndroidTarget>(&target);
        // An emulator's serial starts with "emulator-", such as emulator-5554, while a phone's
        // does not. Simulators and emulators are left out because the check's advice about Wi-Fi
        // and the firewall is for a separate device.
        const bool phone = device || (android && !android->serial.starts_with("emulator-"));
        // Spawned and not awaited, so the pane is free for the next run while the check waits.
        // With a URL of the user's own there is no request to this server to look for.
        if (fromThisComputer_ && phone) base::spawn(checkPhoneArrived(started, shown), "deploy phone check");
    }

    // The target is taken by reference and read again after the waits below, so this must be
    // awaited by a caller that keeps the target alive, as runInstallOn does, and not spawned on
    // its own.
    base::Task<std::optional<std::string>> resolveRyxUrl(const talvo_core::InstallTarget& target,
                                                         std::weak_ptr<bool> shown) {
        if (!fromThisComputer_) {
            // The same address means different machines: localhost on a phone is the phone itself.
            // The kind of target is therefore passed along; phones, watches and iOS devices keep
            // the default set here.
            talvo_core::DevUrlReach reach = talvo_core::DevUrlReach::device;
            if (std::holds_alternative<talvo_core::SimulatorTarget>(target)) {
                reach = talvo_core::DevUrlReach::simulator;
            } else if (const auto* android = std::get_if<talvo_core::AndroidTarget>(&target);
                       android && android->serial.starts_with("emulator-")) {
                reach = talvo_core::DevUrlReach::emulator;
            }
            const talvo_core::DevUrlVerdict verdict = talvo_core::devUrlFor(base::trimAscii(urlField_.text()), reach);
            // A note and a warning are logged and the run goes on. Whether there is an address to
            // run with is decided by the url in the verdict, which is returned as it stands.
            if (verdict.note) appendLog(*verdict.note);
            if (verdict.warning) appendLog(*verdict.warning);
            if (verdict.blocker) appendLog("✗ " + *verdict.blocker);
            co_return verdict.url;
        }
        const std::shared_ptr<AppSession> session = controller().session();
        if (!session) {
            appendLog(kNoAppOpen);
            co_return std::nullopt;
        }
        // The record and the files are copied before the first wait, so edits made while the
        // mirror is written do not mix two states of the app in one run.
        const RyxApp app = session->app();
        std::map<std::string, std::string> files;
        for (const auto& [path, text] : session->files()) files[path] = text;
        const MirrorOutcome mirror = co_await services_->mirror(std::move(files), app.id, app.dir);
        if (shown.expired()) co_return std::nullopt;
        // The entry is looked for in the mirrored folder, not in the session, since that folder is
        // what the server hands out.
        const std::optional<std::string> entry = services_->entryRyx(mirror.folder, app.entry);
        if (!entry) {
            appendLog("✗ " + app.name + " has no screens yet — add one in Build, or load a RYX URL instead.");
            co_return std::nullopt;
        }
        RyxServer& server = *services_->server;
        // A server already serving this folder is kept, so its address stays valid for a player
        // that is still loading from it. Another folder, as after opening another app, means a new
        // start.
        if (!server.port() || server.root() != mirror.folder) {
            const RyxServer::Reach reach =
                services_->loopbackServer ? RyxServer::Reach::loopbackOnly : RyxServer::Reach::network;
            co_await server.start(mirror.folder, reach);
        }
        if (shown.expired()) co_return std::nullopt;
        std::optional<std::string> host = services_->lanAddress();
        if (!host && std::holds_alternative<talvo_core::SimulatorTarget>(target)) host = "127.0.0.1";
        if (!host) {
            appendLog(kNoAddress);
            co_return std::nullopt;
        }
        co_return server.urlFor(*entry, *host);
    }

    // Writes a hint if no phone has fetched anything once the wait is over. With a run started at
    // 10:00:00, a last request at 09:58 belongs to an earlier run and the hint is shown; one at
    // 10:00:20 keeps it silent. A server that has stopped by then gives no hint either.
    base::Task<void> checkPhoneArrived(std::chrono::system_clock::time_point started, std::weak_ptr<bool> shown) {
        co_await base::delay(DeployPane::kPhoneCheck);
        if (shown.expired()) co_return;
        RyxServer& server = *services_->server;
        if (!server.port()) co_return;
        const auto last = server.lastRemoteRequest();
        if (last && *last >= started) co_return;
        const std::string hint = co_await services_->firewallHint(*server.port());
        if (shown.expired()) co_return;
        appendLog(std::string(kPhoneCheckStart) + kThisComputer +
                  " yet. If it shows a connection error: it must be on the same Wi-Fi as " + kThisComputer + ". " +
                  hint);
    }

    base::Task<void> runShip(StoreTarget target, std::weak_ptr<bool> shown) {
        // Returns before busy_ is set, so there is nothing to undo here; shipFlow still frees the
        // pane.
        if (!controller().session()) co_return;
        setState([&] { busy_ = true; });
        clearLog();
        appendLog("── " + std::string(upload_ ? "Shipping to" : "Building for") + " " +
                  std::string(talvo_core::storeLabel(target)) + " ──");
        talvo_core::ShipEvents onEvent = [this, shown](const talvo_core::ShipEvent& event) {
            if (shown.expired()) return;
            if (std::optional<std::string> line = DeployPane::shipEventLine(event)) appendLog(std::move(*line));
        };
        // Kept outside the try and empty until the ship returns, so the lines below can tell an
        // exception, which leaves it empty, from a result that reports a problem or a cancel.
        std::optional<talvo_core::ShipResult> result;
        try {
            result = co_await controller().ship(target, onEvent, upload_,
                                                DeployPane::givenBuildNumber(buildNumberField_.text()));
        } catch (const std::exception& error) {
            if (!shown.expired()) appendLog(failureLine("The build stopped", error.what()));
        }
        if (shown.expired()) co_return;
        if (result) {
            if (result->audit) {
                const std::size_t answers = result->audit->answers().size();
                // One report is kept per store and the newest replaces the last. It is stored
                // before the outcome is looked at, so the answers are there even when the upload
                // did not go through.
                setState([&] { audits_.insert_or_assign(target, *result->audit); });
                appendLog("   Store forms ready: " + std::to_string(answers) + " answers for " +
                          (target == StoreTarget::ios ? "App Privacy" : "Data safety") +
                          " (Store forms, below the targets).");
            }
            // The order decides which closing line is written: an upload first, then a build that
            // ended with no problem or cancel and has an artifact, then a cancel. A result with a
            // problem gets no closing line here; ShipProblem events are logged by onEvent as they
            // arrive.
            if (result->uploaded) {
                appendLog("✓ Uploaded to " + std::string(talvo_core::storeLabel(target)) +
                          (result->storeMessage ? " (" + *result->storeMessage + ")" : ""));
            } else if (!result->problem && !result->cancelled && result->artifact) {
                appendLog("✓ Built " + *result->artifact);
            } else if (result->cancelled) {
                appendLog("Stopped.");
            }
        }
        setState([&] { busy_ = false; });
        // Started only after a real upload and not awaited, so the pane is freed without waiting
        // for the store. It is static and takes the controller, so it can finish after the pane
        // has closed.
        if (result && result->uploaded) base::spawn(checkAfterUpload(widget().args.controller), "release check");
    }
    static base::Task<void> checkAfterUpload(CorvaneController* owner) { co_await owner->checkReleases(); }
    /// What stops a build without upload: the store needs less those only an upload has.
    static base::Task<std::vector<talvo_core::PlanProblem>> buildNeeds(CorvaneController* owner, StoreTarget target) {
        std::vector<talvo_core::PlanProblem> needs = co_await owner->storeNeeds(target);
        // Needs that only stop an upload must not block a build that stays on this computer, so
        // they are taken out here while the rest still count.
        std::erase_if(needs, talvo_core::onlyStopsUpload);
        co_return needs;
    }

    WidgetPtr header(std::vector<WidgetPtr>& actions);
    WidgetPtr runSourceBar();
    WidgetPtr shipSourceBar();
    WidgetPtr shipOptions();
    std::map<DeployTarget, StoreSetupProgress> setupProgress();

    std::shared_ptr<const DeployServices> services_;
    DeployLog log_;
    bool busy_ = false;
    // Read at the start of each check and each ship, so a change to it has to be followed by a new
    // check.
    bool upload_ = true;
    std::map<StoreTarget, talvo_core::StoreAuditReport> audits_;
    toolkit::TextEditingController urlField_;
    toolkit::TextEditingController nameField_;
    toolkit::TextEditingController buildNumberField_;
    bool fromThisComputer_ = true;
    std::vector<talvo_core::TargetReadiness> readiness_;
    // The destination id picked for each target. Ids and not positions are kept, because the list
    // of destinations can change order or length between checks.
    std::map<DeployTarget, std::string> chosen_;
    std::optional<DeployTarget> deploying_;
    bool probing_ = false;
    bool probeAgain_ = false; ///< the inputs changed during the check: one more follows it
    ShipInputs shipInputs_;
    base::ListenerHandle listener_;
    // Lives from construction to dispose. Others should hold it only as a weak_ptr: a shared copy
    // elsewhere would make a closed pane look open to its coroutines.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

WidgetPtr DeployPaneState::runSourceBar() {
    const toolkit::TextStyle label = {.color = Talvo::textMuted(), .fontSize = 12.5};
    // A copy shared by both fields; the URL field copies it once more to add its hint, which would
    // otherwise show up in the name field too.
    toolkit::InputDecoration dense = Talvo::fieldDecoration();
    dense.isDense = true;
    WidgetList row = {
        kitLine("Installs as", label),
        kitGap(8),
        toolkit::SizedBox::make(
            {.width = 200,
             .child = toolkit::TextField::make(
                 {.key = toolkit::makeKey("deploy-name"),
                  .field = {.controller = &nameField_, .style = {.color = Talvo::text(), .fontSize = 13}},
                  .decoration = dense})}),
        kitGap(16),
        kitLine("Loads", label),
        kitGap(8),
        Choice<bool>::make(
            {{true, "This app, served from this computer", "sync"}, {false, "A URL", "link"}}, fromThisComputer_,
            [this](const bool& value) { setState([&] { fromThisComputer_ = value; }); },
            toolkit::makeKey("deploy-source"), "deploy-source-"),
    };
    // The field is built only for "A URL", but its text lives in urlField_, so switching to this
    // app and back keeps the address.
    if (!fromThisComputer_) {
        toolkit::InputDecoration hinted = dense;
        hinted.hintText = "http://192.168.1.9:8765/home.ryx";
        row.push_back(kitGap(12));
        row.push_back(toolkit::Expanded::make(
            {.child = toolkit::TextField::make(
                 {.key = toolkit::makeKey("deploy-url"),
                  .field = {.controller = &urlField_, .style = {.color = Talvo::text(), .fontSize = 13}},
                  .decoration = hinted})}));
    }
    return toolkit::Row::make({.key = toolkit::makeKey("run-source"), .children = std::move(row)});
}

WidgetPtr DeployPaneState::shipSourceBar() {
    const std::shared_ptr<AppSession> session = controller().session();
    std::string sentence = "Open an app to ship it.";
    std::optional<std::string> button;
    bool warning = false;
    if (session) {
        const RyxApp app = session->app();
        const talvo_core::TalvoToml toml = storeTomlOf(app);
        // The name in the app's store settings wins over the one in the record. With app.id
        // "com.example.notes" and no app.name, an app called Notes reads "Ships as Notes
        // (com.example.notes), built from its RYX."
        const std::string name = toml.values().trimmed("app.name").value_or(app.name);
        // Without an ID the bar turns into a warning that leads to Settings. With no open app
        // there is neither a warning nor a button.
        if (const std::optional<std::string> id = toml.values().trimmed("app.id")) {
            sentence = "Ships as " + name + " (" + *id + "), built from its RYX.";
            button = "Change it";
        } else {
            sentence =
                name + " needs a bundle ID before it can go to the stores: the name the stores know it by, for good.";
            button = "Open Settings";
            warning = true;
        }
    }
    const toolkit::Color ink = warning ? Talvo::warn() : Talvo::text();
    WidgetList row = {
        talvoIcon("inventory_2", 16, ink), kitGap(10),
        toolkit::Expanded::make({.child = toolkit::Text::make({.key = toolkit::makeKey("ship-source-text"),
                                                               .text = sentence,
                                                               .style = {.color = ink, .fontSize = 13}})})};
    if (button) {
        // Copied into the button's callback, so a press does not depend on the pane's current
        // arguments. An empty callback makes the press do nothing.
        auto navigate = widget().args.onNavigate;
        row.push_back(toolkit::TextButton::make({.key = toolkit::makeKey("ship-source-settings"),
                                                 .onPressed =
                                                     [navigate] {
                                                         if (navigate) navigate("Settings");
                                                     },
                                                 .label = *button}));
    }
    return toolkit::Container::make(
        {.key = toolkit::makeKey("ship-source"),
         .padding = toolkit::EdgeInsets::symmetric(8, 12),
         .decoration = toolkit::BoxDecoration{.color = warning ? Talvo::warn().withOpacity(0.12) : Talvo::surface(),
                                              .border = toolkit::Border::all(warning ? Talvo::warn() : Talvo::border()),
                                              .borderRadius = toolkit::BorderRadius::circular(8)},
         .child = toolkit::Row::make({.children = std::move(row)})});
}

WidgetPtr DeployPaneState::shipOptions() {
    std::function<void(std::optional<bool>)> onChanged;
    // Left empty during a ship, so the box cannot be changed while a ship that has already read it
    // is under way.
    if (!busy_) {
        onChanged = [this](std::optional<bool> value) {
            setState([&] { upload_ = value.value_or(true); });
            // What blocks a target depends on whether it uploads.
            probe();
        };
    }
    WidgetPtr upload = toolkit::CheckboxListTile::make(
        {.key = toolkit::makeKey("ship-upload"),
         .value = upload_,
         .onChanged = std::move(onChanged),
         .tile = {.title = toolkit::Text::make(
                      {.text = "Upload after build", .style = {.color = Talvo::text(), .fontSize = 13}}),
                  .subtitle = toolkit::Text::make({.text = "App Store → TestFlight · Google Play → internal testing",
                                                   .style = {.color = Talvo::textMuted(), .fontSize = 11.5}}),
                  .dense = true,
                  .enabled = !busy_}});
    // Where a stop says "Or give one: a build number 1": a number given here is built as it is.
    toolkit::InputDecoration dense = Talvo::fieldDecoration();
    dense.isDense = true;
    dense.hintText = "From the store";
    const toolkit::TextStyle label = {.color = Talvo::textMuted(), .fontSize = 12.5};
    // The text is read when the ship starts, through givenBuildNumber, and the field is read-only
    // while it runs, so what it shows is the number that was asked for.
    WidgetPtr number = toolkit::Padding::make(
        {.padding = toolkit::EdgeInsets::only(16, 0, 16, 4),
         .child = toolkit::Row::make(
             {.children = {kitLine("Build number", label), kitGap(8),
                           toolkit::SizedBox::make({.width = 140,
                                                    .child = toolkit::TextField::make(
                                                        {.key = toolkit::makeKey("ship-build-number"),
                                                         .field = {.controller = &buildNumberField_,
                                                                   .style = {.color = Talvo::text(), .fontSize = 13},
                                                                   .readOnly = busy_},
                                                         .decoration = dense})}),
                           kitGap(8),
                           toolkit::Flexible::make(
                               {.child = kitLine("Blank: the store's next (1 with no store account).", label, 2)})}})});
    return toolkit::Column::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                  .children = {std::move(upload), std::move(number)}});
}

std::map<DeployTarget, StoreSetupProgress> DeployPaneState::setupProgress() {
    StoreGuide& guide = controller().storeGuide();
    auto progressOf = [&](Store store) {
        StoreSetupProgress progress{.done = guide.doneCount(store), .total = guide.total(store)};
        // Stays unset when the guide has no step left, which the board reads as a finished setup.
        if (const auto next = guide.nextStep(store)) progress.next = next->title;
        return progress;
    };
    // The phone and the watch release on Google Play share one account and one guide, so both
    // cards show the same progress.
    return {{DeployTarget::appStore, progressOf(Store::apple)},
            {DeployTarget::playStore, progressOf(Store::google)},
            {DeployTarget::playWatch, progressOf(Store::google)}};
}

WidgetPtr DeployPaneState::build(toolkit::BuildContext&) {
    const bool run = runMode();
    WidgetList actions;
    // No pill without results: readyPill would call an empty list "0 of 0 ready" and colour it as
    // fine.
    if (!readiness_.empty()) {
        auto [text, kind] = DeployPane::readyPill(readiness_);
        actions.push_back(StatusPill::make({.key = toolkit::makeKey("deploy-ready"), .label = text, .kind = kind}));
        actions.push_back(kitGap(10));
    }
    actions.push_back(toolkit::OutlinedButton::make(
        {.key = toolkit::makeKey("deploy-recheck"),
         .onPressed = probing_ ? std::function<void()>() : std::function<void()>([this] { probe(); }),
         .label = "Re-check",
         .icon = probing_
                     ? toolkit::SizedBox::make({.width = 14,
                                                .height = 14,
                                                .child = toolkit::CircularProgressIndicator::make({.strokeWidth = 2})})
                     : talvoIcon("refresh", 16, Talvo::text())}));

    WidgetPtr board;
    // The large spinner stands in only while there are no cards to show. A later check leaves the
    // old cards up and shows its progress in the Re-check button, so the board does not blink.
    if (probing_ && readiness_.empty()) {
        board = toolkit::Center::make(
            {.child = toolkit::SizedBox::make(
                 {.width = 24, .height = 24, .child = toolkit::CircularProgressIndicator::make({.strokeWidth = 2})})});
    } else {
        // The board gets copies of the pane's state and reports back through the callbacks, which
        // change that state and so build a new board. onProbe tests alive_ first, so a call that
        // comes after the pane has closed does nothing.
        DeployBoardArgs b{
            .readiness = readiness_,
            .busy = deploying_,
            .chosen = chosen_,
            .onChoose = [this](DeployTarget target, const std::string& id) { setState([&] { chosen_[target] = id; }); },
            .onDeploy = [this](const talvo_core::TargetReadiness& readiness,
                               const std::optional<talvo_core::Destination>& to) { onDeploy(readiness, to); },
            .onNavigate = widget().args.onNavigate,
            .setup = setupProgress(),
            .onProbe =
                [this, shown = std::weak_ptr<bool>(alive_)] {
                    if (!shown.expired()) probe();
                },
            .extra = run ? nullptr
                         : ShipExtras::make({.controller = &controller(),
                                             .audits = audits_,
                                             .options = shipOptions(),
                                             .doors = widget().args.doors}),
            .appleWatchNote = run,
            .getPlayer = services_->getPlayer,
            .openUrl = services_->openUrl};
        board = DeployBoard::make(std::move(b));
    }
    // Listens to log_ by itself, so the lines are read again on each append or clear without the
    // pane calling setState.
    WidgetPtr logPanel = toolkit::ListenableBuilder::make(
        {.listenable = &log_, .builder = [this, run](toolkit::BuildContext&, const WidgetPtr&) -> WidgetPtr {
             return LogPanel::make({.key = toolkit::makeKey("deploy-log"),
                                    .lines = log_.lines(),
                                    .title = run ? "Install" : "Build & upload",
                                    .emptyText = run ? "The install streams here when you run."
                                                     : "The build streams here when you ship."});
         }});
    // The two Expanded parts split what is left beside the gap 11 to 9: of 1000 units the board
    // gets 550 and the log 450.
    WidgetPtr body = toolkit::Column::make(
        {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
         .children = {run ? runSourceBar() : shipSourceBar(), kitGap(0, 14),
                      toolkit::Expanded::make(
                          {.child = toolkit::Row::make(
                               {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                .children = {toolkit::Expanded::make({.flex = 11, .child = board}), kitGap(16),
                                             toolkit::Expanded::make({.flex = 9, .child = logPanel})}})})}});
    return PaneScaffold::make({.key = toolkit::makeKey(run ? "deploy-run" : "deploy-ship"),
                               .icon = run ? "play_circle" : "rocket_launch",
                               .title = run ? "Run" : "Ship",
                               .subtitle = std::string(run ? kRunSubtitle : kShipSubtitle),
                               .actions = std::move(actions),
                               .body = body,
                               .scroll = false,
                               .maxWidth = 1400});
}

} // namespace

DeployPane::~DeployPane() = default;

std::unique_ptr<toolkit::State<>> DeployPane::createState() const { return std::make_unique<DeployPaneState>(); }

// The run list is fixed and ignores the store targets. In ship mode both Google Play cards hang on
// the same store, so they appear together or not at all, and an empty list of store targets gives
// no cards.
std::vector<DeployTarget> DeployPane::wanted(DeployMode mode, const std::vector<StoreTarget>& storeTargets) {
    // On Linux the Apple targets are not offered.
    if (mode == DeployMode::run) return {DeployTarget::androidDevice, DeployTarget::wearOs};
    std::vector<DeployTarget> targets;
    for (DeployTarget target : {DeployTarget::playStore, DeployTarget::playWatch}) {
        // Dereferenced without a test, which holds as long as the loop names only targets that
        // belong to a store; a run target here would be an empty optional.
        const StoreTarget store = *talvo_core::storeTargetOf(target);
        if (std::find(storeTargets.begin(), storeTargets.end(), store) != storeTargets.end()) targets.push_back(target);
    }
    return targets;
}

// Tells a blank field from one that cannot be read: blank gives no value, so the store's next
// number is used, while text that is not a whole number gives 0 and is not mistaken for blank. "
// 42 " gives 42.
std::optional<std::int64_t> DeployPane::givenBuildNumber(std::string_view field) {
    const std::string_view trimmed = base::trimAscii(field);
    if (trimmed.empty()) return std::nullopt;
    std::int64_t number = 0;
    const auto [end, failed] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), number);
    // The second test catches trailing text: for "12a" from_chars reads 12 without an error but
    // stops at the "a", so the result is 0 and not 12. A number too large for 64 bits sets the
    // error and also gives 0.
    if (failed != std::errc() || end != trimmed.data() + trimmed.size()) return 0;
    return number;
}

// A field that is empty or holds just spaces must still give a name, as the name goes into the
// install request and the bundle ID is made from it.
std::string DeployPane::displayNameOf(std::string_view field) {
    const std::string_view trimmed = base::trimAscii(field);
    return trimmed.empty() ? std::string("RYX Player") : std::string(trimmed);
}

std::pair<std::string, PillKind> DeployPane::readyPill(const std::vector<talvo_core::TargetReadiness>& readiness) {
    std::size_t ready = 0;
    for (const auto& entry : readiness) ready += entry.ready() ? 1 : 0;
    // With three targets, three ready is ok, one or two is a warning and none is danger. An empty
    // list counts as ok, since none of nothing is missing, so callers leave the pill out in that
    // case.
    const PillKind kind = ready == readiness.size() ? PillKind::ok : ready > 0 ? PillKind::warn : PillKind::danger;
    return {std::to_string(ready) + " of " + std::to_string(readiness.size()) + " ready", kind};
}

void DeployPane::appendTo(std::vector<std::string>& log, std::string line) {
    log.push_back(std::move(line));
    // Drops a block of the oldest lines at once instead of one per append, so a long build does
    // not shift the whole vector for each new line. kLogDrop must not be greater than kLogLimit +
    // 1, or the erase would run past the end.
    if (log.size() > kLogLimit) log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(kLogDrop));
}

std::optional<std::string> DeployPane::shipEventLine(const talvo_core::ShipEvent& event) {
    if (const auto* step = std::get_if<talvo_core::ShipStep>(&event)) {
        // A pending step has not begun, so a line for it would only announce work to come. It is
        // logged when an event with a later state arrives.
        if (step->step.state == talvo_core::StepState::pending) return std::nullopt;
        return stepLine(step->step);
    }
    // Process output goes through unchanged, while a warning gets "! " and a problem "✗ ", which
    // also takes the problem to the diagnostic log. Other kinds of event give no line.
    if (const auto* line = std::get_if<talvo_core::ShipLog>(&event)) return line->line.line;
    if (const auto* note = std::get_if<talvo_core::ShipNote>(&event))
        return (note->note.warning ? "! " : "") + note->note.message;
    if (const auto* problem = std::get_if<talvo_core::ShipProblem>(&event)) return "✗ " + problem->problem.message;
    return std::nullopt;
}

// Builds the choices anew from the latest check, so a target no longer listed, or one without
// destinations, drops out. With "A" chosen and now B (not usable) and C (usable) listed, the
// result is C; were A still listed, it would stay.
std::map<DeployTarget, std::string> DeployPane::keptChoices(const std::map<DeployTarget, std::string>& chosen,
                                                            const std::vector<talvo_core::TargetReadiness>& readiness) {
    std::map<DeployTarget, std::string> kept;
    for (const auto& entry : readiness) {
        if (entry.destinations.empty()) continue;
        if (auto found = chosen.find(entry.target); found != chosen.end()) {
            // The choice is kept as long as it is listed, even when it is not usable at the
            // moment, so a device that is briefly not ready does not lose its place. onDeploy
            // refuses to install on it until it is usable.
            const bool still = std::any_of(entry.destinations.begin(), entry.destinations.end(),
                                           [&](const talvo_core::Destination& d) { return d.id == found->second; });
            if (still) {
                kept[entry.target] = found->second;
                continue;
            }
        }
        auto usable = std::find_if(entry.destinations.begin(), entry.destinations.end(),
                                   [](const talvo_core::Destination& d) { return d.usable; });
        // With nothing usable the first destination is taken, so the target still has one to show.
        // front() is valid here because empty lists were skipped above.
        kept[entry.target] = usable != entry.destinations.end() ? usable->id : entry.destinations.front().id;
    }
    return kept;
}

// The services used when the widget brings none of its own. Several of them hold pointers into the
// controller, to its readiness checker and its phone server, so the controller must outlive them.
std::shared_ptr<const DeployServices> DeployServices::system(CorvaneController& controller) {
    auto services = std::make_shared<DeployServices>();
    talvo_core::DeployReadiness* readiness = &controller.readiness();
    services->probe = [readiness](talvo_core::StoreNeeds needs, std::set<DeployTarget> only) {
        return readiness->probeAll(std::move(needs), std::move(only));
    };
    services->findPlayer = [](talvo_core::PlayerFlavor flavor) { return talvo_core::PlayerBinary::find(flavor); };
    services->install = [runner = controller.processRunner()](
                            talvo_core::InstallRequest request, talvo_core::LogCallback onLine,
                            talvo_core::StepCallback onStep) -> base::Task<talvo_core::InstallResult> {
        // Both are locals of the coroutine, so they last until the install ends. The signing
        // service comes first because the engine is built on it.
        talvo_core::SystemSigningService signing(*runner);
        talvo_core::InstallEngine engine(*runner, signing);
        co_return co_await engine.install(std::move(request), std::move(onLine), std::move(onStep));
    };
    // The mirror, entry and sync steps are taken from QuickRun, so a run from this pane prepares
    // the app with the same functions.
    QuickRun::Services quick = QuickRun::systemServices(*controller.processRunner());
    services->mirror = quick.mirror;
    services->entryRyx = quick.entryRyx;
    services->runSync = quick.runSync;
    // The controller's own server and not a new one, so it goes on serving the app to a phone
    // after this pane has closed.
    services->server = &controller.phoneServer();
    services->lanAddress = [] { return RyxServer::lanAddress(); };
    services->firewallHint = [](int port) { return Desktop::current().firewallHint(port); };
    return services;
}

} // namespace corvane
