#pragma once

// How the IDE's frame benchmarks are run: wall-clock milliseconds (a frame waits on the loop and
// the renderer, not only on this thread), five repetitions and their aggregates alone; and the
// wheel step that the scroll-frame benchmarks repeat.

#include "toolkit/gestures/pointer_event.h"
#include "toolkit/host/headless_host.h"

#include <benchmark/benchmark.h>

namespace corvane::bench {

inline void framesTimed(benchmark::internal::Benchmark* run) {
    run->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

/// One wheel step of `dy` logical pixels with the pointer at `at`, and the frame it causes.
inline void wheelFrame(toolkit::HeadlessHost& host, toolkit::Offset at, double dy) {
    toolkit::PointerScrollEvent wheel;
    wheel.position = at;
    wheel.scrollDelta = {0, dy};
    host.dispatchPointer(wheel);
    host.pumpFrame();
}

} // namespace corvane::bench
