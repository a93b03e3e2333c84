// The Accounts pane with 5,000 files in the home folder's Downloads (1,000 of them small JSON
// files that are no service-account key, one that is): the pane's first frame in a 1280 × 720
// window, with the downloaded-key pickup running beside it on its own thread, and the pickup's
// scan itself (`PlayKeyPickup::best` over the home folder).

#include "base/files.h"
#include "base/loop.h"
#include "base/preferences.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "corvane/bench/frame_runs.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/program/env_doctor.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/test_controller.h"
#include "corvane/ui/accounts/credentials_pane.h"
#include "corvane/ui/kit/talvo.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/store/accounts/key_pickups.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 5000;

/// Java answers with its version and git with its own; nothing else is started.
class QuietTools final : public talvo_core::ProcessRunner {
public:
    base::Task<talvo_core::ProcessRunResult> run(std::string program, std::vector<std::string>,
                                                 talvo_core::ProcessOptions) override {
        if (program.find("java") != std::string::npos)
            co_return talvo_core::ProcessRunResult{0, "", "openjdk 17.0.9\n"};
        co_return talvo_core::ProcessRunResult{0, "git version 2.39.5\n", ""};
    }
    talvo_core::ProcessHandle start(std::string, std::vector<std::string>, talvo_core::ProcessOptions) override {
        return talvo_core::ProcessHandle::finished({}, 0);
    }
};

struct FullDownloads {
    testing::TempFolder temp;
    base::Preferences preferences{(temp / "preferences.json").string()};
    QuietTools runner;
    EnvDoctor doctor{runner, [] { return std::string("java"); }};
    std::unique_ptr<CorvaneController> controller;

    FullDownloads() {
        talvoapps::IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
        (void)toolkit::FontRegistry::registerBundledFonts(base::testing::depsDir());
        const fs::path downloads = temp / "Downloads";
        fs::create_directories(downloads);
        const char* kinds[] = {".pdf", ".zip", ".png", ".txt", ".json"};
        for (int i = 0; i < kFiles - 1; ++i) {
            const std::string kind = kinds[i % 5];
            const std::string text =
                kind == ".json" ? R"({"type":"other","n":)" + std::to_string(i) + "}" : std::string(200, 'x');
            (void)base::writeFile(downloads / ("file-" + std::to_string(i) + kind), text);
        }
        (void)base::writeFile(downloads / "play-console-1234.json",
                              R"({"type":"service_account","client_email":"ci@proj.iam.gserviceaccount.com",)"
                              R"("private_key":"-----BEGIN PRIVATE KEY-----\nx\n-----END PRIVATE KEY-----\n"})");
        controller = testing::credentialController(temp.path(), &preferences);
        base::runTask(controller->refresh());
    }
    ~FullDownloads() { talvoapps::IconFontTable::setFontDirectory({}); }

    toolkit::WidgetPtr pane() {
        return Talvo::themed(toolkit::ScaffoldMessenger::make(
            {.child = toolkit::Navigator::make({.home = toolkit::Scaffold::make({.body = CredentialsPane::make({
                                                                                     .controller = controller.get(),
                                                                                     .doctor = &doctor,
                                                                                 })})})}));
    }
};

void BM_AccountsPaneFirstFrame(benchmark::State& state) {
    FullDownloads home;
    toolkit::HeadlessHost host({1280, 720}, 1);
    for (auto _ : state) {
        host.pumpWidget(home.pane());
        state.PauseTiming();
        // The pickup's answer arrives on the loop; it is not part of the frame.
        for (int i = 0; i < 200 && toolkit::find::byKey(host, toolkit::makeKey("play-use-found")).empty(); ++i) {
            base::Loop::runUntil([] { return false; }, 2);
            host.pumpFrame();
        }
        if (toolkit::find::byKey(host, toolkit::makeKey("play-use-found")).empty())
            state.SkipWithError("the downloaded key was not offered");
        host.pumpWidget(toolkit::SizedBox::make({}));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AccountsPaneFirstFrame)->Apply(bench::framesTimed);

void BM_PlayKeyPickupScan(benchmark::State& state) {
    FullDownloads home;
    std::size_t found = 0;
    for (auto _ : state) {
        std::optional<talvo_core::PlayKey> key = talvo_core::PlayKeyPickup(home.temp.string()).best();
        found += key ? 1 : 0;
        benchmark::DoNotOptimize(key);
    }
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlayKeyPickupScan)->Apply(bench::framesTimed);

} // namespace
} // namespace corvane
