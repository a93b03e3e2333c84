#include "talvoapps/src/controls/network/context_id_manager.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/hook.h"
#include "base/loop.h"
#include "toolkit/animation/scheduler.h"

#include <memory>

namespace talvoapps {

ContextIdManager& ContextIdManager::instance() {
    static ContextIdManager manager;
    static const std::uint64_t joined = base::ResettableState::join("ContextIdManager", [] { manager.clearAll(); });
    (void)joined;
    return manager;
}

std::string ContextIdManager::getContextId(const void* element) {
    auto it = ids_.find(element);
    if (it == ids_.end()) {
        const std::string id = "context_" + std::to_string(counter_++);
        it = ids_.emplace(element, id).first;
        history_.push_back(id);
    }
    return it->second;
}

std::optional<std::string> ContextIdManager::getCurrentContextId() const {
    if (history_.empty()) return std::nullopt;
    return history_.back();
}

void ContextIdManager::goBack() {
    if (history_.size() < 2) return;
    const std::string newest = history_.back();
    history_.pop_back();
    std::erase_if(ids_, [&](const auto& entry) { return entry.second == newest; });
}

void ContextIdManager::clearAll() {
    ids_.clear();
    history_.clear();
    counter_ = 0;
}

namespace {

class NavigationAwareState final : public toolkit::State<NavigationAwareWidget> {
public:
    void initState() override {
        std::weak_ptr<int> alive = alive_;
        auto take = [this, alive] {
            if (alive.expired() || !mounted()) return;
            contextId_ = ContextIdManager::instance().getContextId(&context());
            DebugLogger::log("NavigationAwareWidget: Screen loaded with context ID: " + *contextId_);
        };
        if (toolkit::SchedulerBinding* binding = toolkit::SchedulerBinding::instance()) {
            binding->addPostFrameCallback(std::function<void()>(take));
        } else {
            base::Loop::post(take);
        }
    }

    toolkit::WidgetPtr build(toolkit::BuildContext&) override { return widget().args.child; }

private:
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::optional<std::string> contextId_;
};

} // namespace

NavigationAwareWidget::~NavigationAwareWidget() = default;

std::unique_ptr<toolkit::State<>> NavigationAwareWidget::createState() const {
    return std::make_unique<NavigationAwareState>();
}

} // namespace talvoapps
