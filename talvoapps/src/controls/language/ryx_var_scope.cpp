#include "talvoapps/src/controls/language/ryx_var_scope.h"

#include "talvoapps/src/controls/language/path_notifier.h"

namespace talvoapps {

namespace {

constexpr std::string_view kAppPrefix = "app.";

} // namespace

RyxVarScope::RyxVarScope(Frame frame) : frame_(std::move(frame)) {}

RyxVarScope::~RyxVarScope() = default;

RyxVariablePtr RyxVarScope::lookupIn(const RyxVarScope* scope, std::string_view name, SkipInstances skipInstances) {
    if (name.starts_with(kAppPrefix) && insideInstance(scope)) {
        name.remove_prefix(kAppPrefix.size());
        skipInstances = SkipInstances::yes;
    }
    for (const auto* frame = scope; frame; frame = frame->parent()) {
        if (skipInstances == SkipInstances::yes && frame->instance()) continue;
        if (auto variable = frame->lookupLocal(name)) return variable;
    }
    return nullptr;
}

std::string RyxVarScope::aliased(const RyxVarScope* scope, std::string_view name) {
    auto dot = name.find('.');
    auto head = name.substr(0, dot);
    for (const auto* frame = scope; frame; frame = frame->parent()) {
        const auto& aliases = frame->aliases();
        if (aliases.empty()) continue;
        auto found = aliases.find(head);
        if (found == aliases.end()) continue;
        std::string result = found->second;
        if (dot != std::string_view::npos) result.append(name.substr(dot));
        return result;
    }
    return std::string(name);
}

bool RyxVarScope::insideInstance(const RyxVarScope* scope) {
    for (const auto* frame = scope; frame; frame = frame->parent()) {
        if (frame->instance()) return true;
    }
    return false;
}

RyxVariablePtr RyxVarScope::lookupLocal(std::string_view name) const {
    if (auto found = frame_.vars.find(name); found != frame_.vars.end()) return found->second;
    if (name.size() < 2 || name.find('.', 1) == std::string_view::npos) return nullptr;
    auto dot = name.find('.');
    auto head = name.substr(0, dot);
    auto base = frame_.vars.find(head);
    if (base == frame_.vars.end()) return nullptr;
    if (auto cached = pathCache_.find(name); cached != pathCache_.end()) return cached->second;
    auto notifier = std::make_shared<PathNotifier>(base->second, splitRyxPath(name.substr(dot + 1)));
    pathCache_.emplace(std::string(name), notifier);
    return notifier;
}

} // namespace talvoapps
