/*
 * Hashes the eight corners of the unit cell around a point through a shuffled table, takes a
 * gradient contribution from each corner and blends them along the three axes. The table comes
 * from a fixed seed and is built on first use; after that noise() shares no other state between
 * calls.
 */
#include "talvoapps/src/particles/formula/particle_noise.h"

#include <cmath>
#include <cstdint>

namespace talvoapps {
namespace {

std::array<std::uint8_t, 512> buildPermutation() {
    std::array<int, 256> entries{};
    for (int i = 0; i < 256; ++i) entries[i] = i;
    std::uint64_t a = 1337;
    // Shuffles from the top down, swapping each entry with one at or below it, so the table stays
    // a permutation of 0..255.
    for (int i = 255; i >= 1; --i) {
        a = (a * 1103515245ULL + 12345ULL) % 2147483648ULL;
        int j = int(a % std::uint64_t(i + 1));
        std::swap(entries[i], entries[j]);
    }
    std::array<std::uint8_t, 512> table{};
    for (int i = 0; i < 512; ++i) table[i] = std::uint8_t(entries[i & 255]);
    return table;
}

double fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

double lerp(double t, double a, double b) { return a + t * (b - a); }

double grad(int hash, double x, double y, double z) {
    int k = hash & 15;
    double u = k < 8 ? x : y;
    double v = k < 4 ? y : (k == 12 || k == 14) ? x : z;
    return ((k & 1) ? -u : u) + ((k & 2) ? -v : v);
}

// The lattice cell of a coordinate, in 0..255; coordinates too large for an integer (and NaN)
// take cell 0, whose fractional part is then not finite and the noise with it.
int latticeCell(double floorValue) {
    if (!(std::fabs(floorValue) < 9.0e15)) return 0;
    // The mask also wraps negative cells, -1 becoming 255, so the noise repeats every 256 units
    // along each axis.
    return int(static_cast<std::int64_t>(floorValue) & 255);
}

} // namespace

const std::array<std::uint8_t, 512>& ParticleNoise::permutation() {
    static const std::array<std::uint8_t, 512> table = buildPermutation();
    return table;
}

double ParticleNoise::noise(double x, double y, double z) {
    const auto& p = permutation();
    double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    int X = latticeCell(fx), Y = latticeCell(fy), Z = latticeCell(fz);
    x -= fx;
    y -= fy;
    z -= fz;
    double u = fade(x), v = fade(y), w = fade(z);
    // A table entry plus a cell index is at most 255 + 255 = 510, and the + 1 lookups reach 511,
    // which is why the table holds its entries twice.
    int A = p[X] + Y, AA = p[A] + Z, AB = p[A + 1] + Z;
    int B = p[X + 1] + Y, BA = p[B] + Z, BB = p[B + 1] + Z;
    double raw = lerp(w,
                      lerp(v, lerp(u, grad(p[AA], x, y, z), grad(p[BA], x - 1, y, z)),
                           lerp(u, grad(p[AB], x, y - 1, z), grad(p[BB], x - 1, y - 1, z))),
                      lerp(v, lerp(u, grad(p[AA + 1], x, y, z - 1), grad(p[BA + 1], x - 1, y, z - 1)),
                           lerp(u, grad(p[AB + 1], x, y - 1, z - 1), grad(p[BB + 1], x - 1, y - 1, z - 1))));
    double result = raw * 0.5 + 0.5;
    if (result < 0) return 0;
    if (result > 1) return 1;
    return result; // NaN stays NaN
}

} // namespace talvoapps
