#include "talvo_core/src/project/json_text.h"

#include "base/json.h"

namespace talvo_core {

std::string jsonText(const base::Value& value, std::string_view fallback) {
    if (value.isString()) return value.asString();
    if (value.isNone()) return std::string(fallback);
    return base::dumpJson(value);
}

std::optional<std::string> jsonTextOrNone(const base::Value& value) {
    if (value.isNone()) return std::nullopt;
    return jsonText(value);
}

} // namespace talvo_core
