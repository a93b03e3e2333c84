#pragma once

// PreviewFiles: how the editor pane brings the open app to the preview. It plans what the preview
// can run (the run plan), keeps the app's two preview folders (the served mirror of every
// workspace text with the assets, and the files folder of the texts the preview has taken, from
// which the engine runs the app), serves the mirror on the loopback interface, hands each text the
// checker passed to the preview, and keeps the preview's app database in step with the app's sync
// identity.
//
// One object per editor pane, on the loop thread; the pane calls in at fixed moments and the
// preview column reads the results. The loopback server, the last address it served and the
// preview's sync identity with the pane that owns it are one set for the whole program.

#include "base/clock.h"
#include "base/notifier.h"
#include "base/task.h"
#include "corvane/services/projects/ryx_app.h"
#include "corvane/services/run/preview_mirror.h"
#include "talvo_core/src/preview/preview_run.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace talvo_core {
class RyxReport;
struct RunSync;
} // namespace talvo_core

namespace corvane {

class RyxServer;

class PreviewFiles {
public:
    /// How long a text with more findings than the last one taken waits before it is taken.
    static constexpr base::Duration kOfferDelay = std::chrono::milliseconds(1500);

    /// What the object asks of its pane and of the program; an empty member does the plain thing.
    struct Hooks {
        /// The open app; none for a scratch workspace.
        std::function<std::optional<RyxApp>()> app;
        /// The open app's saved texts (path to text).
        std::function<MirrorTexts()> appTexts;
        /// The open path and the code field's text.
        std::function<std::optional<std::pair<std::string, std::string>>()> openText;
        /// Whether the pane is still shown; none: shown.
        std::function<bool()> shown;
        /// Makes a change of the preview's state in a state change of the pane; none: just makes it.
        std::function<void(const std::function<void()>&)> change;
        /// Whether the preview runs the app from the files folder now; none: a run of files with an
        /// entry text and a files folder.
        std::function<bool()> runsFiles;
        /// The preview's sync run for the app (the controller's).
        std::function<base::Task<talvo_core::RunSync>(RyxApp)> previewSync;
        /// Resets the engine's app database for the pane's scope; none: the engine's reset.
        std::function<base::Task<void>()> resetDatabase;
        /// Starts the preview afresh.
        std::function<void()> restartPreview;
        /// Reloads every place that shows the document; the number reloaded. None: the engine's
        /// `NavigationManager::refetch`.
        std::function<base::Task<int>(std::string path)> refetch;
    };

    PreviewFiles(Hooks hooks, const MirrorTexts& workspace);
    ~PreviewFiles();
    PreviewFiles(const PreviewFiles&) = delete;
    PreviewFiles& operator=(const PreviewFiles&) = delete;

    /// The pane goes away: no hook is called again, a pending offer is dropped, and the preview's
    /// sync identity is cleared when this pane owns it.
    void forget();

    /// Mirror, plan, files folder, serve, log; a failure is logged and a run of files falls back
    /// to the app folder itself.
    base::Task<void> syncPreviewDir(MirrorTexts workspace);
    /// Serves `folder` on the loopback interface and points the engine's base address at it when
    /// the address is empty or still the one served last; the address.
    static base::Task<std::string> servePreview(std::string folder);
    /// Recomputes the run plan and the entry text.
    void planRun(const MirrorTexts& workspace);
    /// Makes the files folder, or tops it up with missing texts, assets and placeholder screens.
    base::Task<void> syncFilesDir(MirrorTexts workspace);
    /// Writes a placeholder screen for each of the run's server screens missing in `folder`.
    static void standIns(const std::string& folder, const talvo_core::PreviewRun& run);
    /// The placeholder document of one server screen.
    static std::string standInText(const std::string& folderName, const std::string& screen);
    /// After a check of the open file: takes a text without errors at once, or after
    /// `kOfferDelay` when it has more findings than the text last taken and is being typed; the
    /// text last put back is taken at once whatever it holds.
    void offerToPreview(const std::string& path, const std::string& text, const talvo_core::RyxReport& report);
    /// The developer put `text` back whole (undo, redo): it is no half-typed text, so its offer
    /// is taken at once, however many findings it has, an error among them.
    void putBack(const std::string& path, const std::string& text) { putBack_ = std::make_pair(path, text); }
    /// Hands one accepted text to the preview.
    base::Task<void> takeIntoPreview(std::string path, std::string text);
    /// After the next sync of the folders, the preview running from the files folder shows the
    /// screen at `path` (relative to the app folder) in place of the entry while it is the open
    /// file, so that a page an AI request made or changed is what the preview shows. Nothing for
    /// the entry (shown already), a path outside the folder or a file the folder lacks; none, or
    /// a later sync with another file open, goes back to the entry. Only a sync started after
    /// this call takes the page up: one still running from before holds texts without it.
    void showPage(std::optional<std::string> path) {
        page_ = std::move(path);
        pageAfter_ = syncsStarted_;
    }
    const std::optional<std::string>& pageToShow() const { return page_; }
    /// The page shown in place of the entry, and its text as the preview has taken it.
    const std::optional<std::string>& shownPage() const { return shownPage_; }
    std::optional<std::string> shownPageText() const;
    /// Keeps the preview's database scope on the app's sync identity.
    base::Task<void> previewSync();

    const std::optional<talvo_core::PreviewRun>& run() const { return run_; }
    const std::optional<std::string>& filesFolder() const { return filesFolder_; }
    bool filesFolderMade() const { return filesFolderMade_; }
    const std::optional<std::string>& entryText() const { return entryText_; }
    const std::optional<std::string>& syncNote() const { return syncNote_; }
    /// Notifies whenever the run, the files folder, the entry text or the sync note may have
    /// changed: the preview column follows them.
    base::Listenable& planChanges() { return planChanges_; }
    /// The text of `path` the preview has taken; none when it has none.
    std::optional<std::string> taken(const std::string& path) const;
    bool offerPending() const { return offerTimer_.isActive(); }
    /// Takes started and not finished yet.
    int takesRunning() const { return *takesRunning_; }

    /// The one loopback server of the preview, made at first use.
    static RyxServer& previewServer();
    /// The address `servePreview` computed last.
    static const std::string& lastServedAddress();

private:
    bool shown() const;
    void change(const std::function<void()>& fn);
    bool runsFiles() const;
    std::optional<std::string> appId() const;
    void plan(const MirrorTexts& workspace);
    void take(const std::string& path, const std::string& text, std::size_t count);
    void notePlan() { planChanges_.notifyListeners(); }
    bool showable(const std::string& path) const;
    void setShownPage(std::optional<std::string> path);

    Hooks hooks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<int> takesRunning_ = std::make_shared<int>(0);
    MirrorTexts workspace_; // the texts given last
    std::optional<talvo_core::PreviewRun> run_;
    std::optional<std::string> filesFolder_;
    bool filesFolderMade_ = false;
    std::optional<std::string> entryText_;
    std::map<std::string, std::string> taken_;
    std::map<std::string, std::size_t> counts_;
    base::Timer offerTimer_;
    std::optional<std::pair<std::string, std::string>> putBack_; // path and text
    std::optional<std::string> page_;                            // to show after the next sync
    std::uint64_t syncsStarted_ = 0;                             // syncs of the folders begun
    std::uint64_t pageAfter_ = 0;                                // the syncs begun before page_ was asked for
    std::optional<std::string> shownPage_;

    std::optional<std::string> syncNote_;
    base::ChangeNotifier planChanges_;
};

} // namespace corvane
