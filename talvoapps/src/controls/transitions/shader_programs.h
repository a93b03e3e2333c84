#pragma once

// Fragment programs run on the CPU over image surfaces, and the assets they are loaded from. A
// program fills its target from the float uniforms and samplers of one frame, each program
// reading them in an order of its own. The swap transition's programs paint one image pixel per
// logical pixel of the area and read:
//
//   float 0: progress (0 to 1)    float 1, 2: width and height of the area (logical pixels)
//   sampler 0: the look before the change    sampler 1 (morph): the look after it
//   sampler 2, 3 (morph): the forward and backward motion images (`FlowFieldComputer`)
//
// At progress 0 every program paints the before look; at 1 a one-texture program lets what lies
// under it show through and the morph paints the after look (the layer goes when the run ends).
// The engine ships "dissolve", "radial", "pixelate" and "morph" under
// "packages/talvoapps/shaders/"; an app may add programs of its own under "shaders/".
//
// Programs are immutable and may be shared by any number of elements; UI thread only.

#include "talvoapps/src/controls/transitions/flow_field.h"

#include "base/error.h"
#include "toolkit/painting/image.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

/// One sampler of a frame: a picture, or a motion image.
struct ShaderSampler {
    const toolkit::Image* image = nullptr;
    const FlowImage* flow = nullptr;
};

/// What one frame of a program reads: its float uniforms and samplers by index. A uniform or
/// sampler not given reads as 0 or none.
struct ShaderFrame {
    std::vector<float> floats;
    std::vector<ShaderSampler> samplers;

    float uniform(std::size_t index) const { return index < floats.size() ? floats[index] : 0.0F; }
    /// The picture of a sampler; none when absent or null.
    const toolkit::Image* image(std::size_t index) const;
    const FlowImage* flow(std::size_t index) const { return index < samplers.size() ? samplers[index].flow : nullptr; }

    /// A swap transition's frame.
    static ShaderFrame swap(double progress, double width, double height, const toolkit::Image* before,
                            const toolkit::Image* after = nullptr, const FlowImage* forwardFlow = nullptr,
                            const FlowImage* backwardFlow = nullptr);
};

/// 0 up to `edge0`, 1 from `edge1`, and a smooth Hermite step between, as shading languages have.
double smoothstep(double edge0, double edge1, double x);

class ShaderProgram {
public:
    virtual ~ShaderProgram();
    /// Fills `target` (the area at one pixel per logical pixel, premultiplied ARGB) for `frame`.
    /// Without a before image the area is left transparent.
    virtual void paint(const ShaderFrame& frame, toolkit::Image& target) const = 0;
};
using ShaderProgramPtr = std::shared_ptr<const ShaderProgram>;

/// The program assets by path.
class ShaderAssets {
public:
    /// The program stored under the path; fails with "Unable to load asset: <path>" when none is.
    static base::Result<ShaderProgramPtr> load(std::string_view path);
    /// Stores a program under a path, replacing what was there (an app's own shaders, tests).
    static void add(std::string path, ShaderProgramPtr program);
    static void remove(std::string_view path);
};

} // namespace talvoapps
