// The checks of generated markup and the reference grounding on a generated 1000-line screen
// with seed rows, handlers and 300 text elements; and one decode of the embedded language document.

#include "base/json.h"
#include "corvane/services/ai/generator/create_aware_validator.h"
#include "corvane/services/ai/generator/edit_aware_validator.h"
#include "corvane/services/ai/generator/ryx_auto_fix.h"
#include "corvane/services/ai/generator/ryx_engine_check.h"
#include "corvane/services/ai/generator/ryx_generation.h"
#include "corvane/services/ai/generator/ryx_model_habits.h"
#include "corvane/services/ai/generator/ryx_restore.h"
#include "corvane/services/ai/grounding/ryx_grounding.h"
#include "corvane/services/ai/markup/ryx_style_repairs.h"
#include "corvane/services/ai/markup/ryx_tag_vocabulary.h"
#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/language/language_spec.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <thread>

namespace {

// A screen of exactly 1000 lines: a database with seed rows, 300 text elements, buttons with
// handlers and filler rows.
std::string generatedScreen(bool edited) {
    std::string text = "<screen>\n<database name=\"app\">\n<model name=\"city\">\n<field name=\"name\"/>\n</model>\n";
    text += "<seed model=\"city\">[";
    for (int i = 0; i < 40; ++i) text += std::string(i ? "," : "") + "{\"name\":\"City " + std::to_string(i) + "\"}";
    text += "]</seed>\n</database>\n";
    int lines = 8;
    for (int i = 0; i < 300; ++i, ++lines) {
        const bool changed = edited && i == 150;
        text += "<text style=\"" + std::string(changed ? "text-xl bold" : "text-sm") + "\">Line " + std::to_string(i) +
                (changed ? " says hello again" : " says hello") + "</text>\n";
    }
    for (int i = 0; i < 200; ++i, ++lines) {
        text += "<button @click=\"$count = $count + " + std::to_string(i) + "\" style=\"p-2\">Tap " +
                std::to_string(i) + "</button>\n";
    }
    text += "<@foreach in=\"city\" as=\"c\">\n";
    lines += 1;
    while (lines < 998) {
        text += "<row style=\"gap-2\"><icon name=\"star\"/></row>\n";
        ++lines;
    }
    text += "</@foreach>\n</screen>\n";
    return text;
}

const std::string& screen() {
    static const std::string text = generatedScreen(false);
    return text;
}

const std::string& editedScreen() {
    static const std::string text = generatedScreen(true);
    return text;
}

void BM_StructuralValidator(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(corvane::checkRyxStructure(screen()));
}
BENCHMARK(BM_StructuralValidator)->Unit(benchmark::kMillisecond);

void BM_CreateAwareValidator(benchmark::State& state) {
    const corvane::CreateAwareCheck check("a screen of cities: Oslo, Bergen, Tromso at 7:30 AM, 72°F and 15% rain");
    for (auto _ : state) benchmark::DoNotOptimize(check(screen()));
}
BENCHMARK(BM_CreateAwareValidator)->Unit(benchmark::kMillisecond);

// A candidate declaring N distinct lists, a quarter of them never shown: the time grows with N,
// not with its square.
void BM_CreateAwareValidatorManyModels(benchmark::State& state) {
    std::string text = "<screen>\n";
    for (int i = 0; i < state.range(0); ++i) {
        const std::string name = (i % 3 ? "list-" : "list") + std::to_string(i);
        text += "<model name=\"" + name + "\"></model>\n";
        if (i % 4 == 0) text += "<@foreach in=\"" + name + "\" as=\"c\"></@foreach>\n";
        if (i % 4 == 1) text += "<button action=\"#db." + name + ".create\">a</button>\n";
        if (i % 4 == 2) text += "<@foreach each=\"c in " + name + "\"></@foreach>\n";
    }
    text += "</screen>\n";
    const corvane::CreateAwareCheck check("lists");
    for (auto _ : state) benchmark::DoNotOptimize(check(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CreateAwareValidatorManyModels)
    ->RangeMultiplier(4)
    ->Range(1000, 16000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_EditAwareValidator(benchmark::State& state) {
    const corvane::EditAwareCheck check(screen(), "make line 150 bigger and say \"hello again\"");
    for (auto _ : state) benchmark::DoNotOptimize(check(editedScreen()));
}
BENCHMARK(BM_EditAwareValidator)->Unit(benchmark::kMillisecond);

void BM_EditAwareValidatorBuild(benchmark::State& state) {
    for (auto _ : state) {
        corvane::EditAwareCheck check(screen(), "make line 150 bigger and say \"hello again\"");
        benchmark::DoNotOptimize(&check);
    }
}
BENCHMARK(BM_EditAwareValidatorBuild)->Unit(benchmark::kMillisecond);

void BM_RestoreStylesAndSeeds(benchmark::State& state) {
    for (auto _ : state) {
        auto styles = corvane::restoreUntouchedStyles(screen(), editedScreen(), "make line 150 bigger");
        auto seeds = corvane::restoreSeeds(screen(), styles.first, "make line 150 bigger");
        benchmark::DoNotOptimize(seeds);
    }
}
BENCHMARK(BM_RestoreStylesAndSeeds)->Unit(benchmark::kMillisecond);

// Registered before the warm excerpts so it sees the process's first build of the tables.
void BM_GroundingFirstBuild(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(corvane::RyxGrounding::referenceExcerpts("button row", 1500));
    const auto size = corvane::RyxGrounding::tableSize();
    state.counters["passages"] = static_cast<double>(size.passages);
    state.counters["words"] = static_cast<double>(size.words);
    state.counters["table_bytes"] = static_cast<double>(size.bytes);
}
BENCHMARK(BM_GroundingFirstBuild)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GroundingExcerpts(benchmark::State& state) {
    (void)corvane::RyxGrounding::referenceExcerpts("warm", 1500);
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvane::RyxGrounding::referenceExcerpts(
            "How do I show a list of rows from the database with a button that deletes one?", 3500));
    }
}
BENCHMARK(BM_GroundingExcerpts)->Unit(benchmark::kMillisecond);

void BM_DecodeLanguageDocument(benchmark::State& state) {
    const std::string_view text = talvo_core::languageSpecText();
    for (auto _ : state) benchmark::DoNotOptimize(base::parseJson(text));
    state.counters["characters"] = static_cast<double>(text.size());
}
BENCHMARK(BM_DecodeLanguageDocument)->Unit(benchmark::kMillisecond);

void BM_AutoFixRyx(benchmark::State& state) {
    const std::string app = "<app>\n" + screen() + "</app>\n";
    for (auto _ : state) benchmark::DoNotOptimize(corvane::autoFixRyx(app));
}
BENCHMARK(BM_AutoFixRyx)->Unit(benchmark::kMillisecond);

// The one checker run inside autoFixRyx, to subtract from it.
void BM_AutoFixCheckerRun(benchmark::State& state) {
    const std::string app = "<app>\n" + screen() + "</app>\n";
    for (auto _ : state) benchmark::DoNotOptimize(talvo_core::checkRyx(app));
}
BENCHMARK(BM_AutoFixCheckerRun)->Unit(benchmark::kMillisecond);

void BM_ModelHabits(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(corvane::modelHabits(screen()));
}
BENCHMARK(BM_ModelHabits)->Unit(benchmark::kMillisecond);

void BM_FixStyleTokens10000(benchmark::State& state) {
    std::vector<std::string> words;
    for (int i = 0; i < 10000; ++i) words.push_back(i % 3 ? "bg-sky-" + std::to_string(100 + i % 9 * 100) : "p-4");
    for (auto _ : state) benchmark::DoNotOptimize(corvane::fixStyleTokens(words));
}
BENCHMARK(BM_FixStyleTokens10000)->Unit(benchmark::kMillisecond);

// The vocabulary's first build on a fresh thread, the document decode included.
void BM_VocabularyFirstBuild(benchmark::State& state) {
    for (auto _ : state) {
        std::thread([] { benchmark::DoNotOptimize(corvane::ryxTagVocabulary().tagAlias.size()); }).join();
    }
}
BENCHMARK(BM_VocabularyFirstBuild)->Unit(benchmark::kMillisecond);

void BM_EngineCheckAroundCreateAware(benchmark::State& state) {
    const corvane::RyxValidator validator =
        corvane::withEngineCheck(corvane::createAwareValidator("A list of cities with a counter"));
    const std::string app = "<app>\n" + screen() + "</app>\n";
    for (auto _ : state) benchmark::DoNotOptimize(base::runTask(validator(app)));
}
BENCHMARK(BM_EngineCheckAroundCreateAware)->Unit(benchmark::kMillisecond);

// Each pass of the automatic fixes on 5 MB of "<a " without any ">".
void BM_AutoFixPassOnOpenTags(benchmark::State& state) {
    static const std::string text = [] {
        std::string out;
        while (out.size() < 5'000'000) out += "<a ";
        return out;
    }();
    using Pass = std::function<std::string(std::string_view, corvane::RyxRepairs&)>;
    static const std::vector<Pass> passes = {
        corvane::dropTextAfterApp, corvane::wrapFragment,        corvane::foldIconAttributes,
        corvane::fixIconNames,     corvane::fixWebWeights,       corvane::balanceTags,
        corvane::declareToggles,   corvane::moveContentIntoMain, corvane::wrapMissingScreen,
        corvane::hoistMisplaced,   corvane::fixStyleAttributes,  corvane::dropUnreadAttributes};
    const Pass& pass = passes[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) {
        corvane::RyxRepairs repairs;
        benchmark::DoNotOptimize(pass(text, repairs));
    }
}
BENCHMARK(BM_AutoFixPassOnOpenTags)->DenseRange(0, 11)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
