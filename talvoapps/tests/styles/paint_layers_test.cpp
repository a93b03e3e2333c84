// What the paint layers draw, read back as pixels from the headless host: the dim veil, the
// blur transition, the shadow of a translucent box, the image overlay, outside borders, the
// press colours, and filtered elements of sizes past what painting takes.

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/styles/decoration_tokens.h"
#include "talvoapps/src/styles/effect_layers.h"
#include "talvoapps/src/styles/effect_tokens.h"
#include "talvoapps/src/styles/style_tokens.h"

#include "talvoapps/tests/styles/token_readers_support.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "toolkit/gestures/pointer_event.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"

#include "base/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace talvoapps {
namespace {

using namespace std::chrono_literals;
using toolkit::Color;
using toolkit::WidgetPtr;

constexpr Color kGrey{0xff808080};

DecorationTokenState paint(std::string_view style) { return readPaintTokens(style); }

WidgetPtr square(Color color, double side = 100) {
    return toolkit::SizedBox::make(
        {.width = side, .height = side, .child = toolkit::ColoredBox::make({.color = color})});
}

class PaintLayers : public ::testing::Test {
protected:
    Color pixel(WidgetPtr scene, int x, int y) {
        host.pumpWidget(std::move(scene));
        return host.renderToImage().colorAt(x, y);
    }
    static WidgetPtr onGrey(WidgetPtr child) {
        return toolkit::ColoredBox::make({.color = kGrey, .child = toolkit::Center::make({.child = std::move(child)})});
    }

    toolkit::HeadlessHost host{{200, 200}};
};

TEST_F(PaintLayers, ADimOfTwentyLaysABlackVeilOfAlpha51) {
    const DecorationTokenState state = paint("dim-20");
    const Color veiled = pixel(onGrey(DecorationTokens::wrapBlurDim(state, 0, square(Color(0xffffffff)))), 100, 100);
    EXPECT_NEAR(veiled.red(), 255 - 51, 1);
    EXPECT_EQ(host.renderToImage().colorAt(10, 10), kGrey) << "only the element is veiled";
}

TEST_F(PaintLayers, WithATransitionTheBlurAnimatesToItsNewValue) {
    auto scene = [](std::string_view style) {
        return DecorationTokens::wrapBlurDim(paint(style), 300, square(Color(0xffffffff)));
    };
    host.pumpWidget(scene("blur-0"));
    auto blurNow = [&] {
        const auto found = host.findRenderObjects(
            [](const toolkit::RenderBox& box) { return dynamic_cast<const RenderBlurDim*>(&box); });
        return found.empty() ? -1.0 : static_cast<RenderBlurDim*>(found.front())->blur();
    };
    EXPECT_EQ(blurNow(), 0);
    host.pumpWidget(scene("blur-8"));
    host.pump(150ms);
    EXPECT_GT(blurNow(), 1);
    EXPECT_LT(blurNow(), 7);
    host.pump(200ms);
    EXPECT_EQ(blurNow(), 8);
    host.pumpWidget(scene("blur-8 dim-50"));
    EXPECT_LT(static_cast<RenderBlurDim*>(host.findRenderObjects([](const toolkit::RenderBox& box) {
                                                  return dynamic_cast<const RenderBlurDim*>(&box);
                                              })
                                              .front())
                  ->dim(),
              0.5)
        << "the dim animates with the blur";
}

TEST_F(PaintLayers, ATranslucentBoxShowsItsShadowOnlyOutsideIt) {
    const DecorationTokenState state = paint("shadow-black shadow-lg rounded-sm");
    const Color half{0x80ffffff};
    const WidgetPtr box = DecorationTokens::wrapBox(
        state,
        {.child = toolkit::SizedBox::make({.width = 100, .height = 100}), .boxColor = half, .shadowOutside = true});
    host.pumpWidget(onGrey(DecorationTokens::wrapOutsideShadow(state, {}, box)));
    const toolkit::Image frame = host.renderToImage();
    const Color inside = frame.colorAt(100, 100);
    EXPECT_NEAR(inside.red(), (255 + 128) / 2, 2) << "the background over grey, no shadow through it";
    EXPECT_LT(frame.colorAt(100, 152).red(), kGrey.red()) << "the shadow just below the box";
}

TEST_F(PaintLayers, AnOverlayDarkensTheBackgroundImageOnly) {
    auto& loader = DecorationTokens::imageLoader();
    const DecorationTokens::ImageLoader saved = loader;
    loader = [](const std::string& source) -> std::optional<toolkit::Image> {
        if (source != "white.png") return std::nullopt;
        toolkit::Image image = toolkit::Image::create(10, 10);
        toolkit::Canvas(image).drawColor(Color(0xffffffff));
        return image;
    };
    DecorationTokenState state = paint("bg-img-white.png bg-overlay-red");
    EXPECT_EQ(state.backgroundColor, Color(0)) << "the overlay is no background colour";
    const WidgetPtr box = DecorationTokens::wrapBox(
        state, {.child = toolkit::SizedBox::make({.width = 100, .height = 100}), .boxColor = state.backgroundColor});
    const Color shown = pixel(onGrey(box), 100, 100);
    EXPECT_EQ(shown, ColorManager::getColor("red"));
    state.backgroundImage = "missing.png";
    const WidgetPtr failed = DecorationTokens::wrapBox(
        state, {.child = toolkit::SizedBox::make({.width = 100, .height = 100}), .boxColor = state.backgroundColor});
    EXPECT_EQ(pixel(onGrey(failed), 100, 100), kGrey) << "a failed load paints the box without the image";
    loader = saved;
}

TEST_F(PaintLayers, AnOutsideBorderLiesWhollyOutsideTheUnchangedBox) {
    const DecorationTokenState state = paint("border-outside border-4 border-black");
    const auto key = std::make_shared<toolkit::ValueKey<std::string>>("bordered");
    const WidgetPtr box =
        DecorationTokens::wrapBox(state, {.child = toolkit::SizedBox::make({.key = key, .width = 100, .height = 100}),
                                          .boxColor = Color(0xffffffff)});
    host.pumpWidget(onGrey(box));
    EXPECT_EQ(toolkit::find::byKey(host, key).front().box->size(), (toolkit::Size{100, 100}));
    const toolkit::Image frame = host.renderToImage();
    EXPECT_EQ(frame.colorAt(51, 100), Color(0xffffffff)) << "the box's own edge stays white";
    EXPECT_EQ(frame.colorAt(48, 100), Color(0xff000000)) << "the stroke outside it";
    EXPECT_EQ(frame.colorAt(45, 100), kGrey);
}

TEST_F(PaintLayers, PressColoursRestAndPress) {
    EffectTokenState effects;
    ASSERT_TRUE(EffectTokens::takePress(effects, "press:bg-teal"));
    const WidgetPtr pressed = EffectTokens::wrapPress(
        effects, {.child = toolkit::SizedBox::make({.width = 100, .height = 100}), .restColor = Color(0xffffffff)});
    host.pumpWidget(onGrey(pressed));
    EXPECT_EQ(host.renderToImage().colorAt(100, 100), Color(0xffffffff)) << "resting: the background colour";
    toolkit::PointerDownEvent down;
    down.position = {100, 100};
    host.dispatchPointer(down);
    host.pump(300ms);
    EXPECT_EQ(host.renderToImage().colorAt(100, 100), ColorManager::getColor("teal"));
    toolkit::PointerUpEvent up;
    up.position = {100, 100};
    host.dispatchPointer(up);
    host.pump(300ms);
    EXPECT_EQ(host.renderToImage().colorAt(100, 100), Color(0xffffffff));
}

// Whole screens of markup whose filtered layers hold sizes past what painting can take: they
// paint what can be painted, and nothing of what cannot, without stopping the frame.
TEST(PaintLayersOfMarkup, FilteredElementsOfHugeSizesPaintWhatTheyCan) {
    struct Row {
        const char* name;
        const char* markup;
        std::function<void(const toolkit::Image&)> check;
    };
    auto count = [](const toolkit::Image& image, auto&& test) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += test(image.colorAt(x, y));
        return n;
    };
    const Row rows[] = {
        {"sepia over text of a huge size", "<b>b<p style=\"sepia font-size-2e11\">/",
         [&](const toolkit::Image& image) {
             // The slash at the largest font size, and the letter before it.
             EXPECT_GT(count(image, [](Color c) { return c.red() < 60 && c.alpha() == 255; }), 5000);
         }},
        {"a greyed box scaled past a surface's reach",
         "<column><box style=\"scale-2147483648 grayscale h-9223372036854775808 overflow-hidden "
         "bg-red-500\">x</box></column>",
         [&](const toolkit::Image& image) {
             const Color page = image.colorAt(0, 0);
             EXPECT_EQ(count(image, [&](Color c) { return c != page; }), 0) << "the box is left out";
         }},
    };
    base::LogCapture quiet;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = renderRyxScreen({.folder = ".", .markup = row.markup},
                                      {.width = 400, .height = 1200, .pixelRatio = 1, .keepRenderTree = false});
        ASSERT_TRUE(result.ok()) << result.error().message;
        ASSERT_FALSE(result->image.isNull());
        row.check(result->image);
    }
}

} // namespace
} // namespace talvoapps
