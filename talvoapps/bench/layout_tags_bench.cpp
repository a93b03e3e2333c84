// Speed of the layout tags while a page moves, through the `ryx-render` code path at 393x852 and
// pixel ratio 2, every frame painted. Four pages of 300 items each: a page that snaps item by
// item, 30 rows of 10 cards that snap sideways, 20 sticky sections with sub-headers, and 30
// parallax layers among boxes. Each page is dragged up by 8 px a frame for 60 frames (the mean and
// the worst frame), then flung at 3600 px/s and left to come to rest (the frames it takes and the
// worst one). Apart: a container of 2000 children built over the frames, its first frame and the
// worst later frame's build. Each drag frame also counts the render objects it lays out.

#include "talvoapps/bench/render_stages.h"

#include "talvoapps/src/tags/builders/progressive_children.h"

#include "base/log.h"
#include "toolkit/gestures/pointer_event.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/rendering/render_object.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

namespace {

using namespace talvoapps;
using namespace toolkit;
using Steady = std::chrono::steady_clock;

// Generates page markup, renders it through renderRyxScreen() and drives the live page from the
// beforePaint callback, pumping its frames by hand. For the moving pages timeMovingPage() runs
// move() in that callback, gets one set of figures back per iteration and folds them into the
// counters. Two clocks are at work: the host's clock advances by a set step per pumped frame and
// stamps the pointer events, while the steady clock measures what a frame really costs. The times
// given to the library are set by hand, so settling and markup building stay out of them.
double millisecondsSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

std::string n(int i) { return std::to_string(i); }

/// A screen whose main area holds `body`, styled `mainStyle`.
std::string screenOf(const std::string& mainStyle, const std::string& body) {
    return "<app><screen><main style=\"" + mainStyle + "\">\n" + body + "</main></screen></app>\n";
}

std::string snapPage() {
    std::string body;
    for (int i = 0; i < 300; ++i)
        body += "<box style=\"snap-start h-240 p-16 bg-white\"><text>Item " + n(i) + "</text></box>\n";
    return screenOf("snap-y", body);
}

std::string snapRowsPage() {
    std::string body;
    for (int r = 0; r < 30; ++r) {
        body += "<row style=\"snap-x scroll-pl-16 gap-8 px-16 py-8\">";
        // Cards are numbered through the whole page: r = 2 and i = 3 give Card 23.
        for (int i = 0; i < 10; ++i)
            body +=
                "<card style=\"snap-start w-200 h-120 p-12 bg-white\"><text>Card " + n(r * 10 + i) + "</text></card>";
        body += "</row>\n";
    }
    return screenOf("", body);
}

// Nests a sub-header inside its section's sticky element, so each section bounds its own three
// parts; 20 * 3 * 5 makes the 300 entries.
std::string stickyPage() {
    std::string body;
    for (int s = 0; s < 20; ++s) {
        body += "<sticky style=\"bg-white px-16 py-8\"><text>Section " + n(s) + "</text>\n";
        for (int sub = 0; sub < 3; ++sub) {
            // The sub-header closes right after its title, so the entries that follow are children
            // of the section and not of the part.
            body += "<sticky style=\"bg-gray-100 px-16 py-4\"><text>Part " + n(sub) + "</text></sticky>\n";
            for (int i = 0; i < 5; ++i) body += "<box style=\"p-16\"><text>Entry " + n(i) + "</text></box>\n";
        }
        body += "</sticky>\n";
    }
    return screenOf("", body);
}

// Each round adds one layer and nine plain boxes, so 30 rounds give 300 items.
std::string parallaxPage() {
    std::string body;
    for (int l = 0; l < 30; ++l) {
        body += "<box parallax=\"half\" style=\"h-160 bg-indigo-600 p-16\"><text>Layer " + n(l) + "</text></box>\n";
        for (int i = 0; i < 9; ++i) body += "<box style=\"p-16 bg-white\"><text>Line " + n(i) + "</text></box>\n";
    }
    return screenOf("", body);
}

// Serves both as the result of one iteration and as the running total in timeMovingPage(), where
// dragMean is a sum and the other fields keep the largest value. Times are in milliseconds.
struct MovingFigures {
    double dragMean = 0;
    double dragWorst = 0;
    int flingFrames = 0;
    double flingWorst = 0;
    double dragLayouts = 0; ///< render objects laid out per drag frame, on average
};

void pointerAt(HeadlessHost& host, PointerEventKind kind, int pointer, Offset position, Offset delta) {
    // The stamp comes from the host's clock, so a gesture's speed follows the pumped time and not
    // how fast the machine runs.
    PointerEvent event = makePointerEvent(kind, pointer, position, host.clock().now(), PointerDeviceKind::touch);
    event.delta = delta;
    event.localDelta = delta;
    host.dispatchPointer(event);
}

// Plays a slow drag and then a fling on the same page, so the fling starts from where the drag
// left the scroll position. Only the pump calls of the 60 drag frames and of the frames after the
// fling's release are timed.
MovingFigures move(HeadlessHost& host) {
    MovingFigures figures;
    // Children still waiting to be built would add their build work to the drag frames, so they
    // are finished and settled first.
    ProgressiveChildren::finishAllNow();
    (void)host.pumpAndSettle();
    // 60 steps of 8 px take the finger from y = 600 to y = 120, which keeps it on the screen for
    // the whole drag.
    Offset at{196, 600};
    pointerAt(host, PointerEventKind::down, 1, at, {});
    constexpr int kDragFrames = 60;
    double sum = 0;
    for (int i = 0; i < kDragFrames; ++i) {
        at = at + Offset{0, -8};
        pointerAt(host, PointerEventKind::move, 1, at, {0, -8});
        // The layout counter is a running total, so a frame's share is the difference around its
        // pump.
        const std::uint64_t layoutsBefore = RenderObject::layoutsPerformed();
        auto start = Steady::now();
        host.pump(HeadlessHost::kFrameInterval);
        double ms = millisecondsSince(start);
        // Dividing each share by the frame count makes the sum a mean: 60 frames of 30 layouts add
        // 0.5 each and end at 30.
        figures.dragLayouts += double(RenderObject::layoutsPerformed() - layoutsBefore) / kDragFrames;
        sum += ms;
        figures.dragWorst = std::max(figures.dragWorst, ms);
    }
    figures.dragMean = sum / kDragFrames;
    // Held still before letting go: no fling from the slow drag.
    host.pump(std::chrono::milliseconds(200));
    pointerAt(host, PointerEventKind::up, 1, at, {});
    (void)host.pumpAndSettle();

    at = {196, 600};
    pointerAt(host, PointerEventKind::down, 2, at, {});
    // Four moves of 60 px, one frame apart, take the finger from y = 600 to y = 360 before it lets
    // go.
    for (int i = 0; i < 4; ++i) {
        at = at + Offset{0, -60};
        // The clock has to advance before each move is stamped; moves that share one time would
        // give no usable speed for a fling.
        host.pump(HeadlessHost::kFrameInterval);
        pointerAt(host, PointerEventKind::move, 2, at, {0, -60});
    }
    pointerAt(host, PointerEventKind::up, 2, at, {});
    // Ends when the page asks for no more frames. The cap stops a page that never rests, and
    // fling_frames then reads 600.
    while (host.binding().hasScheduledFrame() && figures.flingFrames < 600) {
        auto start = Steady::now();
        host.pump(HeadlessHost::kFrameInterval);
        figures.flingWorst = std::max(figures.flingWorst, millisecondsSince(start));
        ++figures.flingFrames;
    }
    return figures;
}

void timeMovingPage(benchmark::State& state, const std::string& markup) {
    base::LogCapture quiet;
    RyxRenderInput input{".", markup};
    RyxRenderOptions options;
    options.pixelRatio = 2;
    options.keepImage = false;
    options.keepRenderTree = false;
    options.settle = false;
    MovingFigures sum;
    double firstFrame = 0;
    for (auto _ : state) {
        MovingFigures figures;
        // The callback holds a reference to this iteration's figures, so it is set anew in each
        // pass before the render that calls it.
        options.beforePaint = [&figures](HeadlessHost& host) { figures = move(host); };
        auto result = renderRyxScreen(input, options);
        if (!result.ok()) {
            state.SkipWithError(result.error().message.c_str());
            return;
        }
        firstFrame += result.value().timings.total();
        // The library wants seconds: a mean drag frame of 4.2 ms is handed over as 0.0042.
        state.SetIterationTime(figures.dragMean / 1000);
        // Means are summed and divided after the loop, while the worst values take the maximum:
        // means of 4, 5 and 6 ms report 5, worst frames of 9, 12 and 10 ms report 12.
        sum.dragMean += figures.dragMean;
        sum.dragWorst = std::max(sum.dragWorst, figures.dragWorst);
        sum.flingFrames = std::max(sum.flingFrames, figures.flingFrames);
        sum.flingWorst = std::max(sum.flingWorst, figures.flingWorst);
        sum.dragLayouts = std::max(sum.dragLayouts, figures.dragLayouts);
    }
    const double iterations = static_cast<double>(state.iterations());
    // Guards the divisions below when no iteration was run.
    if (iterations == 0) return;
    state.counters["first_frame_ms"] = firstFrame / iterations;
    state.counters["drag_frame_ms"] = sum.dragMean / iterations;
    state.counters["drag_worst_ms"] = sum.dragWorst;
    state.counters["fling_frames"] = sum.flingFrames;
    state.counters["fling_worst_ms"] = sum.flingWorst;
    state.counters["layouts_per_drag_frame"] = sum.dragLayouts;
}

void BM_SnapPageMoving(benchmark::State& state) { timeMovingPage(state, snapPage()); }
void BM_SnapRowsPageMoving(benchmark::State& state) { timeMovingPage(state, snapRowsPage()); }
void BM_StickyPageMoving(benchmark::State& state) { timeMovingPage(state, stickyPage()); }
void BM_ParallaxPageMoving(benchmark::State& state) { timeMovingPage(state, parallaxPage()); }
// The reported time is one mean drag frame, far less than an iteration really takes, so a count
// chosen from it would run many more rounds; hence the fixed three.
BENCHMARK(BM_SnapPageMoving)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SnapRowsPageMoving)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StickyPageMoving)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParallaxPageMoving)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

/// 2000 children of one column: the first frame, then the frames that build the rest.
void BM_ProgressiveChildren2000(benchmark::State& state) {
    base::LogCapture quiet;
    std::string rows = "<column>\n";
    for (int i = 0; i < 2000; ++i) rows += "<text>Row " + n(i) + "</text>\n";
    RyxRenderInput input{".", screenOf("", rows + "</column>\n")};
    RyxRenderOptions options;
    options.pixelRatio = 2;
    options.keepImage = false;
    options.keepRenderTree = false;
    options.settle = false;
    double first = 0;
    double worstBuild = 0;
    int frames = 0;
    for (auto _ : state) {
        options.beforePaint = [&](HeadlessHost& host) {
            int count = 0;
            // Pumps until no children are waiting, with 1000 frames as the limit; `count` is then
            // the number of frames the rest of the column took.
            while (ProgressiveChildren::hasPending() && count < 1000) {
                host.pump(HeadlessHost::kFrameInterval);
                // The phase times belong to the frame just pumped, and only its build part is
                // compared, so layout and paint do not show in later_build_worst_ms.
                const auto& phases = host.binding().lastFramePhaseTimes();
                worstBuild = std::max(worstBuild, std::chrono::duration<double, std::milli>(phases.build).count());
                ++count;
            }
            frames = std::max(frames, count);
        };
        auto result = renderRyxScreen(input, options);
        if (!result.ok()) {
            state.SkipWithError(result.error().message.c_str());
            return;
        }
        const auto& t = result.value().timings;
        first += t.build + t.layout + t.paint;
        // Only the first frame becomes the iteration's time; the later frames pumped in the
        // callback appear in the counters alone.
        state.SetIterationTime((t.build + t.layout + t.paint) / 1000);
    }
    const double iterations = static_cast<double>(state.iterations());
    if (iterations == 0) return;
    state.counters["first_frame_ms"] = first / iterations;
    state.counters["later_build_worst_ms"] = worstBuild;
    state.counters["later_frames"] = frames;
}
BENCHMARK(BM_ProgressiveChildren2000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
