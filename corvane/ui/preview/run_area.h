#pragma once

// The run area: the strip at the foot of the preview column from which the open app runs on a
// phone and is published to the player app. It shows the phone a run would use (or why none can
// be used), the Run button, the phone chooser and the "Publish to Talvo Apps" switch; `RunArea`
// holds the run members of the editor pane (the phone watcher, the running flag, the publisher)
// and `RunStrip` shows them, rebuilt whenever the watcher, the publisher or a run changes.

#include "base/notifier.h"
#include "base/task.h"
#include "corvane/services/run/quick_run.h"
#include "toolkit/overlay/menus.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace base {
class Preferences;
}

namespace corvane {

class PhoneWatcher;
class PreviewPublisher;

/// The open app as a run sees it.
struct RunApp {
    std::optional<std::string> id;
    std::string name;
    std::optional<std::string> folder;
    std::optional<std::string> entry;
    std::optional<std::string> syncAppId;
};

/// What the run area uses of the editor pane and its neighbours; an empty member does nothing.
struct RunContext {
    std::function<bool()> fileOpen;
    std::function<bool()> reviewing; ///< a history entry is under review
    std::function<std::optional<RunApp>()> app;
    /// The open files' texts by path, in the workspace's order.
    std::function<std::map<std::string, std::string>()> texts;
    std::function<base::Task<void>()> syncPreviewDir;
    std::function<std::optional<std::string>()> developUrl; ///< when the preview shows one
    talvo_core::SyncKeyFunction syncKey;
    talvo_core::DataKeyFunction dataKey;
    std::function<base::Task<QuickRunResult>(QuickRunRequest)> quickRun;
    /// Offers the player download; true when the player is now on this computer.
    std::function<base::Task<bool>(talvo_core::PlayerFlavor)> getPlayer;
    std::function<void(std::shared_ptr<PreviewPublisher>)> pairingDialog;
    std::function<void(std::shared_ptr<PreviewPublisher>)> linkedDialog;
    /// Shows a run's result: ok in the default colours for 5 s, else on the error colour for 10 s.
    std::function<void(const std::string& message, bool ok)> snack;
    /// The Launch tool's panel for the open app; none: no app is open.
    std::function<toolkit::WidgetPtr()> launchPanel;
};

class RunArea final : public base::ChangeNotifier, public std::enable_shared_from_this<RunArea> {
public:
    /// The environment variable the toolkit's automation runner sets; under it the watcher is fixed.
    static constexpr const char* kAutomationVariable = "CORVANE_AUTOMATION";
    static constexpr const char* kDefaultName = "RYX Preview";

    /// `makeWatcher` is called the first time the watcher is used. The area does not listen to the
    /// watcher itself: a watcher polls only while a shown strip listens.
    RunArea(RunContext context, std::function<std::shared_ptr<PhoneWatcher>()> makeWatcher,
            std::shared_ptr<PreviewPublisher> publisher = nullptr);
    ~RunArea() override;

    /// A `FixedPlugWatcher` with no phones under the automation runner, else a polling
    /// `PlugWatcher` over the device tools.
    static std::shared_ptr<PhoneWatcher> systemWatcher(talvo_core::ProcessRunner& runner,
                                                       base::Preferences* preferences);

    PhoneWatcher& plug();
    const std::shared_ptr<PreviewPublisher>& publisher() const { return publisher_; }
    void setPublisher(std::shared_ptr<PreviewPublisher> publisher);
    /// Each notification of `saves` asks the publisher for a publish (it waits for a quiet 50 ms).
    void publishAfterSaves(base::Listenable& saves);
    bool running() const { return running_; }
    bool canRun() const;

    /// Runs the open app; a missing player offers its download and runs again once it is here.
    base::Task<void> quickRun();
    /// Turns publishing on or off; turning it on without a linked phone opens the pairing dialog.
    base::Task<void> setPublishing(bool on);
    /// Stops the watcher and forgets the pane; a run under way ends silently.
    void close();

    /// The strip itself.
    toolkit::WidgetPtr view();
    /// The Launch tool panel.
    toolkit::WidgetPtr launchPanel() const;
    const RunContext& context() const { return context_; }
    /// What the shown strip offers where the context gives nothing: its snack bar and the
    /// pairing dialog over its own screen.
    struct ViewHooks {
        std::function<void(const std::string& message, bool ok)> snack;
        std::function<void(std::shared_ptr<PreviewPublisher>)> pairingDialog;
        std::function<void(std::shared_ptr<PreviewPublisher>)> linkedDialog;
        std::function<base::Task<bool>(talvo_core::PlayerFlavor)> getPlayer;
    };
    void setViewHooks(ViewHooks hooks) { viewHooks_ = std::move(hooks); }
    /// Opens the linked-phones dialog (the context's, else the view's).
    void openLinked();

private:
    void relay();

    RunContext context_;
    std::function<std::shared_ptr<PhoneWatcher>()> makeWatcher_;
    std::shared_ptr<PhoneWatcher> plug_;
    std::shared_ptr<PreviewPublisher> publisher_;
    base::ListenerHandle publisherListener_;
    base::ListenerHandle savesListener_;
    ViewHooks viewHooks_;
    bool running_ = false;
    bool closed_ = false;
};

/// The cable drawing: a cable and its plug, crossed out in the danger colour when unplugged.
class CordPainter final : public toolkit::CustomPainter {
public:
    static constexpr double kWidth = 44;
    static constexpr double kHeight = 22;

    explicit CordPainter(bool plugged) : plugged_(plugged) {}
    void paint(toolkit::Canvas& canvas, toolkit::Size size) const override;
    bool shouldRepaint(const toolkit::CustomPainter& oldPainter) const override;
    bool plugged() const { return plugged_; }

private:
    bool plugged_;
};

struct RunStripArgs {
    toolkit::KeyPtr key;
    std::shared_ptr<RunArea> area;
};

/// The strip of `area`: phone status, phone chooser and, with a publisher, the publishing switch.
class RunStrip final : public toolkit::StatefulWidgetOf<RunStrip, RunStripArgs> {
public:
    static constexpr double kHeight = 44;     ///< the least height: one line
    static constexpr double kLineHeight = 32; ///< each line's, when the publish side wraps below

    using StatefulWidgetOf::StatefulWidgetOf;
    ~RunStrip() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    static constexpr const char* kLooking = "Looking for a phone…";
    static constexpr const char* kPlugIn = "Plug in a phone to run";
    static constexpr const char* kUnreachable = " can’t be reached — unlock it";
    static constexpr const char* kNoPhoneTip = "Connect a phone with a cable, or choose one paired with this computer";
    static constexpr const char* kAwayTip =
        "Locked, asleep or on another Wi‑Fi — unlock it, or plug it in with a cable that carries data";
    static constexpr const char* kForget = "Forget this phone";
    static constexpr const char* kForgetValue = "__forget";
    static constexpr const char* kNoPhones = "No phones paired with this computer";
    /// Leads the tip of the strip's mark of a publish that failed; the snack bar says it whole.
    static constexpr const char* kNotPublished = "Not published";
    static constexpr const char* kAwayHint = "Locked or not on this Wi‑Fi";
    static constexpr const char* kPublishLabel = "Publish to Talvo Apps";
    static constexpr const char* kPublishTip =
        "Publishes this app's screens to Talvo Apps on your phone (My Apps), and again after every save. The "
        "first time, you link your phone with a code: no account or email needed (the same as talvo pair, then "
        "talvo push --watch).";
    static constexpr const char* kLinkedTip = "Linked phones and My Apps: unpair, remove, erase";

    /// The phone menu's entries for the watcher's lists, in order.
    static std::vector<toolkit::MenuItem> menuItems(const PhoneWatcher& watcher);
};

} // namespace corvane
