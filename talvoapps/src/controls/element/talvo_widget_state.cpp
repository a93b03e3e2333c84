// The element state's lifecycle: creation, scopes, new configurations and removal; the
// process-wide registries of states; periodic timers and the load, created and destroyed events.

#include "talvoapps/src/controls/element/hypermedia_controls.h"

#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"

#include "talvoapps/src/controls/element/hypermedia_state_scope.h"
#include "talvoapps/src/controls/element/ryx_anchors.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/path_notifier.h"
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

struct Registries {
    std::vector<TalvoWidgetState*> swapped;
    std::vector<TalvoWidgetState*> pageTops;
    std::map<std::string, TalvoWidgetState*, std::less<>> idMap;
    std::map<std::string, std::vector<TalvoWidgetState*>, std::less<>> covered;
};

Registries& registries() {
    static Registries instance;
    return instance;
}

void eraseState(std::vector<TalvoWidgetState*>& list, const TalvoWidgetState* state) { std::erase(list, state); }

std::string pageContextId() {
    const TalvoRunHooks& hooks = TalvoRunHooks::hook().get();
    std::string id = hooks.pageContextId ? hooks.pageContextId() : std::string();
    return id.empty() ? std::string("context_0") : id;
}

const void* routeOf(toolkit::BuildContext& context) {
    const TalvoRunHooks& hooks = TalvoRunHooks::hook().get();
    return hooks.routeOf ? hooks.routeOf(context) : nullptr;
}

bool isCurrentRoute(const void* route) {
    const TalvoRunHooks& hooks = TalvoRunHooks::hook().get();
    return route == nullptr || !hooks.isCurrentRoute || hooks.isCurrentRoute(route);
}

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

bool sameSet(const std::set<std::string>& a, const std::set<std::string>& b) { return a == b; }

} // namespace

base::Hook<TalvoRunHooks>& TalvoRunHooks::hook() {
    static base::Hook<TalvoRunHooks> instance("TalvoRunHooks");
    return instance;
}

// Registries.

std::vector<TalvoWidgetState*> TalvoWidgetState::swappedStates() {
    std::vector<TalvoWidgetState*> result;
    for (TalvoWidgetState* state : registries().swapped)
        if (state->mounted()) result.push_back(state);
    return result;
}

void TalvoWidgetState::addSwapped(TalvoWidgetState& state) {
    auto& swapped = registries().swapped;
    if (std::find(swapped.begin(), swapped.end(), &state) == swapped.end()) swapped.push_back(&state);
}

const std::vector<TalvoWidgetState*>& TalvoWidgetState::pageTops() { return registries().pageTops; }

TalvoWidgetState* TalvoWidgetState::pageTopOf(toolkit::BuildContext& context) {
    const void* route = routeOf(context);
    for (TalvoWidgetState* state : registries().pageTops)
        if (state->mounted() && routeOf(state->context()) == route) return state;
    return nullptr;
}

const std::map<std::string, TalvoWidgetState*, std::less<>>& TalvoWidgetState::talvoIdMap() {
    return registries().idMap;
}

const std::map<std::string, std::vector<TalvoWidgetState*>, std::less<>>& TalvoWidgetState::coveredIds() {
    return registries().covered;
}

TalvoWidgetState* TalvoWidgetState::byId(std::string_view id) {
    const auto& map = registries().idMap;
    auto found = map.find(pageContextId() + ":" + std::string(id));
    return found != map.end() && found->second->mounted() ? found->second : nullptr;
}

// The state.

TalvoWidgetState::TalvoWidgetState() = default;

TalvoWidgetState::~TalvoWidgetState() { *alive_ = false; }

void TalvoWidgetState::initState() {
    startStream();
    wireMediaState();
    wireSystemVars();
    wireNotifyVars();
    const TagAttributes& attributes = config().attributes();
    // The stream starts with the streams' own part; the id goes to the anchors now, or after the
    // first frame when it names variables.
    if (const std::string* id = attributes.find("id"); id && !id->empty()) {
        if (id->find('$') != std::string::npos) {
            afterFrame([this, written = *id] {
                anchorId = resolveVarsInString(written);
                RyxAnchors::registerAnchor(*anchorId, context());
            });
        } else {
            anchorId = *id;
            RyxAnchors::registerAnchor(*anchorId, context());
        }
    }
    currentChild = config().child();
    if (attributes.contains("transition")) keepAlive = true;
    initializeVariables();
    registerReadings();
    initializeDeviceEvents();
}

void TalvoWidgetState::didChangeDependencies() {
    const auto* enclosing = context().dependOnInheritedWidgetOfExactType<TalvoStateScope>();
    parent_ = enclosing ? enclosing->state() : nullptr;
    scope_ = RyxVarScopeWidget::nearestFrame(context());
    hiddenByGate = RyxShowGate::hiddenIn(context());
    maybeFireCreated();
    if (destroyedExpr()) destroyHost = parent_;
    if (!pageTopChecked) {
        pageTopChecked = true;
        if (!parent_) registries().pageTops.push_back(this);
    }
    if (!idRegistered && config().id()) registerId();
    if (!everyTimersStarted) {
        everyTimersStarted = true;
        startEveryTimers();
    }
    if (!config().attributes().contains("@@show")) fireLoadTriggers();
}

void TalvoWidgetState::didUpdateWidget(const toolkit::Widget& oldWidget) {
    const auto& old = static_cast<const TalvoWidget&>(oldWidget);
    if (old.child() != config().child() && !keepAlive) currentChild = config().child();
}

void TalvoWidgetState::dispose() {
    stopStream();
    if (shakeSubscription) std::exchange(shakeSubscription, {})();
    if (gyroSubscription) std::exchange(gyroSubscription, {})();
    deriveListening.reset();
    eraseState(registries().swapped, this);
    if (anchorId) RyxAnchors::unregisterAnchor(*anchorId, context());
    runDestroyed();
    idReadings.clear();
    if (attrReadingsId && !attrReadings.empty()) {
        std::vector<std::string> names;
        names.reserve(attrReadings.size());
        for (const auto& entry : attrReadings) names.push_back(entry.first);
        MediaStateRegistry::unregisterProperties(*attrReadingsId, names, this);
    }
    attrReadings.clear();
    if (valueReadingId) MediaStateRegistry::unregister(*valueReadingId, this);
    for (base::Timer& timer : timers) timer.cancel();
    timers.clear();
    // Dropping the path notifiers stops them following their variables.
    pathNotifiers.clear();
    unregisterId();
    *alive_ = false;
}

void TalvoWidgetState::registerId() {
    auto& reg = registries();
    std::string key = pageContextId() + ":" + *config().id();
    auto holder = reg.idMap.find(key);
    if (holder != reg.idMap.end() && holder->second != this && holder->second->mounted())
        reg.covered[key].push_back(holder->second);
    reg.idMap[key] = this;
    idKey = std::move(key);
    idRegistered = true;
}

void TalvoWidgetState::unregisterId() {
    if (!idKey) return;
    auto& reg = registries();
    auto covered = reg.covered.find(*idKey);
    if (covered != reg.covered.end()) eraseState(covered->second, this);
    auto holder = reg.idMap.find(*idKey);
    if (holder != reg.idMap.end() && holder->second == this) {
        TalvoWidgetState* next = nullptr;
        if (covered != reg.covered.end()) {
            auto& list = covered->second;
            while (!list.empty() && !next) {
                TalvoWidgetState* candidate = list.back();
                list.pop_back();
                if (candidate->mounted()) next = candidate;
            }
        }
        if (next) holder->second = next;
        else reg.idMap.erase(holder);
    }
    if (covered != reg.covered.end() && covered->second.empty()) reg.covered.erase(covered);
    idKey.reset();
}

std::optional<std::string> TalvoWidgetState::destroyedExpr() const {
    const TagAttributes& attributes = config().attributes();
    if (const std::string* expr = attributes.find("action-destroyed")) return *expr;
    if (const std::string* expr = attributes.find("@on.destroyed")) return *expr;
    return std::nullopt;
}

void TalvoWidgetState::runDestroyed() {
    auto& tops = registries().pageTops;
    eraseState(tops, this);
    std::optional<std::string> expr = destroyedExpr();
    if (!expr) return;
    TalvoWidgetState* host = destroyHost;
    std::vector<TalvoWidgetState*> fallback = tops;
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
            if (live(candidates[i]) && isCurrentRoute(routeOf(candidates[i].first->context())))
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
    for (const HypermediaAction& action : config().actions()) {
        std::string trigger = action.trigger;
        if (!trigger.starts_with("every ") && !trigger.starts_with("every-")) continue;
        if (trigger.starts_with("every-")) trigger.replace(0, 6, "every ");
        std::optional<std::chrono::milliseconds> interval = parseTimerInterval(trigger);
        if (!interval) continue;
        timers.push_back(base::Timer::periodic(*interval, [this, alive, action] {
            if (auto live = alive.lock(); live && *live) dispatchAuthoredAction(action);
        }));
    }
    for (const auto& [name, value] : config().attributes()) {
        if (!name.starts_with("@on.every.") && !name.starts_with("@on.every-")) continue;
        std::optional<std::chrono::milliseconds> interval = parseTimerInterval("every " + name.substr(10));
        if (!interval) continue;
        timers.push_back(base::Timer::periodic(*interval, [this, alive, expression = value] {
            if (auto live = alive.lock(); live && *live) handleEvent("every", nullptr, &expression);
        }));
    }
}

void TalvoWidgetState::fireLoadTriggers() {
    if (loadFired) return;
    for (const HypermediaAction& action : config().actions()) {
        if (action.trigger != "load") continue;
        loadFired = true;
        afterFrame([this, action] { dispatchAuthoredAction(action); });
        return;
    }
    if (const std::string* onLoad = config().attributes().find("@on.load")) {
        loadFired = true;
        afterFrame([this, expression = *onLoad] { handleEvent("load", nullptr, &expression); });
    }
}

void TalvoWidgetState::maybeFireCreated() {
    const TagAttributes& attributes = config().attributes();
    if (createdFired || !attributes.contains("action-created") || hiddenByGate) return;
    if ((attributes.contains("@show") || attributes.contains("@@show")) && isShown != true) return;
    createdFired = true;
    afterFrame([this] { TagEvents::fire(context(), "created", config().attributes()); });
}

bool TalvoWidgetState::shown(bool value) {
    isShown = value;
    if (value) maybeFireCreated();
    return value;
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
    if (std::find(fieldChecks.begin(), fieldChecks.end(), check) == fieldChecks.end())
        fieldChecks.push_back(std::move(check));
}

void TalvoWidgetState::unregisterFieldCheck(const RyxFieldCheck* check) {
    std::erase_if(fieldChecks, [&](const auto& entry) { return entry.get() == check; });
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
