// The store panes in a 1280 × 900 window: the guide pane's frame, the store kit sheet's first frame
// over a listing of 40 locales (read before the clock starts), a keystroke in the Description
// editor to the frame with its counters, and the store icons made from a 1024 × 1024 icon on their
// worker thread, the loop drawing frames meanwhile.

#include "base/files.h"
#include "base/loop.h"
#include "base/tests/test_paths.h"
#include "corvane/bench/frame_runs.h"
#include "corvane/services/store/store_guide.h"
#include "corvane/tests/test_support.h"
#include "corvane/ui/store_guide_pane.h"
#include "corvane/ui/store_kit_pictures.h"
#include "corvane/ui/store_kit_sheet.h"
#include "corvane/ui/talvo.h"
#include "talvo_core/src/store/kit/store_listing.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "toolkit/controls/text_form_field.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/painting/pixbuf_image_codec.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;

struct StoreBench {
    testing::TempFolder temp;
    StoreBench() {
        talvoapps::IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
        (void)toolkit::FontRegistry::registerBundledFonts(base::testing::depsDir());
        Talvo::setColors(TalvoColors::dark());
    }
    ~StoreBench() { talvoapps::IconFontTable::setFontDirectory({}); }

    void writeListing(int locales) {
        talvo_core::StoreListing listing;
        for (int i = 0; i < locales; ++i) {
            const std::string code =
                "l" + std::string(1, static_cast<char>('a' + i % 26)) + "-" + std::to_string(10 + i);
            for (const std::string& field : talvo_core::StoreListing::fields())
                listing.set(code, field, field == "description" ? std::string(1200, 'd') : "Pawprint " + field);
        }
        listing.save(temp.string());
    }
    toolkit::WidgetPtr sheet() {
        StoreKitSheetArgs args{.appFolder = temp.string(), .appName = "Pawprint", .entry = "home.ryx"};
        return Talvo::themed(toolkit::Navigator::make({.home = StoreKitSheet::make(std::move(args))}));
    }
};

void BM_StoreGuidePaneFrame(benchmark::State& state) {
    StoreBench bench;
    StoreGuide guide({.files = std::make_shared<StoreSetupFile>((bench.temp / "store-setup.json").string())});
    toolkit::HeadlessHost host({1280, 900}, 1);
    host.pumpWidget(Talvo::themed(toolkit::Navigator::make({.home = StoreGuidePane::make({.guide = &guide})})));
    host.pump();
    int tick = 0;
    for (auto _ : state) {
        // A tick or untick redraws the whole pane, as every change of the guide does.
        if (tick++ % 2 == 0) guide.tick("apple-id");
        else guide.untick("apple-id");
        host.pumpFrame();
    }
}
BENCHMARK(BM_StoreGuidePaneFrame)->Apply(bench::framesTimed);

void BM_StoreKitFirstFrameForty(benchmark::State& state) {
    StoreBench bench;
    bench.writeListing(40);
    toolkit::HeadlessHost host({1280, 900}, 1);
    for (auto _ : state) {
        host.pumpWidget(bench.sheet());
        state.PauseTiming();
        host.pumpWidget(toolkit::SizedBox::make({}));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StoreKitFirstFrameForty)->Apply(bench::framesTimed);

void BM_DescriptionKeystroke(benchmark::State& state) {
    StoreBench bench;
    bench.writeListing(40);
    toolkit::HeadlessHost host({1280, 900}, 1);
    host.pumpWidget(bench.sheet());
    auto tab = toolkit::find::byKey(host, toolkit::makeKey("store-kit-tab-listing"));
    if (tab.empty()) {
        state.SkipWithError("no Listing tab");
        return;
    }
    host.tapAt(tab[0].rect.center());
    host.pump(std::chrono::milliseconds(400));
    auto field = toolkit::find::byKey(host, toolkit::makeKey("store-kit-field-description"));
    if (field.empty()) {
        state.SkipWithError("no Description editor");
        return;
    }
    toolkit::TextEditingController& editor =
        *static_cast<const toolkit::TextFormField&>(field[0].widget()).args.controller;
    std::string text = editor.text();
    for (auto _ : state) {
        text.push_back('x');
        editor.setText(text);
        host.pumpFrame();
    }
}
BENCHMARK(BM_DescriptionKeystroke)->Apply(bench::framesTimed);

void BM_StoreIconsOffTheLoop(benchmark::State& state) {
    StoreBench bench;
    fs::create_directories(bench.temp / "app");
    (void)base::writeFile(bench.temp / "app" / "icon.png",
                          toolkit::PixbufImageCodec().encodePng(base::RgbaImage::filled(1024, 1024, 0x3366CC, 200)));
    toolkit::HeadlessHost host({1280, 900}, 1);
    double longest = 0;
    for (auto _ : state) {
        StoreKitPictures pictures(bench.temp.string(), (bench.temp / "app").string(), "icon.png", "Pawprint");
        pictures.makeIcons();
        while (pictures.busy()) {
            const auto start = std::chrono::steady_clock::now();
            base::Loop::runUntil([&] { return !pictures.busy(); }, 4);
            host.pumpFrame();
            longest = std::max(
                longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        if (pictures.error()) state.SkipWithError(pictures.error()->c_str());
    }
    state.counters["longest_loop_turn_ms"] = longest;
}
BENCHMARK(BM_StoreIconsOffTheLoop)->Apply(bench::framesTimed);

} // namespace
} // namespace corvane
