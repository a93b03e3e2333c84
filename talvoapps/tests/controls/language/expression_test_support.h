#pragma once

// Shared helpers of the expression and condition tests: a variable table and result printing.

#include "talvoapps/src/controls/language/ryx_expression.h"

#include <map>
#include <string>

namespace talvoapps::testing {

/// One table row: an expression and its described result (see `describe`).
struct ExpressionRow {
    const char* source;
    const char* expected;
};

/// Variables by name; unknown names answer none.
struct Vars {
    std::map<std::string, base::Value, std::less<>> values;

    base::Value operator()(std::string_view name) const {
        auto found = values.find(name);
        return found == values.end() ? base::Value() : found->second;
    }
};

/// "int:7", "double:2.0", "text:a2", "bool:true", "none:", "list:[1, 2]" or "error:<message>".
inline std::string describe(const RyxResult<base::Value>& result) {
    if (!result.ok()) return "error:" + result.error().message;
    const base::Value& v = result.value();
    std::string kind = v.isNone()     ? "none"
                       : v.isBool()   ? "bool"
                       : v.isInt()    ? "int"
                       : v.isDouble() ? "double"
                       : v.isString() ? "text"
                       : v.isList()   ? "list"
                                      : "map";
    return kind + ":" + RyxExpression::text(v);
}

inline std::string eval(std::string_view source, const Vars& vars = {}) {
    return describe(RyxExpression::evaluate(source, vars));
}

} // namespace talvoapps::testing
