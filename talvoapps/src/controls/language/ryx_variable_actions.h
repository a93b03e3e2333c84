#pragma once

// RyxVariableActions: the variable statements of an element's actions — `$count++`, `$count--`,
// `$total += $price`, `$open = !$open`, `$name = 'Ada'`, `$area = $w * $h`,
// `$label = $n > 1 ? 'items' : 'item'`, `$big = $n > 3` — evaluated and assigned through the
// element's variables. A statement that cannot be carried out does nothing; nothing is reported.
//
// The statement comes as written: `$event`, `$file` and variable references are read here, as
// values, so a value never turns into statements or references of its own.
//
// UI thread only.

#include "talvoapps/src/controls/language/ryx_expression_element.h"

#include "base/hook.h"

#include <string_view>

namespace talvoapps {

class RyxEventData;

/// What variable statements read and write of their element.
struct RyxVariableScope {
    RyxVariableLookup getVar;
    /// The variable an assignment writes: found, else made as a page variable, or null when the
    /// name may not be assigned (a reserved first segment).
    RyxVariableLookup assignable;
    const RyxEventData& eventData;
};

class RyxVariableActions {
public:
    /// Runs the statements of the text (split at top-level ";") in order.
    static void handleVariableClick(std::string_view text, const RyxVariableScope& scope);

    /// Runs one statement.
    static void runStatement(std::string_view statement, const RyxVariableScope& scope);

    /// Switches the app's colour scheme after "$darkmode", "$dark-mode" or "$dark_mode" is
    /// assigned: called with the new value's text in lower case ("true", "false", …).
    inline static base::Hook<void(std::string_view value)> darkModeSetter{"RyxVariableActions darkModeSetter"};
};

} // namespace talvoapps
