// The feedback drawer over a thread of 2,000 entries (five a day, every tenth with an attached
// file, the last twenty still waiting) in a 1280 × 720 window: opening the drawer until the thread
// has jumped to its newest bubble (its start and the history read included), those frames alone,
// one frame of a 120-pixel wheel scroll over the thread; and that history's read
// (`FeedbackHistory::list`) and `add` of one more entry once it has been read.

#include "base/files.h"
#include "base/json.h"
#include "base/loop.h"
#include "base/preferences.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "corvane/bench/frame_runs.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/program/feedback.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/test_controller.h"
#include "corvane/ui/feedback/feedback_drawer.h"
#include "corvane/ui/kit/talvo.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 2000;

std::vector<FeedbackEntry> longThread() {
    std::vector<FeedbackEntry> entries;
    const auto start = std::chrono::system_clock::now() - std::chrono::hours(24 * (kEntries / 5 + 1));
    for (int i = 0; i < kEntries; ++i) {
        FeedbackEntry entry;
        entry.clientId = "c" + std::to_string(i);
        entry.message = "Message " + std::to_string(i) +
                        ": the preview of the settings screen jumps when the keyboard opens, and the tab bar's "
                        "labels are cut on the smallest phone.";
        entry.writtenAt = std::chrono::time_point_cast<FeedbackMessage::Time::duration>(
            start + std::chrono::hours(24 * (i / 5)) + std::chrono::minutes(i % 5 * 7));
        entry.sent = i < kEntries - 20;
        if (i % 10 == 0) entry.ryxPath = "screens/settings.ryx";
        entry.appName = "Weather Station";
        entries.push_back(std::move(entry));
    }
    return entries;
}

/// The program's feedback history (in the benchmark's own HOME) holding the long thread.
struct LongThread {
    testing::TempFolder temp;
    base::Preferences preferences{(temp / "preferences.json").string()};
    std::unique_ptr<CorvaneController> controller;
    std::string historyFile = FeedbackOutbox::open().historyFile();

    LongThread() {
        talvoapps::IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
        (void)toolkit::FontRegistry::registerBundledFonts(base::testing::depsDir());
        controller = testing::credentialController(temp.path(), &preferences);
        base::runTask(controller->refresh());
        writeHistory();
    }
    ~LongThread() {
        std::error_code ignored;
        fs::remove(historyFile, ignored);
        talvoapps::IconFontTable::setFontDirectory({});
    }

    /// The whole thread in one write (`add` itself is what the last benchmark measures).
    void writeHistory() const {
        base::Value list = base::Value::list();
        for (const FeedbackEntry& entry : longThread()) list.push(base::Value::map(entry.toJson()));
        (void)base::ensureDirectory(fs::path(historyFile).parent_path());
        (void)base::writeFile(historyFile, base::dumpJson(list));
    }

    toolkit::WidgetPtr drawer() const {
        return Talvo::themed(toolkit::ScaffoldMessenger::make(
            {.child = toolkit::Navigator::make({.home = toolkit::Scaffold::make({.body = FeedbackDrawer::make({
                                                                                     .controller = controller.get(),
                                                                                     .preferences = nullptr,
                                                                                 })})})}));
    }
};

std::size_t bubblesBuilt(toolkit::HeadlessHost& host) {
    return toolkit::find::where(host,
                                [](const toolkit::Element& element) {
                                    const toolkit::KeyPtr& key = element.widget().key();
                                    return key && key->toString().find("feedback-bubble-") != std::string::npos;
                                })
        .size();
}

bool threadShown(toolkit::HeadlessHost& host) {
    return !toolkit::find::byKey(host, toolkit::makeKey("feedback-bubble-c" + std::to_string(kEntries - 1))).empty();
}

/// Runs the loop and paints until the thread's first bubble is on screen.
void openThread(toolkit::HeadlessHost& host) {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         !threadShown(host) && std::chrono::steady_clock::now() < end;) {
        base::Loop::runPending();
        host.pumpFrame();
    }
}

void BM_FeedbackDrawerOpen(benchmark::State& state) {
    LongThread thread;
    toolkit::HeadlessHost host({1280, 720}, 1);
    for (auto _ : state) {
        host.pumpWidget(thread.drawer());
        openThread(host);
        state.PauseTiming();
        if (!threadShown(host)) state.SkipWithError("the thread did not show");
        state.counters["bubbles_built"] = static_cast<double>(bubblesBuilt(host));
        host.pumpWidget(toolkit::SizedBox::make({}));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FeedbackDrawerOpen)->Apply(bench::framesTimed);

// The frames alone: the drawer mounted and its history read (untimed), then the frame that builds
// the thread and the frames of its jump to the newest bubble.
void BM_FeedbackDrawerThreadFrames(benchmark::State& state) {
    LongThread thread;
    toolkit::HeadlessHost host({1280, 720}, 1);
    for (auto _ : state) {
        state.PauseTiming();
        host.pumpWidget(thread.drawer());
        while (base::Loop::runPending()) {}
        state.ResumeTiming();
        openThread(host);
        state.PauseTiming();
        if (!threadShown(host)) state.SkipWithError("the thread did not show");
        host.pumpWidget(toolkit::SizedBox::make({}));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FeedbackDrawerThreadFrames)->Apply(bench::framesTimed);

void BM_FeedbackDrawerScrollFrame(benchmark::State& state) {
    LongThread thread;
    toolkit::HeadlessHost host({1280, 720}, 1);
    host.pumpWidget(thread.drawer());
    openThread(host);
    double step = -120; // up from the newest message, then back down
    int moved = 0;
    for (auto _ : state) {
        bench::wheelFrame(host, {200, 300}, step);
        state.PauseTiming();
        if (++moved % 200 == 0) step = -step;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FeedbackDrawerScrollFrame)->Apply(bench::framesTimed);

void BM_FeedbackHistoryList(benchmark::State& state) {
    LongThread thread;
    for (auto _ : state) {
        FeedbackHistory history(thread.historyFile); // a fresh one reads the file
        benchmark::DoNotOptimize(base::runTask(history.list()));
    }
}
BENCHMARK(BM_FeedbackHistoryList)->Apply(bench::framesTimed);

void BM_FeedbackHistoryAdd(benchmark::State& state) {
    LongThread thread;
    // As the drawer's service holds it: the thread read once, then one message added after another.
    FeedbackHistory history(thread.historyFile);
    (void)base::runTask(history.list());
    int n = 0;
    for (auto _ : state) {
        FeedbackEntry entry;
        entry.clientId = "new-" + std::to_string(n++);
        entry.message = "One more message.";
        entry.writtenAt =
            std::chrono::time_point_cast<FeedbackMessage::Time::duration>(std::chrono::system_clock::now());
        base::runTask(history.add(std::move(entry)));
    }
    state.counters["entries"] = static_cast<double>(kEntries + n);
}
BENCHMARK(BM_FeedbackHistoryAdd)->Apply(bench::framesTimed);

} // namespace
} // namespace corvane
