/*
 * Estimates velocity from a ring buffer of timed positions. addPosition overwrites the oldest slot
 * once the buffer is full, and getVelocityEstimate walks back from the newest sample, collecting
 * those recent and close enough in time. Each axis is then fitted separately by leastSquaresFit,
 * whose linear coefficient is the velocity in pixels per second.
 */
#include "toolkit/gestures/velocity_tracker.h"

#include <cmath>

namespace toolkit {

Velocity Velocity::clampMagnitude(double minValue, double maxValue) const {
    double speed = pixelsPerSecond.distance();
    // A zero vector has no direction to scale along, so it stays zero even when minValue is
    // positive. Otherwise the vector is scaled: speed 10000 with a maximum of 8000 is multiplied
    // by 0.8.
    if (speed == 0) return *this;
    if (speed > maxValue) return {pixelsPerSecond * (maxValue / speed)};
    if (speed < minValue) return {pixelsPerSecond * (minValue / speed)};
    return *this;
}

std::optional<PolynomialFit> leastSquaresFit(const double* x, const double* y, int n, int degree) {
    int m = degree + 1;
    if (n < m || degree < 0 || degree > 2) return std::nullopt;
    // Normal equations A·c = b with A[i][j] = Σ x^(i+j), b[i] = Σ y·x^i, solved by Gaussian
    // elimination with partial pivoting. x spans at most 0.1 s, so the system stays well scaled.
    double a[3][4] = {};
    for (int k = 0; k < n; ++k) {
        // Powers up to x^4 suffice, as i + j is at most 4 for degree 2.
        double powers[5] = {1, x[k], x[k] * x[k], x[k] * x[k] * x[k], x[k] * x[k] * x[k] * x[k]};
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < m; ++j) a[i][j] += powers[i + j];
            a[i][m] += y[k] * powers[i];
        }
    }
    for (int col = 0; col < m; ++col) {
        int pivot = col;
        for (int r = col + 1; r < m; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
        // A pivot this close to zero means the x values do not determine the polynomial, for
        // instance when all samples share one time.
        if (std::abs(a[pivot][col]) < 1e-12) return std::nullopt;
        if (pivot != col)
            for (int c = 0; c <= m; ++c) std::swap(a[col][c], a[pivot][c]);
        for (int r = 0; r < m; ++r) {
            // Rows above the pivot are cleared too, leaving a diagonal matrix, so each coefficient
            // needs one division and no back substitution.
            if (r == col) continue;
            double f = a[r][col] / a[col][col];
            for (int c = col; c <= m; ++c) a[r][c] -= f * a[col][c];
        }
    }
    PolynomialFit fit;
    for (int i = 0; i < m; ++i) fit.coefficients[size_t(i)] = a[i][m] / a[i][i];

    // Confidence: the share of the variance of y that the fit explains.
    double mean = 0;
    for (int k = 0; k < n; ++k) mean += y[k];
    mean /= n;
    double residual = 0, total = 0;
    for (int k = 0; k < n; ++k) {
        double fx = fit.coefficients[0] + fit.coefficients[1] * x[k] + fit.coefficients[2] * x[k] * x[k];
        residual += (y[k] - fx) * (y[k] - fx);
        total += (y[k] - mean) * (y[k] - mean);
    }
    // A constant y has no variance to explain and counts as a perfect fit, which also avoids
    // dividing by zero.
    fit.confidence = total <= 1e-12 ? 1 : std::max(0.0, 1 - residual / total);
    return fit;
}

void VelocityTracker::addPosition(std::chrono::microseconds time, Offset position) {
    index_ = (index_ + 1) % kHistorySize;
    samples_[size_t(index_)] = {time, position};
    if (count_ < kHistorySize) ++count_;
}

std::optional<VelocityEstimate> VelocityTracker::getVelocityEstimate() const {
    if (count_ == 0) return std::nullopt;
    double xs[kHistorySize], ys[kHistorySize], ts[kHistorySize];
    int n = 0;
    const Sample& newest = samples_[size_t(index_)];
    Sample previous = newest;
    Sample oldest = newest;
    for (int i = 0; i < count_; ++i) {
        // Adding kHistorySize keeps the index non-negative: with index_ 2 and i 5, the slot is 17.
        const Sample& s = samples_[size_t((index_ - i + kHistorySize) % kHistorySize)];
        auto age = newest.time - s.time;
        auto gap = previous.time - s.time;
        // Ages of 0, 10 and 60 ms yield two samples, since the gap of 50 ms ends the walk.
        if (age > kHorizon || gap > kAssumePointerStopped) break;
        // Seconds relative to the newest sample (≤ 0), so the slope at 0 is the velocity now.
        ts[n] = -std::chrono::duration<double>(age).count();
        xs[n] = s.position.dx;
        ys[n] = s.position.dy;
        ++n;
        oldest = s;
        previous = s;
    }
    VelocityEstimate estimate;
    estimate.duration = newest.time - oldest.time;
    estimate.offset = newest.position - oldest.position;
    if (n < 2) {
        estimate.confidence = 1;
        return estimate; // one sample: no movement to measure
    }
    // A quadratic needs three points; two samples get a straight line.
    int degree = n >= 3 ? 2 : 1;
    auto fx = leastSquaresFit(ts, xs, n, degree);
    auto fy = leastSquaresFit(ts, ys, n, degree);
    if (!fx || !fy) {
        estimate.confidence = 1;
        return estimate;
    }
    estimate.pixelsPerSecond = {fx->coefficients[1], fy->coefficients[1]};
    estimate.confidence = fx->confidence * fy->confidence;
    return estimate;
}

Velocity VelocityTracker::getVelocity() const {
    auto estimate = getVelocityEstimate();
    if (!estimate) return Velocity::zero();
    return Velocity{estimate->pixelsPerSecond};
}

} // namespace toolkit
