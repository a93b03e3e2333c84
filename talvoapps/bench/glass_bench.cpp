// Speed of a glass window frame: a phone-sized window (393 × 852 at pixel ratio 2) over a page in
// its own boundary, the page blurred by 10 and veiled, and the rim band drawn by the glass rim
// program from the page's snapshot, on one and on four painting threads; and the rim program's
// two passes alone; and a frame early in a portal's opening (its window already most of the
// screen, blur and rim not yet faded); and a water frame (393 × 400 at pixel ratio 2, two rings),
// and the water program alone.

#include "talvoapps/src/charts/glass/glass_rim_program.h"
#include "talvoapps/src/charts/glass/glass_window.h"
#include "talvoapps/src/charts/glass/water_builders.h"
#include "talvoapps/src/charts/glass/water_program.h"
#include "talvoapps/src/charts/portal/portal_look.h"

#include "toolkit/animation/animation_controller.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/painting/display_list.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace talvoapps;
using toolkit::Color;

/// A page of coloured stripes.
toolkit::WidgetPtr page() {
    toolkit::WidgetList rows;
    for (int i = 0; i < 24; ++i)
        rows.push_back(toolkit::SizedBox::make(
            {.height = 36,
             .child = toolkit::ColoredBox::make({.color = Color(0xff000000u | (0x2f5fa0u * (i + 1) & 0xffffffu))})}));
    return toolkit::Column::make({.children = std::move(rows)});
}

GlassLook phoneLook(PortalLinkPtr link) {
    return {.radius = 44,
            .blur = 10,
            .dim = 0.2,
            .rim = 14,
            .rimZoom = 1.35,
            .rimColor = Color(0xccffffff),
            .rimInnerColor = Color(0x66ffffff),
            .rimDim = 0.1,
            .link = std::move(link)};
}

void BM_GlassWindowFrame393x852(benchmark::State& state) {
    GlassRimProgram::install();
    toolkit::DisplayList::setMaxThreads(static_cast<int>(state.range(0)));
    toolkit::HeadlessHost host{{393, 852}, 2};
    auto link = std::make_shared<PortalLink>();
    host.pumpWidget(GlassWindow::make(
        {.look = phoneLook(link),
         .child = ScreenPinned::make({.child = PortalBoundary::make({.link = link, .child = page()})})}));
    auto found = host.findRenderObjects(
        [](const toolkit::RenderBox& b) { return dynamic_cast<const RenderGlassWindow*>(&b) != nullptr; });
    auto* window = static_cast<RenderGlassWindow*>(found.front());
    for (int i = 0; i < 3; ++i) {
        window->markNeedsPaint();
        host.pumpFrame();
        benchmark::DoNotOptimize(host.renderToImage());
    }
    if (!window->drewBand()) {
        state.SkipWithError("the band was not drawn");
        return;
    }
    for (auto _ : state) {
        window->markNeedsPaint();
        host.pumpFrame();
        benchmark::DoNotOptimize(host.renderToImage());
    }
    toolkit::DisplayList::setMaxThreads(0);
}
BENCHMARK(BM_GlassWindowFrame393x852)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlassRimPasses393x852(benchmark::State& state) {
    toolkit::Image snapshot = toolkit::Image::create(786, 1704);
    toolkit::Image target = toolkit::Image::create(786, 1704);
    ShaderFrame frame;
    frame.floats = {393, 852, 44, 14, 1.35F, 1, 1, 1, 0.8F, 1, 1, 1, 0.4F, 0, 0.1F};
    frame.samplers = {{.image = &snapshot}};
    const GlassRimProgram program;
    for (auto _ : state) {
        frame.floats[13] = 0;
        program.paint(frame, target);
        frame.floats[13] = 1;
        program.paint(frame, target);
        benchmark::DoNotOptimize(target.data());
    }
}
BENCHMARK(BM_GlassRimPasses393x852)->Unit(benchmark::kMillisecond);

void BM_PortalTransitionFrame393x852(benchmark::State& state) {
    GlassRimProgram::install();
    toolkit::DisplayList::setMaxThreads(static_cast<int>(state.range(0)));
    toolkit::HeadlessHost host{{393, 852}, 2};
    auto link = std::make_shared<PortalLink>();
    auto controller = std::make_shared<toolkit::AnimationController>(std::chrono::milliseconds(1000));
    controller->setValue(0.05);
    const PortalLook look = PortalLook::withRim(PortalLook::fromStyle("rounded-3xl blur-10 dim-20"), {{"rim", "14"}});
    host.pumpWidget(PortalTransition::make({.animation = controller,
                                            .naturalRect = toolkit::Rect::fromLTWH(24, 300, 345, 220),
                                            .startRect = toolkit::Rect::fromLTWH(24, 300, 345, 220),
                                            .look = look,
                                            .link = link,
                                            .child = PortalBoundary::make({.link = link, .child = page()})}));
    for (int i = 0; i < 3; ++i) {
        controller->setValue(0.05 + i * 0.001);
        host.pumpFrame();
        benchmark::DoNotOptimize(host.renderToImage());
    }
    auto found = host.findRenderObjects(
        [](const toolkit::RenderBox& b) { return dynamic_cast<const RenderGlassWindow*>(&b) != nullptr; });
    if (found.empty() || !static_cast<RenderGlassWindow*>(found.front())->drewBand()) {
        state.SkipWithError("the band was not drawn");
        return;
    }
    // Each frame of an opening is new: no frame repeats one that a cache could still hold.
    int frame = 0;
    for (auto _ : state) {
        controller->setValue(0.05 + (++frame % 64) * 0.0002);
        host.pumpFrame();
        benchmark::DoNotOptimize(host.renderToImage());
    }
    toolkit::DisplayList::setMaxThreads(0);
}
BENCHMARK(BM_PortalTransitionFrame393x852)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WaterFrame393x400(benchmark::State& state) {
    WaterProgram::install();
    WaterShader::forget();
    toolkit::DisplayList::setMaxThreads(static_cast<int>(state.range(0)));
    toolkit::HeadlessHost host{{393, 400}, 2};
    auto record = std::make_shared<TagData>();
    record->tag = "water";
    record->attributes = {{"caustics", "true"}, {"style", "rounded-xl"}};
    host.pumpWidget(toolkit::Align::make({.alignment = toolkit::Alignment::topLeft(),
                                          .child = WaterBuilders::buildWater(record, 0, 1, {})({toolkit::SizedBox::make(
                                              {.width = 393, .height = 400, .child = page()})})}));
    host.tapAt({100, 100});
    host.tapAt({300, 250});
    for (int i = 0; i < 5; ++i) host.pump(std::chrono::milliseconds(16));
    for (auto _ : state) {
        host.pump(std::chrono::milliseconds(16));
        benchmark::DoNotOptimize(host.renderToImage());
    }
    toolkit::DisplayList::setMaxThreads(0);
}
BENCHMARK(BM_WaterFrame393x400)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The water program alone over 393 × 400 at pixel ratio 2 with caustics and two rings: on the
/// grid (0) and at every pixel (1), on one and four painting threads.
void BM_WaterProgram393x400(benchmark::State& state) {
    toolkit::DisplayList::setMaxThreads(static_cast<int>(state.range(1)));
    toolkit::Image content = toolkit::Image::create(786, 800);
    auto* pixels = reinterpret_cast<std::uint32_t*>(content.data());
    for (int i = 0; i < 786 * 800; ++i) pixels[i] = 0xff000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
    content.markDirty();
    toolkit::Image target = toolkit::Image::create(786, 800);
    ShaderFrame frame;
    frame.floats = {393, 400, 2.5F, 9.6F, 120, 0.3F, 0.6F, 12, 0, 0, 0, 0, 2, 100, 100, 0.8F, 1, 300, 250, 0.4F, 1};
    frame.floats.resize(WaterProgram::kFloats);
    frame.samplers = {{.image = &content}};
    const WaterProgram program;
    for (auto _ : state) {
        if (state.range(0) == 0) program.paint(frame, target);
        else WaterProgram::paintEveryPixel(frame, target);
        benchmark::DoNotOptimize(target.data());
    }
    toolkit::DisplayList::setMaxThreads(0);
}
BENCHMARK(BM_WaterProgram393x400)
    ->Args({0, 1})
    ->Args({0, 4})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
