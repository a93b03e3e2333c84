// The store builds' hot paths: the repack of the generated 100 MB store bundle with a 2 MB app
// folder, beside `zip -r` of the same entries from disk; the manifest rewrite of the repack on a
// 64 KB compiled manifest; and the six launcher icon densities from a 1024 × 1024 PNG.

#include "base/files.h"
#include "talvo_core/src/project/folder_walk.h"
#include "talvo_core/src/store/audit/ryx_use.h"
#include "talvo_core/src/store/build/android_store_build.h"
#include "talvo_core/src/store/build/artwork.h"
#include "talvo_core/src/store/build/repack.h"

#include "talvo_core/bench/bench_folder.h"
#include "talvo_core/bench/store_fixtures.h"
#include "toolkit/painting/pixbuf_image_codec.h"

#include <benchmark/benchmark.h>

#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

talvo_core::AppIdentity benchIdentity() {
    talvo_core::AppIdentity identity;
    identity.applicationId = "com.example.shop";
    identity.versionCode = 12;
    identity.versionName = "1.2";
    identity.label = "Shop";
    identity.needs = talvo_core::AndroidNeeds(std::make_shared<talvo_core::RyxUse>());
    return identity;
}

const talvo_core::AssetFiles& appFiles() {
    static const talvo_core::AssetFiles files = [] {
        talvo_core::AssetFiles made;
        const std::string& folder = talvo_core::bench::markupFolder();
        for (const std::string& relative : talvo_core::filesBelow(folder))
            made.emplace_back("assets/store/app/" + relative, base::readFile(folder + "/" + relative).value());
        return made;
    }();
    return files;
}

void BM_RepackBundle(benchmark::State& state) {
    const std::string player = base::readFile(talvo_core::bench::bundleOf(100)).value();
    const talvo_core::AppIdentity identity = benchIdentity();
    std::size_t written = 0;
    for (auto _ : state) {
        std::vector<std::string> dropped;
        std::string bundle = talvo_core::repackBundle(player, identity, appFiles(), {}, dropped, std::nullopt);
        written = bundle.size();
        benchmark::DoNotOptimize(bundle);
    }
    state.counters["bundle_MB"] = static_cast<double>(written) / 1e6;
}
BENCHMARK(BM_RepackBundle)->Unit(benchmark::kMillisecond)->Iterations(3);

/// The player's entries and the app's files laid out on disk once, for `zip -r`.
const std::string& unpackedEntries() {
    static talvo_core::bench::BenchFolder folder;
    static const bool filled = [] {
        int code = 0;
        zip_t* archive = zip_open(talvo_core::bench::bundleOf(100).c_str(), ZIP_RDONLY, &code);
        for (zip_int64_t i = 0; archive && i < zip_get_num_entries(archive, 0); ++i) {
            zip_stat_t stat;
            zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
            std::string bytes(stat.size, '\0');
            zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
            zip_fread(file, bytes.data(), stat.size);
            zip_fclose(file);
            folder.write(fs::path("entries") / stat.name, bytes);
        }
        if (archive) zip_discard(archive);
        for (const auto& [path, bytes] : appFiles()) folder.write(fs::path("entries/base/assets/player") / path, bytes);
        return true;
    }();
    (void)filled;
    static const std::string root = folder.root();
    return root;
}

void BM_ZipRecursiveOfTheSameEntries(benchmark::State& state) {
    const std::string& root = unpackedEntries();
    const std::string command = "cd '" + root + "/entries' && rm -f ../out.zip && zip -q -r ../out.zip .";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("zip -r failed (is zip installed?)");
}
BENCHMARK(BM_ZipRecursiveOfTheSameEntries)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RepackManifest(benchmark::State& state) {
    const std::string bytes = talvo_core::testing::compiledXml(talvo_core::bench::benchManifest(182));
    const talvo_core::AppIdentity identity = benchIdentity();
    for (auto _ : state) {
        std::vector<std::string> dropped;
        std::string written = talvo_core::repackManifest(bytes, identity, dropped);
        benchmark::DoNotOptimize(written);
    }
    state.counters["manifest_KB"] = static_cast<double>(bytes.size()) / 1024.0;
}
BENCHMARK(BM_RepackManifest)->Unit(benchmark::kMicrosecond);

void BM_LauncherIcons(benchmark::State& state) {
    static talvo_core::bench::BenchFolder folder;
    const toolkit::PixbufImageCodec codec;
    talvo_core::RgbaImage source{1024, 1024, std::vector<std::uint8_t>(1024 * 1024 * 4)};
    for (std::size_t i = 0; i < source.pixels.size(); i += 4) {
        const std::size_t pixel = i / 4;
        source.pixels[i] = static_cast<std::uint8_t>(pixel % 1024 / 4);
        source.pixels[i + 1] = static_cast<std::uint8_t>(pixel / 1024 / 4);
        source.pixels[i + 2] = 160;
        source.pixels[i + 3] = 255;
    }
    folder.write("icon.png", codec.encodePng(source));
    const std::string icon = folder.root() + "/icon.png";
    for (auto _ : state) {
        talvo_core::ResizeSource image(*talvo_core::readArtwork(codec, icon));
        for (const talvo_core::IconDensity& density : talvo_core::kLauncherIconDensities) {
            std::string png = talvo_core::pngBytesOf(codec, image, density.side, density.side);
            benchmark::DoNotOptimize(png);
        }
    }
}
BENCHMARK(BM_LauncherIcons)->Unit(benchmark::kMillisecond);

} // namespace
