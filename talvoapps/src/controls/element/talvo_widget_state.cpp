// The element state's lifecycle: creation, scopes, new configurations and removal; periodic
// timers and the load, created and destroyed events; the run operations behind the run hooks.

#include "talvoapps/src/controls/element/hypermedia_controls.h"

#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"

#include "talvoapps/src/controls/element/hypermedia_state_scope.h"
#include "talvoapps/src/controls/element/ryx_anchors.h"
#include "talvoapps/src/controls/element/ryx_peek.h"
#include "talvoapps/src/controls/element/system_variables.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/element/talvo_widget_registry.h"
#include "talvoapps/src/controls/language/ryx_var_scope_widget.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/ascii.h"
#include "base/loop.h"
#include "base/regex.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/scrolling/lazy_list.h"
#include "toolkit/widgets/element.h"

#include <algorithm>
#include <cmath>

namespace talvoapps {

namespace {

/// Schedules `fn` for the end of the next frame, asking for one when none is under way.
void schedulePostFrame(std::function<void()> fn) {
    toolkit::SchedulerBinding* binding = toolkit::SchedulerBinding::instance();
    if (!binding) {
        base::Loop::post(std::move(fn));
        return;
    }
    binding->addPostFrameCallback(std::move(fn));
    if (binding->schedulerPhase() == toolkit::SchedulerPhase::idle) binding->scheduleFrame();
}

} // namespace

base::Hook<TalvoRunHooks>& TalvoRunHooks::hook() {
    static base::Hook<TalvoRunHooks> instance("TalvoRunHooks");
    return instance;
}

// The state.

TalvoWidgetState::TalvoWidgetState() = default;

void TalvoSwapsHost::joinSwapped() { TalvoWidgetRegistry::addSwapped(hostState(*this)); }

void TalvoStreamsHost::swapWith(toolkit::WidgetPtr view, std::string_view mode, std::optional<std::string> sourceHtml) {
    TalvoRunHooks::hook().get().swapWith(hostState(*this), std::move(view), mode, std::move(sourceHtml));
}

void TalvoGesturesHost::showPeek() { RyxPeek::showFor(context(), &hostState(*this)); }

TalvoWidgetState::~TalvoWidgetState() { *alive_ = false; }

void TalvoWidgetState::initState() {
    streams_.start();
    TalvoWidgetVars::wireMediaState();
    SystemVariables::wireSystemVars();
    SystemVariables::wireNotifyVars();
    // The stream starts with the streams' own part; the id goes to the anchors now, or after the
    // first frame when it names variables.
    registerAnchor();
    swaps_.takeBuilt(config().child());
    if (config().attributes().contains("transition")) keepAlive_ = true;
    vars_.initialize();
    readings_.registerReadings();
    device_.initialize();
}

void TalvoWidgetState::registerAnchor() {
    const std::string* id = config().attributes().find("id");
    if (!id || id->empty()) return;
    if (id->find('$') == std::string::npos) {
        anchorId_ = *id;
        RyxAnchors::registerAnchor(*anchorId_, context());
        return;
    }
    afterFrame([this, written = *id] {
        anchorId_ = vars_.resolveVarsInString(written);
        RyxAnchors::registerAnchor(*anchorId_, context());
    });
}

void TalvoWidgetState::didChangeDependencies() {
    const auto* enclosing = context().dependOnInheritedWidgetOfExactType<TalvoStateScope>();
    parent_ = enclosing ? enclosing->state() : nullptr;
    scope_ = RyxVarScopeWidget::nearestFrame(context());
    hiddenByGate_ = RyxShowGate::hiddenIn(context());
    maybeFireCreated();
    if (destroyedExpr()) destroyHost_ = parent_;
    const bool first = life_ == TalvoLife::created;
    if (first) {
        life_ = TalvoLife::wired;
        if (!parent_) TalvoWidgetRegistry::addPageTop(*this);
    }
    if (!idKey_ && config().id()) idKey_ = TalvoWidgetRegistry::registerId(*this, *config().id());
    if (first) startEveryTimers();
    if (!config().attributes().contains("@@show")) fireLoadTriggers();
}

void TalvoWidgetState::didUpdateWidget(const toolkit::Widget& oldWidget) {
    const auto& old = static_cast<const TalvoWidget&>(oldWidget);
    if (old.child() != config().child() && !keepAlive_) swaps_.takeBuilt(config().child());
    device_.attributesChanged();
}

void TalvoWidgetState::dispose() {
    streams_.stop();
    device_.stop();
    readings_.stopFollowing();
    TalvoWidgetRegistry::removeSwapped(*this);
    if (anchorId_) RyxAnchors::unregisterAnchor(*anchorId_, context());
    runDestroyed();
    readings_.release();
    stopTimers();
    timers_.clear();
    // Dropping the path notifiers stops them following their variables.
    vars_.release();
    if (idKey_) TalvoWidgetRegistry::unregisterId(*this, *std::exchange(idKey_, std::nullopt));
    life_ = TalvoLife::disposed;
    *alive_ = false;
}

void TalvoWidgetState::stopTimers() {
    for (base::Timer& timer : timers_) timer.cancel();
}

bool TalvoWidgetState::hasRunningTimers() const {
    return std::any_of(timers_.begin(), timers_.end(), [](const base::Timer& timer) { return timer.isActive(); });
}

std::optional<std::string> TalvoWidgetState::destroyedExpr() const {
    const TagAttributes& attributes = config().attributes();
    if (const std::string* expr = attributes.find("action-destroyed")) return *expr;
    if (const std::string* expr = attributes.find("@on.destroyed")) return *expr;
    return std::nullopt;
}

void TalvoWidgetState::runDestroyed() {
    TalvoWidgetRegistry::removePageTop(*this);
    std::optional<std::string> expr = destroyedExpr();
    if (!expr) return;
    TalvoWidgetState* host = destroyHost_;
    std::vector<TalvoWidgetState*> fallback = TalvoWidgetRegistry::pageTops();
    if (!host && fallback.empty()) {
        RyxWarnings::warn(RyxWarningKind::event, "destroyed on <" + config().tagName() +
                                                     "> has no enclosing element to run in; wrap it in one "
                                                     "(e.g. <block id=\"…\">).");
        return;
    }
    // The host and the fallbacks are checked again after the frame: any of them may be gone.
    std::vector<std::pair<TalvoWidgetState*, std::weak_ptr<bool>>> candidates;
    if (host) candidates.emplace_back(host, host->alive_);
    for (TalvoWidgetState* top : fallback) candidates.emplace_back(top, top->alive_);
    const bool hasHost = host != nullptr;
    schedulePostFrame([candidates = std::move(candidates), hasHost, text = std::move(*expr)] {
        auto live = [](const auto& entry) {
            auto alive = entry.second.lock();
            return alive && *alive && entry.first->mounted();
        };
        TalvoWidgetState* runner = nullptr;
        std::size_t first = 0;
        if (hasHost) {
            first = 1;
            if (live(candidates[0])) runner = candidates[0].first;
        }
        for (std::size_t i = first; !runner && i < candidates.size(); ++i)
            if (live(candidates[i]) &&
                TalvoWidgetRegistry::isCurrentRoute(TalvoWidgetRegistry::routeOf(candidates[i].first->context())))
                runner = candidates[i].first;
        for (std::size_t i = first; !runner && i < candidates.size(); ++i)
            if (live(candidates[i])) runner = candidates[i].first;
        if (runner) runner->dispatchAction(text);
    });
}

std::optional<std::chrono::milliseconds> TalvoWidgetState::parseTimerInterval(std::string_view text) {
    const std::string lower = base::toLowerAscii(text);
    static const base::Regex pattern =
        base::Regex::compile(R"(every\s+(\d+(?:\.\d+)?)\s*(s|ms|seconds?|milliseconds?))").value();
    std::optional<base::RegexMatch> match = pattern.search(lower);
    if (!match) return std::nullopt;
    double number = std::stod(std::string(match->text(lower, 1)));
    const std::string_view unit = match->text(lower, 2);
    if (unit == "s" || unit.starts_with("second")) number *= 1000;
    auto ms = static_cast<std::int64_t>(std::round(number));
    return std::chrono::milliseconds(std::max<std::int64_t>(ms, 100));
}

void TalvoWidgetState::startEveryTimers() {
    std::weak_ptr<bool> alive = alive_;
    // An interval that does not read starts no timer; the author hears which one and why.
    auto unread = [this](std::string_view written) {
        RyxWarnings::warn(RyxWarningKind::action,
                          config().label() + ": \"" + std::string(written) +
                              "\" starts no timer: an interval is a number of s or ms (every 5s, every 300ms, "
                              "every 300s for five minutes).");
    };
    for (const HypermediaAction& action : config().actions()) {
        std::string trigger = action.trigger;
        if (!trigger.starts_with("every ") && !trigger.starts_with("every-")) continue;
        if (trigger.starts_with("every-")) trigger.replace(0, 6, "every ");
        std::optional<std::chrono::milliseconds> interval = parseTimerInterval(trigger);
        if (!interval) {
            unread(action.trigger);
            continue;
        }
        timers_.push_back(base::Timer::periodic(*interval, [this, alive, action] {
            if (auto live = alive.lock(); live && *live) dispatchAuthoredAction(action);
        }));
    }
    for (const auto& [name, value] : config().attributes()) {
        if (!name.starts_with("@on.every.") && !name.starts_with("@on.every-")) continue;
        std::optional<std::chrono::milliseconds> interval = parseTimerInterval("every " + name.substr(10));
        if (!interval) {
            unread(name);
            continue;
        }
        timers_.push_back(base::Timer::periodic(*interval, [this, alive, expression = value] {
            if (auto live = alive.lock(); live && *live) handleEvent("every", nullptr, &expression);
        }));
    }
}

void TalvoWidgetState::fireLoadTriggers() {
    if (load_ == TalvoOnce::fired) return;
    for (const HypermediaAction& action : config().actions()) {
        if (action.trigger != "load") continue;
        load_ = TalvoOnce::fired;
        afterFrame([this, action] { dispatchAuthoredAction(action); });
        return;
    }
    if (const std::string* onLoad = config().attributes().find("@on.load")) {
        load_ = TalvoOnce::fired;
        afterFrame([this, expression = *onLoad] { handleEvent("load", nullptr, &expression); });
    }
}

void TalvoWidgetState::maybeFireCreated() {
    const TagAttributes& attributes = config().attributes();
    if (created_ == TalvoOnce::fired || !attributes.contains("action-created") || hiddenByGate_) return;
    if ((attributes.contains("@show") || attributes.contains("@@show")) && shown_ != TalvoShown::shown) return;
    created_ = TalvoOnce::fired;
    afterFrame([this] { TagEvents::fire(context(), "created", config().attributes()); });
}

bool TalvoWidgetState::shown(bool value) {
    shown_ = value ? TalvoShown::shown : TalvoShown::hidden;
    if (value) maybeFireCreated();
    return value;
}

void TalvoWidgetState::startOver() {
    load_ = TalvoOnce::pending;
    fireLoadTriggers();
    created_ = TalvoOnce::pending;
}

void TalvoWidgetState::afterFrame(std::function<void()> fn) {
    std::weak_ptr<bool> alive = alive_;
    schedulePostFrame([this, alive, fn = std::move(fn)] {
        if (auto live = alive.lock(); live && *live && mounted()) fn();
    });
}

void TalvoWidgetState::markNeedsBuild() {
    if (mounted()) setState();
}

void TalvoWidgetState::registerFieldCheck(std::shared_ptr<RyxFieldCheck> check) {
    if (!check) return;
    if (std::find(fieldChecks_.begin(), fieldChecks_.end(), check) == fieldChecks_.end())
        fieldChecks_.push_back(std::move(check));
}

void TalvoWidgetState::unregisterFieldCheck(const RyxFieldCheck* check) {
    std::erase_if(fieldChecks_, [&](const auto& entry) { return entry.get() == check; });
}

// Run operations.

void TalvoWidgetState::handleTrigger(const HypermediaAction& action) {
    if (const auto& hook = TalvoRunHooks::hook().get().handleTrigger) hook(*this, action);
}

void TalvoWidgetState::handleEvent(std::string_view name, const HypermediaAction* action,
                                   const std::string* expression) {
    if (const auto& hook = TalvoRunHooks::hook().get().handleEvent) hook(*this, name, action, expression);
}

void TalvoWidgetState::dispatchAction(std::string_view statements, const std::string* swap, const std::string* target) {
    if (const auto& hook = TalvoRunHooks::hook().get().dispatchAction) hook(*this, statements, swap, target);
}

void TalvoWidgetState::dispatchAuthoredAction(const HypermediaAction& action) {
    if (const auto& hook = TalvoRunHooks::hook().get().dispatchAuthoredAction) hook(*this, action);
}

base::Task<bool> TalvoWidgetState::refetchLastSwap() {
    const auto& hook = TalvoRunHooks::hook().get().refetchLastSwap;
    if (!hook) co_return false;
    co_return co_await hook(*this);
}

// Shared pieces.

TalvoAncestorBridge::TalvoAncestorBridge(TalvoWidgetState* state, toolkit::WidgetPtr child)
    : InheritedWidget(nullptr, std::move(child)), state_(state) {}

TalvoAncestorBridge::~TalvoAncestorBridge() = default;

toolkit::WidgetPtr TalvoAncestorBridge::make(TalvoWidgetState* state, toolkit::WidgetPtr child) {
    return std::make_shared<const TalvoAncestorBridge>(state, std::move(child));
}

TalvoWidgetState* TalvoAncestorBridge::maybeOf(toolkit::BuildContext& context) {
    const auto* bridge = context.getInheritedWidgetOfExactType<TalvoAncestorBridge>();
    return bridge ? bridge->state() : nullptr;
}

bool TalvoAncestorBridge::updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const {
    return static_cast<const TalvoAncestorBridge&>(oldWidget).state_ != state_;
}

KeepAliveWidget::KeepAliveWidget(toolkit::WidgetPtr child) : child_(std::move(child)) {}

KeepAliveWidget::~KeepAliveWidget() = default;

toolkit::WidgetPtr KeepAliveWidget::make(toolkit::WidgetPtr child) {
    return std::make_shared<const KeepAliveWidget>(std::move(child));
}

toolkit::WidgetPtr KeepAliveWidget::build(toolkit::BuildContext&) const {
    return toolkit::KeepAlive::make({.keepAlive = true, .child = child_});
}

std::vector<std::string> refNamesIn(std::string_view text) {
    static const base::Regex pattern = base::Regex::compile(R"([\$#]([A-Za-z_][\w.]*))").value();
    std::vector<std::string> names;
    for (const base::RegexMatch& match : pattern.findAll(text)) names.emplace_back(match.text(text, 1));
    return names;
}

bool declaresOwnRef(const TagData& tagData, std::string_view expression) {
    const TagAttributes& attributes = tagData.attributes;
    if (attributes.empty()) return false;
    const std::string name = base::toLowerAscii(attributes.get("name"));
    for (const std::string& ref : refNamesIn(expression)) {
        const std::string part = base::toLowerAscii(std::string_view(ref).substr(0, ref.find('.')));
        for (std::string_view prefix : {"var-", "data-", "global-"})
            if (exactAttribute(attributes, std::string(prefix) + part)) return true;
        if (attributes.contains("name") && name == part) return true;
    }
    return false;
}

void outsideBuild(std::function<void()> fn) {
    toolkit::SchedulerBinding* binding = toolkit::SchedulerBinding::instance();
    if (binding && binding->schedulerPhase() != toolkit::SchedulerPhase::idle) {
        // Asked for from an after-frame callback, it waits for the next frame: make sure one comes.
        const bool afterFrame = binding->schedulerPhase() == toolkit::SchedulerPhase::postFrameCallbacks;
        binding->addPostFrameCallback(std::move(fn));
        if (afterFrame) binding->scheduleFrame();
        return;
    }
    fn();
}

} // namespace talvoapps
