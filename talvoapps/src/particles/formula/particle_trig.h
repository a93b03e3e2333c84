#pragma once

// Sine and cosine for particle formulas, written so that a loop over many values vectorises:
// the argument is reduced by multiples of pi/2 and the quadrant's polynomial chosen without
// branches. Arguments beyond `kTrigReach` (and NaN and infinities) take the standard library's
// functions in a second pass. The scalar and the batch evaluation call the same code, so both give
// identical values.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace talvoapps::particle_trig {

/// The largest magnitude the reduction handles to within an ulp or two.
inline constexpr double kTrigReach = 262144.0;

struct SinCos {
    double s;
    double c;
};

// Sine and cosine of r in [-pi/4, pi/4] by minimax polynomials.
inline SinCos kernel(double r) {
    const double z = r * r;
    const double s = r + r * z *
                             (-1.66666666666666324348e-01 +
                              z * (8.33333333332248946124e-03 +
                                   z * (-1.98412698298579493134e-04 +
                                        z * (2.75573137070700676789e-06 +
                                             z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)))));
    const double c = 1.0 - 0.5 * z +
                     z * z *
                         (4.16666666666666019037e-02 +
                          z * (-1.38888888888741095749e-03 +
                               z * (2.48015872894767294178e-05 +
                                    z * (-2.75573143513906633035e-07 +
                                         z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
    return {s, c};
}

// The quadrant n (0..3) and the reduced argument of x, |x| within reach.
inline double reduce(double x, std::uint64_t& n) {
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    constexpr double kShift = 6755399441055744.0; // 1.5 × 2^52: adding it rounds to an integer
    // pi/2 in two parts; the first has 33 bits, so k times it is exact within reach.
    constexpr double kPio2Hi = 1.57079632673412561417e+00;
    constexpr double kPio2Lo = 6.07710050650619224932e-11;
    double shifted = x * kTwoOverPi + kShift;
    std::uint64_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    n = bits & 3;
    double k = shifted - kShift;
    double r = x - k * kPio2Hi;
    return r - k * kPio2Lo;
}

inline double sinWithin(double x) {
    std::uint64_t n;
    SinCos sc = kernel(reduce(x, n));
    double v = (n & 1) ? sc.c : sc.s;
    return (n & 2) ? -v : v;
}

inline double cosWithin(double x) {
    std::uint64_t n;
    SinCos sc = kernel(reduce(x, n));
    double v = (n & 1) ? sc.s : sc.c;
    return ((n + 1) & 2) ? -v : v;
}

inline bool withinReach(double x) { return std::fabs(x) < kTrigReach; }

inline double sin(double x) { return withinReach(x) ? sinWithin(x) : std::sin(x); }
inline double cos(double x) { return withinReach(x) ? cosWithin(x) : std::cos(x); }

} // namespace talvoapps::particle_trig
