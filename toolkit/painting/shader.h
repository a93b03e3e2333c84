#pragma once

// Shaders fill a shape with more than one colour: linear, radial and sweep gradients with
// stops and tile modes. A Gradient is resolution independent (alignments within a box); its
// `createShader(rect)` places it in a concrete rectangle.

#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/color.h"
#include "toolkit/foundation/matrix4.h"

#include <memory>
#include <optional>
#include <vector>

typedef struct _cairo_pattern cairo_pattern_t;

namespace toolkit {

enum class TileMode { clamp, repeated, mirror, decal };

class Shader {
public:
    virtual ~Shader();
    /// A new Cairo pattern in user space; the caller destroys it.
    virtual cairo_pattern_t* createPattern() const = 0;
};

class Gradient {
public:
    virtual ~Gradient();
    /// Places the gradient in `rect`.
    virtual std::shared_ptr<const Shader> createShader(const Rect& rect) const = 0;
    virtual bool equals(const Gradient& other) const = 0;

    std::vector<Color> colors;
    /// 0..1, one per colour; empty spreads the colours evenly.
    std::vector<double> stops;
    TileMode tileMode = TileMode::clamp;
    /// Applied in the rect's space before placing (e.g. a rotation about the centre).
    std::optional<Matrix4> transform;

protected:
    bool baseEquals(const Gradient& o) const {
        return colors == o.colors && stops == o.stops && tileMode == o.tileMode && transform == o.transform;
    }
};

class LinearGradient final : public Gradient {
public:
    LinearGradient() = default;
    LinearGradient(Alignment begin, Alignment end, std::vector<Color> colors, std::vector<double> stops = {},
                   TileMode tileMode = TileMode::clamp);
    std::shared_ptr<const Shader> createShader(const Rect& rect) const override;
    bool equals(const Gradient& other) const override;

    Alignment begin = Alignment::centerLeft();
    Alignment end = Alignment::centerRight();
};

class RadialGradient final : public Gradient {
public:
    RadialGradient() = default;
    RadialGradient(Alignment center, double radius, std::vector<Color> colors, std::vector<double> stops = {},
                   TileMode tileMode = TileMode::clamp);
    std::shared_ptr<const Shader> createShader(const Rect& rect) const override;
    bool equals(const Gradient& other) const override;

    Alignment center = Alignment::center();
    /// A fraction of the rect's shorter side.
    double radius = 0.5;
    std::optional<Alignment> focal;
    double focalRadius = 0;
};

class SweepGradient final : public Gradient {
public:
    SweepGradient() = default;
    SweepGradient(Alignment center, std::vector<Color> colors, std::vector<double> stops = {}, double startAngle = 0,
                  double endAngle = 6.283185307179586);
    std::shared_ptr<const Shader> createShader(const Rect& rect) const override;
    bool equals(const Gradient& other) const override;

    Alignment center = Alignment::center();
    /// Radians, clockwise from the positive x axis.
    double startAngle = 0;
    double endAngle = 6.283185307179586;
};

/// One colour everywhere (mostly for tests and for uniform code paths).
class ColorShader final : public Shader {
public:
    explicit ColorShader(Color c) : color_(c) {}
    cairo_pattern_t* createPattern() const override;

private:
    Color color_;
};

/// The stop positions actually used: the given stops, or colours spread evenly.
std::vector<double> resolvedStops(const Gradient& gradient);

} // namespace toolkit
