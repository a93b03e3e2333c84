// The language knowledge: decoding the embedded spec document and tag schema (done once per thread
// at first use), and the per-token and per-attribute questions a check asks many times.

#include "base/json.h"
#include "talvo_core/src/language/language_spec.h"
#include "talvo_core/src/language/ryx_reference.h"
#include "talvo_core/src/language/ryx_vocabulary.h"

#include <benchmark/benchmark.h>

#include <string_view>

namespace {

void BM_DecodeLanguageSpec(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(base::parseJson(talvo_core::languageSpecText()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(talvo_core::languageSpecText().size()));
}
BENCHMARK(BM_DecodeLanguageSpec)->Unit(benchmark::kMillisecond);

// A style attribute's worth of tokens of every kind: exact, prefixed, conditioned, colours, fonts.
constexpr std::string_view kTokens[] = {"flex",       "p-4",        "md:dark:px-6",    "w-1/2",          "bg-blue-500",
                                        "rounded-xl", "font-inter", "text-lg",         "press:scale-95", "opacity-60",
                                        "font-md",    "itallic",    "deep-orange-300", "h-screen",       "gap-1.5"};

void BM_StyleTokenKnown(benchmark::State& state) {
    talvo_core::styleTokenKnown("flex"); // the tables are built at first use, outside the timing
    for (auto _ : state) {
        for (std::string_view token : kTokens) benchmark::DoNotOptimize(talvo_core::styleTokenKnown(token));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(std::size(kTokens)));
}
BENCHMARK(BM_StyleTokenKnown);

void BM_AttributeKnownOn(benchmark::State& state) {
    talvo_core::attributeKnownOn("app-bar", "title");
    for (auto _ : state) {
        benchmark::DoNotOptimize(talvo_core::attributeKnownOn("app-bar", "title_style"));
        benchmark::DoNotOptimize(talvo_core::attributeKnownOn("input", "placeholder"));
        benchmark::DoNotOptimize(talvo_core::attributeKnownOn("row", "frobnicate"));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 3);
}
BENCHMARK(BM_AttributeKnownOn);

void BM_NearIcons(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(talvo_core::nearIcons("shoping_cart"));
}
BENCHMARK(BM_NearIcons)->Unit(benchmark::kMicrosecond);

} // namespace
