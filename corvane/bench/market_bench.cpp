// Installing a marketplace package of 300 files, 20 MB in all, from a loopback server: the
// download, the fingerprint, reading the zip in memory and writing the app into the library. And
// the marketplace pane over a 200 KB page of 400 listings from a loopback service: from showing
// the pane to the first frame with the page's first listing painted, in a 1280 × 720 window.

#include "base/crypto.h"
#include "base/http.h"
#include "base/loop.h"
#include "base/preferences.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "corvane/bench/frame_runs.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/projects/app_library.h"
#include "corvane/services/projects/market.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/test_controller.h"
#include "corvane/tests/tools/zip_of.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/market/market_pane.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

#include <chrono>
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

/// A marketplace page of 400 listings, about 200 KB.
std::string bigMarketPage() {
    std::string page =
        "<app><screen>\n<column style=\"p-8 gap-4\">\n<text style=\"text-2xl font-bold\">Marketplace</text>\n";
    for (int i = 0; page.size() < 200'000; ++i) {
        const std::string n = std::to_string(i);
        page += "<column style=\"p-4 gap-2 rounded-lg bg-gray-100\">\n  <text style=\"text-lg font-bold\">Listing " +
                n +
                "</text>\n  <text>A template with screens for lists, details and settings, made to be changed; "
                "number " +
                n + " of the collection.</text>\n  <button onclick=\"install:https://talvoapps.com/pkg/" + n +
                ".zip\">Get</button>\n</column>\n";
    }
    return page + "</column>\n</screen></app>\n";
}

void BM_MarketPageFirstFrame(benchmark::State& state) {
    talvoapps::IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
    (void)toolkit::FontRegistry::registerBundledFonts(base::testing::depsDir());
    const std::string page = bigMarketPage();
    base::HttpServer server;
    server.route("/app/", [&](const base::HttpServerRequest&, base::HttpServerResponse& response) {
        response.contentType = "text/plain";
        response.body = page;
    });
    if (!server.listen(0).ok()) {
        state.SkipWithError("no loopback port");
        return;
    }
    testing::TempFolder temp;
    base::Preferences preferences{(temp / "preferences.json").string()};
    std::unique_ptr<CorvaneController> controller =
        testing::quietController(temp.path(), &preferences, std::make_shared<testing::QuietGit>());
    base::runTask(controller->refresh());
    toolkit::HeadlessHost host({1280, 720}, 1);
    auto painted = [&] { return !toolkit::find::text(host, "Listing 0").empty(); };
    int cache = 0;
    for (auto _ : state) {
        host.pumpWidget(Talvo::themed(toolkit::ScaffoldMessenger::make(
            {.child = toolkit::Navigator::make(
                 {.home = toolkit::Scaffold::make(
                      {.body = MarketPane::make(
                           {.controller = controller.get(),
                            .site = server.baseUrl(),
                            .cacheFolder = (temp / ("cache-" + std::to_string(cache++))).string()})})})})));
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             !painted() && std::chrono::steady_clock::now() < end;) {
            base::Loop::runPending();
            host.pumpFrame();
        }
        state.PauseTiming();
        if (!painted()) state.SkipWithError("the page was not painted");
        host.pumpWidget(toolkit::SizedBox::make({}));
        state.ResumeTiming();
    }
    state.counters["page_KB"] = static_cast<double>(page.size()) / 1000;
    talvoapps::IconFontTable::setFontDirectory({});
}
BENCHMARK(BM_MarketPageFirstFrame)->Apply(bench::framesTimed);

} // namespace
} // namespace corvane
