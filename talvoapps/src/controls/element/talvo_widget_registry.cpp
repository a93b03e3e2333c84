// The process-wide registries of element states.

#include "talvoapps/src/controls/element/talvo_widget_registry.h"

#include "talvoapps/src/controls/element/hypermedia_controls.h"

#include "base/hook.h"

#include <algorithm>

namespace talvoapps {

TalvoWidgetRegistry& TalvoWidgetRegistry::instance() {
    static TalvoWidgetRegistry registry;
    static const std::uint64_t joined = base::ResettableState::join("TalvoWidgetRegistry", [] { registry.clear(); });
    (void)joined;
    return registry;
}

void TalvoWidgetRegistry::clear() {
    swapped_.clear();
    pageTops_.clear();
    idMap_.clear();
    covered_.clear();
}

std::string TalvoWidgetRegistry::pageContextId() {
    const TalvoRunHooks& hooks = TalvoRunHooks::hook().get();
    std::string id = hooks.pageContextId ? hooks.pageContextId() : std::string();
    return id.empty() ? std::string("context_0") : id;
}

const void* TalvoWidgetRegistry::routeOf(toolkit::BuildContext& context) {
    const TalvoRunHooks& hooks = TalvoRunHooks::hook().get();
    return hooks.routeOf ? hooks.routeOf(context) : nullptr;
}

bool TalvoWidgetRegistry::isCurrentRoute(const void* route) {
    const TalvoRunHooks& hooks = TalvoRunHooks::hook().get();
    return route == nullptr || !hooks.isCurrentRoute || hooks.isCurrentRoute(route);
}

std::vector<TalvoWidgetState*> TalvoWidgetRegistry::swappedStates() {
    std::vector<TalvoWidgetState*> result;
    for (TalvoWidgetState* state : instance().swapped_)
        if (state->isMounted()) result.push_back(state);
    return result;
}

void TalvoWidgetRegistry::addSwapped(TalvoWidgetState& state) {
    auto& swapped = instance().swapped_;
    if (std::find(swapped.begin(), swapped.end(), &state) == swapped.end()) swapped.push_back(&state);
}

void TalvoWidgetRegistry::removeSwapped(const TalvoWidgetState& state) { std::erase(instance().swapped_, &state); }

const std::vector<TalvoWidgetState*>& TalvoWidgetRegistry::pageTops() { return instance().pageTops_; }

void TalvoWidgetRegistry::addPageTop(TalvoWidgetState& state) { instance().pageTops_.push_back(&state); }

void TalvoWidgetRegistry::removePageTop(const TalvoWidgetState& state) { std::erase(instance().pageTops_, &state); }

TalvoWidgetState* TalvoWidgetRegistry::pageTopOf(toolkit::BuildContext& context) {
    const void* route = routeOf(context);
    for (TalvoWidgetState* state : instance().pageTops_)
        if (state->isMounted() && routeOf(state->context()) == route) return state;
    return nullptr;
}

const TalvoWidgetRegistry::IdMap& TalvoWidgetRegistry::talvoIdMap() { return instance().idMap_; }

const TalvoWidgetRegistry::CoveredIds& TalvoWidgetRegistry::coveredIds() { return instance().covered_; }

TalvoWidgetState* TalvoWidgetRegistry::byId(std::string_view id) {
    const IdMap& map = instance().idMap_;
    auto found = map.find(pageContextId() + ":" + std::string(id));
    return found != map.end() && found->second->isMounted() ? found->second : nullptr;
}

std::string TalvoWidgetRegistry::registerId(TalvoWidgetState& state, std::string_view id) {
    TalvoWidgetRegistry& reg = instance();
    std::string key = pageContextId() + ":" + std::string(id);
    auto holder = reg.idMap_.find(key);
    if (holder != reg.idMap_.end() && holder->second != &state && holder->second->isMounted())
        reg.covered_[key].push_back(holder->second);
    reg.idMap_[key] = &state;
    return key;
}

void TalvoWidgetRegistry::unregisterId(const TalvoWidgetState& state, const std::string& key) {
    TalvoWidgetRegistry& reg = instance();
    auto covered = reg.covered_.find(key);
    if (covered != reg.covered_.end()) std::erase(covered->second, &state);
    auto holder = reg.idMap_.find(key);
    if (holder != reg.idMap_.end() && holder->second == &state) {
        TalvoWidgetState* next = nullptr;
        if (covered != reg.covered_.end()) {
            auto& list = covered->second;
            while (!list.empty() && !next) {
                TalvoWidgetState* candidate = list.back();
                list.pop_back();
                if (candidate->isMounted()) next = candidate;
            }
        }
        if (next) holder->second = next;
        else reg.idMap_.erase(holder);
    }
    if (covered != reg.covered_.end() && covered->second.empty()) reg.covered_.erase(covered);
}

} // namespace talvoapps
