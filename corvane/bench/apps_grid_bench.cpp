// The apps grid over a library of 500 apps, half of them with a 1024 × 1024 PNG icon, in a
// 1280 × 720 window at pixel ratio 1 and 2 (the argument): the pane's first frame, one frame of a
// 120-pixel wheel scroll with the pointer over the grid, and the library's listing
// (`refreshApps`) that the pane shows. The first frame reports its build, layout (the rows the
// list builds as it lays out, their text) and paint (the tiles' pictures and the frame) apart, in
// milliseconds; the scroll reports the memory the decoded icons hold (`icon_MB`) once every row
// has been on screen.

#include "base/files.h"
#include "base/json.h"
#include "base/loop.h"
#include "base/preferences.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "corvane/bench/frame_runs.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/test_controller.h"
#include "corvane/ui/apps/apps_pane.h"
#include "corvane/ui/kit/app_picture.h"
#include "corvane/ui/kit/talvo.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/painting/image.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr int kApps = 500;

/// A library of `kApps` apps written straight into their folders; every other app has an icon,
/// one 1024 × 1024 picture linked into each of those folders (one file on disk, many paths).
struct BigLibrary {
    testing::TempFolder temp;
    base::Preferences preferences{(temp / "preferences.json").string()};
    std::unique_ptr<CorvaneController> controller;

    BigLibrary() {
        talvoapps::IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
        (void)toolkit::FontRegistry::registerBundledFonts(base::testing::depsDir());
        toolkit::Image picture = toolkit::Image::create(1024, 1024);
        for (int y = 0; y < picture.height(); ++y) {
            auto* row =
                reinterpret_cast<std::uint32_t*>(picture.data() + static_cast<std::ptrdiff_t>(y) * picture.stride());
            for (int x = 0; x < picture.width(); ++x) {
                row[x] = 0xFF000000u | (static_cast<std::uint32_t>(x / 4) << 16) |
                         (static_cast<std::uint32_t>(y / 4) << 8) | static_cast<std::uint32_t>((x ^ y) & 0xFF);
            }
        }
        picture.markDirty();
        const fs::path icon = temp / "icon.png";
        (void)picture.writePng(icon.string());
        const RyxApp::Time now = RyxApp::now();
        const char* devices[] = {"iPhone 15 Pro", "iPad mini", "Apple Watch 45mm", "MacBook Air 13"};
        for (int i = 0; i < kApps; ++i) {
            RyxApp app;
            app.id = "app-" + std::to_string(i);
            app.name = "App number " + std::to_string(i);
            app.previewDevice = devices[i % 4];
            app.lastOpenedAt = now - std::chrono::minutes(i);
            const fs::path folder = temp / "Talvo Apps" / app.name;
            fs::create_directories(folder);
            if (i % 2 == 0) {
                fs::create_hard_link(icon, folder / "icon.png");
                app.icon = "icon.png";
            }
            (void)base::writeFile(folder / "app.json", base::dumpJson(base::Value::map(app.toJson())));
            (void)base::writeFile(folder / "home.ryx", "<app><screen><h1>" + app.name + "</h1></screen></app>\n");
        }
        controller = testing::quietController(temp.path(), &preferences, std::make_shared<testing::QuietGit>());
        base::runTask(controller->refresh());
    }
    ~BigLibrary() { talvoapps::IconFontTable::setFontDirectory({}); }

    toolkit::WidgetPtr pane() const {
        return Talvo::themed(toolkit::ScaffoldMessenger::make(
            {.child = toolkit::Navigator::make({.home = AppsPane::make({.controller = controller.get()})})}));
    }
};

/// Lets the worker's decoded pictures reach their tiles, and paints what they change.
void takeDecodedPictures(toolkit::HeadlessHost& host) {
    base::Loop::runUntil([] { return false; }, 5);
    host.pumpFrame();
}

void BM_AppsGridFirstFrame(benchmark::State& state) {
    BigLibrary library;
    toolkit::HeadlessHost host({1280, 720}, static_cast<double>(state.range(0)));
    double build = 0, layout = 0, paint = 0;
    for (auto _ : state) {
        host.pumpWidget(library.pane());
        state.PauseTiming();
        const auto& phases = host.binding().lastFramePhaseTimes();
        build += std::chrono::duration<double, std::milli>(phases.build).count();
        layout += std::chrono::duration<double, std::milli>(phases.layout).count();
        paint += std::chrono::duration<double, std::milli>(phases.paint).count();
        takeDecodedPictures(host);
        host.pumpWidget(toolkit::SizedBox::make({}));
        state.ResumeTiming();
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["build_ms"] = build / frames;
    state.counters["layout_ms"] = layout / frames;
    state.counters["paint_ms"] = paint / frames;
}
BENCHMARK(BM_AppsGridFirstFrame)->Arg(1)->Arg(2)->Apply(bench::framesTimed);

void BM_AppsGridScrollFrame(benchmark::State& state) {
    BigLibrary library;
    toolkit::HeadlessHost host({1280, 720}, static_cast<double>(state.range(0)));
    host.pumpWidget(library.pane());
    takeDecodedPictures(host);
    double step = 120;
    int moved = 0;
    for (auto _ : state) {
        bench::wheelFrame(host, {640, 400}, step);
        state.PauseTiming();
        // Down the whole grid and back up, so that every row comes into view and is built anew.
        if (++moved % 80 == 0) step = -step;
        takeDecodedPictures(host);
        state.ResumeTiming();
    }
    state.counters["icon_MB"] = static_cast<double>(AppPicture::heldBytes()) / (1 << 20);
}
BENCHMARK(BM_AppsGridScrollFrame)->Arg(1)->Arg(2)->Apply(bench::framesTimed);

void BM_RefreshApps(benchmark::State& state) {
    BigLibrary library;
    for (auto _ : state) base::runTask(library.controller->refreshApps());
    state.counters["apps"] = static_cast<double>(library.controller->apps().size());
}
BENCHMARK(BM_RefreshApps)->Apply(bench::framesTimed);

} // namespace
} // namespace corvane
