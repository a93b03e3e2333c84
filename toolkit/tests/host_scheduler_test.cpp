/*
 * Checks how SchedulerBinding orders the work of a frame, when it asks for another one, which
 * binding is current and who hears frame timings. The first tests play the platform's part by
 * calling handleBeginFrame and then handleDrawFrame, while callbacks record what they saw. The
 * timings test lets a HeadlessHost draw the frames instead.
 */
#include "toolkit/animation/scheduler.h"

#include "base/clock.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace toolkit {
namespace {

TEST(SchedulerBinding, RunsEachFrameInPhases) {
    // handleBeginFrame is called without a time below, so frame times come from this clock: 5000
    // first, then 5000 + 16667 = 21667.
    base::FakeClock clock(Duration{5000});
    base::ClockOverride use(clock);
    int requests = 0;
    SchedulerBinding binding([&] { ++requests; });
    std::vector<std::string> log;
    auto note = [&](const std::string& what) {
        // Indexed by the numeric value of the phase, so the names must stay in the enum's order or
        // the log would be mislabelled.
        static const char* names[] = {"idle", "transient", "micro", "persistent", "post"};
        log.push_back(what + "@" + names[static_cast<int>(binding.schedulerPhase())]);
    };

    binding.addPersistentFrameCallback([&](Duration) { note("draw"); });
    binding.scheduleFrameCallback([&](Duration t) {
        note("first:" + std::to_string(t.count()));
        // Scheduled during a frame: runs in the next one.
        binding.scheduleFrameCallback([&](Duration) { note("next"); });
    });
    int cancelled = binding.scheduleFrameCallback([&](Duration) { note("cancelled"); });
    // The exception must stay inside the frame: the callback after it still runs, and the draw and
    // post phases follow.
    binding.scheduleFrameCallback([&](Duration) { throw std::runtime_error("boom"); });
    binding.scheduleFrameCallback([&](Duration) { note("after-throw"); });
    binding.addPostFrameCallback([&] { note("post"); });
    binding.cancelFrameCallback(cancelled);
    EXPECT_EQ(requests, 1) << "one request while a frame is pending";
    EXPECT_TRUE(binding.hasScheduledFrame());

    binding.handleBeginFrame();
    binding.handleDrawFrame();
    EXPECT_EQ(log, (std::vector<std::string>{"first:5000@transient", "after-throw@transient", "draw@persistent",
                                             "post@post"}));
    EXPECT_TRUE(binding.hasScheduledFrame()) << "the callback added during the frame asked for another";
    EXPECT_EQ(requests, 2);

    log.clear();
    clock.advance(Duration{16667});
    binding.handleBeginFrame();
    binding.handleDrawFrame();
    // Only the persistent callback runs again by itself. Transient and post-frame callbacks are
    // used up by one frame, so "first" and "post" are gone.
    EXPECT_EQ(log, (std::vector<std::string>{"next@transient", "draw@persistent"}));
    EXPECT_EQ(binding.currentFrameTimeStamp(), Duration{21667});
    EXPECT_EQ(binding.schedulerPhase(), SchedulerPhase::idle);
    EXPECT_FALSE(binding.hasScheduledFrame());
}

// During the persistent phase a request adds no frame, since the current one is still drawing. In
// the post phase drawing is over, so the same call must schedule a new frame. That gives false,
// then true.
TEST(SchedulerBinding, EnsureVisualUpdateWaitsForTheFrameInProgress) {
    SchedulerBinding binding;
    std::vector<bool> scheduledAfter;
    binding.addPersistentFrameCallback([&](Duration) {
        binding.ensureVisualUpdate();
        scheduledAfter.push_back(binding.hasScheduledFrame());
    });
    binding.addPostFrameCallback([&] {
        binding.ensureVisualUpdate();
        scheduledAfter.push_back(binding.hasScheduledFrame());
    });
    binding.handleBeginFrame(Duration{0});
    binding.handleDrawFrame();
    EXPECT_EQ(scheduledAfter, (std::vector<bool>{false, true}));
}

TEST(SchedulerBinding, InstanceIsTheCurrentLiveBinding) {
    // Holds only if no binding from an earlier test is still alive.
    EXPECT_EQ(SchedulerBinding::instance(), nullptr);
    SchedulerBinding outer;
    {
        SchedulerBinding inner;
        EXPECT_EQ(SchedulerBinding::instance(), &inner);
        outer.makeCurrent();
        EXPECT_EQ(SchedulerBinding::instance(), &outer);
        // Makes inner current again just before it is destroyed, so the last check proves that the
        // instance falls back to outer rather than dangling.
        inner.makeCurrent();
    }
    EXPECT_EQ(SchedulerBinding::instance(), &outer);
}

TEST(SchedulerBinding, FrameTimingsReachTheirCallbacksUntilRemoved) {
    HeadlessHost host({100, 100});
    SchedulerBinding& binding = host.binding().scheduler();
    std::vector<FrameTiming> seen;
    int removedOnce = 0;
    const int kept = binding.addTimingsCallback([&](const FrameTiming& timing) { seen.push_back(timing); });
    int self = 0;
    // The id is known only after registration, so the lambda captures the variable by reference
    // and reads it when called. Removing itself while timings are being delivered must not disturb
    // the other callback.
    self = binding.addTimingsCallback([&](const FrameTiming&) {
        ++removedOnce;
        binding.removeTimingsCallback(self);
    });
    // Each pumped box has a new width, so every pump brings a change to draw.
    host.pumpWidget(SizedBox::make({.width = 10, .height = 10}));
    host.pumpWidget(SizedBox::make({.width = 20, .height = 10}));
    ASSERT_GE(seen.size(), 2u) << "every drawn frame reports its raster";
    for (const FrameTiming& timing : seen) EXPECT_GE(timing.rasterDuration().count(), 0);
    EXPECT_EQ(removedOnce, 1) << "a callback may remove itself";
    binding.removeTimingsCallback(kept);
    const std::size_t before = seen.size();
    host.pumpWidget(SizedBox::make({.width = 30, .height = 10}));
    EXPECT_EQ(seen.size(), before);
    // Reports a timing directly, without drawing, to show that removal also holds on this path.
    binding.reportFrameTiming({.rasterStart = Duration{1000}, .rasterFinish = Duration{5000}});
    EXPECT_EQ(seen.size(), before);
}

} // namespace
} // namespace toolkit
