#pragma once

// What the editor pane uses of its neighbours: the live preview's calls and effects (the edit
// glow, the spark, the panel layouts, the preview column), the AI pipeline that works on the
// pane's workspace, and the editor tools' views. Each is a small interface with a plain default
// that answers until its subsystem fills it in.

#include "base/clock.h"
#include "base/notifier.h"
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

class PreviewFiles;
class RunArea;
class Workspace;

/// True for none and for a path ending in ".ryx".
bool isRyxPath(const std::optional<std::string>& path);

/// The layout of the panels for one window size.
struct PanelState {
    static constexpr double kSidebarDefault = 280;
    static constexpr double kSidebarMin = 276;

    std::optional<std::string> tool;
    double sidebarWidth = kSidebarDefault;
    std::map<std::string, double> widths; ///< column widths by panel id ("preview")
    double defaultPreview = 320;
    std::set<std::string> collapsed; ///< folded panel ids ("preview")
    bool fit = true;
};

/// The live preview's side of the pane. The plain implementation lays out an empty column and
/// runs nothing; once the pane gives it the preview's files (`attachFiles`), the sync, mirror,
/// plan and offer calls go to them.
class EditorPreview {
public:
    virtual ~EditorPreview();

    /// Given by the pane at start; none until then.
    void attachFiles(std::shared_ptr<PreviewFiles> files) { files_ = std::move(files); }
    PreviewFiles* files() const { return files_.get(); }

    /// The session's sync settings into the preview's database scope.
    virtual void previewSync();
    /// The workspace's files mirrored into the preview folder and served.
    virtual void syncPreviewDir(const Workspace& workspace);
    /// Works out which file and settings the preview runs.
    virtual void planRun(const Workspace& workspace);
    /// After a check of the open file whose result is for the text still in the code field.
    virtual void offerToPreview(const std::string& path, const std::string& text, const talvo_core::RyxReport& report);
    /// Runs the app on a phone (through `runArea`; nothing without one).
    virtual void quickRun();
    virtual bool quickRunning() const;
    /// The preview column's least width.
    virtual double minWidth(bool compact) const { return compact ? 240 : 280; }
    /// The width that shows the device whole at `height`.
    virtual double fitWidth(double height) const;
    /// The preview column of `width` showing `text` (the markup the preview renders).
    virtual toolkit::WidgetPtr column(double width, const std::string& text) const;
    /// The Launch tool's panel.
    virtual toolkit::WidgetPtr launchPanel() const;

    /// The run strip's members: phone watcher, run and publisher; none: nothing runs.
    std::shared_ptr<RunArea> runArea;

    /// The key the column gives its device screen, where the edit spark lands.
    void setScreenKey(std::shared_ptr<toolkit::GlobalKeyBase> key) { screenKey_ = std::move(key); }
    const std::shared_ptr<toolkit::GlobalKeyBase>& screenKey() const { return screenKey_; }

protected:
    std::shared_ptr<PreviewFiles> files_;

private:
    std::shared_ptr<toolkit::GlobalKeyBase> screenKey_;
};

/// The AI pipeline's side of the pane: given the workspace once at start, with the step callback
/// that adds a step to the thread.
class EditorAgents {
public:
    virtual ~EditorAgents();
    virtual void attach(Workspace& workspace, std::function<void(std::string step)> onStep);
};

/// The views of the editor tools the code window places ("tags", "history", "ai"); an empty one
/// shows the tool's name.
struct EditorTools {
    std::function<toolkit::WidgetPtr()> tags;
    std::function<toolkit::WidgetPtr()> history;
    std::function<toolkit::WidgetPtr()> ai;
};

/// Both panel layouts as JSON {"wide", "compact"} under `key`; none when nothing usable is stored.
std::optional<std::pair<PanelState, PanelState>> loadPanels(const base::Preferences& preferences, const char* key);
void savePanels(base::Preferences& preferences, const char* key, const PanelState& wide, const PanelState& compact);

} // namespace corvane
