#pragma once

// Smooth three-dimensional gradient noise for particle formulas, in 0..1, over a fixed
// permutation table so that every run gives the same values.

#include <array>
#include <cstdint>

namespace talvoapps {

class ParticleNoise {
public:
    /// Noise at (x, y, z), between 0 and 1; 0.5 at every lattice point.
    static double noise(double x, double y, double z);
    /// The 512-entry permutation table (256 entries twice), built once.
    static const std::array<std::uint8_t, 512>& permutation();
};

} // namespace talvoapps
