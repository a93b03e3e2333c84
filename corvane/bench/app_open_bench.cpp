// Opening an app from its tile on the apps grid, in the main window at 1280 × 720: from the click
// to the frame that shows the entry file's text in the editor and the preview's first render of
// it. The app has 30 markup files of 4,000 lines in all. Six such apps are opened in turn, so that
// none comes from the cache of closed sessions; their project histories are real git stores.

#include "base/files.h"
#include "base/loop.h"
#include "base/preferences.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "corvane/bench/frame_runs.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/tests/test_support.h"
#include "corvane/ui/editor/editor_pane.h"
#include "corvane/ui/editor/editor_pane_state.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/preview/engine_previews.h"
#include "corvane/ui/preview/live_preview.h"
#include "corvane/ui/screens.h"
#include "corvane/ui/shell/cockpit_shell.h"
#include "talvoapps/src/assembly/engine_setup.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kOpenedInTurn = 6;
constexpr int kFiles = 30;
constexpr int kLines = 4000;

/// The entry screen: a heading the preview renders, then rows up to `lines` lines.
std::string entryFile(int app, int lines) {
    std::string text = "<app>\n  <screen>\n    <main>\n      <h1>Opened bench " + std::to_string(app) + "</h1>\n";
    for (int i = 0; i < lines - 7; ++i) {
        text += "      <box style=\"p-4 bg-white\"><text>Row " + std::to_string(i) + " of the entry</text></box>\n";
    }
    return text + "    </main>\n  </screen>\n</app>\n";
}

/// Another screen of the app, `lines` lines.
std::string screenFile(int index, int lines) {
    std::string text = "<screen>\n  <main>\n";
    for (int i = 0; i < lines - 4; ++i) {
        text +=
            "    <text style=\"text-sm\">Screen " + std::to_string(index) + " line " + std::to_string(i) + "</text>\n";
    }
    return text + "  </main>\n</screen>\n";
}

bool shows(toolkit::HeadlessHost& host, const std::string& text) { return !toolkit::find::text(host, text).empty(); }

/// Whether the editor pane holds the entry file whose heading is `heading`.
bool edits(toolkit::HeadlessHost& host, const std::string& heading) {
    for (const toolkit::FoundWidget& pane : toolkit::find::byType<EditorPane>(host)) {
        auto* state = static_cast<EditorPaneState*>(static_cast<toolkit::StatefulElement*>(pane.element)->state());
        if (state->code().value().text.find("<h1>" + heading + "</h1>") != std::string::npos) return true;
    }
    return false;
}

void BM_OpenAppFromTile(benchmark::State& state) {
    testing::TempFolder temp;
    talvoapps::EngineSettings settings{.supportFolder = (temp / "engine").string(),
                                       .bundledDataFolder = base::testing::depsDir()};
    fs::create_directories(settings.supportFolder);
    talvoapps::EngineSetup::install(settings);
    (void)talvoapps::EngineSetup::registerBundledFonts(settings);
    talvoapps::IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
    // The engine draws the preview, as in the program.
    LivePreview::defaultParts().set(enginePreviewParts());
    base::Preferences preferences{(temp / "preferences.json").string()};
    CorvaneController::Parts parts;
    parts.library = std::make_unique<AppLibrary>((temp / "Talvo Apps").string(), (temp / "support").string());
    parts.preferences = &preferences;
    parts.watchOutside = false;
    auto controller = std::make_unique<CorvaneController>(std::move(parts));
    const int perFile = kLines / kFiles;
    for (int app = 0; app < kOpenedInTurn; ++app) {
        AppLibrary::Files files;
        files.emplace_back("home.ryx", entryFile(app, kLines - perFile * (kFiles - 1)));
        for (int i = 1; i < kFiles; ++i)
            files.emplace_back("screen" + std::to_string(i) + ".ryx", screenFile(i, perFile));
        base::runTask(
            controller->createApp("Bench " + std::to_string(app), std::move(files), "iPhone 15 Pro", {"phone"}));
    }
    base::runTask(controller->closeApp());
    toolkit::HeadlessHost host({1280, 720});
    host.pumpWidget(Talvo::themed(
        toolkit::ScaffoldMessenger::make({.child = toolkit::Navigator::make({.home = CockpitShell::make({
                                                                                 .controller = controller.get(),
                                                                                 .preferences = &preferences,
                                                                                 .screens = sectionScreens(),
                                                                             })})})));
    host.pump(100ms);
    int turn = 0;
    int frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Back on the grid, the app of this turn's tile waits there.
        base::runTask(controller->closeApp());
        const std::string name = "Bench " + std::to_string(turn % kOpenedInTurn);
        ++turn;
        std::string id;
        for (const RyxApp& app : controller->apps()) {
            if (app.name == name) id = app.id;
        }
        // The grid lays the tiles out anew in their new order before the tile is looked for.
        for (int i = 0; i < 20; ++i) {
            base::Loop::runUntil([] { return false; }, 2);
            host.pump(50ms);
            if (i >= 5 && !toolkit::find::byKey(host, toolkit::makeKey("app-tile-" + id)).empty()) break;
        }
        auto tile = toolkit::find::byKey(host, toolkit::makeKey("app-tile-" + id));
        if (tile.empty()) {
            state.SkipWithError("the tile is not on the grid");
            break;
        }
        const std::string heading = "Opened bench " + name.substr(name.size() - 1);
        state.ResumeTiming();
        host.tapAt(tile[0].rect.center());
        // Frames of 16 ms of the program's clock, and the loop's own work (files, workers), until
        // the entry shows in the editor and the preview has drawn it.
        bool editor = false;
        bool preview = false;
        for (int i = 0; i < 3000 && !(editor && preview); ++i) {
            base::Loop::runUntil([] { return false; }, 2);
            host.pump(16ms);
            ++frames;
            preview = preview || shows(host, heading);
            editor = editor || edits(host, heading);
        }
        if (!(editor && preview)) {
            state.SkipWithError(editor ? "the preview never drew the entry" : "the editor never showed the entry");
            break;
        }
    }
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
    host.pumpWidget(toolkit::SizedBox::make({}));
    base::runTask(controller->closeApp());
    talvoapps::IconFontTable::setFontDirectory({});
    LivePreview::defaultParts().set(LivePreviewParts{});
}
BENCHMARK(BM_OpenAppFromTile)->Apply(bench::framesTimed);

} // namespace
} // namespace corvane
