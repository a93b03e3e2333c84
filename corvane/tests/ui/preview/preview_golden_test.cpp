// The preview's pictures against committed ones in corvane/tests/golden/: the twelve framed devices
// (each in another finish) and the five preset backdrops beside a picture backdrop, each sheet in
// the dark and the light palette. Set CORVANE_UPDATE_GOLDENS=1 to write them anew.

#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/golden_picture.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/preview/backdrops.h"
#include "corvane/ui/preview/device_frame.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/shader.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using toolkit::WidgetPtr;

/// A screen as an app might show it: a coloured bar, a heading and a few rows.
WidgetPtr sampleScreen(const DeviceSpec& device) {
    toolkit::WidgetList rows = {
        toolkit::Container::make({.color = toolkit::Color(0xFF3557D6), .height = device.safeTop + 44}),
        toolkit::Padding::make({.padding = toolkit::EdgeInsets::all(16),
                                .child = toolkit::Text::make({.text = device.name,
                                                              .style = {.color = toolkit::Color(0xFF1F2328),
                                                                        .fontSize = 22,
                                                                        .fontWeight = toolkit::FontWeight::w600}})})};
    for (int i = 0; i < 4; ++i) {
        rows.push_back(toolkit::Container::make(
            {.decoration = toolkit::BoxDecoration{.color = toolkit::Color(0xFFE8ECF8),
                                                  .borderRadius = toolkit::BorderRadius::circular(10)},
             .height = 40,
             .margin = toolkit::EdgeInsets::symmetric(6, 16)}));
    }
    return toolkit::Container::make(
        {.color = toolkit::Color(0xFFFFFFFF),
         .child =
             toolkit::Column::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = rows})});
}

WidgetPtr cell(double width, double height, WidgetPtr child) {
    return toolkit::SizedBox::make({.width = width, .height = height, .child = child});
}

WidgetPtr deviceSheet() {
    toolkit::WidgetList lines;
    for (int row = 0; row < 3; ++row) {
        toolkit::WidgetList cells;
        for (int column = 0; column < 4; ++column) {
            const std::size_t i = std::size_t(row * 4 + column);
            const DeviceSpec& device = kDevices[i];
            cells.push_back(
                toolkit::Padding::make({.padding = toolkit::EdgeInsets::all(14),
                                        .child = cell(272, 272,
                                                      DeviceFrame::make({.spec = &device,
                                                                         .finish = &kFinishes[i % kFinishes.size()],
                                                                         .child = sampleScreen(device)}))}));
        }
        lines.push_back(toolkit::Row::make({.children = cells}));
    }
    return toolkit::Container::make({.color = Talvo::bg(), .child = toolkit::Column::make({.children = lines})});
}

WidgetPtr backdropSheet(const std::string& picture) {
    toolkit::WidgetList cells;
    for (const BackdropPreset& preset : kBackdropPresets) {
        cells.push_back(cell(200, 320, PresetBackdrop::make({.preset = &preset})));
    }
    cells.push_back(cell(200, 320, ImageBackdrop::make({.path = picture})));
    return toolkit::Container::make({.color = Talvo::bg(), .child = toolkit::Row::make({.children = cells})});
}

/// A picture of stripes and a disc, so its blur and veil are easy to see.
std::string writePicture(const testing::TempFolder& temp) {
    toolkit::Image image = toolkit::Image::create(300, 200);
    {
        toolkit::Canvas canvas(image);
        const toolkit::Color stripes[4] = {toolkit::Color(0xFFE4572E), toolkit::Color(0xFFF3A712),
                                           toolkit::Color(0xFF29335C), toolkit::Color(0xFF669BBC)};
        for (int i = 0; i < 4; ++i)
            canvas.drawRect(toolkit::Rect::fromLTWH(i * 75, 0, 75, 200), toolkit::Paint(stripes[i]));
        canvas.drawCircle({150, 100}, 60, toolkit::Paint(toolkit::Color(0xFFFFFFFF)));
    }
    const std::string path = (temp / "picture.png").string();
    EXPECT_TRUE(image.writePng(path).ok());
    return path;
}

class PreviewGolden : public testing::BundledFontsTest {};

TEST_F(PreviewGolden, TheTwelveDevicesInDarkAndLight) {
    for (const bool light : {false, true}) {
        Talvo::setColors(light ? TalvoColors::light() : TalvoColors::dark());
        toolkit::HeadlessHost host({1200, 900});
        host.pumpWidget(deviceSheet());
        testing::checkGolden(host, light ? "preview_devices_light" : "preview_devices_dark");
    }
}

TEST_F(PreviewGolden, TheFiveBackdropsAndAPictureInDarkAndLight) {
    testing::TempFolder temp;
    const std::string picture = writePicture(temp);
    for (const bool light : {false, true}) {
        Talvo::setColors(light ? TalvoColors::light() : TalvoColors::dark());
        toolkit::HeadlessHost host({1200, 320});
        host.pumpWidget(backdropSheet(picture));
        testing::checkGolden(host, light ? "preview_backdrops_light" : "preview_backdrops_dark");
    }
}

} // namespace
} // namespace corvane
