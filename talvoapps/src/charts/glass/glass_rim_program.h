#pragma once

// The glass rim's fragment program, run on the CPU: one pass draws the rim band of a rounded
// window, the page under the window magnified as through the thick edge of a lens and veiled in
// black; the other draws its two highlight lines. Inside the band's inner edge neither pass draws,
// so the window's centre shows what lies under it. Uniforms, in order:
//
//   0, 1: window width and height (logical px)   2: corner radius   3: rim width   4: rim zoom
//   5–8: rim colour red, green, blue (0..1) and opacity   9–12: inner colour, the same
//   13: pass (0 the band, 1 the lines)   14: the band's veil (0..1)
//   sampler 0: the page under the window, covering it (any pixel ratio)
//
// The target covers the window at any pixel ratio. Within the band's reach every pixel is written
// (transparent where the pass draws nothing); farther inside the target is left as it was.

#include "talvoapps/src/controls/transitions/shader_programs.h"

#include <string_view>

namespace talvoapps {

class GlassRimProgram final : public ShaderProgram {
public:
    static constexpr std::string_view kAsset = "packages/talvoapps/shaders/glass_rim.frag";
    static constexpr std::size_t kFloats = 15;

    void paint(const ShaderFrame& frame, toolkit::Image& target) const override;
    /// Stores the program under its asset path.
    static void install();
};

} // namespace talvoapps
