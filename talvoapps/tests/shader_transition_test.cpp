#include "talvoapps/src/controls/shader_transition.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

TEST(ShaderTransitionTest, OnlyPlainNamesNameAShader) {
    EXPECT_EQ(ShaderTransition::shaderAssetPaths("dissolve"),
              (std::vector<std::string>{"packages/talvoapps/shaders/dissolve.frag", "shaders/dissolve.frag"}));
    EXPECT_EQ(ShaderTransition::shaderAssetPaths("Wipe_2-x").size(), 2u);
    for (const char* name : {"", "../../etc/passwd", "a/b", "a.b", "a b", "mörph", "x\\y"})
        EXPECT_TRUE(ShaderTransition::shaderAssetPaths(name).empty()) << name;
}

} // namespace
} // namespace talvoapps
