#pragma once

// The asset paths of a swap transition's fragment shader. A shader is named by the markup, so
// only a plain name ([A-Za-z0-9_-]+) names one; any other loads nothing.

#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

class ShaderTransition {
public:
    static bool isShaderName(std::string_view name);
    /// "packages/talvoapps/shaders/<name>.frag", then "shaders/<name>.frag"; empty for a name
    /// that is not plain.
    static std::vector<std::string> shaderAssetPaths(std::string_view name);
};

} // namespace talvoapps
