#include "talvoapps/src/tags/builders/progressive_children.h"

#include "toolkit/animation/scheduler.h"
#include "toolkit/widgets/build_owner.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/sized_box.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>

namespace talvoapps {

namespace {

class ProgressiveChildrenState;

/// The states that still have children to build, shared by every progressive container.
std::set<ProgressiveChildrenState*>& pending() {
    static std::set<ProgressiveChildrenState*> states;
    return states;
}

bool sameRecords(const std::vector<TagDataPtr>& a, const std::vector<TagDataPtr>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

class ProgressiveChildrenState final : public toolkit::State<ProgressiveChildren> {
public:
    void initState() override {
        if (target_ < widget().args.count) pending().insert(this);
    }

    void didUpdateWidget(const toolkit::Widget& oldWidget) override {
        const auto& old = static_cast<const ProgressiveChildren&>(oldWidget).args;
        const auto& now = widget().args;
        if (sameRecords(old.records, now.records) && old.count == now.count) return;
        built_.clear();
        target_ = ProgressiveChildren::kFirstBatch;
        batch_ = ProgressiveChildren::kFirstBatch;
        if (now.count > ProgressiveChildren::kFirstBatch) pending().insert(this);
        else pending().erase(this);
    }

    void dispose() override {
        *alive_ = false;
        pending().erase(this);
    }

    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        const auto& args = widget().args;
        int count = std::max(args.count, 0);
        target_ = std::clamp(target_, 0, count);
        while (static_cast<int>(built_.size()) < target_) {
            int index = static_cast<int>(built_.size());
            toolkit::WidgetPtr child = args.buildChild ? args.buildChild(index) : nullptr;
            built_.push_back(child ? child : toolkit::SizedBox::shrink());
        }
        // Pending until the children are built, not only asked for: the last batch is built by the
        // rebuild after the step that asked for it.
        if (static_cast<int>(built_.size()) < count) scheduleMore();
        else pending().erase(this);
        std::vector<toolkit::WidgetPtr> children = built_;
        children.resize(static_cast<std::size_t>(count));
        for (auto& child : children)
            if (!child) child = toolkit::SizedBox::shrink();
        toolkit::WidgetPtr assembled = args.builder ? args.builder(std::move(children)) : nullptr;
        return assembled ? assembled : toolkit::SizedBox::shrink();
    }

    void finishNow() {
        pending().erase(this);
        setState([this] { target_ = widget().args.count; });
    }

private:
    void scheduleMore() {
        toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
        if (scheduled_ || !scheduler) return;
        scheduled_ = true;
        auto started = std::chrono::steady_clock::now();
        std::shared_ptr<bool> alive = alive_;
        scheduler->addPostFrameCallback([this, alive, started] {
            if (!*alive) return;
            scheduled_ = false;
            int count = widget().args.count;
            if (target_ >= count) return;
            double elapsed = std::max<double>(
                1, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
            double perChild = elapsed / batch_;
            batch_ = std::clamp(static_cast<int>(std::lround(ProgressiveChildren::kFrameBudgetMicros / perChild)),
                                ProgressiveChildren::kMinBatch, ProgressiveChildren::kMaxBatch);
            setState([this, count] { target_ = std::min(count, target_ + batch_); });
        });
    }

    std::vector<toolkit::WidgetPtr> built_;
    int target_ = ProgressiveChildren::kFirstBatch;
    int batch_ = ProgressiveChildren::kFirstBatch;
    bool scheduled_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

std::unique_ptr<toolkit::State<>> ProgressiveChildren::createState() const {
    return std::make_unique<ProgressiveChildrenState>();
}

bool ProgressiveChildren::hasPending() { return !pending().empty(); }

void ProgressiveChildren::finishAllNow() {
    if (pending().empty()) return;
    toolkit::BuildOwner* owner = nullptr;
    for (ProgressiveChildrenState* state : std::set(pending())) {
        if (!state->mounted()) continue;
        owner = state->context().owner();
        state->finishNow();
    }
    toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
    bool midFrame = scheduler && scheduler->schedulerPhase() == toolkit::SchedulerPhase::persistentCallbacks;
    if (owner && !midFrame) owner->buildScope();
}

} // namespace talvoapps
