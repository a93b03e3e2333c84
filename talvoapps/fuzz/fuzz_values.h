#pragma once

// The variables the language fuzz targets read: one of each kind of value the engine hands the
// expression and condition languages, under names the seed inputs use.

#include "base/value.h"

#include <map>
#include <string>
#include <string_view>

namespace talvoapps::fuzzing {

inline const std::map<std::string, base::Value, std::less<>>& variables() {
    static const std::map<std::string, base::Value, std::less<>> values = {
        {"a", 5},
        {"b", 2.5},
        {"c", true},
        {"n", 15},
        {"x", -3.75},
        {"price", 1234.5},
        {"t", 3600},
        {"name", "Ann"},
        {"title", "Hello"},
        {"none", base::Value()},
        {"tags", base::Value::list({"Red", "blue"})},
        {"list", base::Value::list({1, "two", 3.0})},
        {"items", base::Value::list({})},
        {"user", base::Value::map({{"name", "Ann"}, {"age", 36}, {"role", "admin"}})},
        {"user.name", "Ann"},
        {"user.role", "admin"},
        {"slider.value", 42},
    };
    return values;
}

} // namespace talvoapps::fuzzing
