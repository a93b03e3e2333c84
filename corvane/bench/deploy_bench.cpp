// Run and Ship at scale, in a 1600 × 1000 window: the deploy pane's frame while an install streams
// 500 lines a second into a full 2,000-line log (eight lines a frame at 60 frames a second); the
// board's frame with four cards and twenty blocker tiles; the ledger's `allReleases` plus
// `watched` over 10,000 releases; and `checkReleases` over 200 watched releases against stores
// that answer at once with the status the ledger holds (the releases are written in one
// transaction beforehand).

#include "base/loop.h"
#include "base/preferences.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "corvane/bench/frame_runs.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/projects/ledger.h"
#include "corvane/services/run/ryx_server.h"
#include "corvane/services/store/store_setup.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/test_controller.h"
#include "corvane/ui/deploy/deploy_board.h"
#include "corvane/ui/deploy/deploy_pane.h"
#include "corvane/ui/kit/talvo.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using talvo_core::DeployTarget;
using talvo_core::TargetReadiness;

void registerFonts() {
    static const bool done = [] {
        talvoapps::IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
        (void)toolkit::FontRegistry::registerBundledFonts(base::testing::depsDir());
        return true;
    }();
    (void)done;
}

/// A controller over a temporary library with the real ledger; stores that answer every ask at once.
struct Bench {
    class InstantStores final : public ReleaseStores {
    public:
        base::Task<std::optional<StoreAnswer>> statusOf(std::string, std::string,
                                                        std::optional<talvo_core::AscCredentials>,
                                                        talvo_core::PlayTokenSource*) override {
            co_return answer;
        }
        base::Task<std::optional<std::string>> ascAppId(talvo_core::AscCredentials, std::string) override {
            co_return std::optional<std::string>();
        }
        StoreAnswer answer{ReleaseStatus::inReview, "In review."};
    };

    Bench() {
        CorvaneController::Parts parts = testing::ledgerParts(temp.path(), &preferences, git);
        parts.releaseStores = stores;
        library = parts.library.get();
        ledger = parts.ledger.get();
        controller = std::make_unique<CorvaneController>(std::move(parts));
    }
    ~Bench() { base::runTask(controller->closeApp()); }

    testing::TempFolder temp;
    base::Preferences preferences{(temp / "preferences.json").string()};
    std::shared_ptr<testing::QuietGit> git = std::make_shared<testing::QuietGit>();
    std::shared_ptr<InstantStores> stores = std::make_shared<InstantStores>();
    AppLibrary* library = nullptr;
    Ledger* ledger = nullptr;
    std::unique_ptr<CorvaneController> controller;
};

Release releaseNumbered(int i, const std::string& app, ReleaseStatus status) {
    Release release;
    release.id = "r" + std::to_string(i);
    release.projectId = app;
    release.platform = i % 2 ? talvo_core::AppPlatform::ios : talvo_core::AppPlatform::android;
    release.track = "internal";
    release.versionName = "1.0." + std::to_string(i);
    release.buildNumber = i;
    release.status = status;
    release.createdAt = "2026-11-06T10:00:00." + std::to_string(100 + i % 900) + "Z";
    release.notes = "Uploaded to Google Play";
    return release;
}

talvo_core::Blocker benchBlocker(int i) {
    return {.title = "Blocker number " + std::to_string(i),
            .detail = "What stops this target, in a sentence or two that wraps over the tile's width.",
            .fix = "What to do about it, with the place to do it.",
            .command = i % 2 ? std::optional<std::string>("sudo apt install adb") : std::nullopt,
            .url = "https://developer.android.com/tools",
            .section = "Accounts"};
}

void BM_DeployPaneFrameWhileAnInstallStreams(benchmark::State& state) {
    registerFonts();
    Bench bench;
    RyxApp app = base::runTask(bench.library->create({{"home.ryx", "<screen><text>Paws</text></screen>\n"}}, "Paws"));
    base::runTask(bench.controller->refresh());
    base::runTask(bench.controller->openApp(app));
    RyxServer server;
    talvo_core::LogCallback stream;
    base::Completer<talvo_core::InstallResult> ends;
    auto services = std::make_shared<DeployServices>();
    services->probe = [](talvo_core::StoreNeeds, std::set<DeployTarget>) -> base::Task<std::vector<TargetReadiness>> {
        co_return std::vector<TargetReadiness>{{.target = DeployTarget::androidDevice,
                                                .destinations = {{.id = "R58M", .label = "Pixel 8", .usable = true}}},
                                               {.target = DeployTarget::wearOs}};
    };
    services->findPlayer = [](talvo_core::PlayerFlavor) { return std::optional<std::string>("/players/p.apk"); };
    services->install = [&stream, &ends](talvo_core::InstallRequest, talvo_core::LogCallback onLine,
                                         talvo_core::StepCallback) -> base::Task<talvo_core::InstallResult> {
        stream = std::move(onLine);
        co_return co_await ends.task();
    };
    services->mirror = [&bench](std::map<std::string, std::string>, std::optional<std::string>,
                                std::optional<std::string>) -> base::Task<MirrorOutcome> {
        std::filesystem::create_directories(bench.temp / "mirror");
        co_return MirrorOutcome{.folder = (bench.temp / "mirror").string()};
    };
    services->entryRyx = [](const std::string&, const std::optional<std::string>&) {
        return std::optional<std::string>("home.ryx");
    };
    services->server = &server;
    services->loopbackServer = true;
    services->lanAddress = [] { return std::optional<std::string>("127.0.0.1"); };
    services->firewallHint = [](int) -> base::Task<std::string> { co_return std::string(); };
    services->runSync = [](std::optional<std::string>, talvo_core::DataKeyFunction, talvo_core::SyncKeyFunction,
                           bool) -> base::Task<talvo_core::RunSync> { co_return talvo_core::RunSync(); };

    toolkit::HeadlessHost host({1600, 1000});
    host.pumpWidget(
        Talvo::themed(toolkit::Navigator::make({.home = DeployPane::make({.controller = bench.controller.get(),
                                                                          .mode = DeployMode::run,
                                                                          .appName = "Paws",
                                                                          .services = services})})));
    for (int i = 0; i < 20; ++i) {
        base::Loop::runUntil([] { return false; }, 5);
        host.pump(16ms);
    }
    auto run = toolkit::find::byKey(host, toolkit::makeKey("deploy-androidDevice"));
    if (run.size() != 1) {
        state.SkipWithError("no Run it button");
        return;
    }
    host.tapAt(run[0].rect.center());
    for (int i = 0; i < 200 && !stream; ++i) {
        base::Loop::runUntil([&] { return bool(stream); }, 5);
        host.pump(16ms);
    }
    if (!stream) {
        state.SkipWithError("the install never started");
        return;
    }
    int line = 0;
    for (int i = 0; i < 2000; ++i) stream(talvo_core::ProcessLine{"adb: pushed file " + std::to_string(line++)});
    host.pump(16ms);
    for (auto _ : state) {
        for (int i = 0; i < 8; ++i)
            stream(talvo_core::ProcessLine{"adb: pushed assets/picture-" + std::to_string(line++) + ".png"});
        host.pump(16ms);
    }
    ends.complete(talvo_core::InstallResult{.ok = true});
    host.pump(16ms);
    host.pumpWidget(toolkit::SizedBox::make({}));
    base::runTask(server.stop());
}
BENCHMARK(BM_DeployPaneFrameWhileAnInstallStreams)->Apply(bench::framesTimed);

void BM_DeployBoardFrameWithFourCardsAndTwentyBlockers(benchmark::State& state) {
    registerFonts();
    std::vector<TargetReadiness> readiness;
    int number = 0;
    for (DeployTarget target :
         {DeployTarget::androidDevice, DeployTarget::wearOs, DeployTarget::playStore, DeployTarget::playWatch}) {
        TargetReadiness entry{.target = target};
        for (int i = 0; i < 5; ++i) entry.blockers.push_back(benchBlocker(number++));
        if (!talvo_core::isStore(target))
            entry.destinations = {{.id = "a", .label = "Pixel 8", .usable = true},
                                  {.id = "b", .label = "Tab", .usable = false}};
        readiness.push_back(std::move(entry));
    }
    toolkit::HeadlessHost host({1600, 1000});
    bool odd = false;
    for (auto _ : state) {
        // A new board each frame, as the pane builds it when anything changes.
        host.pumpWidget(Talvo::themed(toolkit::Navigator::make(
            {.home = DeployBoard::make(
                 {.readiness = readiness,
                  .busy = odd ? std::optional<DeployTarget>(DeployTarget::androidDevice) : std::nullopt,
                  .setup = {{DeployTarget::playStore, {.done = 2, .next = "Upload", .total = 6}}},
                  .appleWatchNote = true})})));
        odd = !odd;
    }
    host.pumpWidget(toolkit::SizedBox::make({}));
}
BENCHMARK(BM_DeployBoardFrameWithFourCardsAndTwentyBlockers)->Apply(bench::framesTimed);

/// Writes `releases` into the ledger file at `path` in one transaction (one commit, not one each).
void writeAtOnce(const std::string& path, const std::vector<Release>& releases) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO releases VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    for (const Release& release : releases) {
        const base::ValueMap row = release.toMap();
        int column = 1;
        for (const auto& [name, value] : row) {
            if (value.isString()) {
                sqlite3_bind_text(insert, column, value.asString().c_str(), -1, SQLITE_TRANSIENT);
            } else if (value.isInt()) {
                sqlite3_bind_int64(insert, column, value.asInt());
            } else {
                sqlite3_bind_null(insert, column);
            }
            ++column;
        }
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void BM_AllReleasesAndWatchedOverTenThousandRows(benchmark::State& state) {
    Bench bench;
    std::vector<Release> releases;
    for (int i = 0; i < 10000; ++i)
        releases.push_back(releaseNumbered(i, "app-" + std::to_string(i % 200),
                                           i % 3 ? ReleaseStatus::uploaded : ReleaseStatus::live));
    writeAtOnce((bench.temp / "corvane.db").string(), releases);
    std::size_t followed = 0;
    for (auto _ : state) {
        const std::vector<Release> all = base::runTask(bench.ledger->allReleases());
        followed = watched(all).size();
        benchmark::DoNotOptimize(followed);
    }
    state.counters["watched"] = static_cast<double>(followed);
}
BENCHMARK(BM_AllReleasesAndWatchedOverTenThousandRows)->Unit(benchmark::kMillisecond);

void BM_CheckReleasesOverTwoHundredWatched(benchmark::State& state) {
    Bench bench;
    std::vector<std::string> apps;
    for (int i = 0; i < 100; ++i) {
        RyxApp app = base::runTask(bench.library->create({{"home.ryx", "<screen/>\n"}}, "App " + std::to_string(i)));
        app.bundleId = "dev.bench.app" + std::to_string(i);
        base::runTask(bench.library->saveManifest(app));
        apps.push_back(app.id);
    }
    std::vector<Release> releases;
    for (int i = 0; i < 200; ++i) releases.push_back(releaseNumbered(i, apps[i / 2], ReleaseStatus::inReview));
    writeAtOnce((bench.temp / "corvane.db").string(), releases);
    base::runTask(bench.controller->refresh());
    // The store says what the ledger holds, as on most checks: every message kept, nothing written,
    // the releases read again.
    for (auto _ : state) benchmark::DoNotOptimize(base::runTask(bench.controller->checkReleases()));
}
BENCHMARK(BM_CheckReleasesOverTwoHundredWatched)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane
