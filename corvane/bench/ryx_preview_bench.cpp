// A text change in a 300-element screen, to the repainted preview: the signature parse, the
// engine's render of the new text and the frame's build, layout and paint at the device's logical
// size, painted at the window's pixel ratio (the second argument: 1 or a HiDPI desktop's 2). And
// the same for a large document that loops, conditionals and user tags expand, at 250 KB and 1 MB.
// And the first text change after an app is opened in the preview, the apps opened in turn.

#include "base/loop.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "corvane/bench/frame_runs.h"
#include "corvane/ui/preview/ryx_preview.h"
#include "talvoapps/bench/expanded_document.h"
#include "talvoapps/src/assembly/engine_setup.h"
#include "toolkit/foundation/key.h"
#include "toolkit/host/headless_host.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvane {
namespace {

/// A screen of `elements` elements: rows of a box holding a title and a detail line.
std::string screen(int elements, const std::string& title) {
    std::string text = "<column style=\"p-16 gap-8\">\n  <text style=\"text-xl font-bold\">" + title + "</text>\n";
    int count = 2;
    for (int i = 0; count + 3 <= elements; ++i, count += 3) {
        text += "  <box style=\"p-8 bg-gray-100 rounded-8\">\n    <text style=\"font-semibold\">Row " +
                std::to_string(i) + "</text>\n    <text style=\"text-sm text-gray-500\">Detail of row " +
                std::to_string(i) + "</text>\n  </box>\n";
    }
    return text + "</column>\n";
}

/// Shows `textFor(edit)` in a preview at each round, a new edit each time, to its painted frame.
template <typename TextFor>
void timeTextChanges(benchmark::State& state, double pixelRatio, const TextFor& textFor) {
    std::string support = (std::filesystem::temp_directory_path() / "corvane-preview-bench-XXXXXX").string();
    if (!::mkdtemp(support.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    talvoapps::EngineSettings settings{.supportFolder = support, .bundledDataFolder = base::testing::depsDir()};
    talvoapps::EngineSetup::install(settings);
    (void)talvoapps::EngineSetup::registerBundledFonts(settings);
    const DeviceSpec& device = kDevices.front();
    toolkit::HeadlessHost host({device.width, device.height}, pixelRatio);
    int edit = 0;
    auto show = [&] {
        host.pumpWidget(RyxPreview::make({.text = textFor(edit++), .device = device}));
        // The render completes on the loop; the frame after it paints the new screen.
        base::Loop::runUntil([] { return base::spawnedCount() == 0; }, 10000);
        host.pumpFrame();
        (void)host.renderToImage();
    };
    show();
    for (auto _ : state) show();
    std::error_code ignored;
    std::filesystem::remove_all(support, ignored);
}

void BM_TextChangeToRepaintedPreview(benchmark::State& state) {
    const int elements = static_cast<int>(state.range(0));
    timeTextChanges(state, static_cast<double>(state.range(1)),
                    [&](int edit) { return screen(elements, "Orders " + std::to_string(edit)); });
}
BENCHMARK(BM_TextChangeToRepaintedPreview)->Args({300, 1})->Args({300, 2})->Apply(bench::framesTimed);

/// Arg 0: the document's size in kilobytes. Each edit changes the words of its first paragraph.
void BM_TextChangeToRepaintedLargePreview(benchmark::State& state) {
    const std::string document = talvoapps::bench::generatedDocument(static_cast<std::size_t>(state.range(0)) * 1000);
    const std::size_t words = document.find("Paragraph 0 ");
    timeTextChanges(state, 1, [&](int edit) {
        std::string text = document;
        text.replace(words, 12, "Paragraph " + std::to_string(edit) + " ");
        return text;
    });
}
BENCHMARK(BM_TextChangeToRepaintedLargePreview)->Arg(250)->Arg(1000)->Apply(bench::framesTimed);

/// Each round opens the next of two apps in a new preview, run from its own folder as the program
/// runs it, and times the first text change after its first render. Arg 0: 1 when the apps name
/// style aliases of their own (a `<styles>` record), each app its own; 2 when each is an `<app>`
/// that declares its own styles and configuration part beside the screen.
void BM_FirstTextChangeAfterOpeningAnApp(benchmark::State& state) {
    std::string support = (std::filesystem::temp_directory_path() / "corvane-preview-bench-XXXXXX").string();
    if (!::mkdtemp(support.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    talvoapps::EngineSettings settings{.supportFolder = support + "/support",
                                       .bundledDataFolder = base::testing::depsDir()};
    talvoapps::EngineSetup::install(settings);
    (void)talvoapps::EngineSetup::registerBundledFonts(settings);
    const int declared = static_cast<int>(state.range(0));
    const std::string folders[] = {support + "/app-a", support + "/app-b"};
    for (const std::string& folder : folders) std::filesystem::create_directories(folder);
    auto textOf = [&](int app, const std::string& title) {
        std::string text = screen(300, title);
        if (declared == 0) return text;
        for (std::size_t at = 0; (at = text.find("p-8 bg-gray-100 rounded-8", at)) != std::string::npos;)
            text.replace(at, 25, "tile bg-gray-100");
        const std::string styles = "  <styles tile=\"p-8 rounded-" + std::to_string(8 + app) + "\"></styles>\n";
        if (declared == 1) return text.insert(text.find('\n') + 1, styles);
        return "<app>\n  <config primary-color=\"#3366" + std::to_string(10 + app) +
               "\" default-text=\"mb-1\"></config>\n" + styles + "  <screen><main>\n" + text +
               "  </main></screen>\n</app>\n";
    };
    const DeviceSpec& device = kDevices.front();
    toolkit::HeadlessHost host({device.width, device.height}, 1);
    int opened = 0;
    auto show = [&](int app, const std::string& title) {
        host.pumpWidget(RyxPreview::make({.key = toolkit::makeKey("opened-" + std::to_string(opened)),
                                          .text = textOf(app, title),
                                          .device = device,
                                          .filesFolder = folders[app]}));
        base::Loop::runUntil([] { return base::spawnedCount() == 0; }, 10000);
        host.pumpFrame();
        (void)host.renderToImage();
    };
    for (auto _ : state) {
        state.PauseTiming();
        const int app = ++opened % 2;
        show(app, "Orders");
        state.ResumeTiming();
        show(app, "Orders, edited");
    }
    std::error_code ignored;
    std::filesystem::remove_all(support, ignored);
}
BENCHMARK(BM_FirstTextChangeAfterOpeningAnApp)->Arg(0)->Arg(1)->Arg(2)->Apply(bench::framesTimed);

} // namespace
} // namespace corvane
