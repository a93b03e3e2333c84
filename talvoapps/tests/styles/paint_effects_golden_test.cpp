// Painted frames of the paint-token layers against committed pictures: a card with a gradient,
// rounded corners, a border and a shadow; a frosted glass panel over stripes; colour filters
// over coloured boxes. The picture is the behaviour here, so checked-in PNGs hold it, beside
// pixel checks of what each must show. Set CORVANE_UPDATE_GOLDENS=1 to write the pictures
// anew; the test then fails so that a golden is never created unnoticed.

#include "base/tests/golden_update.h"
#include "base/tests/test_paths.h"
#include "talvoapps/src/styles/color_filter_tokens.h"
#include "talvoapps/src/styles/decoration_tokens.h"
#include "talvoapps/src/styles/style_tokens.h"

#include "talvoapps/tests/styles/token_readers_support.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/painting/image.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace talvoapps {
namespace {

using toolkit::Color;
using toolkit::WidgetPtr;

constexpr toolkit::Size kSceneSize{320, 200}; // logical pixels
constexpr double kEffectsPixelRatio = 2;
constexpr Color kBackground{0xffeef1f5};
constexpr int kEffectsChannelTolerance = 8;
constexpr int kAllowedDifferingPixels = 48;

DecorationTokenState readPainted(std::string_view style) { return readPaintTokens(style); }

WidgetPtr sized(double width, double height, WidgetPtr child = nullptr) {
    return toolkit::SizedBox::make({.width = width, .height = height, .child = std::move(child)});
}

WidgetPtr onBackground(WidgetPtr child) {
    return toolkit::ColoredBox::make(
        {.color = kBackground, .child = toolkit::Center::make({.child = std::move(child)})});
}

WidgetPtr cardScene() {
    const DecorationTokenState state =
        readPainted("gradient-tl-#14B8A6-#2563EB-br rounded-xl border-2 border-white shadow-lg");
    return onBackground(DecorationTokens::wrapBox(state, {.child = sized(200, 120), .boxColor = std::nullopt}));
}

// Eight vertical stripes behind a panel whose left half is glass.
WidgetPtr glassScene() {
    toolkit::WidgetList stripes;
    for (int i = 0; i < 8; ++i)
        stripes.push_back(sized(40, 200, toolkit::ColoredBox::make({.color = Color(i % 2 ? 0xffe4572e : 0xff1b998b)})));
    const DecorationTokenState state = readPainted("glass-6 rounded-lg");
    const WidgetPtr panel = DecorationTokens::wrapGlass(
        state, DecorationTokens::wrapBox(state, {.child = sized(200, 110), .boxColor = Color(0x40FFFFFF)}));
    return toolkit::Stack::make(
        {.alignment = toolkit::Alignment::center(), .children = {toolkit::Row::make({.children = stripes}), panel}});
}

WidgetPtr swatches() {
    toolkit::WidgetList boxes;
    for (const std::uint32_t c : {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffc107u})
        boxes.push_back(sized(60, 60, toolkit::ColoredBox::make({.color = Color(c)})));
    return toolkit::Row::make({.mainAxisSize = toolkit::MainAxisSize::min, .children = boxes});
}

WidgetPtr filterScene() {
    return onBackground(
        toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                               .children = {ColorFilterTokens::wrap("p-2 grayscale", swatches()), sized(0, 16),
                                            ColorFilterTokens::wrap("sepia", swatches())}}));
}

class PaintGolden : public ::testing::Test {
protected:
    toolkit::Image render(WidgetPtr scene) {
        host.pumpWidget(std::move(scene));
        toolkit::Image frame = host.renderToImage();
        EXPECT_EQ(frame.width(), 640);
        return frame;
    }
    // Device pixel at a logical position.
    static Color at(const toolkit::Image& frame, double x, double y) {
        return frame.colorAt(static_cast<int>(x * kEffectsPixelRatio), static_cast<int>(y * kEffectsPixelRatio));
    }
    void compareWithGolden(const toolkit::Image& frame, const std::string& name) {
        const std::string path =
            std::string(base::testing::sourceDir()) + "/talvoapps/tests/data/golden/" + name + ".png";
        if (base::testing::goldensUpdateRequested() || !std::filesystem::exists(path)) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            ASSERT_TRUE(frame.writePng(path).ok());
            FAIL() << "wrote the golden picture " << path << "; check it and commit it, then run again without "
                   << "CORVANE_UPDATE_GOLDENS";
        }
        auto golden = toolkit::Image::loadFile(path);
        ASSERT_TRUE(golden.ok()) << golden.error().message;
        const toolkit::ImageDifference difference = toolkit::compareImages(frame, *golden, kEffectsChannelTolerance);
        if (difference.differingPixels <= kAllowedDifferingPixels) return;
        const std::string actual = ::testing::TempDir() + name + ".actual.png";
        (void)frame.writePng(actual);
        ADD_FAILURE() << difference.differingPixels << " pixels differ from " << path << " by up to "
                      << difference.maxDelta << "; the frame painted now is in " << actual;
    }

    toolkit::HeadlessHost host{kSceneSize, kEffectsPixelRatio};
};

TEST_F(PaintGolden, CardWithGradientRadiusBorderAndShadow) {
    const toolkit::Image frame = render(cardScene());
    // The card spans 60..260 × 40..160.
    EXPECT_EQ(at(frame, 2, 2), kBackground);
    EXPECT_GT(at(frame, 62, 42).red(), 200) << "the rounded corner is cut away";
    const Color nearStart = at(frame, 80, 60);
    const Color nearEnd = at(frame, 240, 140);
    EXPECT_GT(nearStart.green(), nearEnd.green() + 40) << "teal at the top left";
    EXPECT_GT(nearEnd.blue(), nearStart.blue() + 30) << "blue at the bottom right";
    EXPECT_GT(at(frame, 160, 41).red(), 230) << "the white border along the top edge";
    EXPECT_LT(at(frame, 160, 165).red(), kBackground.red()) << "the shadow below the card";
    compareWithGolden(frame, "card_gradient_border_shadow");
}

TEST_F(PaintGolden, GlassBlursOnlyWhatLiesBehindThePanel) {
    const toolkit::Image frame = render(glassScene());
    // Stripe edges at x = 40, 80, …; the panel spans 60..260 × 45..155.
    const Color sharpLeft = at(frame, 79, 20);
    const Color sharpRight = at(frame, 81, 20);
    EXPECT_GT(std::abs(sharpLeft.red() - sharpRight.red()), 150) << "outside the panel the edge stays sharp";
    const Color softLeft = at(frame, 79, 100);
    const Color softRight = at(frame, 81, 100);
    EXPECT_LT(std::abs(softLeft.red() - softRight.red()), 60) << "behind the glass the edge is blurred";
    EXPECT_EQ(at(frame, 61, 46), Color(0xffe4572e)) << "outside the rounded corner nothing is blurred or tinted";
    compareWithGolden(frame, "glass_panel_over_stripes");
}

TEST_F(PaintGolden, GrayscaleAndSepiaFilters) {
    const toolkit::Image frame = render(filterScene());
    // Rows of four 60-wide swatches centred: x 40..280; grey row y 32..92, sepia row 108..168.
    const Color greyRed = at(frame, 70, 60);
    EXPECT_NEAR(greyRed.red(), 54, 2);
    EXPECT_EQ(greyRed.red(), greyRed.green());
    EXPECT_EQ(greyRed.green(), greyRed.blue());
    EXPECT_NEAR(at(frame, 130, 60).green(), 182, 2);
    EXPECT_NEAR(at(frame, 190, 60).blue(), 18, 2);
    const Color sepiaBlue = at(frame, 190, 140);
    EXPECT_NEAR(sepiaBlue.red(), 48, 2);
    EXPECT_NEAR(sepiaBlue.green(), 43, 2);
    EXPECT_NEAR(sepiaBlue.blue(), 33, 2);
    EXPECT_EQ(at(frame, 2, 2), kBackground);
    compareWithGolden(frame, "grayscale_and_sepia_swatches");
}

} // namespace
} // namespace talvoapps
