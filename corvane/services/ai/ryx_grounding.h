#pragma once

// RyxGrounding: reference excerpts for a question, and the reference's own answer when no model
// can give one. A stand-in until the agent pipeline's reference grounding lands: by default there
// are no excerpts and no fallback text; tests and that code install their own.

#include "base/hook.h"

#include <string>

namespace corvane {

class RyxGrounding {
public:
    /// The reference excerpts that match `query`, within `budget` characters.
    static base::Hook<std::string(const std::string& query, int budget)>& excerpts();
    /// The reference's answer for `query`, used when the model gives none.
    static base::Hook<std::string(const std::string& query)>& fallback();
};

} // namespace corvane
