#include "talvoapps/src/tags/builders/ryx_snap.h"

#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/style_tokens.h"

#include "toolkit/animation/curves.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/scrolling/scrollable.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace talvoapps {

using namespace toolkit;

namespace {

constexpr double kMaxSpringVelocity = 4000; // logical pixels a second
constexpr Duration kFollow = std::chrono::milliseconds(200);
constexpr double kFollowSlack = 0.5; // logical pixels

std::set<std::string, std::less<>> snapTokens(std::string_view style) {
    std::set<std::string, std::less<>> tokens;
    for (auto& token : splitStyleTokens(style)) tokens.insert(std::move(token));
    return tokens;
}

// The number after `prefix` of the first token that has it and reads as a finite number.
double paddingOf(std::string_view style, std::string_view prefix) {
    for (const auto& token : splitStyleTokens(style)) {
        if (!std::string_view(token).starts_with(prefix)) continue;
        if (auto value = StyleNumbers::length(std::string_view(token).substr(prefix.size()))) return *value;
    }
    return 0;
}

class SnapItemState;
class SnapContentState;

} // namespace

/// The items of one scroller and the place its content is built.
class SnapRegistry {
public:
    RyxSnapSpec spec;
    SnapContentState* content = nullptr; ///< while the scroller's content is mounted
    std::vector<SnapItemState*> items;   ///< in order of joining

    void join(SnapItemState* item) { items.push_back(item); }
    void leave(SnapItemState* item) { std::erase(items, item); }

    /// The scroll position of the scroller along the spec's axis, and its state; null when the
    /// content is gone.
    ScrollableState* scrollable() const;
    /// The offset that puts the item at its snap position, or none while anything it needs is
    /// not laid out.
    std::optional<double> offsetOf(const SnapItemState& item) const;
    /// The offsets of all items that have one, ascending.
    std::vector<double> offsets() const;
};

namespace {

// ---- The scope the items join ---------------------------------------------------------------

class SnapScope final : public InheritedWidget {
public:
    SnapScope(std::shared_ptr<SnapRegistry> registry, WidgetPtr child)
        : InheritedWidget(nullptr, std::move(child)), registry(std::move(registry)) {}
    ~SnapScope() override;
    bool updateShouldNotify(const InheritedWidget& oldWidget) const override {
        return static_cast<const SnapScope&>(oldWidget).registry != registry;
    }
    std::string debugName() const override { return "SnapScope"; }

    const std::shared_ptr<SnapRegistry> registry;
};
SnapScope::~SnapScope() = default;

// Marks where the scroller's content is built: the scrollable is found from here.
struct SnapContentArgs {
    std::shared_ptr<SnapRegistry> registry;
    WidgetPtr child;
};

class SnapContent final : public StatefulWidgetOf<SnapContent, SnapContentArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~SnapContent() override;
    std::unique_ptr<State<>> createState() const override;
    std::string debugName() const override { return "SnapContent"; }
};
SnapContent::~SnapContent() = default;

class SnapContentState final : public State<SnapContent> {
public:
    void dispose() override {
        if (registry_ && registry_->content == this) registry_->content = nullptr;
    }
    WidgetPtr build(BuildContext&) override {
        if (registry_ && registry_ != widget().args.registry && registry_->content == this)
            registry_->content = nullptr;
        registry_ = widget().args.registry;
        if (registry_) registry_->content = this;
        return widget().args.child;
    }

private:
    std::shared_ptr<SnapRegistry> registry_;
};
std::unique_ptr<State<>> SnapContent::createState() const { return std::make_unique<SnapContentState>(); }

// ---- Items --------------------------------------------------------------------------------

class SnapItemState final : public State<RyxSnapItem> {
public:
    void didChangeDependencies() override {
        const auto* scope = context().dependOnInheritedWidgetOfExactType<SnapScope>();
        std::shared_ptr<SnapRegistry> found = scope ? scope->registry : nullptr;
        if (found == registry_) return;
        if (registry_) registry_->leave(this);
        registry_ = std::move(found);
        if (registry_) registry_->join(this);
    }
    void dispose() override {
        if (registry_) registry_->leave(this);
        registry_.reset();
    }
    WidgetPtr build(BuildContext&) override { return widget().args.child; }

    const std::shared_ptr<SnapRegistry>& registry() const { return registry_; }
    double alignment() const { return widget().args.alignment; }

private:
    std::shared_ptr<SnapRegistry> registry_;
};

// ---- The scroller -------------------------------------------------------------------------

class SnapScrollerState final : public State<RyxSnapScroller> {
public:
    WidgetPtr build(BuildContext&) override {
        registry_->spec = widget().args.spec;
        if (!widget().args.builder) return nullptr;
        std::shared_ptr<SnapRegistry> registry = registry_;
        auto wrap = [registry](WidgetPtr content) -> WidgetPtr {
            return std::make_shared<const SnapScope>(
                registry, SnapContent::make({.registry = registry, .child = std::move(content)}));
        };
        return widget().args.builder(std::make_shared<const RyxSnapPhysics>(registry_), wrap);
    }

private:
    std::shared_ptr<SnapRegistry> registry_ = std::make_shared<SnapRegistry>();
};

double along(Axis axis, Size size) { return axis == Axis::horizontal ? size.width : size.height; }

} // namespace

// ---- SnapRegistry -------------------------------------------------------------------------

ScrollableState* SnapRegistry::scrollable() const {
    if (!content || !content->mounted()) return nullptr;
    ScrollableState* state = ScrollableState::maybeOf(content->context());
    while (state && state->widget().args.axis != spec.axis) state = ScrollableState::maybeOf(state->context());
    return state;
}

std::optional<double> SnapRegistry::offsetOf(const SnapItemState& item) const {
    ScrollableState* state = scrollable();
    if (!state || !item.mounted()) return std::nullopt;
    const ScrollPositionPtr& position = state->position();
    auto* view = dynamic_cast<RenderBox*>(state->context().findRenderObject());
    auto* box = dynamic_cast<RenderBox*>(item.context().findRenderObject());
    if (!position || !view || !box || !view->hasSize() || !box->hasSize() || !box->attached()) return std::nullopt;
    if (!position->hasContentDimensions()) return std::nullopt;
    // The offset that puts the item's leading edge at the view's, read as of the last layout.
    const std::optional<double> leading = Scrollable::offsetToReveal(*state, *box, 0);
    if (!leading) return std::nullopt;
    const Axis axis = spec.axis;
    const double s = along(axis, box->size());
    const double v = along(axis, view->size());
    const double a = item.alignment();
    const double target = *leading + s * a - (spec.startPadding + (v - spec.startPadding - spec.endPadding) * a);
    if (!std::isfinite(target)) return std::nullopt;
    return std::clamp(target, position->minScrollExtent(), position->maxScrollExtent());
}

std::vector<double> SnapRegistry::offsets() const {
    std::vector<double> found;
    found.reserve(items.size());
    for (const SnapItemState* item : items)
        if (auto offset = offsetOf(*item)) found.push_back(*offset);
    std::sort(found.begin(), found.end());
    return found;
}

// ---- RyxSnap ------------------------------------------------------------------------------

std::optional<Axis> RyxSnap::axisOf(std::string_view style) {
    if (style.find("snap-") == std::string_view::npos) return std::nullopt;
    auto tokens = snapTokens(style);
    if (tokens.contains("snap-x")) return Axis::horizontal;
    if (tokens.contains("snap-y")) return Axis::vertical;
    return std::nullopt;
}

std::optional<RyxSnapSpec> RyxSnap::specOf(std::string_view style, Axis axis) {
    std::optional<Axis> found = axisOf(style);
    if (!found || *found != axis) return std::nullopt;
    const bool horizontal = axis == Axis::horizontal;
    return RyxSnapSpec{.axis = axis,
                       .mandatory = !snapTokens(style).contains("snap-proximity"),
                       .startPadding = paddingOf(style, horizontal ? "scroll-pl-" : "scroll-pt-"),
                       .endPadding = paddingOf(style, horizontal ? "scroll-pr-" : "scroll-pb-")};
}

std::optional<double> RyxSnap::alignOf(std::string_view style) {
    if (style.find("snap-") == std::string_view::npos) return std::nullopt;
    auto tokens = snapTokens(style);
    if (tokens.contains("snap-start")) return 0.0;
    if (tokens.contains("snap-center")) return 0.5;
    if (tokens.contains("snap-end")) return 1.0;
    return std::nullopt;
}

void RyxSnap::follow(BuildContext& context) {
    for (SnapItemState* item = context.findAncestorStateOfType<SnapItemState>(); item;
         item = item->context().findAncestorStateOfType<SnapItemState>()) {
        const std::shared_ptr<SnapRegistry>& registry = item->registry();
        if (!registry) continue;
        std::optional<double> target = registry->offsetOf(*item);
        ScrollableState* state = registry->scrollable();
        if (!target || !state || !state->position()) continue;
        const ScrollPositionPtr& position = state->position();
        if (std::abs(*target - position->pixels()) > kFollowSlack)
            position->animateTo(*target, kFollow, Curves::easeOut);
    }
}

// ---- RyxSnapPhysics -----------------------------------------------------------------------

RyxSnapPhysics::RyxSnapPhysics(std::shared_ptr<SnapRegistry> registry, ScrollPhysicsPtr parent)
    : ScrollPhysics(std::move(parent)), registry_(std::move(registry)) {}

RyxSnapPhysics::~RyxSnapPhysics() = default;

ScrollPhysicsPtr RyxSnapPhysics::withParent(ScrollPhysicsPtr parent) const {
    return std::make_shared<const RyxSnapPhysics>(registry_, std::move(parent));
}

std::shared_ptr<Simulation> RyxSnapPhysics::createBallisticSimulation(const ScrollMetrics& metrics,
                                                                      double velocity) const {
    std::shared_ptr<Simulation> simulation = ScrollPhysics::createBallisticSimulation(metrics, velocity);
    if (metrics.pixels < metrics.minScrollExtent || metrics.pixels > metrics.maxScrollExtent) return simulation;
    if (!registry_) return simulation;
    const std::vector<double> offsets = registry_->offsets();
    if (offsets.empty()) return simulation;
    const double rest = simulation ? simulation->x(100) : metrics.pixels;
    double target = offsets.front();
    for (double offset : offsets)
        if (std::abs(offset - rest) < std::abs(target - rest)) target = offset;
    if (!registry_->spec.mandatory && std::abs(target - rest) > metrics.viewportDimension / 4) return simulation;
    const Tolerance tolerance = this->tolerance();
    if (std::abs(target - metrics.pixels) < tolerance.distance && std::abs(velocity) < tolerance.velocity)
        return nullptr;
    const double start = std::copysign(std::min(std::abs(velocity), kMaxSpringVelocity), velocity);
    return std::make_shared<ScrollSpringSimulation>(
        spring(), metrics.pixels, target, std::isfinite(start) ? start : 0,
        Tolerance{.distance = 0.01, .time = 0.001, .velocity = tolerance.velocity});
}

// ---- Widgets ------------------------------------------------------------------------------

RyxSnapScroller::~RyxSnapScroller() = default;
std::unique_ptr<State<>> RyxSnapScroller::createState() const { return std::make_unique<SnapScrollerState>(); }

RyxSnapItem::~RyxSnapItem() = default;
std::unique_ptr<State<>> RyxSnapItem::createState() const { return std::make_unique<SnapItemState>(); }

} // namespace talvoapps
