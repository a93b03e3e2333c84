// Keys, motion, angles, link codes and tap-effect settings.

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/controls/device/device_actions.h"
#include "talvoapps/src/controls/device/motion_sensors.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/ryx_keys.h"
#include "talvoapps/src/controls/element/ryx_qr.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/element/talvo_widget_registry.h"
#include "talvoapps/src/controls/transitions/view_rotation.h"
#include "talvoapps/src/tap_effect/tap_effect.h"
#include "talvoapps/tests/controls/language/warnings_support.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/display_list.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

constexpr double kPi = std::numbers::pi;

class DeviceEventsTest : public WarningsTest {
protected:
    void TearDown() override {
        host_.pumpWidget(toolkit::SizedBox::shrink());
        base::cancelSpawnedTasks();
    }
    void show(std::string_view markup) {
        host_.pumpWidget(toolkit::SizedBox::shrink());
        host_.pumpWidget(AppsProcessor::htmlProcessor(markup));
        settleRyxScreen(host_);
    }
    RyxVariablePtr page(std::string_view name) { return RyxPageVariables::find(name); }

    toolkit::HeadlessHost host_{{393, 852}, 1};
};

TEST_F(DeviceEventsTest, UnknownKeysWarnWithTheFullList) {
    EXPECT_FALSE(RyxKeys::press("enter"));
    EXPECT_TRUE(RyxKeys::press(" OK "));
    EXPECT_TRUE(RyxKeys::press("Play"));
    TagAttributes attributes;
    attributes.set("@on.key.OK", "$a = 1");
    attributes.set("@on.key.Play", "$a = 2");
    attributes.set("@on.key.down", "$a = 3");
    std::vector<std::string> ran;
    auto handlers = RyxKeys::handlersOf(TagEvents::parseOnEvents(attributes),
                                        [&](const std::string& statements) { ran.push_back(statements); });
    ASSERT_EQ(handlers.size(), 2u);
    handlers.at("play")();
    EXPECT_EQ(ran, std::vector<std::string>{"$a = 2"});
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{
                  "action: \"key:enter\": key: takes up, down, left, right, ok, back, play, pause, playpause, stop, "
                  "rewind, fastforward, next, previous, menu, info, channelup, channeldown",
                  "event: @on.key.OK: @on.key takes play, pause, playpause, stop, rewind, fastforward, next, previous, "
                  "menu, info, channelup, channeldown, up, down, left, right",
              }));
}

TEST_F(DeviceEventsTest, KeyHandlersOnTheScreenTakeMediaKeys) {
    show(R"(<column var-hits="0" @on.key.play="$hits = $hits + 1"><text @text="$hits">x</text></column>)");
    EXPECT_TRUE(RyxKeys::dispatch("play"));
    EXPECT_FALSE(RyxKeys::dispatch("pause"));
    host_.pump();
    EXPECT_EQ(toolkit::find::text(host_, "1").size(), 1u);
}

TEST_F(DeviceEventsTest, ShakeHandlersFireAboveTheirThresholdAndHoldBack) {
    show(R"(<column var-a="0" var-b="0" var-x="0" @on.shake="$a = $a + 1" @on.shake.x="$x = $x + 1"
                 @on.shake.q="$b = $b + 1"><text @text="$a $x $b">-</text></column>)");
    const std::int64_t t0 = 1'800'000'000'000;
    AccelSource::emit({.timeMs = t0, .x = 0, .y = 15, .z = 0});        // exactly 15: nothing
    AccelSource::emit({.timeMs = t0 + 10, .x = 0, .y = 15.5, .z = 0}); // magnitude handlers fire
    AccelSource::emit({.timeMs = t0 + 400, .x = 0, .y = 30, .z = 0});  // held back
    AccelSource::emit({.timeMs = t0 + 600, .x = 20, .y = 0, .z = 0});  // all three: each held only by itself
    AccelSource::emit({.timeMs = t0 + 1100, .x = 0, .y = 20, .z = 0}); // 500 ms later: magnitude again, not x
    host_.pump();
    EXPECT_EQ(toolkit::find::text(host_, "3 1 3").size(), 1u) << host_.dumpRenderTree();
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{
                  "event: Unknown shake modifier \"q\" in @on.shake.q \u2014 using the default md threshold (15)",
                  "platform: Motion sensors ($sensor, shake, tilt) isn't available on Linux: $sensor values "
                  "stay at rest and shake / tilt / rotate never fire.",
              }));
}

TEST_F(DeviceEventsTest, RotationAndOrientationVariablesFollow) {
    // Every element has its own rotation and orientation variables: the element reads its own.
    show(R"(<text id="r" var-n="0" @on.rotate="$n = $n + 1" @on.orientation="$n = $n + 10"
                  @text="$orientation $n $rotation_x $rotation_y $total_rotation_y">-</text>)");
    EXPECT_EQ(toolkit::find::text(host_, "portrait 0 0.0 0.0 0.0").size(), 1u) << host_.dumpRenderTree();
    EXPECT_EQ(warnings(), std::vector<std::string>{"platform: Motion sensors ($sensor, shake, tilt) isn't available on "
                                                   "Linux: $sensor values stay at rest and shake / tilt / rotate never "
                                                   "fire."});
    TalvoWidgetState* element = TalvoWidgetRegistry::byId("r");
    ASSERT_TRUE(element);
    element->device().onGyroscope(1.5, 0, 0);
    element->device().onGyroscope(2.5, -0.5, 0);
    host_.pump();
    EXPECT_EQ(toolkit::find::text(host_, "portrait 1 2.5 -0.5 0.5").size(), 1u) << host_.dumpRenderTree();
    // Turned to landscape: the build publishes the orientation after its frame, and the binding follows.
    host_.setSize({852, 393});
    host_.pump();
    host_.pump();
    EXPECT_EQ(toolkit::find::text(host_, "landscape 11 2.5 -0.5 0.5").size(), 1u) << host_.dumpRenderTree();
}

TEST_F(DeviceEventsTest, EventValuesReadTheReadingsOfAnElementThatNeverReadItsVariables) {
    // The handler reads only `$event.*`, so the element's rotation variables are never made.
    show(R"(<text id="r" var-n="0" @on.rotate="$n = $event.rotation_x + $event.total_rotation_x"
                  @text="$n">-</text>)");
    TalvoWidgetState* element = TalvoWidgetRegistry::byId("r");
    ASSERT_TRUE(element);
    EXPECT_EQ(element->getEventData("rotation_x"), base::Value(0.0));
    EXPECT_TRUE(element->eventData().contains("Total_Rotation_Z"));
    EXPECT_EQ(element->getEventData("orientation"), base::Value("portrait"));
    EXPECT_FALSE(element->eventData().contains("rotation_w"));
    element->device().onGyroscope(3, 0, 0);
    element->device().onGyroscope(-4, 0, 0);
    host_.pump();
    EXPECT_EQ(toolkit::find::text(host_, "3").size(), 1u) << host_.dumpRenderTree(); // -4 + 7
    element->setEventData(base::ValueMap{{"rotation_x", base::Value(9.0)}});
    EXPECT_EQ(element->getEventData("rotation_x"), base::Value(9.0)) << "a stored value comes first";
}

TEST_F(DeviceEventsTest, AngleRoutines) {
    EXPECT_DOUBLE_EQ(normaliseAngle(-kPi), kPi);
    EXPECT_DOUBLE_EQ(normaliseAngle(3 * kPi), kPi);
    EXPECT_DOUBLE_EQ(normaliseAngle(kPi / 2 + 4 * kPi), kPi / 2);
    EXPECT_DOUBLE_EQ(angleDegrees(1), 57.3);
    EXPECT_DOUBLE_EQ(snapAngle(1.58, 5), kPi / 2);
    EXPECT_DOUBLE_EQ(snapAngle(1.58, 0), 1.58);
    EXPECT_DOUBLE_EQ(snapAngle(1.7, 5), 1.7);
    EXPECT_NEAR(std::abs(lerpAngle(170 * kPi / 180, -170 * kPi / 180, 0.5)), kPi, 1e-12) << "the short way round";
    EXPECT_NEAR(lerpAngle(0, kPi / 2, 0.5), kPi / 4, 1e-12);
    const toolkit::Offset turned = rotateOffset({1, 0}, kPi / 2);
    EXPECT_NEAR(turned.dx, 0, 1e-12);
    EXPECT_NEAR(turned.dy, 1, 1e-12);
    EXPECT_EQ(rotateOffset({3, 4}, 0), (toolkit::Offset{3, 4}));
}

TEST_F(DeviceEventsTest, QrCodesTakeTheSmallestVersionAndFillTheirSquare) {
    struct Row {
        std::size_t length;
        std::optional<int> version;
    };
    // Byte mode at level M: version 1 holds 14 bytes, version 40 holds 2331.
    for (const Row& row :
         {Row{5, 1}, Row{14, 1}, Row{15, 2}, Row{100, 6}, Row{107, 7}, Row{2331, 40}, Row{2332, std::nullopt}}) {
        std::optional<QrImage> image = RyxQr::image(std::string(row.length, 'a'));
        EXPECT_EQ(image ? std::optional<int>(image->version()) : std::nullopt, row.version) << row.length;
    }
    std::optional<QrImage> small = RyxQr::image("hi");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->moduleCount, 21);
    QrPainter painter(std::make_shared<const QrImage>(*small), toolkit::Color(0xFF000000), std::nullopt, 4);
    EXPECT_DOUBLE_EQ(painter.moduleSize(116), 4);

    // On the host's tall screen the code takes the top-left square of 393 pixels, modules of
    // 393 / 29 pixels with their edges on whole pixels; only the dark modules are painted.
    host_.pumpWidget(RyxQr::make({.value = "hi", .foreground = toolkit::Color(0xFF000000)}));
    const toolkit::Image shot = host_.renderToImage();
    int firstDark = -1;
    int belowSquare = 0, blurred = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixel(x, y) != 0 && shot.pixel(x, y) != 0xFF000000u) ++blurred;
            if (shot.pixel(x, y) != 0xFF000000u) continue;
            if (firstDark < 0) firstDark = y * shot.width() + x;
            if (y > 393) ++belowSquare;
        }
    EXPECT_EQ(firstDark, 54 * shot.width() + 54) << "the quiet zone is 4 modules of 13.55 pixels, to the nearest pixel";
    EXPECT_EQ(belowSquare, 0);
    EXPECT_EQ(blurred, 0) << "module edges fall on whole pixels: none is half covered";
    EXPECT_EQ(shot.pixel(20, 20), 0u) << "no background colour: the quiet zone stays unpainted";
    host_.pumpWidget(
        toolkit::SizedBox::make({.width = 50, .height = 50, .child = RyxQr::make({.value = std::string(3000, 'a')})}));
    EXPECT_EQ(host_.dumpRenderTree().find("CustomPaint"), std::string::npos);
}

// The painter fills blocks of whole modules: together they cover every dark module once and
// no light one, in fewer blocks than there are runs along the rows.
TEST_F(DeviceEventsTest, QrBlocksCoverEachDarkModuleOnce) {
    for (const std::string& value : {std::string("hi"), "https://example.com/pair?code=" + std::string(70, 'x')}) {
        std::optional<QrImage> image = RyxQr::image(value);
        ASSERT_TRUE(image);
        QrPainter painter(std::make_shared<const QrImage>(*image), toolkit::Color(0xFF000000), std::nullopt, 4);
        const int count = image->moduleCount;
        std::vector<int> covered(static_cast<std::size_t>(count * count), 0);
        for (const QrPainter::ModuleBlock& b : painter.blocks())
            for (int r = b.row; r < b.row + b.rows; ++r)
                for (int c = b.column; c < b.column + b.columns; ++c)
                    ++covered[static_cast<std::size_t>(r * count + c)];
        int wrong = 0, runs = 0;
        for (int r = 0; r < count; ++r)
            for (int c = 0; c < count; ++c) {
                wrong += covered[static_cast<std::size_t>(r * count + c)] != (image->isDark(r, c) ? 1 : 0);
                runs += image->isDark(r, c) && (c == 0 || !image->isDark(r, c - 1));
            }
        EXPECT_EQ(wrong, 0) << value;
        EXPECT_LT(painter.blocks().size(), std::size_t(runs)) << value;
    }
}

TEST_F(DeviceEventsTest, TapEffectDescriptionsParse) {
    struct Row {
        const char* text;
        TapEffectConfig config;
    };
    const Row rows[] = {
        {"ring", {.type = "ring"}},
        {"RING : Blue : 80", {.type = "ring", .size = 80, .color = "blue"}},
        {"burst:60:red", {.type = "burst", .size = 60, .color = "red"}},
        {"dot:teal:20", {.type = "dot", .size = 20, .color = "teal"}},
        {"ring:red:sparkly", {.type = "ring"}},
        {"dot:30:50", {.type = "dot", .size = 50}},
        {"dot:red:teal", {.type = "dot", .color = "teal"}},
        {"sparkle:red", {}},
        {"none:red", {}},
    };
    for (const Row& row : rows) EXPECT_EQ(TapEffectConfig::parse(row.text), row.config) << row.text;
    EXPECT_EQ(TapEffectConfig::namedColor("grey"), toolkit::Color(0xFF9E9E9E));
}

} // namespace
} // namespace talvoapps
