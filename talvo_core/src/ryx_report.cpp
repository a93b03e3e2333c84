#include "talvo_core/src/ryx_report.h"

#include "base/value.h"

#include <algorithm>

namespace talvo_core {

std::string_view toString(RyxSeverity severity) {
    switch (severity) {
    case RyxSeverity::error: return "error";
    case RyxSeverity::warning: return "warning";
    case RyxSeverity::info: return "info";
    }
    return "error";
}

base::Value RyxFix::toJson() const {
    return base::Value::map({{"start", start}, {"end", end}, {"text", text}, {"label", label}, {"safe", safe}});
}

base::Value RyxProblem::toJson() const {
    base::Value json = base::Value::map({{"code", code},
                                         {"severity", talvo_core::toString(severity)},
                                         {"message", message},
                                         {"line", line},
                                         {"column", column},
                                         {"offset", offset}});
    if (hint) json.set("hint", *hint);
    if (fix) json.set("fix", fix->toJson());
    return json;
}

std::string RyxProblem::toString() const {
    return std::to_string(line) + ":" + std::to_string(column) + " " + std::string(talvo_core::toString(severity)) +
           " " + code + " " + message;
}

std::size_t RyxReport::errors() const {
    return static_cast<std::size_t>(std::count_if(
        problems_.begin(), problems_.end(), [](const RyxProblem& p) { return p.severity == RyxSeverity::error; }));
}

} // namespace talvo_core
