#pragma once

// Benchmark renders through the `ryx-render` code path, with the mean milliseconds of each stage
// reported as counters ("parse_ms", "records_ms", …).

#include "talvoapps/tests/tools/ryx_render_core.h"

#include <benchmark/benchmark.h>

#include <optional>

namespace talvoapps {

class RenderStages {
public:
    /// Renders once for a benchmark iteration and adds its timings; a failed render stops the
    /// benchmark with its error and answers nothing.
    std::optional<RyxRenderTimings> render(benchmark::State& state, const RyxRenderInput& input,
                                           const RyxRenderOptions& options) {
        auto result = renderRyxScreen(input, options);
        if (!result.ok()) {
            state.SkipWithError(result.error().message.c_str());
            return std::nullopt;
        }
        sum_ += result.value().timings;
        return result.value().timings;
    }

    /// Each iteration renders `input` to its first frame, without settling, timed by the render's
    /// own total (for a benchmark on manual time); then the stages, paint included.
    static void timeFirstFrames(benchmark::State& state, const RyxRenderInput& input) {
        RyxRenderOptions options;
        options.keepImage = false;
        options.keepRenderTree = false;
        options.settle = false;
        RenderStages stages;
        for (auto _ : state) {
            auto timings = stages.render(state, input, options);
            if (!timings) return;
            state.SetIterationTime(timings->total() / 1000);
        }
        stages.report(state, true);
    }

    /// The mean of each stage over the iterations; paint only when asked.
    void report(benchmark::State& state, bool withPaint) const {
        const double n = static_cast<double>(state.iterations());
        if (n == 0) return;
        state.counters["parse_ms"] = sum_.parse / n;
        state.counters["records_ms"] = sum_.records / n;
        state.counters["build_ms"] = sum_.build / n;
        state.counters["layout_ms"] = sum_.layout / n;
        if (withPaint) state.counters["paint_ms"] = sum_.paint / n;
    }

private:
    RyxRenderTimings sum_; // milliseconds, over every render
};

} // namespace talvoapps
