#pragma once

// The program's own updates. `SelfUpdater` checks the signed update list, downloads a newer
// release beside the running program and stages it; `LinuxUpdater` is its variant for an AppImage,
// which swaps the staged file in when the program quits. `Updates` is the one process-wide update
// state that the menu bar and the update bar read: the updater (none with TALVO_NO_UPDATE=1), the
// background-download setting, the daily checks and the "Updated to" notice shown once after an
// update. Both are change notifiers; the state passes its updater's notifications on. UI thread only.

#include "base/clock.h"
#include "base/hook.h"
#include "base/notifier.h"
#include "base/task.h"
#include "talvo_core/src/install/update_staging.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace base {
class Preferences;
}

namespace corvane {

enum class UpdatePhase { idle, checking, downloading, staged, available, failed };

/// Where an updater looks and keeps its files.
struct SelfUpdaterSettings {
    std::string os = "linux";
    std::string arch = "x64";
    std::string kind = "appimage";
    std::string base;                      ///< the update list's base address; empty: nothing to check
    std::optional<std::string> stagingDir; ///< downloads and staged.json; none: nothing is staged
    std::optional<std::string> dataDir;    ///< pending-swap.json; none: no swap is recorded
    std::string executable;                ///< whose version.json names the running version; empty: this program
    std::string serviceHost;               ///< named by the signature problem
};

class SelfUpdater : public base::ChangeNotifier, public std::enable_shared_from_this<SelfUpdater> {
public:
    /// An updater with nowhere to look: it finds nothing and installs nothing.
    SelfUpdater();
    explicit SelfUpdater(SelfUpdaterSettings settings);
    ~SelfUpdater() override;

    /// "version.json" of the toolkit's asset folder in the "data" folder beside an executable.
    static constexpr std::string_view kVersionFile = "data/assets/version.json";
    /// The "version" of the version file beside `executable`; "0.0.0" when it is missing or unreadable.
    static std::string versionBeside(const std::string& executable);

    UpdatePhase phase() const { return phase_; }
    /// The newer version found or staged; empty when none.
    const std::string& version() const { return version_; }
    /// The release notes of that version, when the list names them.
    const std::optional<std::string>& notesUrl() const { return notesUrl_; }
    /// The update ready to apply, or none.
    const std::optional<talvo_core::StagedUpdate>& staged() const { return staged_; }
    /// A sentence for the user, or none.
    const std::optional<std::string>& problem() const { return problem_; }
    bool automatic() const { return automatic_; }
    /// The running AppImage (the environment's APPIMAGE), or none.
    const std::optional<std::string>& appImage() const { return appImage_; }
    const SelfUpdaterSettings& settings() const { return settings_; }
    /// The running program's version, read once.
    const std::string& currentVersion();

    /// Clears the problem text and notifies.
    void problemSaid();
    /// The answer to a check the user asked for that found nothing to do: the program is up to
    /// date, or the update list could not be reached. None otherwise.
    const std::optional<std::string>& answer() const { return answer_; }
    /// Clears the answer and notifies.
    void answerSaid();
    /// Settles the swap of the previous run and takes up a staged update that is still good.
    void start();
    /// Looks for a newer version in the background; `manual` when the user asked.
    virtual void check(bool manual);
    /// The check itself; returns at once while one runs or a download is under way (a manual
    /// check asked for meanwhile makes the running one answer).
    base::Task<void> checkNow(bool manual);
    /// Swaps the staged update in and starts it, in the background.
    virtual void installAndRestart();
    /// Swaps the staged update in, starts it and ends this process.
    base::Task<void> restartNow();
    /// Ends the process with a status once the swapped-in program was started (tests watch it).
    static base::Hook<void(int status)>& endProcess();
    void setAutomatic(bool on);
    /// Writes pending-swap.json: from the running version to the staged one, the old file at `previous`.
    base::Status recordSwap(const std::string& previous);

    /// Whether a downloaded update could replace the running program here.
    virtual bool canInstall() const;
    /// Makes a staged file ready to run.
    virtual base::Task<void> prepare(talvo_core::StagedUpdate staged);
    /// Puts the staged update in the running program's place; true when the files were swapped.
    virtual base::Task<bool> applyOnQuit(bool relaunch = false);

    /// Sets what the updater knows and notifies (the updater's own work, and tests).
    void report(UpdatePhase phase, std::string version, std::optional<std::string> problem = std::nullopt);
    void setAppImage(std::optional<std::string> path) { appImage_ = std::move(path); }

protected:
    void setPhase(UpdatePhase phase);
    void dropStaged();

private:
    SelfUpdaterSettings settings_;
    UpdatePhase phase_ = UpdatePhase::idle;
    std::string version_;
    std::optional<std::string> notesUrl_;
    std::optional<talvo_core::StagedUpdate> staged_;
    std::optional<std::string> problem_;
    std::optional<std::string> answer_;
    bool answerAsked_ = false; // the check under way was asked for by the user, or since
    std::optional<std::string> currentVersion_;
    bool automatic_ = true;
    std::optional<std::string> appImage_;
};

/// The updater of an AppImage: it stages beside the AppImage and swaps the file when the program quits.
class LinuxUpdater final : public SelfUpdater {
public:
    using Environment = std::map<std::string, std::string>;
    /// Starts the new program, detached; throws when it cannot.
    using Launch = std::function<void(const std::string& program)>;

    /// Over `environment` (APPIMAGE, TALVO_UPDATE_BASE, XDG_DATA_HOME, HOME); `launch` defaults to a
    /// detached start behind the process guard.
    explicit LinuxUpdater(Environment environment, std::string executable = {}, Launch launch = {});
    ~LinuxUpdater() override;

    /// The settings an environment gives.
    static SelfUpdaterSettings settingsFor(const Environment& environment, std::string executable);
    /// The variables of this process that the updater reads.
    static Environment processEnvironment();

    bool canInstall() const override;
    base::Task<void> prepare(talvo_core::StagedUpdate staged) override;
    base::Task<bool> applyOnQuit(bool relaunch = false) override;

private:
    Launch launch_;
};

class Updates final : public base::ChangeNotifier {
public:
    Updates();
    ~Updates() override;

    static Updates& instance();

    struct LoadOptions {
        std::optional<LinuxUpdater::Environment> environment; ///< none: this process's
        std::string executable;                               ///< empty: this program
        LinuxUpdater::Launch launch;                          ///< empty: the detached start
    };

    static constexpr base::Duration kFirstCheck = std::chrono::seconds(10);
    static constexpr base::Duration kCheckEvery = std::chrono::seconds(86400);

    /// Reads the settings and the running version, makes the updater, shows the "Updated to" notice
    /// once after an update, and starts the checks (after 10 s, then daily). Once, at start.
    base::Task<void> load(base::Preferences& preferences, LoadOptions options = {});

    /// Whether an updater exists for this run.
    bool supported() const { return updater_ != nullptr; }
    /// The self-updater, or none (always none when TALVO_NO_UPDATE is "1").
    SelfUpdater* selfUpdater() const { return updater_.get(); }
    bool hasSelfUpdater() const { return updater_ != nullptr; }
    bool automatic() const { return automatic_; }
    /// "Updated to " and the version, once after an update; none otherwise.
    const std::optional<std::string>& notice() const { return notice_; }
    /// The saved what's-new text; only with a notice.
    const std::optional<std::string>& whatsNew() const { return whatsNew_; }
    /// The running program's version, once known.
    const std::optional<std::string>& currentVersion() const { return currentVersion_; }
    void setCurrentVersion(std::optional<std::string> version) { currentVersion_ = std::move(version); }
    /// The release notes address shown with the notice; empty for the default page.
    const std::string& notesUrl() const { return notesUrl_; }

    /// Installs `updater` (none removes it); its notifications reach this state's listeners.
    void setSelfUpdater(std::shared_ptr<SelfUpdater> updater);
    void setNotice(std::optional<std::string> notice, std::optional<std::string> whatsNew = std::nullopt,
                   std::string notesUrl = {});
    /// Asks the updater for a manual check; nothing without one.
    void check();
    /// Keeps the staged update's what's-new line, swaps it in and restarts; nothing unless one is staged.
    void restartNow();
    /// Lets a staged update take the program's place as it ends; nothing without a staged update.
    base::Task<void> onQuit();
    void setAutomatic(bool on);
    /// Clears the notice.
    void noticeSeen();
    /// Cancels the checks and stops listening to the updater.
    void dispose();
    /// Back to no updater, automatic on, no notice and no version known, as the program starts.
    void reset();

    static constexpr std::string_view kAutomaticKey = "updates.automatic";
    static constexpr std::string_view kLastRunVersionKey = "updates.lastRunVersion";
    static constexpr std::string_view kWhatsNewKey = "updates.whatsNew";
    static constexpr std::string_view kNotesKey = "updates.notes";

private:
    void takeNotice(base::Preferences& preferences);
    void keepWhatsNew();

    std::shared_ptr<SelfUpdater> updater_;
    base::ListenerHandle updaterListener_;
    base::Preferences* preferences_ = nullptr;
    base::Timer firstCheck_;
    base::Timer dailyCheck_;
    bool automatic_ = true;
    std::optional<std::string> notice_;
    std::optional<std::string> whatsNew_;
    std::string notesUrl_;
    std::optional<std::string> currentVersion_;
};

} // namespace corvane
