// The window capture: none before the shell exists, the shell's body, and the page shown over it
// while that page is mounted.

#include "corvane/ui/kit/shell_capture.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/painting/image.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

// The height is fixed at 30, so a captured picture's width and colour tell which boundary it came
// from.
toolkit::WidgetPtr boundary(toolkit::KeyPtr key, toolkit::Color color, double width) {
    return toolkit::RepaintBoundary::make(
        {.key = std::move(key),
         .child = toolkit::SizedBox::make(
             {.width = width, .height = 30, .child = toolkit::ColoredBox::make({.color = color})})});
}

// A capture that gave nothing and bytes that do not decode both come back as a null image, so one
// isNull check covers either failure.
toolkit::Image decoded(const std::optional<std::vector<std::uint8_t>>& png) {
    if (!png) return {};
    auto image = toolkit::Image::decode(std::span<const std::uint8_t>(*png));
    return image.ok() ? *image : toolkit::Image();
}

TEST(ShellCapture, ShowsTheOverPageWhileItIsMountedAndTheShellOtherwise) {
    // The ratio of 2 makes the size check below count: a capture taken at device pixels would be
    // 240 wide for the 120 wide shell.
    toolkit::HeadlessHost host({300, 200}, /*devicePixelRatio=*/2);
    EXPECT_FALSE(ShellCapture::captureNow()) << "no shell yet";

    const toolkit::Color shell{0xFF3366AA};
    const toolkit::Color over{0xFFAA6633};
    host.pumpWidget(toolkit::Column::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                           .children = {boundary(ShellCapture::key(), shell, 120)}}));
    toolkit::Image picture = decoded(ShellCapture::captureNow());
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), 120) << "one pixel per logical pixel";
    EXPECT_EQ(picture.height(), 30);
    EXPECT_EQ(picture.colorAt(5, 5), shell);

    // Both boundaries are mounted now. The widths differ, 120 against 80, so the size alone shows
    // that the over page wins while its key is in the tree.
    host.pumpWidget(toolkit::Column::make(
        {.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
         .children = {boundary(ShellCapture::key(), shell, 120), boundary(ShellCapture::overKey(), over, 80)}}));
    picture = decoded(ShellCapture::captureNow());
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), 80);
    EXPECT_EQ(picture.colorAt(5, 5), over);

    // Taking the over page out of the tree is enough to bring the shell back. Nothing is reset on
    // ShellCapture itself.
    host.pumpWidget(toolkit::Column::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                           .children = {boundary(ShellCapture::key(), shell, 120)}}));
    EXPECT_EQ(decoded(ShellCapture::captureNow()).colorAt(5, 5), shell);
}

TEST(ShellCapture, AKeyOnSomethingElseGivesNone) {
    toolkit::HeadlessHost host({300, 200});
    // The shell's key is mounted here, but on a SizedBox rather than a repaint boundary. The
    // capture has to report nothing instead of treating whatever holds the key as a boundary.
    host.pumpWidget(toolkit::SizedBox::make({.key = ShellCapture::key(), .width = 10, .height = 10}));
    EXPECT_FALSE(ShellCapture::captureNow());
}

} // namespace
} // namespace corvane
