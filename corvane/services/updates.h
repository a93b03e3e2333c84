#pragma once

// The program's own updates as the menu bar and the update bar see them. `SelfUpdater` is what
// can replace the running program (none on systems where it cannot); `Updates` is the
// process-wide update state around it: the updater, the automatic-download setting, and the
// notice shown once after the program was updated. Both are change notifiers; the state passes
// its updater's notifications on.

#include "base/notifier.h"
#include "base/task.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

enum class UpdatePhase { idle, checking, downloading, staged, available, failed };

class SelfUpdater : public base::ChangeNotifier {
public:
    ~SelfUpdater() override;

    UpdatePhase phase() const { return phase_; }
    /// The newest version found or staged; empty when none.
    const std::string& version() const { return version_; }
    /// A sentence for the user, or none.
    const std::optional<std::string>& problem() const { return problem_; }
    bool automatic() const { return automatic_; }
    /// The running AppImage (the environment's APPIMAGE), or none.
    const std::optional<std::string>& appImage() const { return appImage_; }

    /// Clears the problem text and notifies.
    void problemSaid();
    /// Looks for a newer version; `manual` when the user asked.
    virtual void check(bool manual);
    /// Installs the staged update and starts the program again.
    virtual void installAndRestart();
    void setAutomatic(bool on);

    /// Sets what the updater knows and notifies (the updater's own work, and tests).
    void report(UpdatePhase phase, std::string version, std::optional<std::string> problem = std::nullopt);
    void setAppImage(std::optional<std::string> path) { appImage_ = std::move(path); }

private:
    UpdatePhase phase_ = UpdatePhase::idle;
    std::string version_;
    std::optional<std::string> problem_;
    bool automatic_ = true;
    std::optional<std::string> appImage_;
};

class Updates final : public base::ChangeNotifier {
public:
    static Updates& instance();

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
    /// The release notes address shown with the notice.
    const std::string& notesUrl() const { return notesUrl_; }

    /// Installs `updater` (none removes it); its notifications reach this state's listeners.
    void setSelfUpdater(std::shared_ptr<SelfUpdater> updater);
    void setNotice(std::optional<std::string> notice, std::optional<std::string> whatsNew = std::nullopt,
                   std::string notesUrl = {});
    /// Asks the updater for a manual check; nothing without one.
    void check();
    /// Installs a staged update and restarts; nothing unless one is staged.
    void restartNow();
    /// Lets a staged update take the program's place as it ends; nothing without a self-updater.
    base::Task<void> onQuit();
    void setAutomatic(bool on);
    /// Clears the notice.
    void noticeSeen();
    /// Back to no updater, automatic on and no notice (tests).
    void reset();

private:
    std::shared_ptr<SelfUpdater> updater_;
    base::ListenerHandle updaterListener_;
    bool automatic_ = true;
    std::optional<std::string> notice_;
    std::optional<std::string> whatsNew_;
    std::string notesUrl_;
    std::optional<std::string> currentVersion_;
};

} // namespace corvane
