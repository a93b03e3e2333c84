// The first-screen renderer sets the engine up as the program does, so what the preview reports
// about a document, the renderer reports too.

#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A render that changes nothing writes no log line, wherever the document keeps its configuration:
// the first render logs what it loads, the same text rendered again logs nothing.
TEST(RyxRenderTest, ARenderThatChangesNothingLogsNothing) {
    const char* const documents[] = {
        R"(<config app_name="Notes" dark-mode="auto"/><app><screen><main><text>Hi</text></main></screen></app>)",
        R"(<app><config app_name="Notes" dark-mode="auto"/><screen><main><text>Hi</text></main></screen></app>)",
        R"(<app><screen><main><text style="font-bold">Hi</text></main></screen></app>)",
    };
    for (const char* document : documents) {
        EngineSetup::resetAll();
        prepareRyxRender(ryxRenderSettings());
        const RyxRenderInput input{".", document};
        for (int render = 0; render < 3; ++render) {
            base::LogCapture log;
            auto result = renderRyxScreen(input, drivenRenderOptions());
            ASSERT_TRUE(result.ok()) << result.error().message;
            if (render == 0) continue;
            EXPECT_EQ(log.lines(), std::vector<std::string>{}) << "render " << render << " of " << document;
        }
    }
    RyxWarnings::setEnabled(false);
}

// The driver dumps the first frame, as the preview first shows it, unless told to run virtual time
// first: a countdown of 3725 s reads 01:02:05 until ten seconds have passed.
TEST(RyxRenderTest, TheDriverDumpsTheFirstFrameUnlessToldToAdvance) {
    EngineSetup::resetAll();
    prepareRyxRender(ryxRenderSettings());
    const RyxRenderInput input{
        ".", R"(<app><screen><main><countdown seconds="3725" format="hh:mm:ss"/></main></screen></app>)"};
    struct Case {
        std::vector<std::string> arguments;
        const char* shown;
    };
    const Case cases[] = {
        {{"in.ryx", "out.png", "--dump"}, "\"01:02:05\""},
        {{"in.ryx", "out.png", "--advance", "0"}, "\"01:02:05\""},
        {{"in.ryx", "out.png", "--advance", "10"}, "\"01:01:55\""},
        {{"--advance", "2.5", "in.ryx", "out.png"}, "\"01:02:03\""},
    };
    for (const Case& c : cases) {
        auto command = parseRyxRenderCommand(c.arguments);
        ASSERT_TRUE(command.ok()) << command.error().message;
        EXPECT_EQ(command->input, "in.ryx");
        EXPECT_EQ(command->output, "out.png");
        RyxRenderOptions options = command->options;
        options.keepImage = false;
        auto result = renderRyxScreen(input, options);
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_NE(result->renderTree.find(c.shown), std::string::npos) << c.shown << " in\n" << result->renderTree;
    }
    RyxWarnings::setEnabled(false);

    for (const std::vector<std::string>& wrong : {std::vector<std::string>{"in.ryx", "out.png", "--advance"},
                                                  {"in.ryx", "out.png", "--advance", "-1"},
                                                  {"in.ryx", "out.png", "--advance", "soon"},
                                                  {"in.ryx"}}) {
        auto command = parseRyxRenderCommand(wrong);
        EXPECT_FALSE(command.ok()) << wrong.back();
    }
    auto command = parseRyxRenderCommand({"in.ryx", "out.png", "--advance", "x"});
    ASSERT_FALSE(command.ok());
    EXPECT_EQ(command.error().message,
              "--advance takes the virtual seconds to run before the dump, such as 10 (0 for the first frame).");
}

} // namespace
} // namespace talvoapps
