#pragma once

// The AI steps of a test written as text, so whole step lists compare as one value.

#include "corvane/services/ai/workspace/agent_turn.h"

#include <string>

namespace corvane::testing {

inline std::string kindName(StepKind kind) {
    switch (kind) {
    case StepKind::plan: return "plan";
    case StepKind::tool: return "tool";
    case StepKind::check: return "check";
    case StepKind::repair: return "repair";
    case StepKind::review: return "review";
    }
    return "?";
}

/// "kind title: detail", with " [failed]" for a step that is not ok.
inline std::string stepLine(const AgentStep& step) {
    return kindName(step.kind) + " " + step.title + ": " + step.detail + (step.ok ? "" : " [failed]");
}

} // namespace corvane::testing
