// The zoom element: commands and their arguments, double taps, pinches with snapping, clamping of
// the pan, and the readings it publishes.

#include "talvoapps/src/charts/inputs/zoom_builders.h"

#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include "toolkit/gestures/pointer_event.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <cmath>

namespace talvoapps {
namespace {

using toolkit::Offset;

// Checks the zoom element from outside, by what it publishes after commands and touches. The
// argument parser is tested alone first; the fixture then mounts a zoom with the id "photo" in a
// 400 by 300 viewport, sends commands through MediaCommandRegistry or pointers through the host,
// and reads the results back from MediaStateRegistry. The helpers pump a frame after each action
// so that the reading is up to date. Steps within a test build on the zoom, pan and rotation left
// by earlier ones, so their order matters.
TEST(ZoomBuilders, CommandArguments) {
    struct Case {
        std::string_view argument;
        std::optional<double> scale;
        std::optional<Offset> at;
    };
    // A bad scale rejects the whole argument, but a bad point is dropped on its own and the scale
    // survives: "2@nan,1" still gives 2. A point needs exactly two finite numbers, and spaces
    // around the parts are ignored.
    const Case cases[] = {
        {"2@100,50", 2, Offset{100, 50}},    {" 2 @ 100 , 50 ", 2, Offset{100, 50}},
        {"2@100", 2, std::nullopt},          {"2@nan,1", 2, std::nullopt},
        {"2@1,2,3", 2, std::nullopt},        {"abc", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<ZoomBuilders::ScaleAt> parsed = ZoomBuilders::parseScaleAt(c.argument);
        ASSERT_EQ(parsed.has_value(), c.scale.has_value()) << c.argument;
        // Cases that expect no result end here, since c.scale is empty for them and must not be
        // dereferenced.
        if (!parsed) continue;
        EXPECT_EQ(parsed->value, *c.scale);
        EXPECT_EQ(parsed->at, c.at) << c.argument;
    }
}

class ZoomTest : public ::testing::Test {
protected:
    void show(TagAttributes attributes) {
        auto record = std::make_shared<TagData>();
        record->tag = "zoom";
        // Written over whatever the test passed, because reading() and command() address this id
        // by name.
        attributes.set("id", "photo");
        record->attributes = std::move(attributes);
        host.pumpWidget(ZoomBuilders::buildZoom(record, 0, 1, {})(
            {toolkit::ColoredBox::make({.color = toolkit::Color(0xff336699)})}));
        host.pump();
    }
    double reading(const std::string& name) {
        RyxVariablePtr value = MediaStateRegistry::get("photo." + name);
        // NAN compares unequal to every number and is neither above nor below one, so a missing
        // reading fails the expectation where a default of 0 could pass.
        return value && value->value().isNumber() ? value->value().asDouble() : NAN;
    }
    void command(const std::string& verb, const std::string& argument = "") {
        MediaCommandRegistry::dispatch("photo", verb, argument);
        host.pump();
    }
    void pointer(toolkit::PointerEventKind kind, int id, Offset at) {
        host.dispatchPointer(toolkit::makePointerEvent(kind, id, at));
        // Moves the clock on by about one frame per event, so a gesture is spread over time as a
        // real one would be.
        host.pump(std::chrono::milliseconds(16));
    }

    // The centre is (200, 150), and the expected pans below follow from this size.
    toolkit::HeadlessHost host{{400, 300}, 1};
};

TEST_F(ZoomTest, ZoomAroundAPointKeepsItInPlaceAndResetGoesBack) {
    show({});
    command("zoom", "2@100,50");
    EXPECT_EQ(reading("zoom"), 2);
    // The content point under (100, 50) stays: pan = point − 2 × point.
    EXPECT_EQ(reading("x"), -100);
    EXPECT_EQ(reading("y"), -50);
    // An argument that does not read leaves the zoom as it was.
    command("zoom", "abc");
    EXPECT_EQ(reading("zoom"), 2);
    command("zoom", "20");
    EXPECT_EQ(reading("zoom"), 8); // clamped to max
    command("reset");
    EXPECT_EQ(reading("zoom"), 1);
    EXPECT_EQ(reading("x"), 0);
    // Around the centre when the point does not read.
    command("zoom", "2@nan,1");
    // The viewport's centre stands in for the point: 200 − 2 × 200 = −200 and 150 − 2 × 150 =
    // −150. The reset before it matters, as these sums start from an unzoomed, unpanned view.
    EXPECT_EQ(reading("x"), -200);
    EXPECT_EQ(reading("y"), -150);
}

TEST_F(ZoomTest, RotateCommandsTurnWithTheGestureOff) {
    show({});
    command("rotate", "90");
    EXPECT_EQ(reading("rotation"), 90);
    // The angle is absolute and published in a signed range: 270 − 360 = −90. Added to the 90
    // already there it would have come out as a full turn.
    command("rotate", "270");
    EXPECT_EQ(reading("rotation"), -90);
    command("rotate", "x");
    EXPECT_EQ(reading("rotation"), -90);
}

TEST_F(ZoomTest, DoubleTapZoomsInAndBackOutButNotForSlowOrFarTaps) {
    show({{"double-tap", "2.5"}});
    host.tapAt({100, 100});
    host.pump(std::chrono::milliseconds(100));
    // Four pixels and 100 ms from the first tap still count as a double tap.
    host.tapAt({104, 100});
    host.pump();
    EXPECT_EQ(reading("zoom"), 2.5);
    EXPECT_EQ(reading("x"), -156); // the second tap's point, (104, 100), stays in place
    // Waits long enough that the next tap cannot pair with the last one; the same pause comes
    // before each new pair below.
    host.pump(std::chrono::milliseconds(400));
    host.tapAt({100, 100});
    host.pump(std::chrono::milliseconds(100));
    host.tapAt({100, 100});
    host.pump();
    // A double tap while zoomed in returns to 1 and does not multiply again.
    EXPECT_EQ(reading("zoom"), 1);
    // 301 ms apart, or 21 px apart: two single taps.
    host.pump(std::chrono::milliseconds(400));
    host.tapAt({100, 100});
    host.pump(std::chrono::milliseconds(301));
    host.tapAt({100, 100});
    host.pump();
    EXPECT_EQ(reading("zoom"), 1);
    host.pump(std::chrono::milliseconds(400));
    host.tapAt({100, 100});
    host.pump(std::chrono::milliseconds(50));
    host.tapAt({121, 100});
    host.pump();
    EXPECT_EQ(reading("zoom"), 1);
}

TEST_F(ZoomTest, ATwistSnapsToTheNearestQuarterTurn) {
    struct Case {
        std::string snap;
        double twistDegrees;
        double settled;
    };
    // 87 is 3 degrees from a quarter turn, within the 5 allowed, and settles on 90. 80 is 10
    // degrees away and stays, and a snap of 0 turns snapping off.
    const Case cases[] = {{"5", 87, 90}, {"5", 80, 80}, {"0", 87, 87}};
    for (const Case& c : cases) {
        show({{"rotate", "true"}, {"snap-angle", c.snap}});
        command("reset");
        Offset centre{200, 150};
        // Two fingers start level, 100 pixels apart, on either side of the centre.
        pointer(toolkit::PointerEventKind::down, 1, centre - Offset{50, 0});
        pointer(toolkit::PointerEventKind::down, 2, centre + Offset{50, 0});
        // Turns both fingers in ten small steps, 8.7 degrees each for a twist of 87. They stay
        // opposite each other at the same distance after each pair of moves, so the gesture is a
        // twist without a pinch.
        for (int step = 1; step <= 10; ++step) {
            double angle = c.twistDegrees * M_PI / 180 * step / 10;
            Offset arm{50 * std::cos(angle), 50 * std::sin(angle)};
            pointer(toolkit::PointerEventKind::move, 1, centre - arm);
            pointer(toolkit::PointerEventKind::move, 2, centre + arm);
        }
        pointer(toolkit::PointerEventKind::up, 1, centre);
        pointer(toolkit::PointerEventKind::up, 2, centre);
        // Read after both fingers are up, when the angle has settled. The tolerance allows for
        // rounding in the sines and cosines.
        EXPECT_NEAR(reading("rotation"), c.settled, 0.05) << c.twistDegrees << " snap " << c.snap;
        host.pumpWidget(toolkit::SizedBox::shrink());
    }
}

TEST_F(ZoomTest, PanStopsWhereTheContentsEdgeMeetsTheViewport) {
    show({});
    // Unzoomed, a drag does nothing.
    host.dragFrom({200, 150}, {60, 40});
    EXPECT_EQ(reading("x"), 0);
    // Zooming around the top left corner leaves the pan at 0, so the drag starts from one end of
    // its range.
    command("zoom", "2@0,0");
    host.dragFrom({200, 150}, {-1000, -1000}, 10);
    host.pump();
    // At scale 2 the content is 800 by 600, so the pan runs from 400 − 800 = −400 to 0 across and
    // from 300 − 600 = −300 to 0 down. Both drags go far past those ends.
    EXPECT_EQ(reading("x"), -400);
    EXPECT_EQ(reading("y"), -300);
    host.dragFrom({200, 150}, {5000, 5000}, 10);
    host.pump();
    EXPECT_EQ(reading("x"), 0);
    EXPECT_EQ(reading("y"), 0);
}

TEST_F(ZoomTest, AnimatedResetFollowsTheCurve) {
    show({{"zoom-animate", "300"}});
    command("zoom", "3");
    // Outlasts the 300 ms animation, so the reset starts from a settled 3.
    host.pump(std::chrono::milliseconds(400));
    EXPECT_EQ(reading("zoom"), 3);
    command("reset");
    host.pump(std::chrono::milliseconds(150));
    double midway = reading("zoom");
    // Halfway through the 300 ms the zoom should be near 2, the middle of 3 and 1. The wide bounds
    // leave room for the curve's shape but rule out a jump to either end.
    EXPECT_GT(midway, 1.5);
    EXPECT_LT(midway, 2.5);
    // Brings the total to 450 ms, past the end, where the value must be exactly 1.
    host.pump(std::chrono::milliseconds(300));
    EXPECT_EQ(reading("zoom"), 1);
}

} // namespace
} // namespace talvoapps
