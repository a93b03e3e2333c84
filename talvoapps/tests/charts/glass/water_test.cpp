// The water element: its look from the attributes, the rings taps make (at most four, gone after
// 4 s, none under reduced motion), the clock that stands still off screen, the uniforms it hands
// the program, and the plain content with its one line when the program is missing.

#include "talvoapps/src/charts/glass/water_builders.h"

#include "talvoapps/src/charts/glass/water_program.h"
#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/device/reduced_motion.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/controls/transitions/shader_programs.h"

#include "base/log.h"
#include "base/notifier.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/image.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

using namespace std::chrono_literals;

TEST(WaterLook, AttributesReadWithTheirDefaultsAndLimits) {
    const WaterLook none = WaterLook::read({}, nullptr);
    EXPECT_DOUBLE_EQ(none.intensity, 0.4);
    // The displacement is 24 times the intensity: 0.4 × 24 = 9.6. The clamped look further down
    // gives 24, so an intensity of 7 is held at 1.
    EXPECT_DOUBLE_EQ(none.displacement(), 9.6);
    EXPECT_EQ(none.scale, 120);
    EXPECT_EQ(none.speed, 1);
    EXPECT_DOUBLE_EQ(none.chop, 0.3);
    EXPECT_EQ(none.caustics, 0);
    EXPECT_TRUE(none.tint.isTransparent());
    EXPECT_EQ(none.radius, 0);

    struct Case {
        std::string caustics;
        double strength;
    };
    // The attribute is a switch and a strength in one. Present but empty or not a number, it takes
    // the strength of "true"; a number above 1 is held at 1, and just "false" among these turns
    // the caustics off.
    for (const Case& c :
         std::vector<Case>{{"true", 0.6}, {"", 0.6}, {"0.9", 0.9}, {"2", 1}, {"false", 0}, {"sparkly", 0.6}})
        EXPECT_DOUBLE_EQ(WaterLook::read({{"caustics", c.caustics}}, nullptr).caustics, c.strength) << c.caustics;

    // The colour may be written as a background class: the part before the colour's name is
    // dropped, and both forms give the same colour.
    EXPECT_EQ(WaterLook::read({{"tint", "bg-blue-500"}}, nullptr).tint, *ColorManager::getColorOrNull("blue-500"));
    EXPECT_TRUE(WaterLook::read({{"tint", "no-such-colour"}}, nullptr).tint.isTransparent());
    EXPECT_EQ(WaterLook::read({{"style", "p-4 rounded-2xl"}}, nullptr).radius, 30);
    EXPECT_EQ(WaterLook::read({{"style", "rounded-sm rounded-lg"}}, nullptr).radius, 20);
    // Numbers out of range are moved to the nearest limit, so a scale of 1 becomes 8 and a speed
    // of -3 becomes 0. "NaN" has no nearest limit and falls back to the default.
    const WaterLook clamped =
        WaterLook::read({{"intensity", "7"}, {"scale", "1"}, {"speed", "-3"}, {"chop", "NaN"}}, nullptr);
    EXPECT_EQ(clamped.displacement(), 24);
    EXPECT_EQ(clamped.scale, 8);
    EXPECT_EQ(clamped.speed, 0);
    EXPECT_DOUBLE_EQ(clamped.chop, 0.3) << "an unreadable number takes the default";
}

// The destructor first replaces the tree and only then forgets the shader, so the water is taken
// down before that. The host is a member and still alive while the destructor's body runs.
class WaterTest : public ::testing::Test {
protected:
    WaterTest() { WaterShader::forget(); }
    ~WaterTest() override {
        host.pumpWidget(toolkit::SizedBox::shrink());
        WaterShader::forget();
    }

    // Builds the element the way a tag does, from a record through its builder. A second call with
    // another top gives a tree of the same shape, so the water keeps its state and clock; the
    // off-screen test depends on that. The closing pump runs one frame of 16 ms, which counts
    // towards the clock.
    void show(TagAttributes attributes, double top = 0) {
        auto record = std::make_shared<TagData>();
        record->tag = "water";
        record->attributes = std::move(attributes);
        toolkit::WidgetPtr water = WaterBuilders::buildWater(record, 0, 1, {})(
            {toolkit::Container::make({.color = toolkit::Color(0xff2060c0),
                                       .width = 300.0,
                                       .height = 200.0,
                                       .child = toolkit::Text::make({.text = "Under water"})})});
        host.pumpWidget(toolkit::Align::make(
            {.alignment = toolkit::Alignment::topLeft(),
             .child = toolkit::Padding::make({.padding = toolkit::EdgeInsets::only(0, top), .child = water})}));
        host.pump(16ms);
    }
    // Goes from the widget to its element and from there to the state. Null when no water is
    // shown, so tests check it before they read from it.
    RyxWaterState* state() {
        std::vector<toolkit::FoundWidget> found = toolkit::find::byType<RyxWater>(host);
        if (found.empty()) return nullptr;
        auto* element = dynamic_cast<toolkit::StatefulElement*>(found.front().element);
        return element ? dynamic_cast<RyxWaterState*>(element->state()) : nullptr;
    }
    // Found by debug name, and the cast relies on that name belonging to RenderWater. Null also
    // while the element is there but shows its content without the program.
    RenderWater* water() {
        std::vector<toolkit::RenderBox*> found =
            host.findRenderObjects([](const toolkit::RenderBox& box) { return box.debugName() == "RenderWater"; });
        return found.empty() ? nullptr : static_cast<RenderWater*>(found.front());
    }

    // With two device pixels to the unit, the water of 300 × 200 takes up 600 × 400 pixels of a
    // rendered image, starting at the top left.
    toolkit::HeadlessHost host{{393, 852}, 2};
};

TEST_F(WaterTest, TapsMakeAtMostFourRingsThatAgeOutAfterFourSeconds) {
    show({{"speed", "0"}});
    ASSERT_NE(state(), nullptr);
    // Each tap has its own x, so the rings left over can be told apart, and a frame between two
    // taps gives them different ages.
    for (double x : {10.0, 20.0, 30.0, 40.0, 50.0}) {
        host.tapAt({x, 100});
        host.pump(16ms);
    }
    ASSERT_EQ(state()->ripples().size(), 4U);
    EXPECT_EQ(state()->ripples().front().at, (toolkit::Offset{20, 100})) << "the fifth took the oldest's place";
    // One more frame, so that the uniforms read below come from a paint that knows all the taps.
    host.pump(16ms);
    ASSERT_NE(water(), nullptr);
    // A reference into the render object: it is read here, before the frames pumped below replace
    // its contents.
    const std::vector<float>& uniforms = water()->lastUniforms();
    ASSERT_EQ(uniforms.size(), WaterProgram::kFloats);
    EXPECT_EQ(uniforms[0], 300);
    EXPECT_EQ(uniforms[1], 200);
    EXPECT_EQ(uniforms[2], 0) << "a speed of 0 keeps the waves still";
    EXPECT_FLOAT_EQ(uniforms[3], 9.6F);
    // The number of rings stands at index 12, and four values for each ring follow: x, y, its age
    // in seconds and a 1. The oldest comes first, so the tap at x = 20 is at 13.
    EXPECT_EQ(uniforms[12], 4);
    EXPECT_EQ(uniforms[13], 20);
    EXPECT_EQ(uniforms[14], 100);
    EXPECT_GT(uniforms[15], 0);
    EXPECT_EQ(uniforms[16], 1);
    EXPECT_EQ(water()->snapshot().width(), 600) << "the snapshot has device pixels";
    // 260 frames of 16 ms make 4.16 s, which takes even the newest ring past its 4 s.
    for (int i = 0; i < 260; ++i) host.pump(16ms);
    EXPECT_TRUE(state()->ripples().empty());
}

TEST_F(WaterTest, ReducedMotionMakesNoRingsAndStopsTheClock) {
    // Has to be in place before the water is built and stay alive to the end of the test: the
    // override lasts as long as this object. Its observe does nothing, so the setting does not
    // change on the way.
    auto still = ReducedMotion::source().scoped({.read = [] { return true; }, .observe = [](std::function<void()>) {}});
    show({});
    host.tapAt({100, 100});
    for (int i = 0; i < 10; ++i) host.pump(16ms);
    ASSERT_NE(state(), nullptr);
    EXPECT_TRUE(state()->ripples().empty());
    EXPECT_EQ(state()->time().value(), 0);
    EXPECT_EQ(state()->frame().value(), 0);
}

TEST_F(WaterTest, OffScreenTheClockStopsAndGoesOnWithoutAJump) {
    // The screen is 852 high, so at 2000 the water is built and pumped but not seen.
    show({}, 2000);
    for (int i = 0; i < 10; ++i) host.pump(16ms);
    ASSERT_NE(state(), nullptr);
    EXPECT_EQ(state()->time().value(), 0);
    show({}, 0);
    for (int i = 0; i < 10; ++i) host.pump(16ms);
    // The frame pumped by show() adds 0.016 to the 0.16 of the loop, which the tolerance of 0.02
    // lets pass. Had the 11 frames off screen been counted too, the clock would stand at about
    // 0.35.
    EXPECT_NEAR(state()->time().value(), 10 * 0.016, 0.02) << "each frame adds its own time only";
}

TEST_F(WaterTest, TheWaterMovesThePictureAndRingsOff) {
    // The spaces around the word are there to show that the value is trimmed before it is
    // compared.
    show({{"ripples", " false "}});
    host.tapAt({100, 100});
    host.pump(16ms);
    EXPECT_TRUE(state()->ripples().empty());
    const toolkit::Image first = host.renderToImage();
    for (int i = 0; i < 20; ++i) host.pump(16ms);
    const toolkit::Image later = host.renderToImage();
    ASSERT_FALSE(first.isNull());
    int differing = 0;
    // Covers the water's 600 × 400 device pixels, every fourth one each way, which makes 15000
    // samples. With the rings off, a difference between the two images comes from the waves.
    for (int y = 0; y < 400; y += 4)
        for (int x = 0; x < 600; x += 4) differing += first.pixel(x, y) != later.pixel(x, y);
    EXPECT_GT(differing, 50) << "the waves moved";
}

TEST_F(WaterTest, WithoutTheProgramTheContentShowsAsItIsAndTheLineIsLoggedOnce) {
    ShaderAssets::remove(WaterProgram::kAsset);
    base::LogCapture log;
    // The water is built and dropped twice, so the single line shows that the note of having
    // logged outlives the element.
    for (int i = 0; i < 2; ++i) {
        show({});
        // Without the program the element leaves its render object out altogether, while its state
        // is still there and answers below.
        EXPECT_EQ(water(), nullptr);
        EXPECT_FALSE(toolkit::find::text(host, "Under water").empty());
        host.tapAt({100, 100});
        EXPECT_TRUE(state()->ripples().empty()) << "no program, no rings";
        host.pumpWidget(toolkit::SizedBox::shrink());
    }
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[water] water.frag not found: the content shows as it is"), 1);
    // The fixture only forgets the shader and does not install it, so the program has to be put
    // back here. The checks above are EXPECTs, which do not leave the test early, so this line is
    // reached when one of them fails.
    WaterProgram::install();
}

} // namespace
} // namespace talvoapps

namespace talvoapps {
namespace {

TEST_F(WaterTest, StillWaterShowsTheContentsNewPaint) {
    // With the waves still and no rings every frame hands the program the same uniforms; a new
    // snapshot of changed content must still be drawn through.
    base::ValueNotifier<bool> green{false};
    auto record = std::make_shared<TagData>();
    record->tag = "water";
    record->attributes = {{"speed", "0"}};
    // Built by hand because show() has a fixed child, and this test needs content that can change
    // beneath the water without the water being rebuilt.
    toolkit::WidgetPtr water = WaterBuilders::buildWater(record, 0, 1, {})({toolkit::ValueListenableBuilder<bool>::make(
        {.valueListenable = &green,
         .builder = [](toolkit::BuildContext&, const bool& isGreen, const toolkit::WidgetPtr&) {
             return toolkit::Container::make(
                 {.color = toolkit::Color(isGreen ? 0xff00c000 : 0xffc00000), .width = 300.0, .height = 200.0});
         }})});
    host.pumpWidget(toolkit::Align::make({.alignment = toolkit::Alignment::topLeft(), .child = water}));
    for (int i = 0; i < 3; ++i) host.pump(16ms);
    // (300, 200) in device pixels is the middle of the water. The waves bend by about 10 units at
    // most, so they cannot bring in anything from outside the single colour there.
    EXPECT_GT(host.renderToImage().colorAt(300, 200).red(), 150);
    green.setValue(true);
    for (int i = 0; i < 3; ++i) host.pump(16ms);
    const toolkit::Color now = host.renderToImage().colorAt(300, 200);
    EXPECT_GT(now.green(), 150);
    EXPECT_LT(now.red(), 50);
}

TEST_F(WaterTest, ARingShowsWhereTheTapWentDown) {
    // Three device pixels to the unit make the water 900 × 600 pixels, which is what the loops
    // below run over. Set before the water is built, so its first snapshot already has that size.
    host.setSize({393, 852}, 3);
    // No speed and no intensity leave the water flat and still, so a pixel that changes after the
    // tap can only come from the ring.
    show({{"speed", "0"}, {"intensity", "0"}});
    for (int i = 0; i < 3; ++i) host.pump(16ms);
    const toolkit::Image still = host.renderToImage();
    host.tapAt({150, 100});
    // 60 frames of 16 ms are 0.96 s: the ring has had time to spread and is still far from its end
    // at 4 s.
    for (int i = 0; i < 60; ++i) host.pump(16ms);
    const toolkit::Image ringed = host.renderToImage();
    int differing = 0;
    for (int y = 0; y < 600; y += 2)
        for (int x = 0; x < 900; x += 2) differing += still.pixel(x, y) != ringed.pixel(x, y);
    EXPECT_GT(differing, 2000) << "the ring bends and shades the picture where it passes";
}

} // namespace
} // namespace talvoapps

namespace talvoapps {
namespace {

/// A picture with detail at every scale: a fine checker under coarse colour bands, its alpha
/// falling off towards the bottom.
toolkit::Image detailedContent(int width, int height) {
    toolkit::Image image = toolkit::Image::create(width, height);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.data() + static_cast<std::ptrdiff_t>(y) * image.stride());
        // Falls from 255 in the top row to 136 in the last: for a height of 800, 120 × 799 / 800
        // is 119. Partly transparent rows are needed to see that alpha is bent along with the
        // colours.
        const std::uint32_t a = 255 - static_cast<std::uint32_t>(120 * y / height);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t fine = ((x / 3 + y / 3) % 2) * 90;
            // Multiplied by alpha, as the image format expects. Before that the sum is at most 90
            // + 159 = 249, so it stays within a byte.
            const std::uint32_t r = (fine + static_cast<std::uint32_t>(x % 160)) * a / 255;
            const std::uint32_t g = (static_cast<std::uint32_t>(y * 255 / height)) * a / 255;
            const std::uint32_t b = (255 - fine) * a / 255;
            // Keeps each colour at or below alpha, the rule for multiplied colours, even if the
            // ranges above are changed.
            row[x] = a << 24 | std::min(r, a) << 16 | std::min(g, a) << 8 | std::min(b, a);
        }
    }
    image.markDirty();
    return image;
}

TEST(WaterProgramTest, TheGridPaintStaysWithinAFewLevelsOfThePerPixelReading) {
    struct Case {
        float width, height, ratio, caustics, radius, tintOpacity;
        int rings;
    };
    // Odd sizes leave part cells at the right and bottom; rings near the corner and at their
    // very start (a radius below the band) cross the edge and their own centre.
    for (const Case& c :
         std::vector<Case>{{393, 400, 2, 0.6F, 20, 0, 2}, {301, 199, 3, 1, 0, 0.3F, 4}, {120, 77, 1, 0, 38, 0, 1}}) {
        const int tw = static_cast<int>(std::ceil(c.width * c.ratio));
        const int th = static_cast<int>(std::ceil(c.height * c.ratio));
        const toolkit::Image content = detailedContent(tw, th);
        ShaderFrame frame;
        // In the program's order: width, height, the time of the waves, displacement, scale, chop,
        // caustics, radius, the tint's three colours and its opacity, and the number of rings at
        // index 12.
        frame.floats = {c.width,
                        c.height,
                        3.7F,
                        9.6F,
                        120,
                        0.3F,
                        c.caustics,
                        c.radius,
                        0.1F,
                        0.4F,
                        0.9F,
                        c.tintOpacity,
                        static_cast<float>(c.rings)};
        // All four slots are filled in each case, while the count before them says how many are in
        // use. With a count of 1 the other three must leave no trace in either picture.
        const std::vector<std::array<float, 4>> rings{
            {100, 100, 0.9F, 1}, {c.width - 10, 20, 0.1F, 1}, {c.width / 2, c.height / 2, 2.5F, 1}, {5, 5, 0.02F, 1}};
        for (int i = 0; i < 4; ++i)
            frame.floats.insert(frame.floats.end(), rings[static_cast<std::size_t>(i)].begin(),
                                rings[static_cast<std::size_t>(i)].end());
        frame.samplers = {{.image = &content}};
        toolkit::Image fast = toolkit::Image::create(tw, th);
        toolkit::Image exact = toolkit::Image::create(tw, th);
        WaterProgram().paint(frame, fast);
        WaterProgram::paintEveryPixel(frame, exact);
        // Hard edges of 90 levels every 3 px show the bend's error (under a twentieth of a pixel
        // in the waves) as a few levels; only a ring's steepest parts may stray further.
        const int pixels = tw * th;
        const std::string size = std::to_string(tw) + " × " + std::to_string(th);
        // For 786 × 800 = 628800 pixels this allows 6288 to be off by more than 4 levels and 314
        // by more than 16, while none may pass 48. The smallest case, 120 × 77, allows 92 and 4.
        EXPECT_LE(toolkit::compareImages(fast, exact, 4).differingPixels, pixels / 100) << size;
        EXPECT_LE(toolkit::compareImages(fast, exact, 16).differingPixels, pixels / 2000) << size;
        EXPECT_EQ(toolkit::compareImages(fast, exact, 48).differingPixels, 0) << size;
    }
}

TEST(WaterProgramTest, EightPixelsAtATimeReadTheSamePictureAsOneAtATime) {
    struct Case {
        float width, height, ratio, displacement, tintOpacity, radius;
        std::vector<std::array<float, 4>> rings; ///< x, y, age (s), 1
    };
    // Cells of 4 and of 2 px, a content larger than the target, the largest bend carrying
    // readings past every edge, a tint, cut corners, and rings old and turning about their centre.
    const std::vector<Case> cases{
        {393, 400, 2, 9.6F, 0, 20, {{100, 100, 0.9F, 1}, {300, 250, 0.05F, 1}}},
        {301, 199, 3, 24, 0.3F, 0, {{0, 0, 0.3F, 1}, {150, 100, 0.02F, 1}, {301, 199, 1.5F, 1}, {40, 190, 3, 1}}},
        {120, 77, 1, 24, 0, 38, {{60, 38, 0.1F, 1}}},
        {64, 64, 1.5F, 16, 0.8F, 12, {}},
    };
    for (const Case& c : cases) {
        const int tw = static_cast<int>(std::ceil(c.width * c.ratio));
        const int th = static_cast<int>(std::ceil(c.height * c.ratio));
        // Larger than the target by unequal amounts, so content and target pixels do not fall on
        // each other and the readings land between pixels.
        const toolkit::Image content = detailedContent(tw + 17, th + 9);
        ShaderFrame frame;
        frame.floats = {c.width, c.height, 1.9F, c.displacement, 80,   0.7F,
                        1,       c.radius, 0.2F, 0.5F,           0.7F, c.tintOpacity};
        frame.floats.push_back(static_cast<float>(c.rings.size()));
        for (const auto& ring : c.rings) frame.floats.insert(frame.floats.end(), ring.begin(), ring.end());
        // Fills the unused ring slots with zeros up to the fixed length the program takes. Two
        // rings give 13 + 8 = 21 values before this.
        frame.floats.resize(WaterProgram::kFloats);
        frame.samplers = {{.image = &content}};
        toolkit::Image eight = toolkit::Image::create(tw, th);
        toolkit::Image one = toolkit::Image::create(tw, th);
        WaterProgram().paint(frame, eight);
        WaterProgram::paintGridPixelByPixel(frame, one);
        // The tolerance is 0: both ways have to round alike. A change to the arithmetic of one
        // therefore has to be made in the other too.
        EXPECT_EQ(toolkit::compareImages(eight, one, 0).differingPixels, 0) << tw << " × " << th;
    }
}

} // namespace
} // namespace talvoapps
