// A frame of 1,000 boxes with short texts at 1280×720: relayout and repaint after one text
// changes (the goal is a median well under 4 ms).

#include "toolkit/foundation/edge_insets.h"
#include "toolkit/rendering/pipeline_owner.h"
#include "toolkit/rendering/proxy_box.h"
#include "toolkit/rendering/render_flex.h"
#include "toolkit/rendering/render_paragraph.h"
#include "toolkit/rendering/render_view.h"
#include "toolkit/rendering/render_wrap.h"
#include "toolkit/rendering/shifted_box.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace toolkit {
namespace {

TextSpan label(const std::string& text) {
    TextStyle style;
    style.fontSize = 12;
    return TextSpan(text, style);
}

// `owner` and `texts` hold raw pointers into the tree that `view` owns, so neither may be used
// once the view is gone.
struct Scene {
    PipelineOwner owner;
    std::unique_ptr<RenderView> view;
    std::vector<RenderParagraph*> texts;

    /// 20 rows of 50 cells; with `rowBoundaries` each row is a repaint boundary.
    explicit Scene(bool rowBoundaries) {
        auto column = std::make_unique<RenderFlex>(Axis::vertical, MainAxisAlignment::start, MainAxisSize::max,
                                                   CrossAxisAlignment::stretch);
        // Twenty 60-wide cells with 2 between them take 1238 of 1280, so 50 cells wrap into three
        // lines, 52 high. The 20 rows need 1040, and the last ones fall below the 720-high window.
        for (int r = 0; r < 20; ++r) {
            auto row = std::make_unique<RenderWrap>(Axis::horizontal, WrapAlignment::start, 2, WrapAlignment::start, 2);
            for (int i = 0; i < 50; ++i) {
                auto text = std::make_unique<RenderParagraph>(label("item " + std::to_string(r * 50 + i)));
                // The pointer is taken before the move below; moving the unique_ptr leaves the
                // paragraph at the same address.
                texts.push_back(text.get());
                row->add(std::make_unique<RenderConstrainedBox>(
                    BoxConstraints::tight(Size{60, 16}),
                    std::make_unique<RenderPadding>(EdgeInsets::all(1), std::move(text))));
            }
            if (rowBoundaries) {
                column->add(std::make_unique<RenderRepaintBoundary>(std::move(row)));
            } else {
                column->add(std::move(row));
            }
        }
        view = std::make_unique<RenderView>(Size{1280, 720}, 1, std::move(column));
        owner.setRootNode(view.get());
        // Paint needs the sizes from layout. Doing a whole frame here leaves only the update to
        // the timed loop.
        owner.flushLayout();
        owner.flushPaint();
    }
    // Members are destroyed in reverse order, the view before the owner, so the root is detached
    // while the tree still exists.
    ~Scene() { owner.setRootNode(nullptr); }
};

void BM_FrameAfterOneTextChange(benchmark::State& state) {
    Scene scene(state.range(0) != 0);
    int n = 0;
    for (auto _ : state) {
        // Text 500 opens row 10, at y = 520 and so inside the window. The counter makes each new
        // text differ from the last.
        scene.texts[500]->setText(label("changed " + std::to_string(n++)));
        scene.owner.flushLayout();
        scene.owner.flushPaint();
    }
    state.counters["surfaces"] = scene.owner.surfaceAllocations();
}
BENCHMARK(BM_FrameAfterOneTextChange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        // Building and tearing down the tree are timed too.
        Scene scene(false);
        benchmark::DoNotOptimize(scene.view->frameImage());
    }
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace toolkit
