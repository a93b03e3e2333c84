#pragma once

// The water's fragment program, run on the CPU: the content seen through moving water. Three
// travelling waves (the third, shorter one weighted by the chop) bend the picture by up to the
// displacement, their crests light up as caustic lines, up to four rings spread from where taps
// went down, and the tint lies over it all, cut to the rounded rectangle. Uniforms, in order:
//
//   0, 1: width and height (logical px)   2: time (s)   3: displacement (px)   4: wavelength (px)
//   5: chop (0..1)   6: caustics (0..1)   7: corner radius   8–11: tint red, green, blue, opacity
//   12: ring count (≤ 4)   13–28: four rings of x, y (logical px), age (s) and 1, oldest first
//   sampler 0: the content, covering the area (any pixel ratio)
//
// The target covers the area at any pixel ratio; every pixel of it is written. The bend and the
// light are worked out on a grid of 4 × 4 target pixels and carried linearly across each cell;
// `paintEveryPixel` works them out at every pixel, the reading `paint` is held to. With AVX2 the
// cells are read eight pixels at a time, to the same picture.

#include "talvoapps/src/controls/transitions/shader_programs.h"

#include <string_view>

namespace talvoapps {

class WaterProgram final : public ShaderProgram {
public:
    static constexpr std::string_view kAsset = "packages/talvoapps/shaders/water.frag";
    static constexpr std::size_t kFloats = 29;
    static constexpr int kMaxRings = 4;
    static constexpr double kRingSpeed = 100; ///< px/s a ring spreads
    static constexpr double kRingLife = 4;    ///< s

    void paint(const ShaderFrame& frame, toolkit::Image& target) const override;
    /// The same picture with the bend and the light worked out at every pixel (slower).
    static void paintEveryPixel(const ShaderFrame& frame, toolkit::Image& target);
    /// The same grid picture as `paint`, read and lit a pixel at a time as where the processor
    /// has no AVX2.
    static void paintGridPixelByPixel(const ShaderFrame& frame, toolkit::Image& target);
    /// Stores the program under its asset path.
    static void install();
};

} // namespace talvoapps
