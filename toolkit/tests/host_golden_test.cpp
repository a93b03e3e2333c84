// The painted frame of one card scene against a committed picture: a gradient under a rounded
// clip, a blurred shadow outside it, and text in two of the project's fonts. The picture is the
// behaviour here (gradient stops, blur, anti-aliased corners, glyph shapes), so a checked-in
// PNG holds it. Set CORVANE_UPDATE_GOLDENS=1 to write the picture anew; the test then fails so
// that a golden is never created unnoticed.

#include "base/tests/golden_update.h"
#include "base/tests/test_paths.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/painting/shader.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/widgets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace toolkit {
namespace {

constexpr Size kSceneSize{320, 200}; // logical pixels
constexpr double kPixelRatio = 2;
constexpr Color kBackground{0xffeef1f5};
// Glyph rasterisation may differ by a few levels between library builds; a change in the
// scene moves many pixels by much more.
constexpr int kHostChannelTolerance = 12;
constexpr int kHostAllowedDifferingPixels = 48;

const char* kTitleFamily = "Liberation Sans";
const char* kBodyFamily = "JetBrains Mono";

WidgetPtr cardScene() {
    BoxDecoration shadow{.color = Color(0xffffffff),
                         .borderRadius = BorderRadius::circular(18),
                         .boxShadow = {BoxShadow{.color = Color(0x66203050), .offset = {0, 8}, .blurRadius = 16}}};
    BoxDecoration gradient{.gradient = std::make_shared<LinearGradient>(
                               Alignment::topLeft(), Alignment::bottomRight(),
                               std::vector<Color>{Color(0xff3a6ff0), Color(0xff9b3fd6), Color(0xfff0606e)},
                               std::vector<double>{0, 0.6, 1})};
    TextStyle title{
        .color = Color(0xffffffff), .fontSize = 24, .fontWeight = FontWeight::bold, .fontFamily = kTitleFamily};
    TextStyle body{.color = Color(0xe6ffffff), .fontSize = 13, .fontFamily = kBodyFamily};
    auto content =
        Padding::make({.padding = EdgeInsets::all(20),
                       .child = Column::make(
                           {.mainAxisAlignment = MainAxisAlignment::end,
                            .crossAxisAlignment = CrossAxisAlignment::start,
                            .children = {Text::make({.text = "Corvane", .style = title}), SizedBox::make({.height = 6}),
                                         Text::make({.text = "render(card) // ok", .style = body})}})});
    auto card = Container::make(
        {.decoration = shadow,
         .width = 240,
         .height = 130,
         .child = ClipRRect::make({.borderRadius = BorderRadius::circular(18),
                                   .child = DecoratedBox::make({.decoration = gradient, .child = content})})});
    return Container::make({.color = kBackground, .child = Center::make({.child = card})});
}

std::string goldenPath() { return std::string(base::testing::sourceDir()) + "/toolkit/tests/data/golden_card.png"; }

TEST(HostGolden, TheCardSceneMatchesItsCommittedPicture) {
    for (const char* family : {kTitleFamily, kBodyFamily}) {
        ASSERT_EQ(FontRegistry::resolveFamily(family), family)
            << "the font " << family << " is not installed; run scripts/setup";
    }
    HeadlessHost host(kSceneSize, kPixelRatio);
    host.pumpWidget(cardScene());
    Image frame = host.renderToImage();
    ASSERT_EQ(frame.width(), 640);
    ASSERT_EQ(frame.height(), 400);

    // What the picture must show, whatever the golden holds: the background at the corners,
    // no gradient in the card's cut-off corner, the gradient inside, and the shadow below.
    EXPECT_EQ(frame.colorAt(2, 2).value, kBackground.value);
    const int cardLeft = (320 - 240), cardTop = (200 - 130); // device pixels at ratio 2
    EXPECT_GT(frame.colorAt(cardLeft + 2, cardTop + 2).red(), 200) << "the rounded clip cuts the corner";
    Color inside = frame.colorAt(cardLeft + 40, cardTop + 40);
    EXPECT_LT(inside.red(), 120) << "the gradient starts blue";
    EXPECT_GT(inside.blue(), 200) << "the gradient starts blue";
    Color belowCard = frame.colorAt(320, cardTop + 260 + 12);
    EXPECT_LT(belowCard.red(), kBackground.red()) << "the shadow darkens the background below the card";

    const std::string path = goldenPath();
    if (base::testing::goldensUpdateRequested() || !std::filesystem::exists(path)) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(frame.writePng(path).ok());
        FAIL() << "wrote the golden picture " << path << "; check it and commit it, then run again without "
               << "CORVANE_UPDATE_GOLDENS";
    }
    auto golden = Image::loadFile(path);
    ASSERT_TRUE(golden.ok()) << golden.error().message;
    ImageDifference difference = compareImages(frame, *golden, kHostChannelTolerance);
    if (difference.differingPixels <= kHostAllowedDifferingPixels) return;
    const std::string actual = ::testing::TempDir() + "golden_card.actual.png";
    (void)frame.writePng(actual);
    ADD_FAILURE() << difference.differingPixels << " pixels differ from " << path << " by up to " << difference.maxDelta
                  << "; the frame painted now is in " << actual;
}

} // namespace
} // namespace toolkit
