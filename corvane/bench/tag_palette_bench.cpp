// Inserting a palette snippet into a 10,000-line markup file: at the caret halfway down, and in
// the first screen for an entry that goes there.

#include "corvane/services/editor/tag_palette.h"

#include <benchmark/benchmark.h>

#include <string>

namespace corvane {
namespace {

std::string longFile() {
    std::string text = "<app>\n    <screen>\n        <main>\n";
    for (int i = 0; i < 9994; ++i) text += "            <p>Line " + std::to_string(i) + " — déjà vu</p>\n";
    text += "        </main>\n    </screen>\n</app>\n";
    return text;
}

const TagEntry& entryOf(const std::string& tag) {
    for (const auto& group : kTagGroups())
        for (const auto& entry : group.entries)
            if (entry.tag == tag) return entry;
    return kTagGroups().front().entries.front();
}

void BM_InsertTag(benchmark::State& state) {
    const std::string text = longFile();
    const TagEntry& entry = entryOf(state.range(0) == 0 ? "column" : "bottom-navigation-bar");
    const auto middle = toolkit::TextSelection::collapsed(static_cast<int>(text.size() / 2));
    for (auto _ : state) benchmark::DoNotOptimize(insertTag(text, middle, entry));
}
BENCHMARK(BM_InsertTag)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace corvane
