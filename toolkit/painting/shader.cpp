/*
 * Describes gradients and plain colours as shaders that build Cairo patterns on demand. A
 * gradient's createShader does no Cairo work: it stores a copy of the gradient and the rect in a
 * closure, which createPattern runs on each call. Linear and radial gradients use Cairo's own
 * patterns with stops and an extend mode, while the sweep gradient computes its colours itself
 * through colorAt and tile and paints them as a mesh. The gradient's own transform is applied last
 * in each case.
 */
#include "toolkit/painting/shader.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace toolkit {

Shader::~Shader() = default;
Gradient::~Gradient() = default;

// Returns one stop per colour, which addStops and colorAt rely on when they index both lists
// together. A stop list of another length is ignored in favour of even spacing: three colours get
// 0, 0.5 and 1. A single colour gets 0, which avoids dividing by n - 1 = 0.
std::vector<double> resolvedStops(const Gradient& g) {
    if (g.stops.size() == g.colors.size()) return g.stops;
    std::vector<double> out;
    std::size_t n = g.colors.size();
    for (std::size_t i = 0; i < n; ++i) out.push_back(n == 1 ? 0 : double(i) / double(n - 1));
    return out;
}

namespace {

cairo_extend_t extendFor(TileMode mode) {
    switch (mode) {
    case TileMode::clamp: return CAIRO_EXTEND_PAD;
    case TileMode::repeated: return CAIRO_EXTEND_REPEAT;
    case TileMode::mirror: return CAIRO_EXTEND_REFLECT;
    case TileMode::decal: return CAIRO_EXTEND_NONE;
    }
    return CAIRO_EXTEND_PAD;
}

void addStops(cairo_pattern_t* p, const Gradient& g) {
    std::vector<double> stops = resolvedStops(g);
    for (std::size_t i = 0; i < g.colors.size(); ++i) {
        Color c = g.colors[i];
        // Cairo takes offsets and channels from 0 to 1, so a stop of 1.2 becomes 1 and channel
        // values are divided by 255.
        cairo_pattern_add_color_stop_rgba(p, std::clamp(stops[i], 0.0, 1.0), c.red() / 255.0, c.green() / 255.0,
                                          c.blue() / 255.0, c.opacity());
    }
}

// Pattern space is the gradient's own space; the gradient transform is applied about the
// rect's origin, so the pattern matrix is its inverse.
void applyTransform(cairo_pattern_t* p, const Gradient& g, const Rect& rect) {
    // Without a transform, or with one that is not affine in 2D or cannot be inverted, the pattern
    // keeps its identity matrix and the gradient is drawn untransformed.
    if (!g.transform || !g.transform->is2DAffine()) return;
    // Moving the rect's corner to the origin and back makes that corner the fixed point. With left
    // 100 and a scale of 2, the colour of x = 110 appears at x = 120, and the inverse set on the
    // pattern maps 120 back to 110.
    Matrix4 m = Matrix4::translationValues(rect.left, rect.top)
                    .multiplied(*g.transform)
                    .multiplied(Matrix4::translationValues(-rect.left, -rect.top));
    auto inv = m.inverted();
    if (!inv) return;
    const auto& s = inv->storage();
    cairo_matrix_t cm;
    // Picks the 2D part from column-major storage: the x axis in 0 and 1, the y axis in 4 and 5,
    // the translation in 12 and 13.
    cairo_matrix_init(&cm, s[0], s[1], s[4], s[5], s[12], s[13]);
    cairo_pattern_set_matrix(p, &cm);
}

// Defers building the pattern to make_. Each createPattern call runs it again and returns a new
// pattern, whose reference belongs to the caller.
class PatternShader final : public Shader {
public:
    PatternShader(std::shared_ptr<const Gradient> keep, std::function<cairo_pattern_t*()> make)
        : keep_(std::move(keep)), make_(std::move(make)) {}
    cairo_pattern_t* createPattern() const override { return make_(); }

private:
    std::shared_ptr<const Gradient> keep_;
    std::function<cairo_pattern_t*()> make_;
};

// Expects stops in ascending order, one per colour. With stops 0, 0.5 and 1, t = 0.75 lies halfway
// between the second and third colours. Two equal stops make a hard edge: t at the stop takes the
// earlier colour, and anything above it starts from the later one.
Color colorAt(const Gradient& g, const std::vector<double>& stops, double t) {
    if (g.colors.empty()) return Color(0);
    if (t <= stops.front()) return g.colors.front();
    for (std::size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i]) {
            double span = stops[i] - stops[i - 1];
            double f = span <= 0 ? 1 : (t - stops[i - 1]) / span;
            return Color::lerp(g.colors[i - 1], g.colors[i], f);
        }
    }
    return g.colors.back();
}

// Folds a gradient position into 0 to 1. Repeated turns 1.25 into 0.25 and -0.25 into 0.75; mirror
// turns 1.25 into 0.75 and -0.25 into 0.25. Decal passes through unchanged, because the sweep
// gradient has already made positions outside the range transparent.
double tile(double t, TileMode mode) {
    switch (mode) {
    case TileMode::clamp: return std::clamp(t, 0.0, 1.0);
    case TileMode::repeated: return t - std::floor(t);
    case TileMode::mirror: {
        double f = std::fmod(std::abs(t), 2.0);
        return f > 1 ? 2 - f : f;
    }
    case TileMode::decal: return t;
    }
    return t;
}

} // namespace

LinearGradient::LinearGradient(Alignment b, Alignment e, std::vector<Color> c, std::vector<double> s, TileMode t)
    : begin(b), end(e) {
    // These fields belong to the base class, so they cannot stand in the initialiser list.
    colors = std::move(c);
    stops = std::move(s);
    tileMode = t;
}

std::shared_ptr<const Shader> LinearGradient::createShader(const Rect& rect) const {
    LinearGradient copy = *this;
    // Gradient and rect are captured by value, so the shader stays valid after this gradient is
    // gone.
    return std::make_shared<PatternShader>(nullptr, [copy, rect]() {
        Offset a = copy.begin.withinRect(rect);
        Offset b = copy.end.withinRect(rect);
        cairo_pattern_t* p = cairo_pattern_create_linear(a.dx, a.dy, b.dx, b.dy);
        addStops(p, copy);
        cairo_pattern_set_extend(p, extendFor(copy.tileMode));
        applyTransform(p, copy, rect);
        return p;
    });
}

bool LinearGradient::equals(const Gradient& other) const {
    // The cast gives null for a gradient of another type, which makes the comparison false before
    // any field is read.
    auto* o = dynamic_cast<const LinearGradient*>(&other);
    return o && baseEquals(*o) && begin == o->begin && end == o->end;
}

RadialGradient::RadialGradient(Alignment c, double r, std::vector<Color> cs, std::vector<double> s, TileMode t)
    : center(c), radius(r) {
    colors = std::move(cs);
    stops = std::move(s);
    tileMode = t;
}

std::shared_ptr<const Shader> RadialGradient::createShader(const Rect& rect) const {
    RadialGradient copy = *this;
    return std::make_shared<PatternShader>(nullptr, [copy, rect]() {
        Offset c = copy.center.withinRect(rect);
        // The first stop lies on the focal circle and the last on the outer one. Without a focal
        // point both circles share the centre. Both radii are multiples of the rect's shortest
        // side, so 0.5 on a 200 × 100 rect gives 50.
        Offset f = copy.focal ? copy.focal->withinRect(rect) : c;
        double side = rect.shortestSide();
        cairo_pattern_t* p =
            cairo_pattern_create_radial(f.dx, f.dy, copy.focalRadius * side, c.dx, c.dy, copy.radius * side);
        addStops(p, copy);
        cairo_pattern_set_extend(p, extendFor(copy.tileMode));
        applyTransform(p, copy, rect);
        return p;
    });
}

bool RadialGradient::equals(const Gradient& other) const {
    auto* o = dynamic_cast<const RadialGradient*>(&other);
    return o && baseEquals(*o) && center == o->center && radius == o->radius && focal == o->focal &&
           focalRadius == o->focalRadius;
}

SweepGradient::SweepGradient(Alignment c, std::vector<Color> cs, std::vector<double> s, double a0, double a1)
    : center(c), startAngle(a0), endAngle(a1) {
    colors = std::move(cs);
    stops = std::move(s);
}

std::shared_ptr<const Shader> SweepGradient::createShader(const Rect& rect) const {
    SweepGradient copy = *this;
    return std::make_shared<PatternShader>(nullptr, [copy, rect]() {
        // Cairo has no sweep gradient: a mesh of thin wedges around the centre, each with the
        // colours of its two edge angles, reaching past the rect's corners.
        Offset c = copy.center.withinRect(rect);
        // Twice the diagonal also covers a centre somewhat outside the rect; the 1 keeps the
        // wedges from collapsing when the rect is empty.
        double reach = 2 * std::hypot(rect.width(), rect.height()) + 1;
        std::vector<double> stops = resolvedStops(copy);
        cairo_pattern_t* p = cairo_pattern_create_mesh();
        constexpr int kWedges = 256;
        const double full = 2 * 3.141592653589793;
        double span = copy.endAngle - copy.startAngle;
        // Does for the mesh what the extend mode does for the other gradients. With a range from 0
        // to π, the angle 3π/2 gives t = 1.5: clamp takes the last colour, repeated and mirror the
        // middle at 0.5, and decal is transparent. A zero span uses t = 0 for all angles.
        auto colorFor = [&](double angle) {
            double t = span == 0 ? 0 : (angle - copy.startAngle) / span;
            if (copy.tileMode == TileMode::decal && (t < 0 || t > 1)) return Color(0);
            return colorAt(copy, stops, tile(t, copy.tileMode));
        };
        for (int i = 0; i < kWedges; ++i) {
            double a0 = full * i / kWedges;
            double a1 = full * (i + 1) / kWedges;
            Color c0 = colorFor(a0);
            // The wedge ending at a full turn takes the colour of the end angle.
            Color c1 = colorFor(i + 1 == kWedges ? full - 1e-9 : a1);
            // A mesh patch has four corners, so a triangular wedge uses the centre twice: corners
            // 0 and 3 are the centre, 1 and 2 the outer ends of the edges at a0 and a1. Giving 0
            // and 1 one colour and 2 and 3 the other keeps the colour constant along a radius, and
            // neighbouring wedges agree on their shared edge.
            cairo_mesh_pattern_begin_patch(p);
            cairo_mesh_pattern_move_to(p, c.dx, c.dy);
            cairo_mesh_pattern_line_to(p, c.dx + reach * std::cos(a0), c.dy + reach * std::sin(a0));
            cairo_mesh_pattern_line_to(p, c.dx + reach * std::cos(a1), c.dy + reach * std::sin(a1));
            cairo_mesh_pattern_line_to(p, c.dx, c.dy);
            auto set = [p](int corner, Color col) {
                cairo_mesh_pattern_set_corner_color_rgba(p, corner, col.red() / 255.0, col.green() / 255.0,
                                                         col.blue() / 255.0, col.opacity());
            };
            set(0, c0);
            set(1, c0);
            set(2, c1);
            set(3, c1);
            cairo_mesh_pattern_end_patch(p);
        }
        applyTransform(p, copy, rect);
        return p;
    });
}

bool SweepGradient::equals(const Gradient& other) const {
    auto* o = dynamic_cast<const SweepGradient*>(&other);
    return o && baseEquals(*o) && center == o->center && startAngle == o->startAngle && endAngle == o->endAngle;
}

// A plain colour needs no rect, stops or transform, so the pattern is built directly from the
// stored colour.
cairo_pattern_t* ColorShader::createPattern() const {
    return cairo_pattern_create_rgba(color_.red() / 255.0, color_.green() / 255.0, color_.blue() / 255.0,
                                     color_.opacity());
}

} // namespace toolkit
