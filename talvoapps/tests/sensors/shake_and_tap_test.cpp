// The shake sensor element and the strength of a tap, both fed by the one accelerometer stream.

#include "talvoapps/src/controls/device/motion_sensors.h"
#include "talvoapps/src/controls/device/platform_support.h"
#include "talvoapps/src/controls/element/talvo_widget_gestures.h"
#include "talvoapps/src/sensors/tap_strength.h"
#include "talvoapps/tests/controls/language/warnings_support.h"
#include "talvoapps/tests/tools/device_builders.h"

#include "base/clock.h"
#include "toolkit/gestures/pointer_event.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <string>

namespace talvoapps {
namespace {

// Feeds hand-made samples into the shared accelerometer stream and checks what two consumers make
// of them: the variables a shake element publishes and the strength score of a tap. Element tests
// show markup in a headless host and read the rendered text back, so they cover the path from
// sample to screen. The stream, the platform identity and the tap tracker are reached through
// static calls and outlast a test body. TearDown therefore empties the tree, because removing an
// element is what takes it off the stream.
class ShakeAndTapTest : public WarningsTest {
protected:
    void TearDown() override { host_.pumpWidget(toolkit::SizedBox::shrink()); }
    void show(std::string_view markup) { showWithDeviceBuilders(host_, markup); }
    std::string shown(std::string_view text) {
        return toolkit::find::text(host_, std::string(text)).empty() ? "" : std::string(text);
    }

    toolkit::HeadlessHost host_{{393, 852}, 1};
};

TEST_F(ShakeAndTapTest, AShakeElementPublishesWindowedReadingsByIdInAnyCase) {
    PlatformSupport::identity().set([] { return PlatformIdentity{"android", "Android"}; });
    show(R"(<column><shake id="Shake" precision="1"></shake>
        <text @text="$shake.max.2s">-</text><text @text="$Shake.x.total.1s">-</text></column>)");
    // The length of (3, 4, 0) is 5. The total drops signs and weighs a sample by the time since
    // the previous one, so this sample opens the one-second window and adds nothing; with signs
    // kept, the result would be 0.5 − 1.0 = −0.5.
    AccelSource::emit({.timeMs = 10'000, .x = 3, .y = 4, .z = 0});
    AccelSource::emit({.timeMs = 10'500, .x = 1, .y = 0, .z = 0});
    AccelSource::emit({.timeMs = 11'000, .x = -2, .y = 0, .z = 0});
    host_.pump();
    EXPECT_EQ(shown("5.0"), "5.0");                    // the longest sample of the last two seconds
    EXPECT_EQ(shown("1.5"), "1.5");                    // 1 × 0.5 s + 2 × 0.5 s
    EXPECT_EQ(warnings(), std::vector<std::string>{}); // samples came from a host here
    show("<column></column>");
    EXPECT_EQ(AccelSource::listenerCount(), 0u); // the element left the stream
}

TEST_F(ShakeAndTapTest, AShakeElementWithoutAnIdIsAnEmptyBoxAndTheDesktopWarnsOnce) {
    show(R"(<column><accelerometer></accelerometer><shake id=""></shake></column>)");
    EXPECT_EQ(AccelSource::listenerCount(), 0u);
    show(R"(<column><shake id="s"></shake></column>)");
    EXPECT_EQ(AccelSource::listenerCount(), 1u);
    EXPECT_EQ(warnings(), (std::vector<std::string>{"platform: Motion sensors ($sensor, shake, tilt) isn't available "
                                                    "on Linux: $sensor values stay at rest and shake / tilt / rotate "
                                                    "never fire."}));
}

TEST_F(ShakeAndTapTest, TheAccelerometerRemovesGravityFromTheFirstEventOn) {
    struct Facility final : MotionFacility {
        Cancel subscribe(MotionKind kind, std::chrono::milliseconds period, std::function<void(const MotionEvent&)> on,
                         std::function<void(const std::string&)>) override {
            EXPECT_EQ(kind, MotionKind::accelerometer);
            EXPECT_EQ(period, std::chrono::milliseconds(20));
            onEvent = std::move(on);
            // Emptying the callback makes the unsubscription visible to the test. The closure
            // holds a bare this, so the facility must outlive the subscription; the test's own
            // shared_ptr ensures that.
            return [this] { onEvent = {}; };
        }
        std::function<void(const MotionEvent&)> onEvent;
    };
    auto facility = std::make_shared<Facility>();
    MotionFacility::platform().set([facility] { return std::static_pointer_cast<MotionFacility>(facility); });
    PlatformSupport::identity().set([] { return PlatformIdentity{"android", "Android"}; });
    std::vector<AccelSample> samples;
    auto leave = AccelSource::listen([&](const AccelSample& sample) { samples.push_back(sample); });
    ASSERT_TRUE(facility->onEvent);
    // The first event seeds the gravity estimate and so reads 0. An estimate starting from zero
    // would leave 9.8 − 0.05 × 9.8 = 9.31.
    facility->onEvent({.timeMs = 1, .x = 0, .y = 9.8, .z = 0});
    facility->onEvent({.timeMs = 2, .x = 0, .y = 19.8, .z = 0});
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].y, 0);
    EXPECT_NEAR(samples[1].y, 9.5, 1e-9); // 19.8 − (0.95 × 9.8 + 0.05 × 19.8)
    leave();
    EXPECT_FALSE(facility->onEvent);
}

TEST_F(ShakeAndTapTest, TapScores) {
    // With a pressure range, pressure decides alone, hence 50 despite a peak of 4. Without one the
    // larger of motion and contact wins: a peak of 2.5 gives 50, and the radius rows fit a line
    // from 0 at 10 to 100 at 25, so 22 gives 12 / 15, or 80.
    const struct {
        double peak, pressure, max, min, radius, score;
    } rows[] = {
        {4, 0.5, 1, 0, 0, 50}, // a stylus: the pressure alone
        {0, 2, 1, 0, 0, 100},  // clamped
        {0, 0, 0, 0, 10, 0},   // no range, a small contact, no motion
        {0, 0, 0, 0, 17.5, 50}, {0, 0, 0, 0, 30, 100},
        {2.5, 0, 0, 0, 10, 50}, {2.5, 0, 0, 0, 22, 80}, // the larger of the two
    };
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ(TapStrength::score(row.peak, row.pressure, row.max, row.min, row.radius), row.score)
            << row.peak << " " << row.pressure << " " << row.radius;
}

TEST_F(ShakeAndTapTest, ATapCountsTheJoltFrom50MsBeforeTo200MsAfterItsDown) {
    base::FakeClock clock;
    base::ClockOverride over(clock);
    PlatformSupport::identity().set([] { return PlatformIdentity{"android", "Android"}; });
    TapStrength::install();
    EXPECT_EQ(TapStrengthTracker::strength(), 0); // before any touch-down
    toolkit::PointerDownEvent down;
    down.timeStamp = std::chrono::seconds(5);
    clock.advance(std::chrono::seconds(5));
    TapStrengthTracker::recordDown(down); // starts taking samples
    clock.advance(std::chrono::milliseconds(201));
    AccelSource::emit({.x = 5, .y = 0, .z = 0}); // 201 ms after: not counted
    EXPECT_EQ(TapStrengthTracker::strength(), 0);
    // Moves the down to 5.001 s while the sample stays at 5.201 s. This needs recordDown to keep
    // samples taken earlier, and the window to include its upper edge.
    down.timeStamp = clock.now() - std::chrono::milliseconds(200);
    TapStrengthTracker::recordDown(down); // the same sample, now exactly 200 ms after: counted
    EXPECT_DOUBLE_EQ(TapStrengthTracker::strength(), 100);
    TapStrength::reset();
}

} // namespace
} // namespace talvoapps
