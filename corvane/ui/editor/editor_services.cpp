#include "corvane/ui/editor/editor_services.h"

#include "base/json.h"
#include "base/preferences.h"
#include "base/utf16.h"
#include "corvane/services/preview_files.h"
#include "corvane/ui/editor/workspace.h"
#include "corvane/ui/preview/run_area.h"
#include "corvane/ui/talvo.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/text.h"

#include <algorithm>

namespace corvane {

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

double EditorPreview::fitWidth(double height) const {
    // A phone of 393 × 852 in a frame with 24 pixels of margin above and below.
    return std::max(0.0, (height - 48) * 393.0 / 852.0);
}

toolkit::WidgetPtr EditorPreview::column(double width, const std::string&) const {
    return toolkit::Container::make(
        {.key = toolkit::makeKey("preview-column"),
         .decoration = toolkit::BoxDecoration{.color = Talvo::glass(),
                                              .border = toolkit::Border::all(Talvo::hairlineStrong()),
                                              .borderRadius = toolkit::BorderRadius::circular(14)},
         .width = width,
         .child = toolkit::Center::make(
             {.key = screenKey(),
              .child =
                  toolkit::Text::make({.text = "Preview", .style = {.color = Talvo::textFaint(), .fontSize = 13}})})});
}

void EditorPreview::quickRun() {
    if (runArea && runArea->canRun()) base::spawn(runArea->quickRun(), "EditorPreview.quickRun");
}

bool EditorPreview::quickRunning() const { return runArea && runArea->running(); }

toolkit::WidgetPtr EditorPreview::launchPanel() const {
    if (runArea) return runArea->launchPanel();
    return toolkit::Padding::make(
        {.padding = toolkit::EdgeInsets::all(12),
         .child = toolkit::Text::make({.text = "Launch", .style = {.color = Talvo::textMuted(), .fontSize = 13}})});
}

EditorAgents::~EditorAgents() = default;

void EditorAgents::attach(Workspace&, std::function<void(std::string)>) {}

namespace {

base::Value panelJson(const PanelState& panel) {
    base::Value widths = base::Value::map();
    for (const auto& [id, width] : panel.widths) widths.set(id, width);
    base::Value collapsed = base::Value::list();
    for (const std::string& id : panel.collapsed) collapsed.push(id);
    return base::Value::map({{"tool", panel.tool ? base::Value(*panel.tool) : base::Value()},
                             {"sidebar", panel.sidebarWidth},
                             {"widths", widths},
                             {"collapsed", collapsed},
                             {"fit", panel.fit}});
}

PanelState panelFrom(const base::Value& json, PanelState panel) {
    if (!json.isMap()) return panel;
    const base::Value tool = json.get("tool");
    panel.tool = tool.isString() ? std::optional<std::string>(tool.asString()) : std::nullopt;
    panel.sidebarWidth = std::max(PanelState::kSidebarMin, json.get("sidebar").asDouble(panel.sidebarWidth));
    if (const auto& widths = json.get("widths").asMap()) {
        for (const auto& [id, width] : *widths) {
            if (width.isNumber()) panel.widths[id] = width.asDouble();
        }
    }
    if (const auto& collapsed = json.get("collapsed").asList()) {
        panel.collapsed.clear();
        for (const base::Value& id : *collapsed) {
            if (id.isString()) panel.collapsed.insert(id.asString());
        }
    }
    panel.fit = json.get("fit").asBool(panel.fit);
    return panel;
}

} // namespace

std::optional<std::pair<PanelState, PanelState>> loadPanels(const base::Preferences& preferences, const char* key) {
    const std::string text = preferences.getString(key);
    if (text.empty()) return std::nullopt;
    auto json = base::parseJson(text);
    if (!json.ok() || !json->isMap()) return std::nullopt;
    PanelState wide{.tool = "tags"};
    PanelState compact{.defaultPreview = 260};
    return std::pair{panelFrom(json->get("wide"), wide), panelFrom(json->get("compact"), compact)};
}

void savePanels(base::Preferences& preferences, const char* key, const PanelState& wide, const PanelState& compact) {
    const base::Value json = base::Value::map({{"wide", panelJson(wide)}, {"compact", panelJson(compact)}});
    (void)preferences.setString(key, base::dumpJson(json));
}

} // namespace corvane
