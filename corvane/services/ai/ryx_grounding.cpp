#include "corvane/services/ai/ryx_grounding.h"

namespace corvane {

base::Hook<std::string(const std::string& query, int budget)>& RyxGrounding::excerpts() {
    static base::Hook<std::string(const std::string& query, int budget)> hook(
        "RyxGrounding::excerpts", [](const std::string&, int) { return std::string(); });
    return hook;
}

base::Hook<std::string(const std::string& query)>& RyxGrounding::fallback() {
    static base::Hook<std::string(const std::string& query)> hook("RyxGrounding::fallback",
                                                                  [](const std::string&) { return std::string(); });
    return hook;
}

} // namespace corvane
