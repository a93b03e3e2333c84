// Speed of the device services. A round watch screen (454x454, pixel ratio 2, watch mode) of 200
// edge-scaled items, each a line of text, turned by the crown: a rotary event of 30 px every third
// frame (20 a second), every frame painted. Reported: the mean and worst scroll frame, the render
// objects laid out per frame (edge scaling and the indicator act at paint time, so none), and how
// far the list went. Then one accelerometer event into the sensor bridge with 50 elements bound to
// its readings (the readings written and the bindings told, no frame), and one shake reading over a
// full 60-second window of 20 ms samples.

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/controls/device/device_info.h"
#include "talvoapps/src/controls/device/motion_sensors.h"
#include "talvoapps/src/controls/device/platform_support.h"
#include "talvoapps/src/controls/device/shake_state_registry.h"
#include "talvoapps/src/sensors/sensor_bridge.h"
#include "talvoapps/src/wearable/wear_edge_item.h"
#include "talvoapps/src/wearable/wear_screen.h"
#include "talvoapps/src/wearable/wear_scroll_aids.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/log.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/host/method_channel.h"
#include "toolkit/rendering/render_object.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

namespace {

using namespace talvoapps;
using namespace toolkit;
using Steady = std::chrono::steady_clock;

void BM_WatchScreenRotaryScroll(benchmark::State& state) {
    base::LogCapture quiet;
    WearPlatform::setWatchMode(true);
    constexpr int kFrames = 120;
    double sum = 0;
    double worst = 0;
    double layouts = 0;
    double scrolled = 0;
    for (auto _ : state) {
        HeadlessHost host({454, 454}, 2);
        WidgetList items;
        for (int i = 0; i < 200; ++i)
            items.push_back(WearEdgeItem::make(
                {.child = SizedBox::make({.height = 48, .child = Text::make({.text = "Item " + std::to_string(i)})})}));
        host.pumpWidget(WearScreen::make({.child = Column::make({.children = std::move(items)})}));
        (void)host.pumpAndSettle();
        MethodChannel crown(std::string(WearRotary::kChannel), ChannelSide::platform);
        double iterationSum = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            if (frame % 3 == 0) crown.invokeMethod("rotate", base::Value(30.0));
            const std::uint64_t before = RenderObject::layoutsPerformed();
            const auto start = Steady::now();
            host.pump(HeadlessHost::kFrameInterval);
            const double ms = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
            iterationSum += ms;
            worst = std::max(worst, ms);
            layouts += double(RenderObject::layoutsPerformed() - before);
        }
        sum += iterationSum / kFrames;
        auto first = find::text(host, "Item 0");
        scrolled = first.empty() ? 0 : 66 - first.front().rect.top;
        state.SetIterationTime(iterationSum / kFrames / 1000);
    }
    WearPlatform::setWatchMode(false);
    const double iterations = static_cast<double>(state.iterations());
    if (iterations == 0) return;
    state.counters["scroll_frame_ms"] = sum / iterations;
    state.counters["scroll_worst_ms"] = worst;
    state.counters["layouts_per_frame"] = layouts / (iterations * kFrames);
    state.counters["scrolled_px"] = scrolled;
}
BENCHMARK(BM_WatchScreenRotaryScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The accelerometer as a phone's facility: the bench hands events straight to the subscriber.
class BenchMotion final : public MotionFacility {
public:
    Cancel subscribe(MotionKind kind, std::chrono::milliseconds, std::function<void(const MotionEvent&)> onEvent,
                     std::function<void(const std::string&)>) override {
        if (kind == MotionKind::accelerometer) listener = std::move(onEvent);
        return [this] { listener = {}; };
    }
    std::function<void(const MotionEvent&)> listener;
};

void BM_SensorBridgeAccelerometerEvent(benchmark::State& state) {
    base::LogCapture quiet;
    auto motion = std::make_shared<BenchMotion>();
    MotionFacility::platform().set([motion] { return std::static_pointer_cast<MotionFacility>(motion); });
    PlatformSupport::identity().set([] { return PlatformIdentity{"android", "Android"}; });
    SensorBridge::install();
    std::string markup = "<column>";
    for (int i = 0; i < 50; ++i) markup += R"(<text @text="$sensor.accel_x $sensor.tilt_y">-</text>)";
    markup += "</column>";
    HeadlessHost host({393, 852}, 1);
    host.pumpWidget(AppsProcessor::htmlProcessor(markup));
    settleRyxScreen(host);
    double x = 0;
    for (auto _ : state) {
        x = x > 9 ? 0 : x + 0.37; // every event changes the readings
        motion->listener({.timeMs = 1, .x = x, .y = 9.8 - x, .z = 0.5});
    }
    state.counters["bound_elements"] = 50;
    host.pumpWidget(SizedBox::shrink());
    MotionFacility::platform().reset();
    PlatformSupport::identity().reset();
}
BENCHMARK(BM_SensorBridgeAccelerometerEvent)->Unit(benchmark::kMicrosecond);

void BM_ShakeReadingOverAFullWindow(benchmark::State& state) {
    ShakeSensorState sensor("s");
    for (std::int64_t t = 0; t < 60'000; t += 20)
        sensor.addSample({.timeMs = 1'000'000 + t, .x = double(t % 7), .y = double(t % 5), .z = 1});
    double value = 0;
    for (auto _ : state) {
        value += sensor.compute("x.avg.60s");
        benchmark::DoNotOptimize(value);
    }
    state.counters["samples"] = double(sensor.samples.size());
}
BENCHMARK(BM_ShakeReadingOverAFullWindow)->Unit(benchmark::kMicrosecond);

} // namespace
