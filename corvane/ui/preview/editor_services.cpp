/*
 * Gives the editor pane a working default preview that passes calls on to whichever helpers it has
 * been given. File calls go to the attached preview files, and run calls to the attached run area.
 * Without the helper a call does nothing, answers false or shows a plain placeholder, so the pane
 * can call in before either is attached. Asynchronous work is spawned, so callers don't wait for
 * it or get its result.
 */
#include "corvane/ui/preview/editor_services.h"

#include "base/utf16.h"
#include "corvane/services/ai/workspace/workspace.h"
#include "corvane/services/run/preview_files.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/preview/devices.h"
#include "corvane/ui/preview/run_area.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/text.h"

#include <algorithm>

namespace corvane {

// The match is case-sensitive: "main.ryx" passes and "main.RYX" does not.
bool isRyxPath(const std::optional<std::string>& path) { return !path || path->ends_with(".ryx"); }

EditorPreview::~EditorPreview() = default;

void EditorPreview::previewSync() {
    if (files_) base::spawn(files_->previewSync(), "EditorPreview.previewSync");
}

void EditorPreview::syncPreviewDir(const Workspace& workspace) {
    if (files_) base::spawn(files_->syncPreviewDir(workspace.files()), "EditorPreview.syncPreviewDir");
}

void EditorPreview::planRun(const Workspace& workspace) {
    if (files_) files_->planRun(workspace.files());
}

void EditorPreview::offerToPreview(const std::string& path, const std::string& text,
                                   const talvo_core::RyxReport& report) {
    if (files_) files_->offerToPreview(path, text, report);
}

void EditorPreview::putBack(const std::string& path, const std::string& text) {
    if (files_) files_->putBack(path, text);
}

// Replay and review texts take precedence over a files run, so they are ruled out first. After
// that the planned run must exist and be of the files kind, and both the entry text and the folder
// must be there.
bool EditorPreview::runsFiles(const PreviewInputs& inputs) {
    if (!files_ || inputs.replayText || inputs.reviewText) return false;
    const auto& run = files_->run();
    return run && run->kind == talvo_core::PreviewKind::files && files_->entryText() && files_->filesFolder();
}

// Measures against the first table entry, since this default tracks no chosen device.
double EditorPreview::fitWidth(double height) const { return panelFitWidth(kDevices.front(), height); }

// Ignores its inputs, but still places `screenKey()` on the centred child so that the edit spark
// has a target to land on.
toolkit::WidgetPtr EditorPreview::column(const PreviewInputs&) {
    return toolkit::Container::make(
        {.key = toolkit::makeKey("preview-column"),
         .decoration = toolkit::BoxDecoration{.color = Talvo::glass(),
                                              .border = toolkit::Border::all(Talvo::hairlineStrong()),
                                              .borderRadius = toolkit::BorderRadius::circular(14)},
         .child = toolkit::Center::make(
             {.key = screenKey(),
              .child =
                  toolkit::Text::make({.text = "Preview", .style = {.color = Talvo::textFaint(), .fontSize = 13}})})});
}

// Asks `canRun` at the moment of the call; a request that can't run then is dropped, not queued.
void EditorPreview::quickRun() {
    if (runArea_ && runArea_->canRun()) base::spawn(runArea_->quickRun(), "EditorPreview.quickRun");
}

bool EditorPreview::quickRunning() const { return runArea_ && runArea_->running(); }

toolkit::WidgetPtr EditorPreview::launchPanel() const {
    if (runArea_) return runArea_->launchPanel();
    return toolkit::Padding::make(
        {.padding = toolkit::EdgeInsets::all(12),
         .child = toolkit::Text::make({.text = "Launch", .style = {.color = Talvo::textMuted(), .fontSize = 13}})});
}

} // namespace corvane
