// Speed of a glass window frame: a phone-sized window (393 × 852 at pixel ratio 2) over a page in
// its own boundary, the page blurred by 10 and veiled, and the rim band drawn by the glass rim
// program from the page's snapshot, on one and on four painting threads; and the rim program's
// two passes alone.

#include "talvoapps/src/charts/glass/glass_rim_program.h"
#include "talvoapps/src/charts/glass/glass_window.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/painting/display_list.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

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
    return {.radius = 44, .blur = 10, .dim = 0.2, .rim = 14, .rimZoom = 1.35,
            .rimColor = Color(0xccffffff), .rimInnerColor = Color(0x66ffffff), .rimDim = 0.1, .link = std::move(link)};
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

} // namespace
