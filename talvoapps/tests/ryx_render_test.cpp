// The first-screen renderer sets the engine up as the program does, so what the preview reports
// about a document, the renderer reports too.

#include "talvoapps/tests/tools/ryx_render_core.h"

#include <gtest/gtest.h>

#include <string>

namespace talvoapps {
namespace {

TEST(RyxRenderTest, AnUnknownFontFamilyIsReportedAsThePreviewReportsIt) {
    prepareRyxRender(ryxRenderSettings());
    const RyxRenderInput input{
        ".", R"(<app><screen><main><text style="font-no-such-family">Hi</text></main></screen></app>)"};
    auto result = renderRyxScreen(
        input, {.width = 200, .height = 200, .pixelRatio = 1, .keepImage = false, .keepRenderTree = false});
    ASSERT_TRUE(result.ok()) << result.error().message;
    RyxWarnings::setEnabled(false);
    bool reported = false;
    for (const RyxWarning& warning : result->warnings) {
        reported |= warning.kind == "font" &&
                    warning.message == "font-no-such-family is not a Google Font or a loaded font (font_urls), so text "
                                       "uses the default sans.";
    }
    EXPECT_TRUE(reported);
}

} // namespace
} // namespace talvoapps
