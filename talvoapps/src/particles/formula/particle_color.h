#pragma once

// Particle colours: a fixed colour, or hsl / hsla / rgb / rgba of three or four particle formulas,
// evaluated to 32-bit ARGB like a formula (once at birth when every part is per-spawn).

#include "talvoapps/src/particles/formula/particle_formula.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

/// Maps a trimmed colour text to ARGB, or nothing for a text it does not know.
using ColorResolver = std::function<std::optional<std::uint32_t>(std::string_view text)>;

class ParticleColor {
public:
    /// The colour of `text`: a colour function (its parts compiled), else what `resolve` knows,
    /// else nothing. Fails for a wrong count of parts or a part that is not a formula.
    static Parsed<std::optional<ParticleColor>> compile(std::string_view text, const ColorResolver& resolve,
                                                        const VarSlot& varSlot);
    static ParticleColor fixedColor(std::uint32_t argb);

    /// The colour of the particle loaded into `ctx`.
    std::uint32_t argb(const PCtx& ctx) const;
    /// Writes the colour of particles 0 to `batch.count` − 1 into `out`.
    void batch(const PBatch& batch, std::uint32_t* out) const;

    bool isFixed() const { return fixed_.has_value(); }
    std::optional<std::uint32_t> fixed() const { return fixed_; }
    bool isHsl() const { return isHsl_; }
    const std::vector<ParticleFormula>& parts() const { return parts_; }
    int deps() const { return deps_; }
    bool perSpawn() const { return (deps_ & ~(PDeps::spawn | PDeps::canvas)) == 0; }

    /// Hue in degrees, saturation, lightness and alpha as fractions.
    static std::uint32_t hslToArgb(double hue, double saturation, double lightness, double alpha);
    /// The parts inside a colour function's brackets, split at top-level commas and trimmed.
    static std::vector<std::string> splitArgs(std::string_view inside);

private:
    ParticleColor() = default;

    std::optional<std::uint32_t> fixed_;
    std::vector<ParticleFormula> parts_;
    bool isHsl_ = false;
    int deps_ = 0;
};

} // namespace talvoapps
