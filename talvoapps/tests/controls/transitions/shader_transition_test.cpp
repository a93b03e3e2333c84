/*
 * Checks the shader-driven swap between two looks of a widget on three levels. The first tests
 * paint a named program onto an image at a fixed progress, without widgets or time, and compare
 * pixels. The host tests mount a transition, change its key and advance the host's time in steps,
 * so that load, run and end fall at known moments; a custom-paint render object in the tree is
 * their sign of a run. The markup tests reach the same transition through parsed elements. The
 * order show, pump, show matters: a change made before the program has loaded plays nothing.
 */
#include "talvoapps/src/controls/transitions/shader_transition.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/assembly/engine_setup.h"
#include "talvoapps/src/assembly/hypermedia_run.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/talvo_widget_registry.h"
#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/log.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace talvoapps {
namespace {

using namespace std::chrono_literals;

// An accepted name yields two candidate paths, the packaged one first and the app's own second; a
// refused name yields an empty list. Letters, digits, underscore and hyphen pass, while a slash,
// dot, blank, backslash, non-ASCII letter or empty name does not, so a name holding path parts
// never becomes a path.
TEST(ShaderTransitionTest, OnlyPlainNamesNameAShader) {
    EXPECT_EQ(ShaderTransition::shaderAssetPaths("dissolve"),
              (std::vector<std::string>{"packages/talvoapps/shaders/dissolve.frag", "shaders/dissolve.frag"}));
    EXPECT_EQ(ShaderTransition::shaderAssetPaths("Wipe_2-x").size(), 2u);
    for (const char* name : {"", "../../etc/passwd", "a/b", "a.b", "a b", "mörph", "x\\y"})
        EXPECT_TRUE(ShaderTransition::shaderAssetPaths(name).empty()) << name;
    EXPECT_FALSE(ShaderTransition::loadShader("a/b").ok());
}

// ---- The programs at fixed progress ----------------------------------------------------------

std::uint32_t pixelOf(const toolkit::Image& image, int x, int y) {
    // Rows are stride() bytes apart, which need not equal width times 4, so the row offset comes
    // from the stride. The copy through memcpy avoids reading a byte buffer through a pointer of
    // another type.
    std::uint32_t p;
    std::memcpy(&p, image.data() + static_cast<std::ptrdiff_t>(y) * image.stride() + x * 4, 4);
    return p;
}

/// An opaque picture whose every pixel differs from its neighbours.
toolkit::Image gradient(int w, int h) {
    toolkit::Image image = toolkit::Image::create(w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.data() + static_cast<std::ptrdiff_t>(y) * image.stride());
        // The factor 4 keeps each channel within its byte up to a side of 64 pixels (63 * 4 =
        // 252); a larger picture would spill one channel into the next. The tests here use at most
        // 60, which gives 236.
        for (int x = 0; x < w; ++x)
            row[x] = 0xff000000u | std::uint32_t(x * 4) << 16 | std::uint32_t(y * 4) << 8 | 0x80;
    }
    image.markDirty();
    return image;
}

toolkit::Image solid(int w, int h, std::uint32_t argb) {
    toolkit::Image image = toolkit::Image::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(image.data() + static_cast<std::ptrdiff_t>(y) * image.stride() + x * 4, &argb, 4);
    image.markDirty();
    return image;
}

toolkit::Image painted(std::string_view name, double progress, const toolkit::Image& before,
                       const toolkit::Image* after = nullptr, const FlowFieldResult* flow = nullptr) {
    base::Result<ShaderProgramPtr> program = ShaderTransition::loadShader(name);
    EXPECT_TRUE(program.ok()) << name;
    toolkit::Image target = toolkit::Image::create(before.width(), before.height());
    // EXPECT_TRUE above records the failure but does not stop, so this return keeps value() from
    // being called on a failed result.
    if (!program) return target;
    // The frame holds pointers to the caller's images and flow fields, which therefore have to
    // outlive the paint call. A null after or flow stands for a program run without a new look or
    // without motion.
    const ShaderFrame frame =
        ShaderFrame::swap(progress, before.width(), before.height(), &before, after,
                          flow ? &flow->forwardFlow : nullptr, flow ? &flow->backwardFlow : nullptr);
    program.value()->paint(frame, target);
    return target;
}

// At progress 0 the four programs give back the old look exactly. At progress 1 dissolve, radial
// and pixelate leave nothing, which lets the new content beneath show through, while morph has
// painted the new look itself. Every row gets the new look and a zero flow, so the first three
// also show that they do not paint the new look at their ends.
TEST(ShaderProgramsTest, EveryProgramStartsAtTheOldLookAndEndsClearOrAtTheNewOne) {
    const toolkit::Image before = gradient(60, 40);
    const toolkit::Image after = solid(60, 40, 0xff2040c0);
    const toolkit::Image clear = toolkit::Image::create(60, 40);
    const FlowFieldResult still = FlowFieldComputer::createZeroFlow(60, 40);
    struct Row {
        const char* name;
        double progress;
        const toolkit::Image* expected;
    };
    const Row rows[] = {
        {"dissolve", 0, &before}, {"dissolve", 1, &clear}, {"radial", 0, &before}, {"radial", 1, &clear},
        {"pixelate", 0, &before}, {"pixelate", 1, &clear}, {"morph", 0, &before},  {"morph", 1, &after},
    };
    for (const Row& row : rows) {
        const toolkit::Image out = painted(row.name, row.progress, before, &after, &still);
        const toolkit::ImageDifference difference = toolkit::compareImages(out, *row.expected);
        EXPECT_EQ(difference.differingPixels, 0) << row.name << " at " << row.progress;
    }
}

TEST(ShaderProgramsTest, HalfWayEachProgramPaintsItsOwnPattern) {
    const toolkit::Image before = gradient(60, 60);
    // Dissolve: pixels go one by one in a scattered order, so about half are gone.
    const toolkit::Image dissolved = painted("dissolve", 0.5, before);
    // A pixel that is neither the old colour nor fully clear counts in neither tally, so a
    // dissolve that faded all pixels evenly would fail both bounds. Each bound is 1080 of the 3600
    // pixels, well below the expected 1800.
    int kept = 0, gone = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 60; ++x) {
            const std::uint32_t p = pixelOf(dissolved, x, y);
            if (p == pixelOf(before, x, y)) ++kept;
            else if (p == 0) ++gone;
        }
    }
    EXPECT_GT(kept, 3600 * 0.3);
    EXPECT_GT(gone, 3600 * 0.3);
    // Radial: a hole in the middle, the corners still the old look.
    const toolkit::Image radial = painted("radial", 0.5, before);
    EXPECT_EQ(pixelOf(radial, 30, 30), 0u);
    EXPECT_EQ(pixelOf(radial, 0, 0), pixelOf(before, 0, 0));
    EXPECT_EQ(pixelOf(radial, 59, 59), pixelOf(before, 59, 59));
    // Pixelate: blocks of one colour, still opaque before the fade.
    const toolkit::Image blocks = painted("pixelate", 0.3, before);
    // Neighbours differ in the gradient, (0,0) being 0xff000080 and (1,1) 0xff040480, so equal
    // values here can only come from a block that covers both. Pixel (2,2) already belongs to
    // another block at this progress.
    EXPECT_EQ(pixelOf(blocks, 0, 0), pixelOf(blocks, 1, 1));
    EXPECT_NE(pixelOf(blocks, 0, 0), pixelOf(blocks, 2, 2));
    EXPECT_EQ(pixelOf(blocks, 0, 0) >> 24, 0xffu);
    // Morph without motion: the two looks blended.
    const toolkit::Image black = solid(60, 60, 0xff000000);
    const toolkit::Image white = solid(60, 60, 0xffffffff);
    const FlowFieldResult still = FlowFieldComputer::createZeroFlow(60, 60);
    // Half of 255 is 127.5, which is expected to round up to 0x80 in each colour channel while
    // alpha stays full.
    EXPECT_EQ(pixelOf(painted("morph", 0.5, black, &white, &still), 30, 30), 0xff808080u);
}

TEST(ShaderProgramsTest, AMorphCarriesContentAlongItsMotion) {
    // A bar at x 10..19 moves to x 30..39: half way, the old bar has travelled half the way.
    toolkit::Image before = solid(64, 16, 0xff000000);
    toolkit::Image after = solid(64, 16, 0xff000000);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 10; ++x) {
            const std::uint32_t white = 0xffffffff;
            std::memcpy(before.data() + y * before.stride() + (10 + x) * 4, &white, 4);
            std::memcpy(after.data() + y * after.stride() + (30 + x) * 4, &white, 4);
        }
    }
    FlowFieldResult flow = FlowFieldComputer::createZeroFlow(64, 16);
    // 20 pixels right in the forward field, 20 left in the backward one, full confidence.
    const auto red = static_cast<std::uint8_t>(std::lround((20.0 / 64 + 0.5) * 255));
    const auto back = static_cast<std::uint8_t>(std::lround((-20.0 / 64 + 0.5) * 255));
    // Each flow cell takes four bytes. The first carries the horizontal offset and the third the
    // confidence; the other two stay as createZeroFlow left them.
    for (std::size_t i = 0; i < flow.forwardFlow.rgba.size(); i += 4) {
        flow.forwardFlow.rgba[i] = red;
        flow.forwardFlow.rgba[i + 2] = 255;
        flow.backwardFlow.rgba[i] = back;
        flow.backwardFlow.rgba[i + 2] = 255;
    }
    const toolkit::Image half = painted("morph", 0.5, before, &after, &flow);
    // Half way the bar covers x 20 to 29, so 25 is white. Columns 12 and 36 lie in the old and the
    // new place of the bar; a plain blend of the two looks would leave them grey instead of black.
    EXPECT_EQ(pixelOf(half, 25, 8), 0xffffffffu);
    EXPECT_EQ(pixelOf(half, 12, 8), 0xff000000u);
    EXPECT_EQ(pixelOf(half, 36, 8), 0xff000000u);
}

// ---- The transition in a host ----------------------------------------------------------------

class ShaderTransitionHostTest : public ::testing::Test {
protected:
    static toolkit::WidgetPtr box(std::uint32_t colour, double height = 100) {
        return toolkit::SizedBox::make(
            {.width = 100, .height = height, .child = toolkit::ColoredBox::make({.color = toolkit::Color(colour)})});
    }
    void show(toolkit::WidgetPtr child, std::string key, std::string shader = "dissolve",
              std::chrono::milliseconds duration = 300ms) {
        // Each call builds the same nesting, so a later call updates the mounted transition rather
        // than creating one. A changed key is what starts a swap. Aligning to the top left lets
        // the child keep its own size and puts it where shares() counts.
        host_.pumpWidget(toolkit::Align::make(
            {.alignment = toolkit::Alignment::topLeft(),
             .child = ShaderTransition::make(
                 {.child = std::move(child), .shaderName = shader, .duration = duration, .transitionKey = key})}));
    }
    /// The share of the top-left 100 × 100 pixels of each colour.
    std::pair<double, double> shares(std::uint32_t first, std::uint32_t second) {
        const toolkit::Image frame = host_.renderToImage();
        // A pixel of any third colour counts for neither side, so the two shares add up to less
        // than 1 when colours are mixed.
        int a = 0, b = 0;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                const std::uint32_t p = frame.pixel(x, y);
                if (p == first) ++a;
                else if (p == second) ++b;
            }
        }
        return {a / 10000.0, b / 10000.0};
    }
    bool painting() {
        // The transition has a RenderCustomPaint in the tree while it runs and none when idle, and
        // the boxes used as content bring none of their own.
        return !host_
                    .findRenderObjects([](const toolkit::RenderBox& box) {
                        return dynamic_cast<const toolkit::RenderCustomPaint*>(&box) != nullptr;
                    })
                    .empty();
    }

    toolkit::HeadlessHost host_{{200, 200}, 1};
};

constexpr std::uint32_t kRed = 0xffff0000, kBlue = 0xff0000ff, kGreen = 0xff00ff00;

TEST_F(ShaderTransitionHostTest, ADissolveSwapPaintsItsKernelOverTheNewContent) {
    show(box(kRed), "0");
    host_.pump(20ms); // the program loads; the idle look is taken
    show(box(kBlue), "1");
    // 150 of the 300 ms is the middle of the run, where each colour should hold about half of the
    // square.
    host_.pump(150ms);
    ASSERT_TRUE(painting());
    const auto [red, blue] = shares(kRed, kBlue);
    EXPECT_GT(red, 0.25);
    EXPECT_GT(blue, 0.25);
    EXPECT_GT(red + blue, 0.8); // pixel by pixel, not a cross-fade
    // 350 ms have now passed since the change, more than the duration, so the overlay is gone and
    // the new content fills the square.
    host_.pump(200ms);
    EXPECT_FALSE(painting());
    EXPECT_EQ(shares(kRed, kBlue).second, 1.0);
}

// The two looks follow each other with no time pumped between them, so the program is not there
// yet when the key changes and blue appears at once. The later pump lets the load finish and the
// blue look be taken, after which the change to green plays.
TEST_F(ShaderTransitionHostTest, AChangeBeforeTheProgramHasLoadedShowsAtOnceAndTheNextOnePlays) {
    show(box(kRed), "0");
    show(box(kBlue), "1");
    host_.pump();
    EXPECT_FALSE(painting());
    EXPECT_EQ(shares(kRed, kBlue).second, 1.0);
    host_.pump(20ms);
    show(box(kGreen), "2");
    host_.pump(150ms);
    // The run starts from the look on screen, not from the one before it.
    const auto [blue, green] = shares(kBlue, kGreen);
    EXPECT_GT(blue, 0.25);
    EXPECT_GT(green, 0.25);
    EXPECT_EQ(shares(kRed, kGreen).first, 0.0);
}

TEST_F(ShaderTransitionHostTest, AShaderThatLoadsFromNeitherPathLogsOnceAndChangesShowAtOnce) {
    // The capture has to exist before the widget is shown, since the failed load writes its line
    // during the first pump. Comparing the whole list proves that the packaged path, tried first,
    // adds no line of its own.
    base::LogCapture log;
    show(box(kRed), "0", "nope");
    host_.pump(20ms);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[ShaderTransition] nope.frag not found: Unable to load asset: "
                                                    "shaders/nope.frag"});
    show(box(kBlue), "1", "nope");
    host_.pump(20ms);
    EXPECT_FALSE(painting());
    EXPECT_EQ(shares(kRed, kBlue).second, 1.0);
}

TEST_F(ShaderTransitionHostTest, AnAppsOwnShaderLoadsFromTheSecondPath) {
    // The radial program is registered under the app's path, and the packaged path has nothing of
    // this name. The registration outlives the host, so the test takes it away again at the end.
    ShaderAssets::add("shaders/wipe_for_test.frag", ShaderTransition::loadShader("radial").value());
    show(box(kRed), "0", "wipe_for_test");
    host_.pump(20ms);
    show(box(kBlue), "1", "wipe_for_test");
    host_.pump(100ms);
    EXPECT_TRUE(painting());
    ShaderAssets::remove("shaders/wipe_for_test.frag");
}

TEST_F(ShaderTransitionHostTest, ADurationChangeTakesEffectInTheMiddleOfARun) {
    show(box(kRed), "0", "dissolve", 300ms);
    host_.pump(20ms);
    show(box(kBlue), "1", "dissolve", 300ms);
    host_.pump(100ms);
    // The key stays "1", so this call changes the duration without starting another swap. At 300
    // ms the run would be over 500 ms after its start; that it still paints then shows the new
    // duration at work. The last pump brings the time since the change to 1100 ms, past the longer
    // duration too.
    show(box(kBlue), "1", "dissolve", 1000ms);
    host_.pump(400ms);
    EXPECT_TRUE(painting());
    host_.pump(700ms);
    EXPECT_FALSE(painting());
}

// The looks are 40 and 30 high, and no flow field can be computed between them. The failure is
// logged and the morph still runs, with a box height strictly between the two after 100 ms and
// exactly 30 once the 300 ms are over.
TEST_F(ShaderTransitionHostTest, AMorphToShorterContentRunsWithoutMotionAndShrinksItsBox) {
    base::LogCapture log;
    show(box(kRed, 40), "0", "morph");
    host_.pump(20ms);
    show(box(kBlue, 30), "1", "morph");
    host_.pump(100ms);
    EXPECT_TRUE(log.contains("Flow field computation failed: "));
    const auto found = toolkit::find::byType<ShaderTransition>(host_);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().rect.width(), 100);
    EXPECT_LT(found.front().rect.height(), 40);
    EXPECT_GT(found.front().rect.height(), 30);
    host_.pump(300ms);
    EXPECT_EQ(toolkit::find::byType<ShaderTransition>(host_).front().rect.height(), 30);
    EXPECT_FALSE(painting());
}

TEST_F(ShaderTransitionHostTest, AMorphRemovedWhileItsNewLookIsTakenStartsNothing) {
    show(box(kRed, 40), "0", "morph");
    host_.pump(20ms);
    show(box(kBlue, 40), "1", "morph");
    // The whole tree is replaced before any time passes, while work for the morph may still be
    // pending. The pump afterwards gives that work the chance to finish with its widget gone.
    host_.pumpWidget(toolkit::SizedBox::shrink());
    host_.pump(100ms);
    EXPECT_TRUE(toolkit::find::byType<ShaderTransition>(host_).empty());
}

// ---- From markup ----------------------------------------------------------------------------

class ShaderMarkupTest : public ShaderTransitionHostTest {};

TEST_F(ShaderMarkupTest, ASwapIntoADissolveElementPlaysOverItsDuration) {
    host_.pumpWidget(AppsProcessor::htmlProcessor(
        R"(<box id="b" transition="shader-dissolve" transition-duration="abc" style="w-100 h-100 bg-red-500"><box style="w-100 h-100 bg-red-500"></box></box>)"));
    settleRyxScreen(host_);
    const auto found = toolkit::find::byType<ShaderTransition>(host_);
    ASSERT_EQ(found.size(), 1u);
    // The attribute value "abc" is no duration, so the default of 300 ms applies.
    EXPECT_EQ(static_cast<const ShaderTransition&>(found.front().widget()).args.duration, 300ms);
    TalvoWidgetState* state = TalvoWidgetRegistry::byId("b");
    ASSERT_NE(state, nullptr);
    // The swap replaces the children of the element found by its id, and the transition key moves
    // to "1" with it, which is what starts the run.
    HypermediaRun::swapWith(*state, AppsProcessor::htmlProcessor(R"(<box style="w-100 h-100 bg-blue-500"></box>)"),
                            "inner");
    host_.pump(150ms);
    EXPECT_TRUE(painting());
    host_.pump(200ms);
    EXPECT_FALSE(painting());
    EXPECT_EQ(static_cast<const ShaderTransition&>(toolkit::find::byType<ShaderTransition>(host_).front().widget())
                  .args.transitionKey,
              "1");
}

TEST_F(ShaderMarkupTest, AReactiveStylePlaysItsShaderOnEveryChangeOfTheResolvedStyle) {
    struct Row {
        const char* style;
        std::chrono::milliseconds duration;
    };
    for (const Row& row : {Row{"bg-$tone transition-500 p-2", 500ms}, Row{"bg-$tone transition-all p-2", 300ms}}) {
        // Both rows create a variable named "tone" and mount the same kind of tree. Resetting the
        // engine and showing an empty box in between gives the second row a fresh start instead of
        // an update of the first row's widgets.
        EngineSetup::resetAll();
        RyxVariablePtr tone = RyxPageVariables::create("tone", base::Value("red-500"));
        host_.pumpWidget(toolkit::SizedBox::shrink());
        host_.pumpWidget(AppsProcessor::htmlProcessor(std::string(R"(<box transition-shader="dissolve" style=")") +
                                                      row.style + R"("><text>x</text></box>)"));
        settleRyxScreen(host_);
        // The widget is looked up again on each call because a pump can rebuild it, and a
        // reference kept from before would then describe the old arguments.
        auto shader = [&]() -> const ShaderTransitionArgs& {
            return static_cast<const ShaderTransition&>(toolkit::find::byType<ShaderTransition>(host_).at(0).widget())
                .args;
        };
        ASSERT_EQ(toolkit::find::byType<ShaderTransition>(host_).size(), 1u) << row.style;
        EXPECT_EQ(shader().shaderName, "dissolve");
        EXPECT_EQ(shader().duration, row.duration) << row.style;
        // The key starts with the resolved style, not the written one, so "bg-$tone" turns a
        // change of the variable into a change of the key. "transition-500" gives 500 ms, while
        // "transition-all" names no time and leaves 300.
        EXPECT_EQ(shader().transitionKey.substr(0, 11), "bg-red-500 ");
        tone->setValue(base::Value("blue-500"));
        host_.pump(50ms);
        EXPECT_EQ(shader().transitionKey.substr(0, 12), "bg-blue-500 ");
        EXPECT_TRUE(painting()) << row.style;
    }
}

} // namespace
} // namespace talvoapps
