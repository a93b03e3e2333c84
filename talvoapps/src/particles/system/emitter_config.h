#pragma once

// An emitter's configuration: a particles element's attributes merged over a named preset, every
// number compiled into a formula, the colour, spawn area and edge checked, and the nested
// particles elements parsed the same way as sub-emitters, at most three levels deep.

#include "talvoapps/src/particles/formula/particle_color.h"
#include "talvoapps/src/particles/formula/particle_formula.h"
#include "talvoapps/src/particles/system/spawn_area.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

/// One particles element as the configuration reads it: its attributes (name to text, names
/// lower-case) and its nested particles elements in document order.
struct EmitterElement {
    std::map<std::string, std::string, std::less<>> attributes;
    std::vector<EmitterElement> children;
};

enum class ParticleEdge { kill, wrap, bounce, none };

struct EmitterConfig {
    /// Sub-emitters nest at most this many levels, the top emitter included.
    static constexpr int kMaxDepth = 3;
    /// The preset names, in the order the unknown-preset warning lists them.
    static const std::vector<std::string_view>& presetNames();

    SpawnArea spawn = SpawnArea::box();
    std::optional<ParticleFormula> x, y, vx, vy, ax, ay, drag, rotation, lifetime;
    ParticleFormula size = ParticleFormula::constant(4);
    ParticleFormula opacity = ParticleFormula::constant(1);
    std::optional<ParticleColor> color; // none on a nested emitter: its parent particle's colour
    std::string shape = "circle";
    std::string blend = "normal";
    ParticleEdge edge = ParticleEdge::kill;
    double bounce = 0.6;
    std::optional<int> count;   // kept alive, at least 1
    std::optional<double> rate; // particles per second
    int burst = 0;
    std::optional<std::string> on; // the parent particles' event answered
    double chance = 1;
    bool readsN = false;
    std::vector<EmitterConfig> children;

    /// Reads one element and its nested elements. Warnings (an unknown preset, sub-emitters too
    /// deep, a drag outside 0..1) go to `warn` in order; errors fail the whole parse.
    static Parsed<EmitterConfig> parse(const EmitterElement& element, const ColorResolver& resolveColor,
                                       const VarSlot& varSlot, const std::function<void(std::string)>& warn,
                                       int depth = 0);

    /// Whether an attribute text names `n` standing alone.
    static bool readsNIn(std::optional<std::string_view> text);
};

/// Number readers shared by the configuration and the element: a trimmed decimal or integer
/// text, nothing for a text that is not one or whose value is not finite (so "1e400" and "nan"
/// fall back like any other text that is not a number).
std::optional<double> readParticleDecimal(std::string_view text);
/// An integer of at most 64 bits with an optional sign; nothing otherwise.
std::optional<std::int64_t> readParticleInteger(std::string_view text);

} // namespace talvoapps
