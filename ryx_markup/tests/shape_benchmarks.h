#pragma once

// The doubling series of the markup shapes as benchmarks: each shape read at n, 2n, 4n, 8n and 16n
// units, so the times of one series compare as the input grows (linear: each twice the last).

#include "ryx_markup/tests/markup_shapes.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace ryx_markup::testing {

/// Runs `series` at exactly n, 2n, 4n, 8n and 16n (a range would round the sizes between to powers
/// of two, and the first two would not be a doubling).
inline void doublings(benchmark::internal::Benchmark* series, std::size_t n) {
    for (std::size_t k = 0; k < 5; ++k) series->Arg(static_cast<std::int64_t>(n << k));
}

/// Registers "`reader`/`shape`/n" for every shape and doubling; `read` reads one input.
template <typename Read>
bool registerShapeSeries(std::string_view reader, std::size_t n, Read read) {
    for (const MarkupShape& shape : kMarkupShapes) {
        const std::string name = std::string(reader) + "/" + std::string(shape.name);
        benchmark::internal::Benchmark* series =
            benchmark::RegisterBenchmark(name.c_str(), [make = shape.make, read](benchmark::State& state) {
                const std::string input = make(static_cast<std::size_t>(state.range(0)));
                for (auto _ : state) read(input);
                state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
            });
        doublings(series, n);
        series->Unit(benchmark::kMillisecond);
    }
    return true;
}

} // namespace ryx_markup::testing
