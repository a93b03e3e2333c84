// Installing a marketplace package of 300 files, 20 MB in all, from a loopback server: the
// download, the fingerprint, reading the zip in memory and writing the app into the library.

#include "base/crypto.h"
#include "base/http.h"
#include "base/task.h"
#include "corvane/services/projects/app_library.h"
#include "corvane/services/projects/market.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/zip_of.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace corvane {
namespace {

void BM_InstallPackage(benchmark::State& state) {
    std::vector<testing::ZipEntry> entries = {{"manifest.json", R"({"name":"Big"})"},
                                              {"index.ryx", "<app><screen></screen></app>"}};
    std::uint32_t seed = 1;
    for (int i = 0; i < 298; ++i) {
        // Incompressible bytes, so the archive is as large as what it holds.
        std::string bytes(20'000'000 / 300, '\0');
        for (char& c : bytes) {
            seed = seed * 1664525u + 1013904223u;
            c = static_cast<char>(seed >> 24);
        }
        entries.push_back({"assets/f" + std::to_string(i) + ".bin", std::move(bytes)});
    }
    const std::string zip = testing::zipOf(entries);
    const std::string fingerprint = base::sha256Hex(zip);
    base::HttpServer server;
    server.route("/", [&](const base::HttpServerRequest&, base::HttpServerResponse& response) {
        response.body = zip;
        response.headers.set("x-package-sha256", fingerprint);
    });
    if (!server.listen(0).ok()) {
        state.SkipWithError("no loopback port");
        return;
    }
    testing::TempFolder temp;
    AppLibrary library((temp / "Talvo Apps").string(), (temp / "support").string());
    std::filesystem::create_directories(temp / "Talvo Apps");
    MarketInstaller installer(library);
    for (auto _ : state) {
        InstalledPackage installed = base::runTask(installer.install(server.baseUrl() + "/p.zip", {}));
        state.PauseTiming();
        std::filesystem::remove_all(installed.app.dir);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(zip.size()));
}
BENCHMARK(BM_InstallPackage)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane
