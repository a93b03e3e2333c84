// One frame of the appearance fade over a full main window at 1280×720: the menu bar, the rail
// with an open app and a pane built from the whole kit, every control rebuilt and every painted
// object repainted, as each display frame of the 360 ms fade does.

#include "base/tests/test_paths.h"
#include "corvane/services/editor/code_actions.h"
#include "corvane/services/editor/edit_spark_settings.h"
#include "corvane/services/program/updates.h"
#include "corvane/tests/tools/chrome_pages.h"
#include "corvane/ui/kit/appearance.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/shell/app_menu_bar.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/widgets/container.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace corvane {
namespace {

using namespace std::chrono_literals;

void BM_AppearanceFadeFrame(benchmark::State& state) {
    talvoapps::IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
    (void)toolkit::FontRegistry::registerBundledFonts(base::testing::depsDir());
    toolkit::HeadlessHost host({1280, 720});
    auto appearance = std::make_shared<Appearance>(AppearanceMode::dark);
    CodeActions code;
    FileActions files;
    EditSparkSettings sparks;
    Updates updates;
    const MenuHubs hubs{&code, appearance.get(), &files, &sparks, &updates};
    host.pumpWidget(TalvoAppearance::make({
        .appearance = appearance,
        .builder =
            [&](toolkit::BuildContext&) {
                return Talvo::themed(toolkit::Navigator::make({
                    .home = AppMenuBar::make({
                        .child = toolkit::Container::make({
                            .color = Talvo::bg(),
                            .child = toolkit::Row::make({
                                .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                .children = {CockpitNav::make(testing::sampleRail(appearance, false)),
                                             toolkit::Expanded::make({.child = testing::kitGallery()})},
                            }),
                        }),
                        .hubs = hubs,
                    }),
                }));
            },
    }));
    host.pump(500ms);
    auto* wrapper = [&]() -> TalvoAppearanceState* {
        auto found = toolkit::find::byType<TalvoAppearance>(host);
        return found.empty() ? nullptr
                             : dynamic_cast<TalvoAppearanceState*>(
                                   static_cast<toolkit::StatefulElement*>(found[0].element)->state());
    }();
    if (!wrapper) {
        state.SkipWithError("no appearance wrapper");
        return;
    }
    for (auto _ : state) {
        if (!wrapper->fading()) {
            state.PauseTiming();
            appearance->set(appearance->mode() == AppearanceMode::dark ? AppearanceMode::light : AppearanceMode::dark);
            host.pump(16ms); // the fade's first frame starts its ticker
            state.ResumeTiming();
        }
        host.pump(16ms);
        benchmark::DoNotOptimize(host.frameCount());
    }
}
BENCHMARK(BM_AppearanceFadeFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
} // namespace corvane
