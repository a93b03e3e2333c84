// The store kit's pictures and texts: finishing a 402 × 874 capture into the 1206 × 2622 "ios-6.3"
// screenshot inside the device outline, the Play feature graphic, and reading plus checking a
// listing of 40 locales with all seven fields. The PNG sizes are reported as counters.

#include "base/files.h"
#include "talvo_core/src/store/kit/store_art.h"
#include "talvo_core/src/store/kit/store_listing.h"
#include "talvo_core/src/store/kit/store_shots.h"

#include "talvo_core/bench/bench_folder.h"
#include "toolkit/painting/pixbuf_image_codec.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const toolkit::PixbufImageCodec& codec() {
    static const toolkit::PixbufImageCodec instance;
    return instance;
}

/// A capture with some structure: bands of colour and a gradient, as a screen has.
std::string capturePng() {
    base::RgbaImage image = base::RgbaImage::filled(402, 874, 0xF4F4F8, 255);
    for (int y = 0; y < 874; ++y)
        for (int x = 0; x < 402; ++x) {
            std::uint8_t* p = &image.pixels[(std::size_t(y) * 402 + x) * 4];
            if (y < 90) p[0] = 40, p[1] = 90, p[2] = static_cast<std::uint8_t>(150 + x / 4);
            else if ((y / 60) % 2 == 0 && x > 16 && x < 386)
                p[0] = p[1] = p[2] = static_cast<std::uint8_t>(255 - y / 8);
        }
    return codec().encodePng(image);
}

void BM_FinishOutlined(benchmark::State& state) {
    const std::string capture = capturePng();
    const talvo_core::StoreShotSize& size = *talvo_core::StoreShotSize::byId("ios-6.3");
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string png = talvo_core::StoreShots::finish(codec(), capture, size, talvo_core::Outline::device);
        bytes = png.size();
        benchmark::DoNotOptimize(png);
    }
    state.counters["png_KB"] = static_cast<double>(bytes) / 1e3;
}
BENCHMARK(BM_FinishOutlined)->Unit(benchmark::kMillisecond);

void BM_FeatureGraphic(benchmark::State& state) {
    base::RgbaImage icon = base::RgbaImage::filled(1024, 1024, 0xFF8000, 255);
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x)
            if ((x - 512) * (x - 512) + (y - 512) * (y - 512) > 480 * 480)
                icon.pixels[(std::size_t(y) * 1024 + x) * 4 + 3] = 0;
    const std::string iconPng = codec().encodePng(icon);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string png = talvo_core::StoreArt::featureGraphic(codec(), iconPng, "Weather Station", 0x1E3A5F, 0xFFFFFF);
        bytes = png.size();
        benchmark::DoNotOptimize(png);
    }
    state.counters["png_KB"] = static_cast<double>(bytes) / 1e3;
}
BENCHMARK(BM_FeatureGraphic)->Unit(benchmark::kMillisecond);

void BM_ListingLoadAndProblems(benchmark::State& state) {
    talvo_core::bench::BenchFolder bench;
    const std::string folder = bench.root();
    talvo_core::StoreListing listing;
    for (int i = 0; i < 40; ++i) {
        const std::string locale = "l" + std::to_string(i) + "-XX";
        for (const std::string& field : talvo_core::StoreListing::fields())
            listing.set(locale, field, std::string(field == "description" ? 3000 : 40, 'a') + "é😀");
    }
    listing.save(folder);
    std::size_t found = 0;
    for (auto _ : state) {
        talvo_core::StoreListing loaded = talvo_core::StoreListing::load(folder);
        found = loaded.problems("app_store").size() + loaded.problems("google_play").size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["problems"] = static_cast<double>(found);
}
BENCHMARK(BM_ListingLoadAndProblems)->Unit(benchmark::kMillisecond);

} // namespace
