// Fixed cost of a small phone screen, taken through the `ryx-render` code path at 393x852: two
// screens beside this file, `phone_home.ryx` (31 elements: an app bar, a header with an avatar and
// two lines of text, three cards of an icon, a title, a line of text and a row, a bottom bar) and
// `pet_blue.ryx` (the new app's sample home screen: its configuration, a wordmark bar, a hero of
// two lines, three icon actions, a card with a gradient picture and three lines). Measured apart:
// the parse of the text into records, and the whole way from text to the laid-out tree (parse,
// the build of the records into the element description, the first frame's build and layout);
// the frame's paint runs but is not counted, or (the warm variants) is left out. A text rendered
// again finds its parse kept; the new-text variants parse a text not seen lately at each render.
// scripts/bench-small-screen-chromium sets the new-text variants against Chromium.

#include "talvoapps/bench/render_stages.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/document/include_loader.h"

#include "base/log.h"
#include "base/task.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace talvoapps;

/// A screen beside this file, read once; empty when it cannot be read.
struct ScreenFile {
    const char* name;
    const RyxRenderInput& input() const;
};

constexpr ScreenFile kPhoneHome{"phone_home.ryx"};
constexpr ScreenFile kPetBlue{"pet_blue.ryx"};

/// `text` with `spaces` more spaces after the name of the root's start tag and of each of its
/// children's: the same records, from a text none of whose parts was read before.
std::string spacedOut(std::string_view text, std::size_t spaces) {
    std::string out;
    out.reserve(text.size() + spaces * 8);
    int depth = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        out += text[at];
        if (text[at] != '<' || at + 1 >= text.size()) continue;
        if (text[at + 1] == '/') {
            --depth;
            continue;
        }
        if (!std::isalpha(static_cast<unsigned char>(text[at + 1]))) continue;
        while (at + 1 < text.size() && (std::isalnum(static_cast<unsigned char>(text[at + 1])) || text[at + 1] == '-'))
            out += text[++at];
        if (depth <= 1) out.append(spaces, ' ');
        const std::size_t close = text.find('>', at);
        if (close != std::string_view::npos && text[close - 1] != '/') ++depth;
    }
    return out;
}

const RyxRenderInput& ScreenFile::input() const {
    static std::map<std::string, RyxRenderInput> read;
    auto found = read.find(name);
    if (found != read.end()) return found->second;
    auto text = readRyxRenderInput(std::string(CORVANE_BENCH_DIR) + "/" + name);
    return read.emplace(name, text.ok() ? text.value() : RyxRenderInput{}).first->second;
}

/// The screen's text spaced out in 16 ways: more texts than the parses kept per text, so taken in
/// turn (across the benchmark's runs too) each is parsed afresh, as an edited screen's text is,
/// while all else stays warm.
const RyxRenderInput& freshText(const ScreenFile& screen) {
    struct Texts {
        std::vector<RyxRenderInput> spaced;
        std::size_t turn = 0;
    };
    static std::map<std::string, Texts> made;
    Texts& texts = made[screen.name];
    if (texts.spaced.empty())
        for (std::size_t spaces = 1; spaces <= 16; ++spaces)
            texts.spaced.push_back({screen.input().folder, spacedOut(screen.input().markup, spaces)});
    return texts.spaced[texts.turn++ % texts.spaced.size()];
}

/// Whether the screen was read; the first call also sets the engine up for the renders, with the
/// web-font service on a closed loopback port: the sample's Google font is bundled, and its fetch
/// fails at once instead of leaving the machine.
bool readable(benchmark::State& state, const ScreenFile& screen) {
    static const bool prepared = [] {
        EngineSettings settings = ryxRenderSettings();
        settings.webFontService = "http://127.0.0.1:9";
        prepareRyxRender(settings);
        return true;
    }();
    (void)prepared;
    if (!screen.input().markup.empty()) return true;
    state.SkipWithError((std::string(screen.name) + " could not be read").c_str());
    return false;
}

void timeParse(benchmark::State& state, const ScreenFile& screen) {
    base::LogCapture quiet;
    if (!readable(state, screen)) return;
    RyxWarnings::setEnabled(true);
    const RyxRenderInput& input = screen.input();
    AppsProcessor::setDocumentSource({std::make_shared<FolderIncludeLoader>(input.folder), input.folder});
    for (auto _ : state)
        benchmark::DoNotOptimize(base::runTask(AppsProcessor::parseDocument(freshText(screen).markup)));
}

void BM_SmallScreenParse(benchmark::State& state) { timeParse(state, kPhoneHome); }
BENCHMARK(BM_SmallScreenParse)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PetBlueParse(benchmark::State& state) { timeParse(state, kPetBlue); }
BENCHMARK(BM_PetBlueParse)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

/// Iteration time: text to the laid-out tree; the stages as counters (milliseconds). With `paint`
/// each frame is also painted (1179x2556 pixels, not counted), which leaves the caches cold for the
/// next iteration; without it the next iteration finds what this one left. With `freshText` each
/// iteration's text is one not parsed lately; without it the same text comes again, and its parse
/// is the one kept from the last.
void timeTextToLaidOutTree(benchmark::State& state, const ScreenFile& screen, bool paint, bool freshText = false) {
    base::LogCapture quiet;
    if (!readable(state, screen)) return;
    RyxRenderOptions options;
    options.keepImage = false;
    options.keepRenderTree = false;
    options.paint = paint;
    // The first frame is the measure; nothing after it is waited for.
    options.settle = false;
    RenderStages stages;
    for (auto _ : state) {
        auto timings = stages.render(state, freshText ? ::freshText(screen) : screen.input(), options);
        if (!timings) return;
        state.SetIterationTime(timings->laidOut() / 1000);
    }
    stages.report(state, false);
}

#define SMALL_SCREEN_BENCHMARK(name)                                                                                   \
    BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true)

void BM_SmallScreenTextToLaidOutTree(benchmark::State& state) { timeTextToLaidOutTree(state, kPhoneHome, true); }
SMALL_SCREEN_BENCHMARK(BM_SmallScreenTextToLaidOutTree);

void BM_SmallScreenTextToLaidOutTreeWarm(benchmark::State& state) { timeTextToLaidOutTree(state, kPhoneHome, false); }
SMALL_SCREEN_BENCHMARK(BM_SmallScreenTextToLaidOutTreeWarm);

/// As the variants above, with a text not parsed lately at each render: the parse is counted, as a
/// browser counts parsing the same screen's text. Painted, each render follows the last one's paint,
/// which takes many times the render: a shorter least time keeps their runs to seconds.
void BM_SmallScreenNewTextToLaidOutTreeWarm(benchmark::State& state) {
    timeTextToLaidOutTree(state, kPhoneHome, false, true);
}
SMALL_SCREEN_BENCHMARK(BM_SmallScreenNewTextToLaidOutTreeWarm);

void BM_SmallScreenNewTextToLaidOutTree(benchmark::State& state) {
    timeTextToLaidOutTree(state, kPhoneHome, true, true);
}
SMALL_SCREEN_BENCHMARK(BM_SmallScreenNewTextToLaidOutTree)->MinTime(0.05);

void BM_PetBlueNewTextToLaidOutTreeWarm(benchmark::State& state) {
    timeTextToLaidOutTree(state, kPetBlue, false, true);
}
SMALL_SCREEN_BENCHMARK(BM_PetBlueNewTextToLaidOutTreeWarm);

void BM_PetBlueNewTextToLaidOutTree(benchmark::State& state) { timeTextToLaidOutTree(state, kPetBlue, true, true); }
SMALL_SCREEN_BENCHMARK(BM_PetBlueNewTextToLaidOutTree)->MinTime(0.05);

} // namespace
