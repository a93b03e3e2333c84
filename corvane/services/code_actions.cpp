#include "corvane/services/code_actions.h"

namespace corvane {

CodeActions& CodeActions::instance() {
    static CodeActions hub;
    return hub;
}

void CodeActions::bind(CodeActionSet actions, bool previewCollapsed) {
    actions_ = std::move(actions);
    previewCollapsed_ = previewCollapsed;
    bound_ = true;
    notifyListeners();
}

void CodeActions::unbind() {
    actions_ = {};
    bound_ = false;
    notifyListeners();
}

FileActions& FileActions::instance() {
    static FileActions hub;
    return hub;
}

void FileActions::set(std::optional<std::function<void()>> open, std::optional<std::function<void()>> openFile,
                      std::optional<std::vector<RecentEntry>> recent) {
    if (open) open_ = std::move(*open);
    if (openFile) openFile_ = std::move(*openFile);
    if (recent) recent_ = std::move(*recent);
    notifyListeners();
}

void FileActions::setAllApps(std::function<void()> action) {
    const bool had = static_cast<bool>(allApps_);
    allApps_ = std::move(action);
    if (had != static_cast<bool>(allApps_)) notifyListeners();
}

void FileActions::reset() {
    open_ = {};
    openFile_ = {};
    recent_.clear();
    allApps_ = {};
    notifyListeners();
}

} // namespace corvane
