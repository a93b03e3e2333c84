#pragma once

// How the IDE's frame benchmarks are run: wall-clock milliseconds (a frame waits on the loop and
// the renderer, not only on this thread), five repetitions and their aggregates alone.

#include <benchmark/benchmark.h>

namespace corvane::bench {

inline void framesTimed(benchmark::internal::Benchmark* run) {
    run->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

} // namespace corvane::bench
