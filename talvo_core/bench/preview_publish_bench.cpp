// Publishing an unchanged 10 MB app of 20, 200 or 2,000 files to a loopback preview service (every file read and
// hashed, the service lacks none, the manifest sent alone), and reading back a staged 150 MB update
// (its SHA-256 computed in 1 MiB pieces).

#include "talvo_core/src/install/signed_manifest.h"
#include "talvo_core/src/install/update_staging.h"
#include "talvo_core/src/preview/preview_api.h"
#include "talvo_core/src/preview/preview_bundle.h"

#include "base/http.h"
#include "base/json.h"
#include "talvo_core/bench/bench_folder.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

constexpr std::size_t kAppBytes = 10'000'000;
constexpr std::size_t kStagedBytes = 150'000'000;

void BM_PublishUnchangedApp(benchmark::State& state) {
    const auto files = static_cast<int>(state.range(0));
    talvo_core::bench::BenchFolder app;
    std::string screen(kAppBytes / static_cast<std::size_t>(files), 'x');
    for (int file = 0; file < files; ++file) app.write("s" + std::to_string(file) + ".ryx", screen);
    app.write("home.ryx", "<app/>");
    base::HttpServer server;
    server.route("/api/", [](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
        response.contentType = "application/json";
        response.body = request.path.ends_with("/check") ? R"({"missing":[]})" : R"({"number":2})";
    });
    if (!server.listen(0).ok()) {
        state.SkipWithError("no loopback port");
        return;
    }
    talvo_core::PreviewApi api(server.baseUrl(), std::string("bench-token"), "Corvane on bench");
    talvo_core::PreviewLimits limits{50'000'000, 5'000, {"ryx"}};
    for (auto _ : state) {
        base::Value answer = base::runTask(talvo_core::publishToPreview(api, app.root(), std::nullopt, "engine/1",
                                                                        std::nullopt, limits, "Bench", "bench"));
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_PublishUnchangedApp)->Arg(20)->Arg(200)->Arg(2'000)->Unit(benchmark::kMillisecond);

void BM_ReadStaged150MB(benchmark::State& state) {
    talvo_core::bench::BenchFolder staging;
    std::string path = staging.root() + "/corvane.AppImage";
    {
        std::ofstream out(path, std::ios::binary);
        std::string piece(1 << 20, 'u');
        for (std::size_t written = 0; written < kStagedBytes; written += piece.size())
            out.write(piece.data(), static_cast<std::streamsize>(std::min(piece.size(), kStagedBytes - written)));
    }
    std::string record = base::dumpJson(base::Value::map({{"version", "9.0.0"},
                                                          {"path", path},
                                                          {"sha256", talvo_core::fileSha256(path).value_or("")},
                                                          {"size", static_cast<std::int64_t>(kStagedBytes)},
                                                          {"stagedAt", "2026-12-16T16:00:00Z"}}));
    staging.write("staged.json", record);
    for (auto _ : state) {
        auto staged = talvo_core::readStaged(staging.root(), "1.0.0");
        if (!staged) {
            state.SkipWithError("the staged update was rejected");
            return;
        }
        benchmark::DoNotOptimize(staged);
    }
}
BENCHMARK(BM_ReadStaged150MB)->Unit(benchmark::kMillisecond);

} // namespace
