// A 256 MiB model download from a loopback server, written through the partial file and checked
// against its SHA-256 before the rename.

#include "corvane/services/ai/runtime/model_download.h"

#include "base/crypto.h"
#include "base/http.h"
#include "base/task.h"
#include "talvo_core/bench/bench_folder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr std::size_t kModelBytes = 256u << 20;

void BM_ModelDownload256MiB(benchmark::State& state) {
    std::string bytes(kModelBytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = static_cast<char>(i >> 12);
    // Served from one shared copy, so each request costs the transfer and not a copy of the body.
    auto model = std::make_shared<const std::string>(std::move(bytes));
    base::HttpServer server;
    server.route("/", [&](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
        response.serveBytes(request, model, "application/octet-stream");
    });
    if (!server.listen(0).ok()) return state.SkipWithError("the loopback server could not listen");
    corvane::ModelFile file{"bench.gguf", server.baseUrl() + "/bench.gguf", static_cast<std::int64_t>(model->size()),
                            base::sha256Hex(*model)};
    const talvo_core::bench::BenchFolder folder;
    for (auto _ : state) {
        std::filesystem::path target = std::filesystem::path(folder.root()) / "bench.gguf";
        base::runTask(corvane::downloadModel(file, target, {}), std::chrono::seconds(120));
        state.PauseTiming();
        std::filesystem::remove(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kModelBytes));
}
BENCHMARK(BM_ModelDownload256MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
