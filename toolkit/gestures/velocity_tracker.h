#pragma once

// Estimates a pointer's velocity from its recent positions: a least-squares quadratic fit per
// axis over the samples of the last 100 ms (a pause of more than 40 ms starts afresh), read as
// the slope at the newest sample. Velocities are in logical pixels per second.

#include "toolkit/foundation/geometry.h"

#include <array>
#include <chrono>
#include <optional>

namespace toolkit {

struct Velocity {
    Offset pixelsPerSecond;

    static constexpr Velocity zero() { return {}; }
    /// The same direction with the speed limited to [minValue, maxValue].
    Velocity clampMagnitude(double minValue, double maxValue) const;
    friend constexpr bool operator==(Velocity, Velocity) = default;
};

struct VelocityEstimate {
    Offset pixelsPerSecond;
    double confidence = 0;                 ///< 0..1, how well the fit matches the samples
    std::chrono::microseconds duration{0}; ///< time span of the samples used
    Offset offset;                         ///< displacement over that span
};

class VelocityTracker {
public:
    void addPosition(std::chrono::microseconds time, Offset position);
    /// None when there are no samples.
    std::optional<VelocityEstimate> getVelocityEstimate() const;
    /// Zero when it cannot be estimated.
    Velocity getVelocity() const;
    void reset() { count_ = 0; }

    static constexpr int kHistorySize = 20;
    static constexpr std::chrono::milliseconds kHorizon{100};
    static constexpr std::chrono::milliseconds kAssumePointerStopped{40};

private:
    struct Sample {
        std::chrono::microseconds time;
        Offset position;
    };
    std::array<Sample, kHistorySize> samples_{};
    int index_ = 0; // where the newest sample is
    int count_ = 0;
};

/// Least-squares polynomial fit of y(x); the coefficients from constant upwards.
struct PolynomialFit {
    std::array<double, 3> coefficients{};
    double confidence = 0;
};
/// Fits a polynomial of `degree` (0..2) to `n` points; none when the points cannot determine it.
std::optional<PolynomialFit> leastSquaresFit(const double* x, const double* y, int n, int degree);

} // namespace toolkit
