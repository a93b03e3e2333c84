#include "talvoapps/src/tags/builders/progressive_children.h"

#include "talvoapps/src/controls/language/ryx_random.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "toolkit/animation/scheduler.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/build_owner.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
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

/// The same record, or a copy of it that holds the same. A container's preparation marks a copy
/// of each child at every build, so an unchanged child can come as such a copy.
bool sameContents(const TagDataPtr& a, const TagDataPtr& b) { return a == b || (a && b && a->sameContent(*b)); }

/// Records whose build writes what later builds read (style aliases, the configuration): they are
/// built again whenever their list is.
bool buildWrites(const TagDataPtr& record) { return record && (record->tag == "styles" || record->tag == "config"); }

/// Where a container that builds the children in view first finds its first unbuilt child.
struct FrontierSlot {
    toolkit::BuildContext* context = nullptr; ///< the frontier's, while it is mounted
};

struct UnbuiltFrontierArgs {
    std::shared_ptr<FrontierSlot> slot;
    toolkit::WidgetPtr child; ///< the empty box that stands for the child
};

/// The first unbuilt child's empty box, which tells its container where it lies.
class UnbuiltFrontier final : public toolkit::StatefulWidgetOf<UnbuiltFrontier, UnbuiltFrontierArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

class UnbuiltFrontierState final : public toolkit::State<UnbuiltFrontier> {
public:
    void initState() override { widget().args.slot->context = &context(); }
    void didUpdateWidget(const toolkit::Widget&) override { widget().args.slot->context = &context(); }
    void dispose() override {
        if (widget().args.slot->context == &context()) widget().args.slot->context = nullptr;
    }
    toolkit::WidgetPtr build(toolkit::BuildContext&) override { return widget().args.child; }
};

std::unique_ptr<toolkit::State<>> UnbuiltFrontier::createState() const {
    return std::make_unique<UnbuiltFrontierState>();
}

class ProgressiveChildrenState final : public toolkit::State<ProgressiveChildren> {
public:
    void initState() override {
        if (target_ < widget().args.count) pending().insert(this);
        if (viewFirst()) {
            owner_ = context().owner();
            if (owner_) check_ = owner_->addLayoutCheck([this] { lookAhead(); });
        }
    }

    void didUpdateWidget(const toolkit::Widget& oldWidget) override {
        const auto& old = static_cast<const ProgressiveChildren&>(oldWidget).args;
        const auto& now = widget().args;
        if (sameRecords(old.records, now.records) && old.count == now.count) return;
        keepUnchanged(old, now);
        target_ = std::max(ProgressiveChildren::kFirstBatch, static_cast<int>(built_.size()));
        if (built_.empty()) batch_ = ProgressiveChildren::kFirstBatch;
        if (now.count > static_cast<int>(built_.size())) pending().insert(this);
        else pending().erase(this);
    }

    void dispose() override {
        *alive_ = false;
        pending().erase(this);
        if (owner_) owner_->removeLayoutCheck(check_);
    }

    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        const auto& args = widget().args;
        int count = std::max(args.count, 0);
        target_ = std::clamp(target_, 0, count);
        if (static_cast<int>(built_.size()) > count) built_.resize(static_cast<std::size_t>(count));
        // Children a new list changed are built again in place; the kept ones stay as they are.
        for (std::size_t i = 0; i < built_.size(); ++i)
            if (!built_[i]) built_[i] = buildOne(args, static_cast<int>(i));
        while (static_cast<int>(built_.size()) < target_) {
            built_.emplace_back();
            built_.back() = buildOne(args, static_cast<int>(built_.size()) - 1);
        }
        // Pending until the children are built, not only asked for: the last batch is built by the
        // rebuild after the step that asked for it.
        const std::size_t built = built_.size();
        if (static_cast<int>(built) >= count) {
            pending().erase(this);
        } else {
            if (viewFirst()) lookAheadAfterFrame();
            scheduleMore();
        }
        std::vector<toolkit::WidgetPtr> children = built_;
        children.resize(static_cast<std::size_t>(count));
        const toolkit::WidgetPtr empty = unbuiltBox();
        for (auto& child : children)
            if (!child) child = empty;
        if (viewFirst() && built < children.size())
            children[built] = UnbuiltFrontier::make({.slot = frontier_, .child = empty});
        toolkit::WidgetPtr assembled = args.builder ? args.builder(std::move(children)) : nullptr;
        return assembled ? assembled : toolkit::SizedBox::shrink();
    }

    void finishNow() {
        pending().erase(this);
        setState([this] { target_ = widget().args.count; });
    }

private:
    bool viewFirst() const { return widget().args.schedule == ProgressiveSchedule::viewFirst; }

    /// The empty box of a child not built yet: of the built children's mean extent along the
    /// container's axis when the container builds the children in view first, else nothing.
    toolkit::WidgetPtr unbuiltBox() const {
        if (extent_ <= 0) return toolkit::SizedBox::shrink();
        if (vertical_) return toolkit::SizedBox::make({.height = extent_});
        return toolkit::SizedBox::make({.width = extent_});
    }

    /// Builds on, in order, the children that would lie in the view, laid out as the unbuilt ones
    /// are (the built children's mean extent each), and keeps the unbuilt ones at that extent. Runs
    /// after a frame's layout, before its paint, and after a frame that built more (their extents
    /// may differ from the mean, and a view left unfilled is filled in the next frame).
    void lookAhead() {
        if (!mounted()) return;
        const int count = widget().args.count;
        const int built = static_cast<int>(built_.size());
        if (built >= count || target_ > built || !frontier_->context) return;
        auto* node = dynamic_cast<toolkit::RenderBox*>(frontier_->context->findRenderObject());
        auto* container = dynamic_cast<toolkit::RenderBox*>(context().findRenderObject());
        if (!node || !container || !node->attached() || !node->hasSize() || !container->hasSize()) return;
        const toolkit::Offset at = node->localToGlobal({0, 0}, container);
        const bool vertical = at.dy >= at.dx;
        const double pitch = built > 0 ? (vertical ? at.dy : at.dx) / built : 0;
        const int remaining = count - built;
        // Built children that take no length along either axis (or overlap), or that lie at no
        // finite place (a layout that overflowed), tell nothing of where the rest would lie: those
        // follow a batch a frame.
        if (!std::isfinite(pitch) || pitch < 0.5) return;
        const toolkit::Size size = container->size();
        const toolkit::Rect rest =
            vertical ? toolkit::Rect::fromLTWH(-at.dx, 0, std::max(size.width, 1.0), pitch * remaining)
                     : toolkit::Rect::fromLTWH(0, -at.dy, pitch * remaining, std::max(size.height, 1.0));
        const toolkit::Rect shown = toolkit::shownPartOf(*node, rest);
        int more = 0;
        if (!shown.isEmpty()) {
            // The children up to the shown part's far edge, and one more, counted in floating point
            // so that no far edge overflows the count; one at no place at all asks for none.
            const double reach = vertical ? shown.bottom : shown.right;
            const double wanted = std::ceil(reach / pitch) + 1;
            if (wanted >= remaining) more = remaining;
            else if (wanted > 0) more = static_cast<int>(wanted);
        }
        const bool resized = vertical != vertical_ || std::abs(pitch - extent_) > 0.5;
        if (more == 0 && !resized) return;
        setState([this, built, more, pitch, vertical] {
            target_ = built + more;
            extent_ = pitch;
            vertical_ = vertical;
        });
    }

    void lookAheadAfterFrame() {
        toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
        if (lookAheadScheduled_ || !scheduler) return;
        lookAheadScheduled_ = true;
        std::shared_ptr<bool> alive = alive_;
        scheduler->addPostFrameCallback([this, alive] {
            if (!*alive) return;
            lookAheadScheduled_ = false;
            lookAhead();
        });
    }

    /// Builds child `index`, noting whether its build drew random seeds: such a child differs when
    /// built again, so it is never kept.
    toolkit::WidgetPtr buildOne(const ProgressiveChildrenArgs& args, int index) {
        const std::uint64_t seeds = RyxRandom::seedsDrawn();
        toolkit::WidgetPtr child = args.buildChild ? args.buildChild(index) : nullptr;
        drewSeeds_.resize(built_.size(), false);
        drewSeeds_[static_cast<std::size_t>(index)] = RyxRandom::seedsDrawn() != seeds;
        return child ? child : toolkit::SizedBox::shrink();
    }

    /// Keeps the built children that `now` shares with `old` and empties the places of the others,
    /// to build again. Every changed child among the first `kFirstBatch` is built again now, and
    /// later ones until `kFirstBatch` were: from the next changed one on, the children wait for the
    /// next frames, as a new list's do.
    void keepUnchanged(const ProgressiveChildrenArgs& old, const ProgressiveChildrenArgs& now) {
        // While warnings are collected every child is built again, so that each build reports them.
        const bool comparable = !RyxWarnings::enabled() && old.inputs && now.inputs && old.count == now.count &&
                                old.records.size() == now.records.size() && now.inputs->buildsAs(*old.inputs);
        if (!comparable) {
            built_.clear();
            return;
        }
        const std::size_t built = std::min(built_.size(), now.records.size());
        drewSeeds_.resize(built_.size(), false);
        int rebuilt = 0;
        for (std::size_t i = 0; i < built; ++i) {
            const TagDataPtr& record = now.records[i];
            if (!buildWrites(record) && !drewSeeds_[i] && sameContents(old.records[i], record)) continue;
            if (static_cast<int>(i) >= ProgressiveChildren::kFirstBatch &&
                rebuilt >= ProgressiveChildren::kFirstBatch) {
                built_.resize(i);
                return;
            }
            built_[i] = nullptr;
            ++rebuilt;
        }
        built_.resize(built);
    }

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
    std::vector<bool> drewSeeds_; ///< by place: whether building the child drew random seeds
    int target_ = ProgressiveChildren::kFirstBatch;
    int batch_ = ProgressiveChildren::kFirstBatch;
    bool scheduled_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Building as the children come into view:
    std::shared_ptr<FrontierSlot> frontier_ = std::make_shared<FrontierSlot>();
    double extent_ = 0;    ///< the unbuilt children's extent along the axis, logical pixels
    bool vertical_ = true; ///< whether the children follow one another downwards
    bool lookAheadScheduled_ = false;
    toolkit::BuildOwner* owner_ = nullptr;
    std::uint64_t check_ = 0;
};

} // namespace

ProgressiveInputs::~ProgressiveInputs() = default;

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
