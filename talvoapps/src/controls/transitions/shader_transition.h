#pragma once

// ShaderTransition: shows its child and, each time it is built again with another transition
// key, plays a fragment program (`shader_programs.h`) from the child's previous look to the new
// one over the duration. The previous look is an image of the child taken at the last idle
// moment (one frame after it first showed and after every finished run), or at the change when
// there is none. "morph" also takes an image of the new look, laid out at the old width under the
// old image for one frame, and the motion between the two (`FlowFieldComputer`); its painted box
// then moves from the old size to the new one while the content waits offstage.
//
// A program is loaded once per name and process from the first of `shaderAssetPaths` that holds
// one; the load completes on a later turn of the loop, and until it has, changes show at once. A
// name that loads from neither path logs "[ShaderTransition] <name>.frag not found: <error>".
//
// UI thread only.

#include "talvoapps/src/controls/transitions/shader_programs.h"

#include "base/error.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

struct ShaderTransitionArgs {
    toolkit::KeyPtr key;
    toolkit::WidgetPtr child;
    std::string shaderName; // without "shader-" and without extension
    std::chrono::milliseconds duration{300};
    std::string transitionKey; // a new key plays the transition
};

class ShaderTransition final : public toolkit::StatefulWidgetOf<ShaderTransition, ShaderTransitionArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~ShaderTransition() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "ShaderTransition"; }

    /// A name the markup may give: letters, digits, "_" and "-" only.
    static bool isShaderName(std::string_view name);
    /// "packages/talvoapps/shaders/<name>.frag", then "shaders/<name>.frag"; empty for a name that
    /// is not plain, so it loads nothing.
    static std::vector<std::string> shaderAssetPaths(std::string_view name);
    /// The program of a name: the cached one, else the first path that loads (then cached under
    /// the name); the error of the last path when none does.
    static base::Result<ShaderProgramPtr> loadShader(std::string_view name);
};

} // namespace talvoapps
