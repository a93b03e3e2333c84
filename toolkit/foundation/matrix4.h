#pragma once

// A 4×4 transform in column-major order (entry (row, col) at storage[col * 4 + row]), acting
// on column vectors: p' = M · p. Chained calls post-multiply, so `m.translate(..).scale(..)`
// scales first and then translates the result, as a painter's nested transforms do.

#include "toolkit/foundation/geometry.h"

#include <array>
#include <optional>

namespace toolkit {

class Matrix4 {
public:
    Matrix4() : m_(identity().m_) {}
    /// Sixteen values in column-major order.
    explicit Matrix4(const std::array<double, 16>& columnMajor) : m_(columnMajor) {}

    static Matrix4 identity();
    static Matrix4 zero();
    static Matrix4 translationValues(double x, double y, double z = 0);
    static Matrix4 diagonal3Values(double x, double y, double z = 1);
    static Matrix4 rotationZ(double radians);
    static Matrix4 skew(double alpha, double beta);
    /// The 2-D affine map x' = xx·x + xy·y + x0, y' = yx·x + yy·y + y0 (Cairo's order).
    static Matrix4 fromAffine(double xx, double yx, double xy, double yy, double x0, double y0);

    double entry(int row, int col) const { return m_[col * 4 + row]; }
    void setEntry(int row, int col, double v) { m_[col * 4 + row] = v; }
    const std::array<double, 16>& storage() const { return m_; }

    Matrix4& translate(double x, double y, double z = 0);
    Matrix4& scale(double sx, double sy, double sz = 1);
    Matrix4& rotateZ(double radians);
    /// this = this · other.
    Matrix4& multiply(const Matrix4& other);
    /// this · other, leaving this unchanged.
    Matrix4 multiplied(const Matrix4& other) const;
    /// this = other · this.
    Matrix4& leftMultiply(const Matrix4& other);

    double determinant() const;
    /// Inverts in place; returns the determinant, and leaves the matrix unchanged when it is 0.
    double invert();
    std::optional<Matrix4> inverted() const;

    bool isIdentity() const;
    /// No perspective and no z terms: the matrix is a plain 2-D affine map.
    bool is2DAffine() const;
    Offset getTranslation() const { return {m_[12], m_[13]}; }
    /// The maximum stretch along x/y (used to pick raster resolutions).
    double getMaxScaleOnAxis() const;

    /// Maps a point (z = 0), dividing by w when the matrix has perspective.
    Offset transformPoint(Offset p) const;
    /// The bounding box of the four mapped corners.
    Rect transformRect(const Rect& r) const;

    friend Matrix4 operator*(const Matrix4& a, const Matrix4& b) { return a.multiplied(b); }
    friend bool operator==(const Matrix4&, const Matrix4&) = default;

private:
    std::array<double, 16> m_;
};

} // namespace toolkit
