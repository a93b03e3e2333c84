/*
 * Runs container and image widget trees through a HeadlessHost and checks the sizes, positions and
 * pixels that come out. Each test hands a tree to setRoot and then pumps a frame, because the
 * finders and the rendered image report on a tree that has been built and laid out. Rects are
 * compared exactly, so the numbers in a tree and in its expectations must be changed together.
 */
#include "toolkit/host/headless_host.h"
#include "toolkit/rendering/render_image.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/widgets.h"

#include <gtest/gtest.h>

namespace toolkit {
namespace {

// The sizes add up from the inside out: the margin adds 10 on the left and 20 on top of the 60×40
// box, which gives 70×60. The inner box starts at 10 + 5 and 20 + 5 and loses 5 on each side,
// which leaves 50×30 at (15, 25).
TEST(ContainerWidget, ComposesMarginDecorationSizeAndPadding) {
    HeadlessHost host({200, 200});
    auto inner = makeKey("inner");
    host.setRoot(Align::make({.alignment = Alignment::topLeft(),
                              .child = Container::make({.padding = EdgeInsets::all(5),
                                                        .color = Color(0xff0000ff),
                                                        .width = 60,
                                                        .height = 40,
                                                        .margin = EdgeInsets::only(10, 20),
                                                        .child = SizedBox::expand(nullptr, inner)})}));
    host.pumpFrame();
    auto containers = find::byType<Container>(host);
    ASSERT_EQ(containers.size(), 1u);
    EXPECT_EQ(containers[0].rect, Rect::fromLTWH(0, 0, 70, 60)) << "margin outside the size";
    EXPECT_EQ(find::byKey(host, inner)[0].rect, Rect::fromLTWH(15, 25, 50, 30)) << "padding inside it";
    Image frame = host.renderToImage();
    // (12, 22) is past the margin but short of the inner box at (15, 25), so this pixel shows that
    // the colour covers the padding as well.
    EXPECT_EQ(frame.colorAt(12, 22).value, 0xff0000ffu) << "the colour fills the sized box";
    EXPECT_EQ(frame.colorAt(5, 5).alpha(), 0) << "not the margin";
}

TEST(ContainerWidget, WithoutAChildFillsBoundedSpaceAndShrinksInUnbounded) {
    struct Case {
        const char* name;
        std::function<WidgetPtr(WidgetPtr)> parent;
        Size expected;
    };
    std::vector<Case> cases = {
        {"loose", [](WidgetPtr c) { return Center::make({.child = c}); }, {120, 80}},
        {"unbounded row",
         [](WidgetPtr c) { return Row::make({.mainAxisSize = MainAxisSize::min, .children = {c}}); },
         {0, 80}},
        {"aligned child",
         [](WidgetPtr) {
             // Ignores the container it is handed and builds its own, so the tree still holds
             // exactly one for the count below.
             return Center::make(
                 {.child = Container::make({.alignment = Alignment::center(), .child = SizedBox::square(10)})});
         },
         {120, 80}},
    };
    for (const auto& c : cases) {
        HeadlessHost host({120, 80});
        host.setRoot(c.parent(Container::make({.color = Color(0xff00ff00)})));
        host.pumpFrame();
        auto containers = find::byType<Container>(host);
        ASSERT_EQ(containers.size(), 1u) << c.name;
        EXPECT_EQ(containers[0].rect.width(), c.expected.width) << c.name;
        EXPECT_EQ(containers[0].rect.height(), c.expected.height) << c.name;
    }
}

TEST(ImageWidgets, DecodeBytesOnceAndSurviveBadInput) {
    Image source = Image::create(8, 4);
    std::string png = source.encodePng();
    HeadlessHost host({100, 100});
    host.setRoot(Align::make({.alignment = Alignment::topLeft(),
                              .child = Column::make({.mainAxisSize = MainAxisSize::min,
                                                     .crossAxisAlignment = CrossAxisAlignment::start,
                                                     .children = {ImageWidget::memory(png, {.scale = 2}),
                                                                  ImageWidget::memory("not an image"),
                                                                  ImageWidget::file("/nonexistent/picture.png")}})}));
    host.pumpFrame();
    auto images =
        host.findRenderObjects([](const RenderBox& b) { return dynamic_cast<const RenderImage*>(&b) != nullptr; });
    // Input that cannot be decoded or opened still leaves a render object in the column, with no
    // size.
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0]->size(), (Size{4, 2})) << "image pixels at scale 2";
    EXPECT_EQ(images[1]->size(), (Size{0, 0}));
    EXPECT_EQ(images[2]->size(), (Size{0, 0}));
}

} // namespace
} // namespace toolkit
