#include "talvoapps/src/controls/element/ryx_bindings.h"

#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"

#include "toolkit/widgets/sized_box.h"

namespace talvoapps {

ComputedValue::ComputedValue(RyxNotifiers dependencies, Compute compute)
    : ValueNotifier(base::Value()), dependencies_(std::move(dependencies)), compute_(std::move(compute)) {
    listeners_.reserve(dependencies_.size());
    for (const auto& dependency : dependencies_)
        listeners_.push_back(dependency ? dependency->addListener([this] { recompute(); }) : 0);
    recompute();
}

ComputedValue::~ComputedValue() { dispose(); }

void ComputedValue::recompute() {
    if (!compute_) return;
    if (std::optional<base::Value> value = compute_()) setValue(std::move(*value));
}

void ComputedValue::dispose() {
    for (std::size_t i = 0; i < listeners_.size(); ++i)
        if (dependencies_[i] && listeners_[i]) dependencies_[i]->removeListener(listeners_[i]);
    listeners_.clear();
    compute_ = nullptr;
}

void RyxListening::listen(const RyxNotifiers& notifiers, const std::function<void()>& onChange) {
    reset();
    listeners_.reserve(notifiers.size());
    for (const auto& notifier : notifiers)
        if (notifier) listeners_.emplace_back(notifier, notifier->addListener(onChange));
}

void RyxListening::reset() {
    for (auto& [notifier, id] : listeners_)
        if (auto live = notifier.lock()) live->removeListener(id);
    listeners_.clear();
}

bool RyxListening::follows(const RyxNotifiers& notifiers) const {
    std::size_t at = 0;
    for (const auto& notifier : notifiers) {
        if (!notifier) continue;
        if (at >= listeners_.size() || listeners_[at].first.lock() != notifier) return false;
        ++at;
    }
    return at == listeners_.size();
}

namespace {

/// Rebuilds a state outside the build while it is mounted.
template <typename S>
std::function<void()> rebuildOf(S* state, const std::shared_ptr<bool>& alive) {
    return [state, weak = std::weak_ptr<bool>(alive)] {
        outsideBuild([state, weak] {
            if (auto live = weak.lock(); live && *live && state->mounted()) state->setState();
        });
    };
}

class RyxFollowState final : public toolkit::State<RyxFollow> {
public:
    void initState() override { listening_.listen(widget().args.notifiers, rebuildOf(this, alive_)); }
    void didUpdateWidget(const toolkit::Widget&) override {
        if (!listening_.follows(widget().args.notifiers))
            listening_.listen(widget().args.notifiers, rebuildOf(this, alive_));
    }
    void dispose() override {
        *alive_ = false;
        listening_.reset();
    }
    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        return shownChild(widget().args.build ? widget().args.build() : nullptr);
    }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    RyxListening listening_;
};

/// The gathering both late bindings share: collect after the first frame and whenever a variable
/// is created; rebuild when a followed notifier notifies.
template <typename W>
class LateBindingState : public toolkit::State<W> {
public:
    void initState() override {
        std::weak_ptr<bool> weak = alive_;
        outsideBuild([this, weak] {
            if (auto live = weak.lock(); live && *live) collectNow();
        });
        created_ = TalvoWidgetVars::variablesCreated()->addListener([this, weak] {
            outsideBuild([this, weak] {
                if (auto live = weak.lock(); live && *live) collectNow();
            });
        });
    }
    void dispose() override {
        *alive_ = false;
        TalvoWidgetVars::variablesCreated()->removeListener(created_);
        followed_.reset();
    }

protected:
    virtual RyxNotifiers collected() const = 0;

private:
    void collectNow() {
        if (!this->mounted()) return;
        followed_.listen(collected(), rebuildOf(this, alive_));
        this->setState();
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    base::ListenerId created_ = 0;
    RyxListening followed_;
};

class LateShowState final : public LateBindingState<LateShow> {
public:
    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        const bool show = widget().args.evaluate && widget().args.evaluate();
        return show ? shownChild(widget().args.child) : toolkit::SizedBox::shrink();
    }

protected:
    RyxNotifiers collected() const override { return widget().args.collect ? widget().args.collect() : RyxNotifiers{}; }
};

class LateTextState final : public LateBindingState<LateText> {
public:
    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        return shownChild(widget().args.build ? widget().args.build() : nullptr);
    }

protected:
    RyxNotifiers collected() const override { return widget().args.collect ? widget().args.collect() : RyxNotifiers{}; }
};

} // namespace

RyxFollow::~RyxFollow() = default;
std::unique_ptr<toolkit::State<>> RyxFollow::createState() const { return std::make_unique<RyxFollowState>(); }
LateShow::~LateShow() = default;
std::unique_ptr<toolkit::State<>> LateShow::createState() const { return std::make_unique<LateShowState>(); }
LateText::~LateText() = default;
std::unique_ptr<toolkit::State<>> LateText::createState() const { return std::make_unique<LateTextState>(); }

} // namespace talvoapps
