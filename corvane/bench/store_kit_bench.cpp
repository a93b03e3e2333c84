// The store panes in a 1280 × 900 window: the guide pane's frame, the store kit sheet's first frame
// over a listing of 40 locales (read before the clock starts), a keystroke in the Description
// editor to the frame with its counters (one long paragraph, or eight paragraphs of words with the
// key at the end of the fourth), the store icons made from a 1024 × 1024 icon on their
// worker thread, the loop drawing frames meanwhile, and one store screenshot at 1290 × 2796: the
// preview's capture at the size's pixel ratio, its pixels in the finishing worker's message, and
// the finished picture's PNG (the settle wait of the shooting run before the capture left out).

#include "base/files.h"
#include "base/loop.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "corvane/bench/frame_runs.h"
#include "corvane/services/store/store_guide.h"
#include "corvane/tests/test_support.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/preview/ryx_preview.h"
#include "corvane/ui/store/store_guide_pane.h"
#include "corvane/ui/store/store_kit_pictures.h"
#include "corvane/ui/store/store_kit_sheet.h"
#include "corvane/ui/store/store_shots_tab.h"
#include "talvo_core/src/store/kit/store_listing.h"
#include "talvo_core/src/store/kit/store_shots.h"
#include "talvoapps/src/assembly/engine_setup.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "toolkit/controls/text_form_field.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/painting/pixbuf_image_codec.h"
#include "toolkit/rendering/proxy_box.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/global_key.h"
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

    void writeListing(int locales, const std::string& description = std::string(1200, 'd')) {
        talvo_core::StoreListing listing;
        for (int i = 0; i < locales; ++i) {
            const std::string code =
                "l" + std::string(1, static_cast<char>('a' + i % 26)) + "-" + std::to_string(10 + i);
            for (const std::string& field : talvo_core::StoreListing::fields())
                listing.set(code, field, field == "description" ? description : "Pawprint " + field);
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
        // The writes' answers, as the loop runs them between frames.
        base::Loop::runPending();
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

/// The Description editor of the listing tab, its text read from the listing.
toolkit::TextEditingController* descriptionEditor(toolkit::HeadlessHost& host, benchmark::State& state) {
    auto tab = toolkit::find::byKey(host, toolkit::makeKey("store-kit-tab-listing"));
    if (tab.empty()) {
        state.SkipWithError("no Listing tab");
        return nullptr;
    }
    host.tapAt(tab[0].rect.center());
    host.pump(std::chrono::milliseconds(400));
    auto field = toolkit::find::byKey(host, toolkit::makeKey("store-kit-field-description"));
    if (field.empty()) {
        state.SkipWithError("no Description editor");
        return nullptr;
    }
    return static_cast<const toolkit::TextFormField&>(field[0].widget()).args.controller;
}

void BM_DescriptionKeystroke(benchmark::State& state) {
    StoreBench bench;
    bench.writeListing(40);
    toolkit::HeadlessHost host({1280, 900}, 1);
    host.pumpWidget(bench.sheet());
    toolkit::TextEditingController* editor = descriptionEditor(host, state);
    if (!editor) return;
    std::string text = editor->text();
    for (auto _ : state) {
        text.push_back('x');
        editor->setText(text);
        host.pumpFrame();
    }
}
BENCHMARK(BM_DescriptionKeystroke)->Apply(bench::framesTimed);

// A description as the stores take it: eight paragraphs of words, 3,600 characters, a word typed
// at the end of the fourth one, a key a frame.
void BM_DescriptionKeystrokeInParagraphs(benchmark::State& state) {
    StoreBench bench;
    std::string description;
    for (int paragraph = 0; paragraph < 8; ++paragraph) {
        if (paragraph > 0) description += "\n";
        for (int word = 0; word < 45; ++word) description += "pawprint" + std::to_string(word % 10) + " ";
    }
    bench.writeListing(40, description);
    toolkit::HeadlessHost host({1280, 900}, 1);
    host.pumpWidget(bench.sheet());
    toolkit::TextEditingController* editor = descriptionEditor(host, state);
    if (!editor) return;
    const std::string text = editor->text();
    std::size_t at = 0;
    for (int paragraph = 0; paragraph < 4; ++paragraph) at = text.find('\n', at + 1);
    const std::string word = "kibble ";
    std::string typed;
    for (auto _ : state) {
        // The word typed again and again, cleared after each whole word so that the text keeps its size.
        typed = typed.size() == word.size() ? std::string() : word.substr(0, typed.size() + 1);
        editor->setValue(
            {text.substr(0, at) + typed + text.substr(at), toolkit::TextSelection::collapsed(int(at + typed.size()))});
        host.pumpFrame();
    }
}
BENCHMARK(BM_DescriptionKeystrokeInParagraphs)->Apply(bench::framesTimed);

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

void BM_StoreScreenshot(benchmark::State& state) {
    StoreBench bench;
    talvoapps::EngineSettings settings{.supportFolder = (bench.temp / "support").string(),
                                       .bundledDataFolder = base::testing::depsDir()};
    talvoapps::EngineSetup::install(settings);
    (void)talvoapps::EngineSetup::registerBundledFonts(settings);
    // A 6.7-inch iPhone: 430 × 932 logical pixels at 3.
    const talvo_core::StoreShotSize size{
        "ios-6.7", "app_store", "iPhone 6.7-inch display", 1290,         2796,  430,  932, 3, 59,
        34,        "ios",       "APP_IPHONE_67",           std::nullopt, false, false};
    std::string screen = "<screen><column style=\"p-16 gap-8\"><text style=\"text-2xl font-bold\">petBlue</text>";
    for (int i = 0; i < 24; ++i)
        screen += "<box style=\"p-8 bg-gray-100 rounded-8\"><text style=\"font-semibold\">Walk " + std::to_string(i) +
                  "</text><text style=\"text-sm text-gray-500\">Around the park</text></box>";
    screen += "</column></screen>";
    auto boundaryKey = toolkit::makeGlobalKey("bench-shot");
    toolkit::HeadlessHost host({size.logicalWidth, size.logicalHeight}, 1);
    host.pumpWidget(toolkit::RepaintBoundary::make(
        {.key = boundaryKey,
         .child = toolkit::SizedBox::make(
             {.width = size.logicalWidth,
              .height = size.logicalHeight,
              .child = RyxPreview::make(
                  {.text = screen, .device = StoreShotsTab::device(size), .filesFolder = bench.temp.string()})})}));
    base::Loop::runUntil([] { return base::spawnedCount() == 0; }, 5000);
    host.pump(std::chrono::milliseconds(50));
    toolkit::Element* element = boundaryKey->currentElement();
    auto* boundary = element ? dynamic_cast<toolkit::RenderRepaintBoundary*>(element->findRenderObject()) : nullptr;
    if (!boundary) {
        state.SkipWithError("no boundary");
        return;
    }
    for (auto _ : state) {
        const std::string finished = StoreShotsTab::finish(
            StoreShotsTab::finishMessage(StoreShotsTab::capture(*boundary, size.pixelRatio), size.id, false), size);
        benchmark::DoNotOptimize(finished.data());
    }
}
BENCHMARK(BM_StoreScreenshot)->Apply(bench::framesTimed);

} // namespace
} // namespace corvane
