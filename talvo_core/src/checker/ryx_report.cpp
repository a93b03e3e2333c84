#include "talvo_core/src/checker/ryx_report.h"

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

namespace {

std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

std::string describe(const RyxReport& report) {
    std::string out;
    for (const auto& problem : report.problems()) {
        out += problem.toString() + "\n";
        if (problem.hint) out += "  hint: " + *problem.hint + "\n";
        if (const auto& fix = problem.fix) {
            out += "  fix: " + std::to_string(fix->start) + "-" + std::to_string(fix->end) + " \"" +
                   escaped(fix->text) + "\" " + fix->label + (fix->safe ? " safe" : " unsafe") + "\n";
        }
    }
    return out;
}

std::size_t RyxReport::errors() const {
    return static_cast<std::size_t>(std::count_if(
        problems_.begin(), problems_.end(), [](const RyxProblem& p) { return p.severity == RyxSeverity::error; }));
}

} // namespace talvo_core
