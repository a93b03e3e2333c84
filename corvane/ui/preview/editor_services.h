#pragma once

// What the editor pane uses of its neighbours: the live preview's calls and effects (the edit
// glow, the spark, the panel layouts, the preview column). It is a small interface with a plain
// default that answers until the live preview fills it in.

#include "base/clock.h"
#include "base/notifier.h"
#include "corvane/services/editor/shared_text.h"
#include "corvane/ui/preview/panel_layout.h"
#include "toolkit/widgets/widget.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace base {
class Preferences;
}

namespace talvo_core {
class RyxReport;
}

namespace toolkit {
class GlobalKeyBase;
}

namespace corvane {

class AppLibrary;
class AppSession;
class PreviewFiles;
class RunArea;
class Workspace;

/// True for none and for a path ending in ".ryx".
bool isRyxPath(const std::optional<std::string>& path);

/// What the preview column reads of the pane at each build.
struct PreviewInputs {
    std::shared_ptr<AppSession> session; ///< none: the scratch document
    AppLibrary* library = nullptr;       ///< where the app's pictures are written
    std::optional<std::string> openPath; ///< relative to the app folder
    SharedText codeText;
    SharedText lastMarkupText;             ///< of the last markup file that was open
    std::optional<std::string> replayText; ///< the text a replay shows now
    std::optional<std::string> reviewText; ///< the text of the version under review
    /// A user tag being edited: its tab id and its text.
    std::optional<std::pair<std::string, std::shared_ptr<base::ValueNotifier<std::string>>>> draft;
};

/// What the preview asks of the pane.
struct PreviewHost {
    /// Whether the pane is still shown.
    std::function<bool()> shown;
    /// The preview's state changed: rebuild the pane if it is still shown.
    std::function<void()> changed;
    /// The pane's place in the window, for dialogs, menus and snack bars; none once it is gone.
    std::function<toolkit::BuildContext*()> context;
    /// Opens the Launch tool in the side panel (and saves the layouts).
    std::function<void()> openLaunch;
};

/// The live preview's side of the pane. The plain implementation lays out an empty column and
/// runs nothing; once the pane gives it the preview's files (`attachFiles`), the sync, mirror,
/// plan and offer calls go to them.
class EditorPreview {
public:
    virtual ~EditorPreview();

    /// Given by the pane at start; none until then.
    void attachFiles(std::shared_ptr<PreviewFiles> files) {
        files_ = std::move(files);
        filesAttached();
    }
    PreviewFiles* files() const { return files_.get(); }
    /// The run strip's members (phone watcher, run and publisher), given by the pane at start;
    /// none: nothing runs.
    void attachRunArea(std::shared_ptr<RunArea> area) { runArea_ = std::move(area); }
    RunArea* runArea() const { return runArea_.get(); }

    /// The session's sync settings into the preview's database scope.
    virtual void previewSync();
    /// The workspace's files mirrored into the preview folder and served.
    virtual void syncPreviewDir(const Workspace& workspace);
    /// Works out which file and settings the preview runs.
    virtual void planRun(const Workspace& workspace);
    /// After a check of the open file whose result is for the text still in the code field.
    virtual void offerToPreview(const std::string& path, const std::string& text, const talvo_core::RyxReport& report);
    /// Undo or redo put `text` back whole: the preview takes it as soon as it is checked.
    void putBack(const std::string& path, const std::string& text);
    /// Starts every preview but a tag draft's afresh, with the opening again; nothing here.
    virtual void restartPreview() {}
    /// Whether the screen runs the app from the preview files folder now: a files run with an
    /// entry text and a folder, and no replay or review showing (nor, in a preview that has one,
    /// the develop URL).
    virtual bool runsFiles(const PreviewInputs& inputs);
    /// Runs the app on a phone (through the run area; nothing without one).
    virtual void quickRun();
    virtual bool quickRunning() const;
    /// The preview column's least width.
    virtual double minWidth(bool compact) const { return compact ? 240 : 280; }
    /// The Preview panel's width that shows the device whole at the column's `height`.
    virtual double fitWidth(double height) const;
    /// Given once, before the first build.
    virtual void attach(PreviewHost) {}
    /// Whether the preview fills the whole pane in place of the editor.
    virtual bool fullScreen() const { return false; }
    /// The View menu's full-screen item: into the full-screen preview, or back to the code.
    virtual void toggleFullScreen() {}
    /// The pane's view while `fullScreen`.
    virtual toolkit::WidgetPtr fullScreenView(const PreviewInputs&) { return nullptr; }
    /// What lies under the whole pane; none for nothing.
    virtual toolkit::WidgetPtr backdrop(const PreviewInputs&) { return nullptr; }
    /// The preview column, inside the Preview panel.
    virtual toolkit::WidgetPtr column(const PreviewInputs& inputs);
    /// The Launch tool's panel.
    virtual toolkit::WidgetPtr launchPanel() const;

    /// The key the column gives its device screen, where the edit spark lands.
    void setScreenKey(std::shared_ptr<toolkit::GlobalKeyBase> key) { screenKey_ = std::move(key); }
    const std::shared_ptr<toolkit::GlobalKeyBase>& screenKey() const { return screenKey_; }

protected:
    /// After `attachFiles`: a preview that follows the files' plan starts listening here.
    virtual void filesAttached() {}

    std::shared_ptr<PreviewFiles> files_;
    std::shared_ptr<RunArea> runArea_;

private:
    std::shared_ptr<toolkit::GlobalKeyBase> screenKey_;
};

} // namespace corvane
