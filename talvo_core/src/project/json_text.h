#pragma once

// The text of a JSON member whatever it holds, for answers and files read leniently: a string as it
// is, nothing as the fallback, any other value (a number, true, a list) as its JSON text.

#include "base/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvo_core {

std::string jsonText(const base::Value& value, std::string_view fallback = "");
/// None for nothing, else `jsonText`.
std::optional<std::string> jsonTextOrNone(const base::Value& value);

} // namespace talvo_core
