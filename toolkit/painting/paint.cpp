/*
 * Builds colour matrices for common filters, chains them and applies them to single colours. The
 * factories return plain values that compose can multiply into one matrix. Only apply clamps and
 * rounds, so a composed chain keeps intermediate values beyond 0..255 that applying its filters
 * one by one would cut.
 */
#include "toolkit/painting/paint.h"

#include <cmath>
#include <numbers>

namespace toolkit {

ColorMatrix ColorMatrix::greyscale() { return saturation(0); }

// The weights sum to 1, and so does each colour row for any s, which leaves greys unchanged. At s
// = 0.5 the red row is 0.6065, 0.3575, 0.036.
ColorMatrix ColorMatrix::saturation(double s) {
    constexpr double r = 0.213, g = 0.715, b = 0.072;
    return {{r + (1 - r) * s,
             g - g * s,
             b - b * s,
             0,
             0,
             r - r * s,
             g + (1 - g) * s,
             b - b * s,
             0,
             0,
             r - r * s,
             g - g * s,
             b + (1 - b) * s,
             0,
             0,
             0,
             0,
             0,
             1,
             0}};
}

ColorMatrix ColorMatrix::sepia(double a) {
    ColorMatrix sep{{0.393, 0.769, 0.189, 0, 0, 0.349, 0.686, 0.168, 0, 0, 0.272, 0.534, 0.131, 0, 0, 0, 0, 0, 1, 0}};
    ColorMatrix out;
    // out starts as the identity, so a = 0 changes nothing and a = 1 gives sep.
    for (int i = 0; i < 20; ++i) out.m[i] = out.m[i] + (sep.m[i] - out.m[i]) * a;
    return out;
}

ColorMatrix ColorMatrix::invert(double a) {
    // At a = 1 a channel of 200 becomes 55; at 0.5 the factor is 0 and all land on 127.5.
    double f = 1 - 2 * a, o = 255 * a;
    return {{f, 0, 0, 0, o, 0, f, 0, 0, o, 0, 0, f, 0, o, 0, 0, 0, 1, 0}};
}

ColorMatrix ColorMatrix::brightness(double f) { return {{f, 0, 0, 0, 0, 0, f, 0, 0, 0, 0, 0, f, 0, 0, 0, 0, 0, 1, 0}}; }

ColorMatrix ColorMatrix::contrast(double f) {
    // This offset keeps 127.5 in place: with f = 2 it is -127.5, and 200 becomes 272.5.
    double t = 127.5 * (1 - f);
    return {{f, 0, 0, 0, t, 0, f, 0, 0, t, 0, 0, f, 0, t, 0, 0, 0, 1, 0}};
}

ColorMatrix ColorMatrix::hueRotate(double degrees) {
    double a = degrees * std::numbers::pi / 180;
    double c = std::cos(a), s = std::sin(a);
    return {{0.213 + c * 0.787 - s * 0.213,
             0.715 - c * 0.715 - s * 0.715,
             0.072 - c * 0.072 + s * 0.928,
             0,
             0,
             0.213 - c * 0.213 + s * 0.143,
             0.715 + c * 0.285 + s * 0.140,
             0.072 - c * 0.072 - s * 0.283,
             0,
             0,
             0.213 - c * 0.213 - s * 0.787,
             0.715 - c * 0.715 + s * 0.715,
             0.072 + c * 0.928 + s * 0.072,
             0,
             0,
             0,
             0,
             0,
             1,
             0}};
}

ColorMatrix ColorMatrix::opacity(double f) { return {{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, f, 0}}; }

ColorMatrix ColorMatrix::compose(const ColorMatrix& inner) const {
    // Treat each as a 5×5 affine matrix with an implicit last row (0 0 0 0 1).
    ColorMatrix out;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 5; ++col) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += m[row * 5 + k] * inner.m[k * 5 + col];
            // The loop above has scaled inner's offset; the implicit last row adds this matrix's
            // own offset once, unscaled.
            if (col == 4) sum += m[row * 5 + 4];
            out.m[row * 5 + col] = sum;
        }
    }
    return out;
}

Color ColorMatrix::apply(Color c) const {
    double in[4] = {double(c.red()), double(c.green()), double(c.blue()), double(c.alpha())};
    int out[4];
    for (int row = 0; row < 4; ++row) {
        double v = m[row * 5 + 4];
        for (int k = 0; k < 4; ++k) v += m[row * 5 + k] * in[k];
        out[row] = int(std::lround(std::clamp(v, 0.0, 255.0)));
    }
    // Rows run red, green, blue, alpha, but fromARGB takes alpha first.
    return Color::fromARGB(out[3], out[0], out[1], out[2]);
}

} // namespace toolkit
