// A page of 150 selection controls (switches, checkboxes, radios, chips, sliders and list rows)
// at 1280×720 in the headless host: its first frame, and the frame after the pointer moves from
// one control onto another.

#include "toolkit/controls/checkbox.h"
#include "toolkit/controls/chip.h"
#include "toolkit/controls/list_tile.h"
#include "toolkit/controls/radio.h"
#include "toolkit/controls/slider.h"
#include "toolkit/controls/switch.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/widgets.h"

#include <benchmark/benchmark.h>

#include <string>

namespace toolkit {
namespace {

WidgetPtr page(int groups = 25) {
    WidgetList controls;
    for (int i = 0; i < groups; ++i) {
        const std::string n = std::to_string(i);
        controls.push_back(Switch::make({.value = i % 2 == 0, .onChanged = [](bool) {}}));
        controls.push_back(Checkbox::make({.value = i % 3 == 0, .onChanged = [](std::optional<bool>) {}}));
        controls.push_back(Radio::make({.value = n, .groupValue = "3", .onChanged = [](const std::string&) {}}));
        controls.push_back(Chip::make(
            {.variant = ChipVariant::filter, .label = "Filter " + n, .selected = i % 2 == 1, .onSelected = [](bool) {
             }}));
        controls.push_back(SizedBox::make(
            {.width = 160,
             .child = Slider::make({.value = i / 25.0, .divisions = i % 2 ? 5 : 0, .onChanged = [](double) {}})}));
        controls.push_back(SizedBox::make(
            {.width = 200,
             .child = CheckboxListTile::make({.value = i % 2 == 0,
                                              .onChanged = [](std::optional<bool>) {},
                                              .tile = {.title = Text::plain("Row " + n), .dense = true}})}));
    }
    return Theme::make({.data = ThemeData::light(),
                        .child = Wrap::make({.spacing = 4, .runSpacing = 4, .children = std::move(controls)})});
}

void BM_SelectionPageFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        HeadlessHost host({1280, 720});
        host.setRoot(page());
        state.ResumeTiming();
        host.pumpFrame();
    }
}
BENCHMARK(BM_SelectionPageFirstFrame)->Unit(benchmark::kMillisecond);

// Arg: groups of six controls on the page (25: the whole page; 1: the frame's cost without the rest).
void BM_SelectionHoverChangeFrame(benchmark::State& state) {
    HeadlessHost host({1280, 720});
    host.pumpWidget(page(static_cast<int>(state.range(0))));
    const Offset a = find::byType<Switch>(host).front().rect.center();
    const Offset b = find::byType<Checkbox>(host).front().rect.center();
    host.hoverAt(a);
    host.pumpFrame();
    bool onA = true;
    for (auto _ : state) {
        onA = !onA;
        host.hoverAt(onA ? a : b);
        host.pumpFrame();
    }
}
BENCHMARK(BM_SelectionHoverChangeFrame)->Arg(25)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace toolkit
