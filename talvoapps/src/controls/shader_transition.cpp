/*
 * Checks a shader name character by character before building its two asset paths, package path
 * first.
 */
#include "talvoapps/src/controls/shader_transition.h"

#include <algorithm>

namespace talvoapps {

bool ShaderTransition::isShaderName(std::string_view name) {
    // all_of holds for an empty range, so the empty name has to be refused separately.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::vector<std::string> ShaderTransition::shaderAssetPaths(std::string_view name) {
    if (!isShaderName(name)) return {};
    const std::string file = std::string(name) + ".frag";
    return {"packages/talvoapps/shaders/" + file, "shaders/" + file};
}

} // namespace talvoapps
