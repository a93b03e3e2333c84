/*
 * Builds 4×4 transforms, multiplies and inverts them, and maps 2-D points and rectangles through
 * them. The factories other than zero start from the identity and overwrite a few entries. The
 * chained calls build such a matrix and pass it to multiply, so all products are formed in
 * multiplied. The determinant and the inverse share one adjugate helper, and transformRect relies
 * on transformPoint for its corners.
 */
#include "toolkit/foundation/matrix4.h"

#include <cmath>

namespace toolkit {

Matrix4 Matrix4::identity() { return Matrix4(std::array<double, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}); }

Matrix4 Matrix4::zero() { return Matrix4(std::array<double, 16>{}); }

Matrix4 Matrix4::translationValues(double x, double y, double z) {
    Matrix4 m = identity();
    // Indices 12 to 14 are the top of the last column, which transformPoint adds to x and y
    // without scaling.
    m.m_[12] = x;
    m.m_[13] = y;
    m.m_[14] = z;
    return m;
}

Matrix4 Matrix4::diagonal3Values(double x, double y, double z) {
    Matrix4 m = identity();
    m.m_[0] = x;
    m.m_[5] = y;
    m.m_[10] = z;
    return m;
}

Matrix4 Matrix4::rotationZ(double radians) {
    Matrix4 m = identity();
    double c = std::cos(radians);
    double s = std::sin(radians);
    m.m_[0] = c;
    m.m_[1] = s;
    m.m_[4] = -s;
    m.m_[5] = c;
    return m;
}

// Gives x' = x + tan(alpha)·y and y' = y + tan(beta)·x, so an alpha of π/4 moves (0, 10) to about
// (10, 10).
Matrix4 Matrix4::skew(double alpha, double beta) {
    Matrix4 m = identity();
    m.m_[1] = std::tan(beta);
    m.m_[4] = std::tan(alpha);
    return m;
}

Matrix4 Matrix4::fromAffine(double xx, double yx, double xy, double yy, double x0, double y0) {
    Matrix4 m = identity();
    m.m_[0] = xx;
    m.m_[1] = yx;
    m.m_[4] = xy;
    m.m_[5] = yy;
    m.m_[12] = x0;
    m.m_[13] = y0;
    return m;
}

Matrix4& Matrix4::translate(double x, double y, double z) { return multiply(translationValues(x, y, z)); }

Matrix4& Matrix4::scale(double sx, double sy, double sz) { return multiply(diagonal3Values(sx, sy, sz)); }

Matrix4& Matrix4::rotateZ(double radians) { return multiply(rotationZ(radians)); }

Matrix4 Matrix4::multiplied(const Matrix4& o) const {
    // The sums go into a separate array because both operands are read until the last entry is
    // done, and they may be the same matrix.
    std::array<double, 16> r{};
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            // With a translation by 10 in x as this and a scale by 2 as o, entry 0 becomes 2 and
            // entry 12 stays 10, so x = 3 maps to 16: scaled first, then moved.
            for (int k = 0; k < 4; ++k) sum += m_[k * 4 + row] * o.m_[col * 4 + k];
            r[col * 4 + row] = sum;
        }
    }
    return Matrix4(r);
}

Matrix4& Matrix4::multiply(const Matrix4& other) {
    *this = multiplied(other);
    return *this;
}

// The other matrix acts on a point after the existing transform, whereas in multiply it acts
// before it.
Matrix4& Matrix4::leftMultiply(const Matrix4& other) {
    *this = other.multiplied(*this);
    return *this;
}

namespace {

// Cofactor expansion of a column-major 4×4 matrix; fills `inv` with the adjugate.
double adjugate(const std::array<double, 16>& m, std::array<double, 16>& inv) {
    // Each entry is a signed 3×3 minor with row and column swapped: inv[4], at row 0, column 1,
    // leaves out row 1 and column 0 of m. The sign is minus where row plus column is odd.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    // Column 0 of m times row 0 of the adjugate gives the determinant, so no further minors are
    // needed.
    return m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
}

} // namespace

double Matrix4::determinant() const {
    std::array<double, 16> inv{};
    return adjugate(m_, inv);
}

double Matrix4::invert() {
    std::array<double, 16> inv{};
    double det = adjugate(m_, inv);
    // A NaN or infinite determinant is also reported as 0, so callers have one failure value to
    // test. The entries are still untouched here, as the adjugate went into a local array.
    if (det == 0 || !std::isfinite(det)) return 0;
    for (int i = 0; i < 16; ++i) m_[i] = inv[i] / det;
    return det;
}

std::optional<Matrix4> Matrix4::inverted() const {
    Matrix4 copy = *this;
    if (copy.invert() == 0) return std::nullopt;
    return copy;
}

bool Matrix4::isIdentity() const { return *this == identity(); }

bool Matrix4::is2DAffine() const {
    // The comparisons are exact, and a z scale other than 1 fails the test too. A matrix that
    // passes keeps w at 1 for finite points, so transformPoint does not divide.
    return m_[2] == 0 && m_[3] == 0 && m_[6] == 0 && m_[7] == 0 && m_[8] == 0 && m_[9] == 0 && m_[10] == 1 &&
           m_[11] == 0 && m_[14] == 0 && m_[15] == 1;
}

double Matrix4::getMaxScaleOnAxis() const {
    double sx = m_[0] * m_[0] + m_[1] * m_[1] + m_[2] * m_[2];
    double sy = m_[4] * m_[4] + m_[5] * m_[5] + m_[6] * m_[6];
    // The z column counts as well: after scale(0.5, 0.5), whose z factor defaults to 1, the result
    // is 1.
    double sz = m_[8] * m_[8] + m_[9] * m_[9] + m_[10] * m_[10];
    return std::sqrt(std::max({sx, sy, sz}));
}

Offset Matrix4::transformPoint(Offset p) const {
    double x = m_[0] * p.dx + m_[4] * p.dy + m_[12];
    double y = m_[1] * p.dx + m_[5] * p.dy + m_[13];
    double w = m_[3] * p.dx + m_[7] * p.dy + m_[15];
    // At w = 0 the undivided x and y are returned, which avoids a division by zero.
    if (w != 1 && w != 0) return {x / w, y / w};
    return {x, y};
}

// A rotation can put a different corner on each side, so all four are compared. A quarter turn by
// π/2 takes the rectangle from (0, 0) to (10, 20) to about (-20, 0) to (0, 10).
Rect Matrix4::transformRect(const Rect& r) const {
    Offset a = transformPoint(r.topLeft());
    Offset b = transformPoint(r.topRight());
    Offset c = transformPoint(r.bottomLeft());
    Offset d = transformPoint(r.bottomRight());
    return {std::min({a.dx, b.dx, c.dx, d.dx}), std::min({a.dy, b.dy, c.dy, d.dy}), std::max({a.dx, b.dx, c.dx, d.dx}),
            std::max({a.dy, b.dy, c.dy, d.dy})};
}

} // namespace toolkit
