// The history views over a real store of 10,000 versions of a 30-file app (written once with git
// fast-import): the History tool's and the History section's frames at 200 versions (a change of
// the timeline alone, and a tick of the playing replay), a save's
// reload with the changes cache warm (from the session's notification to the frame, with the git
// runs each reload starts), the line diff and Redline blocks of two 4,000-line files (5 % of the
// lines changed, and all of them, with the peak memory the comparison takes), and seeking a
// 200-version replay to its end.

#include "base/loop.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "corvane/bench/frame_runs.h"
#include "corvane/models/app_session.h"
#include "corvane/services/projects/app_library.h"
#include "corvane/services/projects/project_history.h"
#include "corvane/services/projects/project_history_changes.h"
#include "corvane/services/projects/replay.h"
#include "corvane/services/projects/text_diff.h"
#include "corvane/ui/history/file_diff_view.h"
#include "corvane/ui/history/history_pane.h"
#include "corvane/ui/history/history_tool.h"
#include "corvane/ui/history/replay_view.h"
#include "corvane/ui/kit/talvo.h"
#include "talvo_core/bench/bench_folder.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/element.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

// The bytes the program holds now and at most since the last reset, for the diff's memory. Every
// replaceable form of `operator new` and `delete` is given, so that none reaches another allocator
// with a block of this one: each block carries its size in a header before it.
namespace {
std::atomic<std::size_t> heldBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* take(std::size_t size, std::size_t align) {
    const std::size_t header = std::max<std::size_t>(align, 16);
    const std::size_t whole = (size + header + header - 1) / header * header;
    void* block = align > 16 ? std::aligned_alloc(header, whole) : std::malloc(size + header);
    if (!block) return nullptr;
    *static_cast<std::size_t*>(block) = size;
    const std::size_t now = heldBytes.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
    return static_cast<char*>(block) + header;
}
void give(void* pointer, std::size_t align) noexcept {
    if (!pointer) return;
    void* block = static_cast<char*>(pointer) - std::max<std::size_t>(align, 16);
    heldBytes.fetch_sub(*static_cast<std::size_t*>(block), std::memory_order_relaxed);
    std::free(block);
}
void* takeOrThrow(std::size_t size, std::size_t align) {
    if (void* block = take(size, align)) return block;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return takeOrThrow(size, 16); }
void* operator new[](std::size_t size) { return takeOrThrow(size, 16); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return take(size, 16); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return take(size, 16); }
void* operator new(std::size_t size, std::align_val_t align) { return takeOrThrow(size, std::size_t(align)); }
void* operator new[](std::size_t size, std::align_val_t align) { return takeOrThrow(size, std::size_t(align)); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return take(size, std::size_t(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return take(size, std::size_t(align));
}
void operator delete(void* pointer) noexcept { give(pointer, 16); }
void operator delete[](void* pointer) noexcept { give(pointer, 16); }
void operator delete(void* pointer, std::size_t) noexcept { give(pointer, 16); }
void operator delete[](void* pointer, std::size_t) noexcept { give(pointer, 16); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { give(pointer, 16); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { give(pointer, 16); }
void operator delete(void* pointer, std::align_val_t align) noexcept { give(pointer, std::size_t(align)); }
void operator delete[](void* pointer, std::align_val_t align) noexcept { give(pointer, std::size_t(align)); }
void operator delete(void* pointer, std::size_t, std::align_val_t align) noexcept { give(pointer, std::size_t(align)); }
void operator delete[](void* pointer, std::size_t, std::align_val_t align) noexcept {
    give(pointer, std::size_t(align));
}
void operator delete(void* pointer, std::align_val_t align, const std::nothrow_t&) noexcept {
    give(pointer, std::size_t(align));
}
void operator delete[](void* pointer, std::align_val_t align, const std::nothrow_t&) noexcept {
    give(pointer, std::size_t(align));
}

namespace corvane {
namespace {

constexpr int kFiles = 30;
constexpr int kVersions = 10000;

std::string screen(int index, int version) {
    std::string text = "<screen id=\"s" + std::to_string(index) + "\">\n  <column style=\"p-16 gap-8\">\n";
    for (int line = 0; line < 30; ++line) text += "    <p>Line " + std::to_string(line) + "</p>\n";
    return text + "    <p>Version " + std::to_string(version) + "</p>\n  </column>\n</screen>\n";
}

std::string pathOf(int file) { return "screens/screen" + std::to_string(file) + ".ryx"; }

/// The app folder with its store, made once for every benchmark of this file.
struct Store {
    talvo_core::bench::BenchFolder folder;
    std::shared_ptr<talvo_core::SystemProcessRunner> runner = std::make_shared<talvo_core::SystemProcessRunner>();
    std::shared_ptr<ProjectHistory> history;
    AppLibrary::Files files;
    std::string error;
    int next = kVersions;

    Store() {
        std::vector<std::string> paths;
        for (int file = 0; file < kFiles; ++file) {
            paths.push_back(pathOf(file));
            folder.write(paths.back(), screen(file, 0));
        }
        history = std::make_shared<ProjectHistory>(folder.root(), std::nullopt, runner);
        auto first = base::runTask(history->record("Opened Bench", paths));
        if (!first) {
            error = history->lastError().value_or("The first version was not recorded.");
            return;
        }
        // The other versions, one changed file each, in one fast-import stream.
        std::string stream;
        std::vector<int> latest(kFiles, 0);
        for (int version = 1; version < kVersions; ++version) {
            const int file = version % kFiles;
            latest[file] = version;
            const std::string message = "Edited " + pathOf(file);
            const std::string text = screen(file, version);
            stream += "commit refs/heads/main\ncommitter Talvo Apps <history@corvane.local> " +
                      std::to_string(1700000000 + version) + " +0000\ndata " + std::to_string(message.size()) + "\n" +
                      message + "\n";
            if (version == 1) stream += "from " + first->hash + "\n";
            stream += "M 100644 inline " + pathOf(file) + "\ndata " + std::to_string(text.size()) + "\n" + text + "\n";
        }
        talvo_core::ProcessOptions options;
        options.standardInput = std::move(stream);
        auto imported = base::runTask(
            runner->run("git", {"--git-dir=" + history->gitDir(), "fast-import", "--quiet"}, std::move(options)));
        if (imported.exitCode != 0) {
            error = "git fast-import failed: " + imported.standardError;
            return;
        }
        (void)base::runTask(history->git({"update-ref", ProjectHistory::kPositionRef, "refs/heads/main"}));
        (void)base::runTask(history->git({"read-tree", "refs/heads/main"}));
        for (int file = 0; file < kFiles; ++file) {
            folder.write(pathOf(file), screen(file, latest[file]));
            files.emplace_back(pathOf(file), screen(file, latest[file]));
        }
    }

    /// One more version, as a save records it; answers the new tip.
    std::string recordOne();
};

Store& store() {
    static Store made;
    return made;
}

template <typename T>
base::Task<void> into(base::Task<T> task, std::optional<T>* out) {
    *out = co_await std::move(task);
}

/// Waits for `task` on real time. Under a host's virtual clock `runTask` would move time on to
/// git's time limit while git runs, and end it there.
template <typename T>
T onRealTime(base::Task<T> task) {
    std::optional<T> out;
    base::spawn(into(std::move(task), &out), "history bench");
    base::Loop::runUntil([&] { return out.has_value(); }, 60000);
    if (!out) throw std::runtime_error("git did not answer in a minute");
    return std::move(*out);
}

std::string Store::recordOne() {
    const int file = next % kFiles;
    const std::string text = screen(file, next++);
    folder.write(pathOf(file), text);
    auto entry = onRealTime(history->record("Edited " + pathOf(file), {pathOf(file)}));
    return entry ? entry->hash : std::string();
}

void useBundledFonts() {
    talvoapps::IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
    (void)toolkit::FontRegistry::registerBundledFonts(base::testing::depsDir());
}

/// A session over the store's app, as the editor has it.
struct OpenApp {
    AppLibrary library{store().folder.root() + "/library", store().folder.root() + "/support"};
    std::shared_ptr<AppSession> session;

    OpenApp() {
        RyxApp app;
        app.id = "bench";
        app.name = "Bench";
        app.dir = store().folder.root();
        session = std::make_shared<AppSession>(
            app, store().files, store().history, library,
            [](const std::string&, FolderWatch::Listener) { return std::unique_ptr<FolderWatch>(); });
    }
};

/// Lets the loop run (git's answers) and the host's frames go until `done`.
bool settle(toolkit::HeadlessHost& host, const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
        host.clock().advance(std::chrono::milliseconds(1));
        base::Loop::runUntil(done, 5);
        host.pumpFrame();
    }
    return done();
}

ReplayController* paneReplay(toolkit::HeadlessHost& host) {
    auto found = toolkit::find::byType<ReplayView>(host);
    if (found.empty()) return nullptr;
    return static_cast<const ReplayView&>(found[0].widget()).args.controller.get();
}

/// The History section over the app, once its replay has loaded.
bool showPane(toolkit::HeadlessHost& host, const OpenApp& open) {
    host.pumpWidget(Talvo::themed(toolkit::ScaffoldMessenger::make(
        {.child = toolkit::Navigator::make({.home = HistoryPane::make({.session = open.session})})})));
    return settle(host, [&] { return paneReplay(host) != nullptr; });
}

void BM_HistoryToolFrame(benchmark::State& state) {
    if (!store().error.empty()) return state.SkipWithError(store().error.c_str());
    useBundledFonts();
    OpenApp open;
    const std::vector<HistoryEntry> versions = onRealTime(store().history->timeline());
    toolkit::HeadlessHost host({420, 1000});
    std::optional<HistoryEntry> reviewed;
    base::ChangeNotifier changed;
    host.pumpWidget(Talvo::themed(toolkit::Navigator::make(
        {.home = toolkit::ListenableBuilder::make(
             {.listenable = &changed, .builder = [&](toolkit::BuildContext&, const toolkit::WidgetPtr&) {
                  return HistoryTool::make({.session = open.session, .reviewed = reviewed, .onReview = [](auto) {}});
              }})})));
    if (!settle(host, [&] { return !toolkit::find::byKey(host, toolkit::makeKey("history-strip")).empty(); }))
        return state.SkipWithError("The versions did not load.");
    std::size_t i = 0;
    for (auto _ : state) {
        // Another version under review: every row is built again, laid out and painted.
        reviewed = versions[++i % versions.size()];
        changed.notifyListeners();
        host.pumpFrame();
    }
    state.counters["rows"] = static_cast<double>(versions.size());
}
BENCHMARK(BM_HistoryToolFrame)->Apply(bench::framesTimed);

/// Arg 0: a change of the timeline alone (the speed); 1: a tick of the playing replay (a character
/// typed: the code, the tabs and the knob).
void BM_HistoryPaneFrame(benchmark::State& state) {
    if (!store().error.empty()) return state.SkipWithError(store().error.c_str());
    useBundledFonts();
    OpenApp open;
    toolkit::HeadlessHost host({1600, 1000});
    if (!showPane(host, open)) return state.SkipWithError("The replay did not load.");
    ReplayController& replay = *paneReplay(host);
    const bool ticks = state.range(0) == 1;
    auto restart = [&] {
        replay.seek(replay.steps().size() - 1);
        replay.play();
        host.pumpFrame();
    };
    if (ticks) restart();
    double speed = 1;
    for (auto _ : state) {
        if (!ticks) {
            speed = speed == 1 ? 2 : 1;
            replay.setSpeed(speed);
            host.pumpFrame();
            continue;
        }
        if (replay.done()) {
            state.PauseTiming();
            restart();
            state.ResumeTiming();
        }
        host.clock().advanceToNext();
        host.pumpFrame();
    }
    state.counters["marks"] = static_cast<double>(replay.steps().size());
}
BENCHMARK(BM_HistoryPaneFrame)->Arg(0)->Arg(1)->Apply(bench::framesTimed);

void BM_WarmReloadAfterASave(benchmark::State& state) {
    if (!store().error.empty()) return state.SkipWithError(store().error.c_str());
    useBundledFonts();
    OpenApp open;
    toolkit::HeadlessHost host({1600, 1000});
    if (!showPane(host, open)) return state.SkipWithError("The replay did not load.");
    std::size_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string tip = store().recordOne();
        if (tip.empty()) return state.SkipWithError("A version was not recorded.");
        const std::size_t before = store().history->gitRuns();
        state.ResumeTiming();
        open.session->notifyListeners();
        if (!settle(host, [&] {
                ReplayController* replay = paneReplay(host);
                return replay && !replay->steps().empty() && replay->steps().back().entry.hash == tip;
            }))
            return state.SkipWithError("The reload did not show the new version.");
        runs += store().history->gitRuns() - before;
    }
    state.counters["git_runs_per_reload"] =
        benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WarmReloadAfterASave)->Apply(bench::framesTimed);

std::string numbered(int lines, int changedEvery) {
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += (changedEvery > 0 && i % changedEvery == 7 ? "    <p>Changed " : "    <p>Line ") + std::to_string(i) +
                "</p>\n";
    return text;
}

/// Arg 0: 1 for every line different, else one line in 20.
void BM_LineDiffAndRedline4000(benchmark::State& state) {
    const std::string before = numbered(4000, 0);
    std::string after;
    if (state.range(0) == 1) {
        for (int i = 0; i < 4000; ++i) after += "  <text>Other " + std::to_string(i) + "</text>\n";
    } else {
        after = numbered(4000, 20);
    }
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t base = heldBytes.load();
        peakBytes.store(base);
        std::vector<DiffLine> lines = TextDiff::lineDiff(before, after);
        std::vector<RedlineBlock> blocks = redlineBlocks(lines, true);
        benchmark::DoNotOptimize(blocks);
        peak = std::max(peak, peakBytes.load() - base);
    }
    state.counters["peak_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LineDiffAndRedline4000)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_SeekToTheEndOf200Versions(benchmark::State& state) {
    if (!store().error.empty()) return state.SkipWithError(store().error.c_str());
    std::vector<HistoryEntry> timeline = base::runTask(store().history->timeline());
    std::vector<ReplayStep> steps =
        base::runTask(buildReplay(std::move(timeline), changesReader(store().history.get())));
    ReplayController replay(std::move(steps));
    for (auto _ : state) {
        replay.seek(0);
        replay.seek(replay.steps().size());
        benchmark::DoNotOptimize(replay.previewText());
    }
    state.counters["versions"] = static_cast<double>(replay.steps().size());
}
BENCHMARK(BM_SeekToTheEndOf200Versions)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
} // namespace corvane
