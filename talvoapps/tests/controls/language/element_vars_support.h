#pragma once

// A stand-in for an element's variables in the expression and variable-statement tests: named
// variables, path notifiers over map variables for dotted names, and event data.

#include "talvoapps/src/controls/language/path_notifier.h"
#include "talvoapps/src/controls/language/ryx_event_data.h"
#include "talvoapps/src/controls/language/ryx_path.h"
#include "talvoapps/src/controls/language/ryx_variable_actions.h"

#include "base/value.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace talvoapps::testing {

class ElementVars {
public:
    RyxVariablePtr set(std::string_view name, base::Value value) {
        auto& slot = vars_[std::string(name)];
        if (!slot) slot = std::make_shared<RyxVariable>(base::Value());
        slot->setValue(std::move(value));
        return slot;
    }

    base::Value value(std::string_view name) {
        auto variable = getVar(name);
        return variable ? variable->value() : base::Value();
    }

    /// The variable of the name, else for "head.rest" a path notifier over `head`, made once.
    RyxVariablePtr getVar(std::string_view name) {
        if (auto found = vars_.find(name); found != vars_.end()) return found->second;
        std::size_t dot = name.find('.');
        if (dot == std::string_view::npos) return nullptr;
        auto head = vars_.find(name.substr(0, dot));
        if (head == vars_.end()) return nullptr;
        auto& path = paths_[std::string(name)];
        if (!path) path = std::make_shared<PathNotifier>(head->second, splitRyxPath(name.substr(dot + 1)));
        return path;
    }

    /// Found, else made holding none; "system." names may not be assigned.
    RyxVariablePtr assignable(std::string_view name) {
        if (auto found = getVar(name)) return found;
        if (name.starts_with("system.")) return nullptr;
        return set(name, base::Value());
    }

    void run(std::string_view text) {
        auto lookup = [this](std::string_view name) { return getVar(name); };
        auto target = [this](std::string_view name) { return assignable(name); };
        RyxVariableActions::handleVariableClick(text, RyxVariableScope{lookup, target, events});
    }

    RyxEventData events;

private:
    std::map<std::string, RyxVariablePtr, std::less<>> vars_;
    std::map<std::string, RyxVariablePtr, std::less<>> paths_;
};

} // namespace talvoapps::testing
