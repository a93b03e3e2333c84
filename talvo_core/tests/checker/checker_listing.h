#pragma once

// The listing of the findings of some codes for a markup text that begins with a line holding
// letters outside ASCII, so that the offsets, columns and fixes are UTF-16 counts, not bytes.

#include "talvo_core/src/checker/ryx_checker.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

namespace talvo_core::testing {

inline constexpr std::string_view kLead = "<!-- \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 -->\n"; // 16 code units

/// The findings whose code is one of `codes`, as ryx-check lists them, for kLead + `body`.
inline std::string listing(std::string_view body, std::initializer_list<std::string_view> codes,
                           const RyxProject* project = nullptr) {
    std::vector<RyxProblem> kept;
    for (RyxProblem& problem : checkRyx(std::string(kLead) + std::string(body), {}, project).problems()) {
        if (std::find(codes.begin(), codes.end(), problem.code) != codes.end()) kept.push_back(std::move(problem));
    }
    return describe(RyxReport(std::move(kept)));
}

} // namespace talvo_core::testing
