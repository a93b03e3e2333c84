#include "talvoapps/src/controls/transitions/shader_programs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

namespace talvoapps {

ShaderProgram::~ShaderProgram() = default;

double smoothstep(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

const toolkit::Image* ShaderFrame::image(std::size_t index) const {
    if (index >= samplers.size()) return nullptr;
    const toolkit::Image* picture = samplers[index].image;
    return picture && !picture->isNull() ? picture : nullptr;
}

ShaderFrame ShaderFrame::swap(double progress, double width, double height, const toolkit::Image* before,
                              const toolkit::Image* after, const FlowImage* forwardFlow,
                              const FlowImage* backwardFlow) {
    ShaderFrame frame;
    frame.floats = {static_cast<float>(progress), static_cast<float>(width), static_cast<float>(height)};
    frame.samplers = {{.image = before}, {.image = after}, {.flow = forwardFlow}, {.flow = backwardFlow}};
    return frame;
}

namespace {

/// A premultiplied pixel as four channels.
struct Texel {
    float a = 0, r = 0, g = 0, b = 0;
};

Texel unpack(std::uint32_t p) {
    return {float(p >> 24), float((p >> 16) & 0xff), float((p >> 8) & 0xff), float(p & 0xff)};
}

std::uint32_t pack(const Texel& t) {
    auto byte = [](float v) { return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
    const std::uint32_t a = byte(t.a);
    // Premultiplied: no colour channel above alpha.
    auto colour = [&](float v) { return std::min(byte(v), a); };
    return a << 24 | colour(t.r) << 16 | colour(t.g) << 8 | colour(t.b);
}

Texel scaled(const Texel& t, float k) { return {t.a * k, t.r * k, t.g * k, t.b * k}; }
Texel mixed(const Texel& x, const Texel& y, float k) {
    return {x.a + (y.a - x.a) * k, x.r + (y.r - x.r) * k, x.g + (y.g - x.g) * k, x.b + (y.b - x.b) * k};
}

/// Reads an image by normalised coordinates, bilinearly, its edges repeated.
class Sampler {
public:
    explicit Sampler(const toolkit::Image& image)
        : data_(image.data()), stride_(image.stride()), width_(image.width()), height_(image.height()) {}

    std::uint32_t at(int x, int y) const {
        x = std::clamp(x, 0, width_ - 1);
        y = std::clamp(y, 0, height_ - 1);
        std::uint32_t p;
        std::memcpy(&p, data_ + static_cast<std::ptrdiff_t>(y) * stride_ + x * 4, 4);
        return p;
    }

    Texel sample(double u, double v) const {
        const double x = u * width_ - 0.5;
        const double y = v * height_ - 0.5;
        const int x0 = static_cast<int>(std::floor(x));
        const int y0 = static_cast<int>(std::floor(y));
        const float fx = static_cast<float>(x - x0);
        const float fy = static_cast<float>(y - y0);
        if (fx == 0 && fy == 0) return unpack(at(x0, y0));
        const Texel top = mixed(unpack(at(x0, y0)), unpack(at(x0 + 1, y0)), fx);
        const Texel bottom = mixed(unpack(at(x0, y0 + 1)), unpack(at(x0 + 1, y0 + 1)), fx);
        return mixed(top, bottom, fy);
    }

private:
    const std::uint8_t* data_;
    int stride_;
    int width_;
    int height_;
};

/// Runs `fragment(x, y, u, v)` for every pixel of the target, at the pixel centres.
template <typename Fragment>
void eachPixel(toolkit::Image& target, Fragment fragment) {
    const int w = target.width();
    const int h = target.height();
    std::uint8_t* rows = target.data();
    const int stride = target.stride();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(rows + static_cast<std::ptrdiff_t>(y) * stride);
        const double v = (y + 0.5) / h;
        for (int x = 0; x < w; ++x) row[x] = fragment(x, y, (x + 0.5) / w, v);
    }
    target.markDirty();
}

bool drawable(const ShaderFrame& frame, const toolkit::Image& target) { return frame.image(0) && !target.isNull(); }

/// The swap programs' uniforms.
struct SwapUniforms {
    explicit SwapUniforms(const ShaderFrame& frame)
        : progress(frame.uniform(0)), width(frame.uniform(1)), height(frame.uniform(2)) {}
    double progress;
    double width;
    double height;
};

/// The before look dissolving into what lies under it, pixel by pixel in a fixed noise order.
class DissolveProgram final : public ShaderProgram {
public:
    void paint(const ShaderFrame& frame, toolkit::Image& target) const override {
        if (!drawable(frame, target)) return;
        const Sampler before(*frame.image(0));
        const SwapUniforms uni(frame);
        constexpr double edge = 0.08;
        // The threshold runs past both ends of the noise, so 0 keeps every pixel and 1 none.
        const double threshold = uni.progress * (1 + 2 * edge) - edge;
        eachPixel(target, [&](int x, int y, double u, double v) {
            const double keep = smoothstep(threshold - edge, threshold + edge, noise(x, y));
            if (keep <= 0) return std::uint32_t{0};
            const Texel texel = before.sample(u, v);
            return pack(keep >= 1 ? texel : scaled(texel, static_cast<float>(keep)));
        });
    }

    /// A value in [0, 1) fixed for each pixel.
    static double noise(int x, int y) {
        std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u ^ static_cast<std::uint32_t>(y) * 0xd8163841u;
        h ^= h >> 16;
        h *= 0x7feb352du;
        h ^= h >> 15;
        h *= 0x846ca68bu;
        h ^= h >> 16;
        return (h >> 8) * (1.0 / 16777216.0);
    }
};

/// A hole opening from the centre of the area to its corners.
class RadialProgram final : public ShaderProgram {
public:
    void paint(const ShaderFrame& frame, toolkit::Image& target) const override {
        if (!drawable(frame, target)) return;
        const Sampler before(*frame.image(0));
        const SwapUniforms uni(frame);
        const double cx = uni.width / 2;
        const double cy = uni.height / 2;
        const double reach = std::hypot(cx, cy);
        const double edge = std::max(1.0, reach * 0.08);
        const double radius = uni.progress * (reach + 2 * edge) - edge;
        const double sx = uni.width / target.width();
        const double sy = uni.height / target.height();
        eachPixel(target, [&](int x, int y, double u, double v) {
            const double distance = std::hypot((x + 0.5) * sx - cx, (y + 0.5) * sy - cy);
            const double keep = smoothstep(radius - edge, radius + edge, distance);
            if (keep <= 0) return std::uint32_t{0};
            const Texel texel = before.sample(u, v);
            return pack(keep >= 1 ? texel : scaled(texel, static_cast<float>(keep)));
        });
    }
};

/// The before look in ever coarser blocks, fading out over the last part of the run.
class PixelateProgram final : public ShaderProgram {
public:
    void paint(const ShaderFrame& frame, toolkit::Image& target) const override {
        if (!drawable(frame, target)) return;
        const Sampler before(*frame.image(0));
        const SwapUniforms uni(frame);
        const double block = 1 + std::floor(uni.progress * std::min(uni.width, uni.height) / 10);
        const float keep = static_cast<float>(1 - smoothstep(0.6, 1.0, uni.progress));
        const double sx = uni.width / target.width();
        const double sy = uni.height / target.height();
        eachPixel(target, [&](int x, int y, double u, double v) {
            if (keep <= 0) return std::uint32_t{0};
            if (block > 1) {
                u = (std::floor((x + 0.5) * sx / block) + 0.5) * block / uni.width;
                v = (std::floor((y + 0.5) * sy / block) + 0.5) * block / uni.height;
            }
            const Texel texel = before.sample(std::min(u, 1.0), std::min(v, 1.0));
            return pack(keep >= 1 ? texel : scaled(texel, keep));
        });
    }
};

/// The motion of one cell of a motion image, as a fraction of the image's size, weighed by its
/// confidence.
struct ShaderMotion {
    double du = 0;
    double dv = 0;
};

ShaderMotion motionAt(const FlowImage& flow, double u, double v) {
    if (flow.width <= 0 || flow.height <= 0 ||
        flow.rgba.size() < static_cast<std::size_t>(flow.width) * flow.height * 4)
        return {};
    const int x = std::clamp(static_cast<int>(u * flow.width), 0, flow.width - 1);
    const int y = std::clamp(static_cast<int>(v * flow.height), 0, flow.height - 1);
    const std::uint8_t* p = &flow.rgba[(static_cast<std::size_t>(y) * flow.width + x) * 4];
    const double confidence = p[2] / 255.0;
    return {(p[0] / 255.0 - 0.5) * confidence, (p[1] / 255.0 - 0.5) * confidence};
}

/// The before look carried along the forward motion into the after look carried back along the
/// backward motion, blended by progress.
class MorphProgram final : public ShaderProgram {
public:
    void paint(const ShaderFrame& frame, toolkit::Image& target) const override {
        if (!drawable(frame, target)) return;
        const Sampler before(*frame.image(0));
        const SwapUniforms uni(frame);
        const toolkit::Image* afterImage = frame.image(1);
        const std::optional<Sampler> after = afterImage ? std::optional<Sampler>(Sampler(*afterImage)) : std::nullopt;
        const double p = std::clamp(uni.progress, 0.0, 1.0);
        const FlowImage none;
        const FlowImage& forward = frame.flow(2) ? *frame.flow(2) : none;
        const FlowImage& backward = frame.flow(3) ? *frame.flow(3) : none;
        eachPixel(target, [&](int, int, double u, double v) {
            const ShaderMotion there = motionAt(forward, u, v);
            const Texel from =
                before.sample(std::clamp(u - p * there.du, 0.0, 1.0), std::clamp(v - p * there.dv, 0.0, 1.0));
            if (!after || p <= 0) return pack(from);
            const ShaderMotion back = motionAt(backward, u, v);
            const Texel to =
                after->sample(std::clamp(u - (1 - p) * back.du, 0.0, 1.0), std::clamp(v - (1 - p) * back.dv, 0.0, 1.0));
            return pack(p >= 1 ? to : mixed(from, to, static_cast<float>(p)));
        });
    }
};

std::map<std::string, ShaderProgramPtr, std::less<>>& assets() {
    static std::map<std::string, ShaderProgramPtr, std::less<>> map = {
        {"packages/talvoapps/shaders/dissolve.frag", std::make_shared<DissolveProgram>()},
        {"packages/talvoapps/shaders/radial.frag", std::make_shared<RadialProgram>()},
        {"packages/talvoapps/shaders/pixelate.frag", std::make_shared<PixelateProgram>()},
        {"packages/talvoapps/shaders/morph.frag", std::make_shared<MorphProgram>()},
    };
    return map;
}

} // namespace

base::Result<ShaderProgramPtr> ShaderAssets::load(std::string_view path) {
    auto it = assets().find(path);
    if (it == assets().end()) return base::Error("Unable to load asset: " + std::string(path));
    return it->second;
}

void ShaderAssets::add(std::string path, ShaderProgramPtr program) { assets()[std::move(path)] = std::move(program); }

void ShaderAssets::remove(std::string_view path) {
    if (auto it = assets().find(path); it != assets().end()) assets().erase(it);
}

} // namespace talvoapps
