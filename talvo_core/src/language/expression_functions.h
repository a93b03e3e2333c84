#pragma once

// The expression functions the markup knows: per name its least and greatest argument count and
// the contexts where a call works. The checker judges calls by this table and the language
// document's "functions" section is generated from it.

#include <array>
#include <string_view>

namespace talvo_core {

/// Where a call may stand, as bits.
enum ExpressionContext : unsigned { kTextContext = 1, kConditionContext = 2, kStyleContext = 4, kParticleContext = 8 };

struct ExpressionFunction {
    std::string_view name;
    int lowest;
    int highest; // -1: no limit
    unsigned contexts;
};

inline constexpr unsigned kEveryContext = kConditionContext | kParticleContext | kStyleContext | kTextContext;

/// Sorted by name.
inline constexpr std::array<ExpressionFunction, 23> kExpressionFunctions = {{
    {"abs", 1, 1, kParticleContext},
    {"append", 2, 3, kTextContext},
    {"clamp", 3, 3, kEveryContext},
    {"cos", 1, 1, kParticleContext},
    {"ease", 1, 2, kConditionContext | kTextContext},
    {"floor", 1, 1, kParticleContext},
    {"format", 1, 3, kConditionContext | kTextContext},
    {"hsl", 3, 4, kParticleContext},
    {"lerp", 3, 3, kParticleContext},
    {"max", 1, -1, kEveryContext},
    {"min", 1, -1, kEveryContext},
    {"mix", 3, 3, kParticleContext},
    {"mod", 2, 2, kParticleContext},
    {"noise", 1, 3, kParticleContext},
    {"pow", 2, 2, kParticleContext},
    {"random", 0, 3, kConditionContext | kTextContext},
    {"rgb", 3, 4, kParticleContext},
    {"round", 1, 2, kEveryContext},
    {"shuffle", 1, 2, kConditionContext | kTextContext},
    {"sin", 1, 1, kParticleContext},
    {"smooth", 1, 2, kConditionContext | kTextContext},
    {"sqrt", 1, 1, kParticleContext},
    {"tan", 1, 1, kParticleContext},
}};

/// The contexts' names in the language document, in bit order.
inline constexpr std::array<std::pair<ExpressionContext, std::string_view>, 4> kExpressionContextNames = {{
    {kTextContext, "text"},
    {kConditionContext, "condition"},
    {kStyleContext, "style"},
    {kParticleContext, "particle"},
}};

} // namespace talvo_core
