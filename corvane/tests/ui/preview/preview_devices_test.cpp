// The preview's devices, finishes and drawn frame: the texts of every table device, the name and
// id lookups with their fallbacks, the body shades, the frame's measures in three sizes, and where
// clicks on a framed device go.

#include "corvane/ui/preview/device_frame.h"
#include "corvane/ui/preview/devices.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/host/widget_keys.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane {
namespace {

double lightnessOf(toolkit::Color color) {
    const int high = std::max({color.red(), color.green(), color.blue()});
    const int low = std::min({color.red(), color.green(), color.blue()});
    return (high + low) / 2.0 / 255.0;
}

TEST(PreviewDevices, EveryTableDeviceShowsItsSizes) {
    struct Row {
        const char* name;
        const char* pixels;
        const char* logical;
        const char* density;
    };
    const Row rows[] = {
        {"iPhone 15 Pro", "1179 × 2556 px", "393 × 852 pt", "@3x"},
        {"iPhone 15 Pro Max", "1290 × 2796 px", "430 × 932 pt", "@3x"},
        {"iPhone 13 mini", "1125 × 2436 px", "375 × 812 pt", "@3x"},
        {"iPhone SE", "750 × 1334 px", "375 × 667 pt", "@2x"},
        // 1081.5 and 2401.875 round up.
        {"Pixel 8", "1082 × 2402 px", "412 × 915 pt", "@2.625x"},
        {"Galaxy S23", "1080 × 2340 px", "360 × 780 pt", "@3x"},
        {"iPad mini", "1488 × 2266 px", "744 × 1133 pt", "@2x"},
        {"iPad Pro 11", "1668 × 2388 px", "834 × 1194 pt", "@2x"},
        {"Apple Watch 45mm", "396 × 484 px", "198 × 242 pt", "@2x"},
        {"Pixel Watch", "384 × 384 px", "192 × 192 pt", "@2x"},
        {"MacBook Air 13", "2560 × 1664 px", "1280 × 832 pt", "@2x"},
        {"Desktop 1440", "1440 × 900 px", "1440 × 900 pt", "@1x"},
    };
    ASSERT_EQ(std::size(rows), kDevices.size());
    for (std::size_t i = 0; i < kDevices.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const DeviceSpec& device = kDevices[i];
        EXPECT_EQ(device.name, rows[i].name);
        EXPECT_EQ(device.pixels(), rows[i].pixels);
        EXPECT_EQ(device.logical(), rows[i].logical);
        EXPECT_EQ(device.density(), rows[i].density);
    }
    // Devices made at run time write a ratio that is not whole without its trailing zeros.
    DeviceSpec pane{.name = "Pane", .kind = DeviceKind::desktop, .width = 800, .height = 600, .pixelRatio = 1.25};
    EXPECT_EQ(pane.density(), "@1.25x");
    pane.pixelRatio = 2.5;
    EXPECT_EQ(pane.density(), "@2.5x");
    EXPECT_EQ(pane.pixels(), "2000 × 1500 px");
}

TEST(PreviewDevices, NamesAndIdsMatchExactlyOrFallBackToTheFirstEntry) {
    EXPECT_EQ(&deviceNamed(""), &kDevices[0]);
    EXPECT_EQ(&deviceNamed("iphone 15 pro"), &kDevices[0]);
    EXPECT_EQ(&deviceNamed(" Pixel 8"), &kDevices[0]);
    EXPECT_EQ(&deviceNamed("Nokia 3310"), &kDevices[0]);
    EXPECT_EQ(&deviceNamed("Pixel Watch"), &kDevices[9]);
    EXPECT_EQ(kDevices[9].cornerRadius, 96);

    EXPECT_EQ(&DeviceFinish::named(""), &kFinishes[0]);
    EXPECT_EQ(&DeviceFinish::named("Black"), &kFinishes[0]);
    EXPECT_EQ(&DeviceFinish::named("gold"), &kFinishes[6]);
    EXPECT_EQ(kFinishes[0].id, "black");
    // The first of each kind is what a new app of that kind gets.
    EXPECT_EQ(kDevices[6].kind, DeviceKind::tablet);
    EXPECT_EQ(kDevices[8].kind, DeviceKind::watch);
    EXPECT_EQ(kDevices[10].kind, DeviceKind::desktop);
    EXPECT_STREQ(labelOf(DeviceKind::watch), "Watch");
    EXPECT_STREQ(iconOf(DeviceKind::tablet), "tablet_mac");
}

TEST(PreviewDevices, OnlyWhiteIsALightFinishAndRampsSpreadByLightness) {
    for (const DeviceFinish& finish : kFinishes) EXPECT_EQ(finish.isLight(), finish.id == "white") << finish.id;
    EXPECT_NEAR(DeviceFinish::named("silver").color.computeLuminance(), 0.48, 0.01);
    EXPECT_NEAR(DeviceFinish::named("white").color.computeLuminance(), 0.82, 0.01);

    // Black: L about 0.045, w about 0.379; the last shade is clamped at 0.
    const auto black = DeviceFinish::named("black").ramp();
    const double expected[5] = {0.113, 0.053, 0.007, 0.068, 0.0};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(lightnessOf(black[i]), expected[i], 0.004) << i;
    // A light finish spreads its shades wider than a dark one, keeping hue and alpha.
    const auto white = DeviceFinish::named("white").ramp();
    EXPECT_GT(lightnessOf(white[1]) - lightnessOf(white[4]), lightnessOf(black[1]) - lightnessOf(black[4]));
    const auto gold = DeviceFinish::named("gold").ramp();
    for (const toolkit::Color shade : gold) {
        EXPECT_EQ(shade.alpha(), 255);
        EXPECT_GT(shade.red(), shade.blue());
    }
}

TEST(PreviewFrame, GeometryOfThreeDevicesInTheirAreas) {
    const FrameGeometry phone = FrameGeometry::of(deviceNamed("iPhone 15 Pro"), {600, 900});
    EXPECT_DOUBLE_EQ(phone.bodyH, 891);
    EXPECT_NEAR(phone.bodyW, 410.99, 0.01);
    EXPECT_NEAR(phone.bezel, 14.38, 0.01);
    EXPECT_NEAR(phone.screen.left, 14.38, 0.01);
    EXPECT_NEAR(phone.screen.top, 14.38, 0.01);
    EXPECT_NEAR(phone.screen.right, 396.60, 0.01);
    EXPECT_NEAR(phone.screen.bottom, 876.62, 0.01);
    EXPECT_NEAR(phone.scale, 0.973, 0.001);
    EXPECT_NEAR(phone.screenRadius, 53.49, 0.01);
    EXPECT_NEAR(phone.bodyRadius, 67.88, 0.01);
    EXPECT_NEAR(DeviceFrame::widthToFit(deviceNamed("iPhone 15 Pro"), 900), 423.70, 0.01);

    // The width limits a desktop, whose window is 1.06 times as tall as its proportions.
    const FrameGeometry desktop = FrameGeometry::of(deviceNamed("MacBook Air 13"), {1000, 700});
    EXPECT_DOUBLE_EQ(desktop.bodyW, 970);
    EXPECT_NEAR(desktop.bodyH, 668.33, 0.01);
    EXPECT_NEAR(desktop.bezel, 11.64, 0.001);
    EXPECT_NEAR(desktop.screen.left, 11.64, 0.001);
    EXPECT_NEAR(desktop.screen.top, 36.76, 0.01);
    EXPECT_NEAR(desktop.screen.right, 958.36, 0.001);
    EXPECT_NEAR(desktop.screen.bottom, 656.69, 0.01);
    EXPECT_NEAR(desktop.scale, 0.740, 0.001);
    EXPECT_NEAR(desktop.screenRadius, 7.40, 0.01);

    // A watch can be drawn larger than its own points.
    const FrameGeometry watch = FrameGeometry::of(deviceNamed("Apple Watch 45mm"), {400, 400});
    EXPECT_DOUBLE_EQ(watch.bodyH, 396);
    EXPECT_DOUBLE_EQ(watch.bodyW, 324);
    EXPECT_NEAR(watch.bezel, 35.64, 0.001);
    EXPECT_NEAR(watch.scale, 1.276, 0.001);
}

/// Counts taps on the screen's content.
struct Counter {
    int body = 0;
    int screen = 0;
};

toolkit::WidgetPtr framed(Counter& counter, const DeviceSpec& device, bool tappable) {
    return DeviceFrame::make({.spec = &device,
                              .finish = &DeviceFinish::named("blue"),
                              .onTap = tappable ? std::function<void()>([&counter] { ++counter.body; }) : nullptr,
                              .child = toolkit::GestureDetector::make({.key = toolkit::makeKey("app"),
                                                                       .onTap = [&counter] { ++counter.screen; },
                                                                       .behavior = toolkit::HitTestBehavior::opaque,
                                                                       .child = toolkit::SizedBox::expand()})});
}

TEST(PreviewFrame, TheAppSeesTheDevicesPointsAndTakesClicksOnItsScreen) {
    toolkit::HeadlessHost host({600, 900});
    Counter counter;
    const DeviceSpec& phone = deviceNamed("iPhone 15 Pro");
    host.pumpWidget(framed(counter, phone, true));
    auto app = toolkit::find::byKey(host, toolkit::makeKey("app"));
    ASSERT_EQ(app.size(), 1u);
    EXPECT_EQ(app[0].box->size(), (toolkit::Size{393, 852}));
    // Centred: the body starts (600 − 410.99) / 2 from the left and 4.5 from the top.
    const FrameGeometry g = FrameGeometry::of(phone, {600, 900});
    const toolkit::Offset origin{(600 - g.bodyW) / 2, (900 - g.bodyH) / 2};
    EXPECT_NEAR(app[0].rect.left, origin.dx + g.screen.left, 0.01);

    // The island lies over the app but takes no clicks.
    const double c = g.screen.width() * 0.075;
    host.tapAt({origin.dx + g.screen.left + g.screen.width() / 2, origin.dy + g.screen.top + 1.5 * c});
    EXPECT_EQ(counter.screen, 1);
    EXPECT_EQ(counter.body, 0);
    // The bezel is the body.
    host.tapAt({origin.dx + g.bezel / 2, origin.dy + g.bodyH / 2});
    EXPECT_EQ(counter.body, 1);
    EXPECT_EQ(counter.screen, 1);
}

// The screen's part clear of its rounded corners is the largest one inset equally: its corners
// lie on the corners' arcs, so half a pixel more reaches the body. The frame lists it by key where
// it is drawn, for tests outside the process to look at the app's pixels only.
TEST(PreviewFrame, TheScreenClearOfItsCornersIsListedWhereItIsDrawn) {
    for (const DeviceSpec& device : kDevices) {
        for (const toolkit::Size area : {toolkit::Size{600, 900}, toolkit::Size{1000, 700}, toolkit::Size{300, 300}}) {
            const FrameGeometry g = FrameGeometry::of(device, area);
            const toolkit::RRect screen =
                toolkit::RRect::fromRectAndRadius(g.screen, toolkit::Radius::circular(g.screenRadius));
            auto cornersInside = [&](const toolkit::Rect& r) {
                for (const toolkit::Offset corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                    if (!screen.contains(corner)) return false;
                return true;
            };
            EXPECT_TRUE(cornersInside(g.clear.deflate(0.01))) << device.name;
            if (g.clear.left - g.screen.left > 0.5) {
                EXPECT_FALSE(cornersInside(g.clear.inflate(0.5))) << device.name;
            }
        }
    }
    toolkit::HeadlessHost host({600, 900});
    const DeviceSpec& phone = deviceNamed("iPhone 15 Pro");
    Counter counter;
    host.pumpWidget(framed(counter, phone, true));
    const FrameGeometry g = FrameGeometry::of(phone, {600, 900});
    const toolkit::Offset origin{(600 - g.bodyW) / 2, (900 - g.bodyH) / 2};
    std::optional<toolkit::Rect> listed;
    for (const toolkit::KeyedWidget& widget : toolkit::keyedWidgets(host.rootElement()))
        if (widget.key == "device-screen-clear") listed = widget.rect;
    ASSERT_TRUE(listed);
    EXPECT_NEAR(listed->left, origin.dx + g.clear.left, 0.01);
    EXPECT_NEAR(listed->top, origin.dy + g.clear.top, 0.01);
    EXPECT_NEAR(listed->width(), g.clear.width(), 0.01);
    EXPECT_NEAR(listed->height(), g.clear.height(), 0.01);
    // Clicks go through it to the app.
    host.tapAt(listed->center());
    EXPECT_EQ(counter.screen, 1);
    EXPECT_EQ(counter.body, 0);
}

TEST(PreviewFrame, WithoutATapActionTheBodyDoesNothing) {
    toolkit::HeadlessHost host({600, 900});
    Counter counter;
    host.pumpWidget(framed(counter, deviceNamed("Pixel 8"), false));
    host.tapAt({300, 8});
    EXPECT_EQ(counter.body, 0);
    EXPECT_EQ(counter.screen, 0);
}

} // namespace
} // namespace corvane
