// Speed of the device services. A round watch screen (454x454, pixel ratio 2, watch mode) of 200
// edge-scaled items, each a line of text, turned by the crown: a rotary event of 30 px every third
// frame (20 a second), every frame painted. Reported: the mean and worst scroll frame, the render
// objects laid out per frame (edge scaling and the indicator act at paint time, so none), and how
// far the list went.

#include "talvoapps/src/controls/device/device_info.h"
#include "talvoapps/src/wearable/wear_edge_item.h"
#include "talvoapps/src/wearable/wear_screen.h"
#include "talvoapps/src/wearable/wear_scroll_aids.h"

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

} // namespace
