#pragma once

// The markup design rules shared by the writer's, the tutor's and the workspace planner's system
// prompts: how RYX is styled, laid out, navigated, kept in state and structured.

#include <string_view>

namespace corvane {

/// The rules text, one section a heading in capitals ("DESIGN —", "WORDS —", …), sections
/// separated by single line feeds.
std::string_view ryxDesignRules();

} // namespace corvane
