// Speed of a navigation: a tap on a link to a 300-element page served by a loopback server, from
// the tap to the first frame that shows the pushed page (fetch, include expansion, user tags,
// build, frame and route included). Each iteration goes back afterwards, untimed.

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/assembly/engine_setup.h"
#include "talvoapps/src/controls/database/ryx_sync_vault.h"
#include "talvoapps/src/controls/network/navigation_manager.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/http.h"
#include "base/loop.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

namespace {

using namespace talvoapps;

/// Secure storage that keeps the session in memory, so no keyring is asked.
class MemoryStorage final : public RyxSecureStorage {
public:
    base::Task<std::optional<std::string>> read(std::string name) override {
        auto it = entries_.find(name);
        co_return it == entries_.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    base::Task<void> write(std::string name, std::string value) override {
        entries_[name] = std::move(value);
        co_return;
    }
    base::Task<void> remove(std::string name) override {
        entries_.erase(name);
        co_return;
    }

private:
    std::map<std::string, std::string> entries_;
};

std::string cataloguePage() {
    std::string markup = "<column><h1>Catalogue</h1>";
    for (int i = 1; i < 299; ++i) markup += "<text>Item " + std::to_string(i) + "</text>";
    return markup + "</column>";
}

void BM_NavigateTapToFirstFrame(benchmark::State& state) {
    static const bool prepared = [] {
        prepareRyxRender(ryxRenderSettings());
        return true;
    }();
    (void)prepared;
    EngineSetup::resetAll();
    auto storage = std::make_shared<MemoryStorage>();
    NetworkManager::secureStorage().set([storage] { return std::static_pointer_cast<RyxSecureStorage>(storage); });
    NetworkManager::keyringUnlocked().set(
        [](std::chrono::milliseconds) -> base::Task<std::optional<bool>> { co_return true; });

    const std::string page = cataloguePage();
    base::HttpServer server;
    server.route("/", [&page](const base::HttpServerRequest&, base::HttpServerResponse& response) {
        response.contentType = "text/html; charset=utf-8";
        response.body = page;
    });
    if (!server.listen(0).ok()) {
        state.SkipWithError("no loopback port");
        return;
    }
    NetworkManager::setBaseUrl(server.baseUrl());

    toolkit::HeadlessHost host{{393, 852}, 1};
    host.pumpWidget(toolkit::Navigator::make(
        {.key = NavigationManager::navigatorKey(),
         .home = AppsProcessor::htmlProcessor(
             R"(<column><navigate action="/catalogue.ryx" transition="slide-left"><text>Open</text></navigate></column>)")}));
    settleRyxScreen(host);
    auto pages = [] { return NavigationManager::navigatorKey()->currentState()->history().size(); };

    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!tapText(host, "Open")) {
            state.SkipWithError("no link to tap");
            break;
        }
        if (!base::Loop::runUntil([&] { return pages() == 2; }, 5000)) {
            state.SkipWithError("the page was not pushed");
            break;
        }
        host.pumpFrame();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());

        NavigationManager::goBack();
        settleRyxScreen(host);
    }
    state.SetLabel("300 elements from 127.0.0.1");
    host.pumpWidget(toolkit::SizedBox::shrink());
    server.close();
    EngineSetup::resetAll();
}
BENCHMARK(BM_NavigateTapToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
