// A key typed into a 4,000-line (and a 40,000-line) markup file in the editor pane, to its repainted frame: the edit
// pipeline (workspace, undo, timers), the colouring of the lines the key changed, the code
// field's layers and the frame's layout and paint. Arg 0: the file's lines; arg 1: 1 with the preview column
// folded away, which leaves the editor's own share of the frame (the live preview draws the
// typed text anew at every key). The preview column there shows the page's stand-in; the
// engine's preview, as the program draws it, is measured apart (`BM_KeyToFrameWithEnginePreview`).

#include "base/loop.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "base/utf16.h"
#include "corvane/bench/frame_runs.h"
#include "corvane/bench/markup_file.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/turn_clock.h"
#include "corvane/ui/editor/editor_pane.h"
#include "corvane/ui/editor/editor_pane_state.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/preview/engine_previews.h"
#include "corvane/ui/preview/live_preview.h"
#include "talvoapps/src/assembly/engine_setup.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "talvoapps/src/tags/builders/progressive_children.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/widgets/element.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace corvane {
namespace {

using bench::markupFile;

/// What the key typed when the text grows: a character, or a line break (which changes the count
/// of lines the field shows).
enum class Typed { character, lineBreak };

/// One key typed (an "x" or a line break, or a Backspace when `grow` is false) and released, and
/// the frame that shows it. Kept out of line so that a profiler can single out the keys from the
/// set-up. The line break is Shift+Enter, a plain break with no indentation, which the Backspace
/// takes back.
[[gnu::noinline]] void typeKeyToFrame(toolkit::HeadlessHost& host, bool grow, Typed typed = Typed::character) {
    const bool lineBreak = typed == Typed::lineBreak;
    toolkit::KeyEvent event =
        !grow       ? toolkit::KeyEvent::down(toolkit::LogicalKeyboardKey::backspace)
        : lineBreak ? toolkit::KeyEvent::down(toolkit::LogicalKeyboardKey::enter, toolkit::KeyModifiers::shift)
                    : toolkit::KeyEvent::down(toolkit::LogicalKeyboardKey::keyX);
    if (grow && !lineBreak) event.character = "x";
    host.sendKeyEvent(event);
    // The key goes up again, as a typist's does (a key held down would repeat).
    host.sendKeyEvent(toolkit::KeyEvent::up(event.logicalKey));
    host.pumpFrame();
}

/// A key typed and taken back, and the preview caught up: the focus highlight follows the keyboard
/// from then on, as it does once a typist has typed (the first key after a pointer's would draw
/// every focusable element of the preview again).
void firstKey(toolkit::HeadlessHost& host) {
    typeKeyToFrame(host, true);
    typeKeyToFrame(host, false);
    host.pump(std::chrono::milliseconds(100));
}

/// The previewed app's long containers with every child built, which they do over the frames after
/// a render (so many a frame as take about 6 ms of real time), and the frame that shows them.
void settlePreview(toolkit::HeadlessHost& host) {
    if (!talvoapps::ProgressiveChildren::hasPending()) return;
    talvoapps::ProgressiveChildren::finishAllNow();
    host.pumpFrame();
}

/// Opens `text` in an editor pane of `host` with the caret at `caret` (UTF-16 code units) and the
/// preview column folded away when `fold`, ready for a typist's first timed key.
void openForTyping(toolkit::HeadlessHost& host, const std::string& text, int caret, bool fold) {
    host.pumpWidget(Talvo::themed(toolkit::Navigator::make({.home = EditorPane::make({})})));
    auto found = toolkit::find::byType<EditorPane>(host);
    auto& pane = *static_cast<EditorPaneState*>(static_cast<toolkit::StatefulElement*>(found[0].element)->state());
    pane.code().setValue({text, toolkit::TextSelection::collapsed(caret)});
    if (fold) pane.togglePreview();
    pane.codeFocus_->requestFocus();
    host.pumpFrame();
    // What the opening set going ends before the first key, as it does before a typist's: the
    // column's slide after the fold, the idle tidy and its spark, the preview's render. The
    // clock stands still while the keys are timed, so an animation left running would stay
    // mid-way and repaint the whole window at every key.
    host.pump(std::chrono::seconds(6));
    firstKey(host);
    settlePreview(host);
}

/// Opens `text` as openForTyping does and times one key and its frame a round.
void typeKeysInPane(benchmark::State& state, const std::string& text, int caret, bool fold,
                    Typed typed = Typed::character) {
    toolkit::HeadlessHost host({1280, 720});
    openForTyping(host, text, caret, fold);
    bool grow = true;
    for (auto _ : state) {
        // Typing and deleting in turn keeps the text's length steady.
        typeKeyToFrame(host, grow, typed);
        grow = !grow;
    }
}

void BM_KeyToFrameIn4000Lines(benchmark::State& state) {
    talvoapps::IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
    (void)toolkit::FontRegistry::registerBundledFonts(base::testing::depsDir());
    const std::string text = markupFile(static_cast<int>(state.range(0)));
    typeKeysInPane(state, text, static_cast<int>(text.size() / 2), state.range(1) != 0);
    talvoapps::IconFontTable::setFontDirectory({});
}
BENCHMARK(BM_KeyToFrameIn4000Lines)
    ->Args({400, 0})
    ->Args({4000, 0})
    ->Args({400, 1})
    ->Args({4000, 1})
    ->Args({40000, 0})
    ->Args({40000, 1})
    ->Apply(bench::framesTimed);

/// The same with a line break typed (and taken back) in the middle of a line, the preview folded:
/// each key changes the count of lines, which the field, the colouring and the line index follow.
/// Arg 0: the file's lines.
void BM_KeyToFrameIn4000LinesEnter(benchmark::State& state) {
    talvoapps::IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
    (void)toolkit::FontRegistry::registerBundledFonts(base::testing::depsDir());
    const std::string text = markupFile(static_cast<int>(state.range(0)));
    typeKeysInPane(state, text, static_cast<int>(text.size() / 2), true, Typed::lineBreak);
    talvoapps::IconFontTable::setFontDirectory({});
}
BENCHMARK(BM_KeyToFrameIn4000LinesEnter)->Arg(4000)->Arg(40000)->Apply(bench::framesTimed);

/// The engine's set-up and previews, as the program has them, for the benchmarks below.
class EnginePreviewShown {
public:
    EnginePreviewShown() {
        talvoapps::EngineSettings settings{.supportFolder = (temp_ / "engine").string(),
                                           .bundledDataFolder = base::testing::depsDir()};
        std::filesystem::create_directories(settings.supportFolder);
        talvoapps::EngineSetup::install(settings);
        (void)talvoapps::EngineSetup::registerBundledFonts(settings);
        talvoapps::IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
        (void)toolkit::FontRegistry::registerBundledFonts(base::testing::depsDir());
        LivePreview::defaultParts().set(enginePreviewParts());
    }
    ~EnginePreviewShown() {
        LivePreview::defaultParts().set(LivePreviewParts{});
        talvoapps::IconFontTable::setFontDirectory({});
    }

private:
    testing::TempFolder temp_;
};

/// The caret in the words of the middle line of a file of `lines` lines (UTF-16 code units), so
/// that every key changes the app.
int middleWords(const std::string& text, int lines) {
    const std::size_t words = text.find(">Item " + std::to_string(lines / 2) + " ") + 6;
    return static_cast<int>(base::utf16Length(std::string_view(text).substr(0, words)));
}

/// The key with the engine drawing the preview beside the editor, as the program does. The
/// preview follows the typed text once the key's frame is over (at the loop's next turn, timed by
/// `BM_PreviewCatchUpAfterKey`): the clock stands still here, so the frame timed is the key's
/// own. Arg 0: the file's lines.
void BM_KeyToFrameWithEnginePreview(benchmark::State& state) {
    EnginePreviewShown engine;
    const int lines = static_cast<int>(state.range(0));
    const std::string text = markupFile(lines);
    typeKeysInPane(state, text, middleWords(text, lines), false);
}
BENCHMARK(BM_KeyToFrameWithEnginePreview)->Arg(400)->Arg(4000)->Arg(40000)->Apply(bench::framesTimed);

/// The pane open for typing in the middle line of a file of `lines` lines, with the engine drawing
/// the preview beside it.
struct EngineTyping {
    explicit EngineTyping(int lines) : text(markupFile(lines)) {
        openForTyping(host, text, middleWords(text, lines), false);
    }
    EnginePreviewShown engine;
    std::string text;
    toolkit::HeadlessHost host{{1280, 720}};
};

/// The first key after a pointer press, with the engine drawing the preview: the press turns the
/// focus highlight to the pointer's, and the key turns it back to the keyboard's, which only the
/// focused element shows. The press is the one the window's pointer route reports to the focus
/// manager (wherever it lands), and is not timed. Arg 0: the file's lines.
void BM_FirstKeyAfterPointerPress(benchmark::State& state) {
    EngineTyping typing(static_cast<int>(state.range(0)));
    toolkit::HeadlessHost& host = typing.host;
    bool grow = true;
    for (auto _ : state) {
        state.PauseTiming();
        toolkit::FocusManager::instance().handlePointerDown();
        host.pumpFrame();
        state.ResumeTiming();
        typeKeyToFrame(host, grow);
        grow = !grow;
    }
}
BENCHMARK(BM_FirstKeyAfterPointerPress)->Arg(400)->Arg(4000)->Arg(40000)->Apply(bench::framesTimed);

/// From a key to the frame that shows the app rendered again for it: the key's frame, then the
/// loop's next turn (a millisecond of the clock), in which the preview parses the text and
/// renders, and its frame. Arg 0: the file's lines.
void BM_PreviewCatchUpAfterKey(benchmark::State& state) {
    EngineTyping typing(static_cast<int>(state.range(0)));
    toolkit::HeadlessHost& host = typing.host;
    bool grow = true;
    for (auto _ : state) {
        typeKeyToFrame(host, grow);
        host.pump(std::chrono::milliseconds(1));
        settlePreview(host);
        grow = !grow;
    }
}
BENCHMARK(BM_PreviewCatchUpAfterKey)->Arg(400)->Arg(4000)->Arg(40000)->Apply(bench::framesTimed);

/// The longest turn of the loop from a key to the frame that shows the app rendered again for it:
/// a key typed during the catch-up waits for the turn running when it comes, so the longest turn is
/// the longest a key can wait. The loop's next millisecond runs a timer a turn, and a frame asked
/// for meanwhile as a turn of its own; the time reported is the longest turn's (the key's own frame
/// among them), measured on the loop thread. The long containers' children built over the frames
/// after (a few milliseconds a frame) are not among the turns. Arg 0: the file's lines.
void BM_KeyWaitDuringPreviewCatchUp(benchmark::State& state) {
    EngineTyping typing(static_cast<int>(state.range(0)));
    toolkit::HeadlessHost& host = typing.host;
    testing::TurnClock loop(host.clock());
    base::ClockOverride turns(loop);
    bool grow = true;
    for (auto _ : state) {
        std::chrono::duration<double> longest{0};
        auto turn = [&](auto&& run) {
            const auto start = std::chrono::steady_clock::now();
            run();
            longest = std::max<std::chrono::duration<double>>(longest, std::chrono::steady_clock::now() - start);
        };
        turn([&] { typeKeyToFrame(host, grow); });
        grow = !grow;
        const base::TimePoint end = loop.now() + std::chrono::milliseconds(1);
        bool fired = true;
        while (fired) {
            turn([&] { fired = loop.fireNext(end); });
            turn([&] { host.pump(); });
        }
        loop.moveTo(end);
        turn([&] { host.pump(); });
        state.SetIterationTime(longest.count());
        settlePreview(host);
    }
}
BENCHMARK(BM_KeyWaitDuringPreviewCatchUp)
    ->Arg(400)
    ->Arg(4000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

/// A figure of this process's memory from /proc/self/status ("VmRSS:" now, "VmHWM:" its peak), in KB.
long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
    return 0;
}

/// Sets the peak resident size back to the size now, so that the peak read later is this run's.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

/// Hands freed memory back to the system: glibc's malloc_trim, and mimalloc's collection of the
/// calling thread's free pages where mimalloc serves malloc (malloc_trim does nothing for it).
void trimHeap() {
    using Collect = void (*)(bool);
    if (auto collect = reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "mi_collect"))) collect(true);
    malloc_trim(0);
}

/// The editor's memory with a file of arg 0 lines opened in it, over the empty editor: the peak
/// while it opens, is shown and takes 20 keys (each after a pause, so each its own undo step), and
/// what it keeps afterwards. Arg 1: 1 with the preview column folded away. The keys never let the
/// loop run, so the answers of checks on worker threads wait there, each worker idle with the
/// pages its check freed; `settled_MB` is what is kept once the loop has handed them back (the
/// workers end) and the heap is trimmed, as the program's loop does between keys.
void BM_EditorMemoryWithLines(benchmark::State& state) {
    talvoapps::IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
    (void)toolkit::FontRegistry::registerBundledFonts(base::testing::depsDir());
    for (auto _ : state) {
        toolkit::HeadlessHost host({1280, 720});
        host.pumpWidget(Talvo::themed(toolkit::Navigator::make({.home = EditorPane::make({})})));
        auto found = toolkit::find::byType<EditorPane>(host);
        auto& pane = *static_cast<EditorPaneState*>(static_cast<toolkit::StatefulElement*>(found[0].element)->state());
        if (state.range(1) != 0) pane.togglePreview();
        pane.codeFocus_->requestFocus();
        host.pumpFrame();
        malloc_trim(0);
        const long empty = statusKb("VmRSS:");
        const std::size_t tasks = base::spawnedCount();
        resetPeak();
        const std::string text = markupFile(static_cast<int>(state.range(0)));
        pane.code().setValue({text, toolkit::TextSelection::collapsed(static_cast<int>(text.size() / 2))});
        host.pumpFrame();
        for (int key = 0; key < 20; ++key) {
            host.clock().advance(std::chrono::seconds(2));
            typeKeyToFrame(host, true);
        }
        const long peak = statusKb("VmHWM:");
        malloc_trim(0);
        const long kept = statusKb("VmRSS:");
        // Until the tasks the file started (its checks among them) have answered.
        base::Loop::runUntil([tasks] { return base::spawnedCount() <= tasks; }, 120000);
        trimHeap();
        const long settled = statusKb("VmRSS:");
        state.counters["peak_MB"] = double(peak - empty) / 1024;
        state.counters["kept_MB"] = double(kept - empty) / 1024;
        state.counters["settled_MB"] = double(settled - empty) / 1024;
    }
    talvoapps::IconFontTable::setFontDirectory({});
}
BENCHMARK(BM_EditorMemoryWithLines)
    ->Args({4000, 0})
    ->Args({40000, 0})
    ->Args({40000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace corvane
