#include "corvane/services/editor/code_actions.h"

#include "base/hook.h"
#include "toolkit/animation/scheduler.h"

namespace corvane {

CodeActions& CodeActions::instance() {
    static CodeActions hub;
    // Back to no pane's actions; a notice still due after a frame of the run before is dropped.
    static const std::uint64_t joined = base::ResettableState::join("CodeActions", [] {
        hub.actions_ = {};
        hub.previewCollapsed_ = false;
        hub.bound_ = false;
        hub.owner_ = nullptr;
        hub.pending_ = false;
        hub.alive_ = std::make_shared<bool>(true);
    });
    (void)joined;
    return hub;
}

void CodeActions::bind(CodeActionSet actions, bool previewCollapsed, const void* owner) {
    actions_ = std::move(actions);
    previewCollapsed_ = previewCollapsed;
    bound_ = true;
    owner_ = owner;
    notifyAfterFrame();
}

void CodeActions::unbind(const void* owner) {
    if (owner && owner != owner_) return;
    actions_ = {};
    bound_ = false;
    owner_ = nullptr;
    notifyAfterFrame();
}

// The editor binds on every build: the changes of one frame reach the listeners as one notice
// after it. Without frames (no scheduler) the notice goes at once.
void CodeActions::notifyAfterFrame() {
    if (pending_) return;
    toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
    if (!scheduler) {
        notifyListeners();
        return;
    }
    pending_ = true;
    std::weak_ptr<bool> alive = alive_;
    scheduler->addPostFrameCallback([this, alive] {
        if (alive.expired()) return;
        pending_ = false;
        notifyListeners();
    });
    scheduler->scheduleFrame();
}

FileActions& FileActions::instance() {
    static FileActions hub;
    static const std::uint64_t joined = base::ResettableState::join("FileActions", [] { hub.reset(); });
    (void)joined;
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
