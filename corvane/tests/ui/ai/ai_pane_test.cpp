// The AI pane: its size and time wordings, the ranking, the cards for every phase, update and speed
// state, and, over the fake model engine, that showing it starts the runtime and its buttons act.

#include "corvane/ui/ai/ai_pane.h"

#include "corvane/ui/ai/ai_thread_panel.h"

#include "base/loop.h"
#include "base/preferences.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/fake_ai_runtime.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/chip.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::hasKey;

TEST(AiPaneWords, GigabytesAndTimes) {
    struct Bytes {
        std::int64_t bytes;
        const char* text;
    };
    const Bytes sizes[] = {{5027779488, "5.0 GB"},  {639446688, "0.6 GB"},  {10000000000, "10 GB"},
                           {9960000000, "10.0 GB"}, {2497276288, "2.5 GB"}, {0, "0.0 GB"},
                           {15500000000, "16 GB"}};
    for (const Bytes& row : sizes) EXPECT_EQ(AiPane::gb(row.bytes), row.text) << row.bytes;
    struct Seconds {
        double seconds;
        const char* text;
    };
    const Seconds times[] = {{89.6, "90 s"}, {90, "1.5 min"}, {599, "10.0 min"}, {600, "10 min"},
                             {11, "11 s"},   {0.4, "0 s"},    {3599, "60 min"}};
    for (const Seconds& row : times) EXPECT_EQ(AiPane::time(row.seconds), row.text) << row.seconds;
}

SpeedResult resultOf(std::vector<Speed> speeds, std::optional<std::int64_t> memory = std::nullopt) {
    SpeedResult result;
    result.speeds = std::move(speeds);
    result.memory = memory;
    result.cores = 4;
    return result;
}

std::vector<std::string> names(const std::vector<MachineRow>& rows) {
    std::vector<std::string> out;
    for (const MachineRow& row : rows) out.push_back(row.name);
    return out;
}

TEST(AiPaneWords, TheRankingIsSlowestFirstWithThisComputerInItsPlace) {
    const SpeedResult slow = resultOf({{0.5, 0.05, "cpu"}});
    const std::vector<MachineRow> rows = AiPane::ranking(slow);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows.front().name, "This computer") << "slower than every reference machine";
    EXPECT_GT(rows.front().seconds, 200);
    EXPECT_EQ(names(rows),
              (std::vector<std::string>{"This computer", "Intel N150 mini PC (estimated)",
                                        "GitHub's Windows runner (1 core, 2 threads)",
                                        "AMD Ryzen 7 5875U laptop (estimated)", "Apple M4 Pro Mac (Metal)"}));
    const std::vector<MachineRow> fast = AiPane::ranking(resultOf({{100000, 10000, "gpu"}}));
    EXPECT_EQ(fast.back().name, "This computer");
    for (std::size_t i = 1; i < fast.size(); ++i) EXPECT_GE(fast[i - 1].seconds, fast[i].seconds);
}

TEST(AiPaneWords, TheSpeedLinesNameTheDeviceAndTheMemory) {
    AiFacts facts;
    facts.speed = resultOf({{900, 60, "cpu"}});
    auto [first, second] = AiPane::speedLines(facts);
    EXPECT_TRUE(first.starts_with("A screen: about ")) << first;
    EXPECT_NE(first.find(". A plan: about "), std::string::npos);
    EXPECT_EQ(second, "On the processor · reads 900 and writes 60 words a second with the test model. Estimates, "
                      "within about a third.")
        << "one measurement on the processor: no comparison, and no memory part while it is unknown";

    facts.speed = resultOf({{4000, 200, "gpu"}, {900, 60, "cpu"}}, 32000000000);
    second = AiPane::speedLines(facts).second;
    EXPECT_EQ(second,
              "On the graphics chip (faster here than the processor) · reads 4000 and writes 200 words a second "
              "with the test model · 32 GB of memory. Estimates, within about a third.");
}

/// A pane of `facts` in a host, with the operations counted.
class AiPaneView : public ::testing::Test {
protected:
    void show(const AiFacts& facts) {
        AiActions actions{.downloadAndStart = [this] { ++downloads; },
                          .rollback = [this] { ++rollbacks; },
                          .runSpeedTest = [this] { ++tests; },
                          .choose = [this](std::optional<bool> planner,
                                           WriterVariant writer) { chosen.emplace_back(planner, writer); }};
        host.pumpWidget(Talvo::themed(AiPane::content(facts, actions)));
    }
    bool shows(const std::string& text) { return !toolkit::find::text(host, text).empty(); }
    bool showsPart(const std::string& text) { return !toolkit::find::textContaining(host, text).empty(); }
    void tap(const std::string& key) { testing::tapKey(host, key); }

    toolkit::HeadlessHost host{{1100, 1400}};
    int downloads = 0, rollbacks = 0, tests = 0;
    std::vector<std::pair<std::optional<bool>, WriterVariant>> chosen;
};

TEST_F(AiPaneView, TheStatusCardFollowsEveryPhase) {
    struct Row {
        AiPhase phase;
        bool brainReady, plannerLocated;
        std::optional<bool> plannerUsed;
        const char* title;
        const char* description;
        const char* button; // none: no button
    };
    const Row rows[] = {
        {AiPhase::locating, false, false, std::nullopt, "Looking for the models",
         "Checking what is already on this computer.", nullptr},
        {AiPhase::needsDownload, false, false, std::nullopt, "Models not downloaded",
         "About 7.9 GB, once. Everything else in Corvane works without them; the agent in Build needs them.",
         "Download the models"},
        {AiPhase::needsDownload, false, false, false, "Models not downloaded",
         "About 2.9 GB, once. Everything else in Corvane works without them; the agent in Build needs them.",
         "Download the models"},
        {AiPhase::downloading, false, false, std::nullopt, "Downloading",
         "The specialist first, then the brain. Keep Corvane open.", nullptr},
        {AiPhase::idle, false, false, std::nullopt, "Downloaded",
         "The models load into memory the first time you use the AI.", nullptr},
        {AiPhase::starting, false, false, std::nullopt, "Loading into memory", "A few seconds.", nullptr},
        {AiPhase::ready, true, true, std::nullopt, "Ready", "Both models are loaded. The agent in Build is live.",
         nullptr},
        {AiPhase::ready, false, true, std::nullopt, "Specialist ready, brain loading",
         "Screens can already be written; planning upgrades from the built-in router to the brain once it lands.",
         nullptr},
        {AiPhase::ready, false, false, std::nullopt, "Ready",
         "Screens can be written; the built-in router plans, as no brain is installed.", nullptr},
        {AiPhase::error, false, false, std::nullopt, "Could not start", "failed to load the model", "Try again"},
    };
    for (const Row& row : rows) {
        AiFacts facts;
        facts.phase = row.phase;
        facts.brainReady = row.brainReady;
        facts.plannerLocated = row.plannerLocated;
        facts.plannerUsed = row.plannerUsed;
        if (row.phase == AiPhase::error) facts.error = "failed to load the model";
        show(facts);
        EXPECT_TRUE(shows(row.title)) << row.title;
        EXPECT_TRUE(shows(row.description)) << row.description;
        EXPECT_EQ(hasKey(host, "ai-download"), row.button != nullptr) << row.title;
        if (row.button) EXPECT_TRUE(shows(row.button));
        EXPECT_EQ(hasKey(host, "ai-download-progress"), row.phase == AiPhase::downloading);
    }
    AiFacts failed;
    failed.phase = AiPhase::error;
    show(failed);
    EXPECT_TRUE(shows("Unknown error."));
    tap("ai-download");
    EXPECT_EQ(downloads, 1);
}

TEST_F(AiPaneView, TheUpdateCardWhileAnUpdateDownloadsOrARollbackIsPossible) {
    AiFacts facts;
    facts.phase = AiPhase::ready;
    show(facts);
    EXPECT_FALSE(hasKey(host, "ai-update"));

    facts.updating = true;
    facts.updateBytes = 2889509248;
    show(facts);
    EXPECT_TRUE(shows("AI update: 2.9 GB, downloading beside the models in use. It takes over once checked."));
    facts.downloadFraction = 0.426;
    show(facts);
    EXPECT_TRUE(shows("AI update: 2.9 GB, downloading beside the models in use. It takes over once checked. 43%"));

    facts.updating = false;
    facts.canRollBack = true;
    facts.writerVersion = "w21";
    show(facts);
    EXPECT_TRUE(shows("Updated to w21. The models it replaced are kept for a week, in case you want them back."));
    tap("ai-rollback");
    EXPECT_EQ(rollbacks, 1);
    facts.writerVersion.reset();
    show(facts);
    EXPECT_TRUE(shows("Updated. The models it replaced are kept for a week, in case you want them back."));
}

TEST_F(AiPaneView, TheSpeedCardBeforeDuringAndAfterATest) {
    AiFacts facts;
    facts.phase = AiPhase::idle;
    show(facts);
    EXPECT_TRUE(showsPart("It fetches a small model once (0.6 GB) and times it."));
    EXPECT_TRUE(shows("Test this computer"));
    tap("ai-speed-test");
    EXPECT_EQ(tests, 1);

    facts.speedStage = "download";
    show(facts);
    EXPECT_TRUE(shows("Fetching the test model…"));
    EXPECT_TRUE(shows("Testing…"));
    EXPECT_FALSE(showsPart("It fetches a small model once"));
    tap("ai-speed-test");
    EXPECT_EQ(tests, 1) << "disabled while a test runs";
    facts.speedStage = "measure";
    show(facts);
    EXPECT_TRUE(shows("Timing it…"));

    facts.speedStage.reset();
    facts.speedError = "the download failed";
    show(facts);
    EXPECT_TRUE(shows("The test could not finish: the download failed"));
    EXPECT_TRUE(shows("Test this computer")) << "no earlier result";

    facts.speedError.reset();
    facts.speed = resultOf({{900, 60, "cpu"}});
    facts.recommendation = AiRecommendation{WriterVariant::q4, false, "The 4-bit writer suits this computer."};
    show(facts);
    EXPECT_TRUE(hasKey(host, "ai-speed-result"));
    EXPECT_TRUE(hasKey(host, "ai-speed-ranking"));
    EXPECT_TRUE(shows("The 4-bit writer suits this computer."));
    EXPECT_TRUE(shows("Test again"));
    EXPECT_TRUE(shows("8-bit writer (4.3 GB)"));
}

TEST_F(AiPaneView, TheChoicesShowTheRecommendationUntilSomethingIsChosen) {
    AiFacts facts;
    facts.phase = AiPhase::ready;
    facts.speed = resultOf({{900, 60, "cpu"}});
    facts.recommendation = AiRecommendation{WriterVariant::q4, true, "Advice."};
    show(facts);
    auto chip = [&] {
        auto found = toolkit::find::byKey(host, toolkit::makeKey("ai-choose-brain"));
        return found.empty() ? false : static_cast<const toolkit::Chip&>(found[0].widget()).args.selected;
    };
    EXPECT_TRUE(chip()) << "the recommended planner";
    EXPECT_TRUE(shows("A screen: about " +
                      AiPane::time(requestSeconds(*facts.speed, infoOf(WriterVariant::q4).bytes, kScreenRequest,
                                                  kWriterParams, infoOf(WriterVariant::q4).quant)) +
                      ". A plan: about " +
                      AiPane::time(requestSeconds(*facts.speed, 5027779488, kPlanRequest, kPlannerParams)) + "."));
    ASSERT_FALSE(toolkit::find::text(host, "8-bit writer (4.3 GB)").empty());
    host.tapAt(toolkit::find::text(host, "8-bit writer (4.3 GB)")[0].rect.center());
    host.pump();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], (std::pair<std::optional<bool>, WriterVariant>{true, WriterVariant::q8}));

    facts.chosenWriter = WriterVariant::q5;
    facts.chosenPlanner = false;
    show(facts);
    EXPECT_FALSE(chip()) << "the choice, not the recommendation";
    tap("ai-choose-brain");
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[1], (std::pair<std::optional<bool>, WriterVariant>{true, WriterVariant::q5}));
}

TEST_F(AiPaneView, TheModelsCardSaysWhetherThePlannerIsUsedHere) {
    AiFacts facts;
    facts.phase = AiPhase::ready;
    facts.ready = true;
    facts.writerTrained = true;
    show(facts);
    EXPECT_TRUE(shows("~2.9 GB"));
    EXPECT_TRUE(shows("~5.0 GB")) << "unknown yet counts as used";
    EXPECT_TRUE(shows("LOADED"));
    EXPECT_TRUE(shows("NOT LOADED"));
    facts.plannerUsed = false;
    facts.chosenWriter = WriterVariant::q8;
    show(facts);
    EXPECT_TRUE(shows("Not used here"));
    EXPECT_TRUE(shows("~4.3 GB"));
    EXPECT_TRUE(
        shows("Plans the change across files. It needs 16 GB of memory; with less, the built-in planner plans."));
}

/// The pane over a real runtime and the fake model engine.
class AiPaneRuntime : public ::testing::Test {
protected:
    ~AiPaneRuntime() override {
        host.pumpWidget(toolkit::SizedBox::make({}));
        base::cancelSpawnedTasks();
    }
    bool settle(const std::function<bool()>& done) { return testing::settleUntil(host, done); }

    toolkit::HeadlessHost host{{1100, 1400}};
    testing::TempFolder support;
    testing::ScopedEnv home{"HOME", support.string()};
    testing::FakeAiRuntime fake{support / "models"};
    AiRuntime* runtime = fake.runtime.get();
    testing::ModelService& service = fake.service;
};

TEST_F(AiPaneRuntime, ShowingThePaneStartsTheModelsAndAWriterAloneIsReadyWithoutABrainPromised) {
    fake.placeWriter();
    runtime->setAllowed(true);
    host.pumpWidget(Talvo::themed(AiPane::make({.runtime = runtime})));
    ASSERT_TRUE(settle([&] { return runtime->phase() == AiPhase::ready; }));
    host.pump();
    EXPECT_FALSE(runtime->withPlanner());
    EXPECT_FALSE(toolkit::find::text(host, "Ready").empty());
    EXPECT_FALSE(
        toolkit::find::text(host, "Screens can be written; the built-in router plans, as no brain is installed.")
            .empty());
    EXPECT_TRUE(toolkit::find::text(host, "Specialist ready, brain loading").empty());
}

TEST_F(AiPaneRuntime, WithoutTheModelsTheDownloadButtonAsksTheRuntimeAgain) {
    runtime->setAllowed(true);
    host.pumpWidget(Talvo::themed(AiPane::make({.runtime = runtime})));
    ASSERT_TRUE(
        settle([&] { return runtime->phase() == AiPhase::needsDownload || runtime->phase() == AiPhase::error; }));
    host.pump();
    ASSERT_TRUE(hasKey(host, "ai-download"));
    const int before = service.manifestRequests;
    testing::tapKey(host, "ai-download");
    ASSERT_TRUE(settle([&] { return service.manifestRequests > before; }));
}

// Offline, the pane, the thread's strip and introduction, a writer's turn and the speed test each say
// that the signed model list could not be downloaded, from where and why; none speaks of a checksum.
TEST_F(AiPaneRuntime, OfflineEveryPlaceSaysTheListCouldNotBeDownloaded) {
    ModelServiceSettings unreachable = service.settings();
    unreachable.baseUrl = "http://127.0.0.1:1/api";
    base::Hook<ModelServiceSettings>::Override offline{modelServiceSettings, unreachable};
    AiRuntime runtime(AiRuntime::Options{fake.models, &fake.desktop, &fake.preferences, &fake.ai,
                                         [] { return std::optional<std::string>(); }});
    runtime.setAllowed(true);
    ASSERT_TRUE(settle([&] { return runtime.phase() == AiPhase::error; }));
    const std::string sentence = "Corvane could not download its list of models from 127.0.0.1:1 (no network). "
                                 "Connect to the internet and press Try again.";
    EXPECT_EQ(runtime.error(), sentence);
    EXPECT_EQ(runtime.writerUnavailable(), sentence);
    base::runTask(runtime.runSpeedTest());
    EXPECT_EQ(runtime.speedError(), sentence);

    const AiFacts facts = AiFacts::of(runtime);
    EXPECT_TRUE(facts.offline());
    EXPECT_EQ(AiThreadPanel::writerStatus(facts).second, sentence);
    const std::vector<std::pair<toolkit::WidgetPtr, std::vector<std::string>>> places = {
        {AiPane::content(facts, {}), {"Could not download the models", sentence, "Try again"}},
        {AiThreadPanel::statusBar(facts, {}), {"AI unavailable: " + sentence, "Try again"}},
        {AiThreadPanel::emptyThread(facts), {sentence}},
    };
    for (const auto& [view, texts] : places) {
        host.pumpWidget(Talvo::themed(view));
        for (const std::string& text : texts) EXPECT_FALSE(toolkit::find::text(host, text).empty()) << text;
        EXPECT_TRUE(toolkit::find::textContaining(host, "checksum").empty()) << texts.front();
    }
}

// The specialist is said to be trained on RYX only when the loaded writer is; the size shown is the
// loaded writer's.
TEST_F(AiPaneView, TheSpecialistIsCalledTrainedOnlyWhenItIs) {
    struct Row {
        AiFacts facts;
        const char* help;
        const char* size;
    };
    const Row rows[] = {
        {{.phase = AiPhase::ready, .ready = true, .writerTrained = true},
         "Writes and edits screens. Small, fast, trained on RYX.",
         "~2.9 GB"},
        {{.phase = AiPhase::ready, .ready = true},
         "Writes and edits screens. An untrained coding model (Qwen2.5 Coder 1.5B) stands in until the trained one "
         "is here.",
         "~1.1 GB"},
        {{.phase = AiPhase::needsDownload},
         "Writes and edits screens. Not loaded yet; the trained one is small, fast and fine-tuned on RYX.",
         "~2.9 GB"},
        {{.phase = AiPhase::error, .writerTrained = true},
         "Writes and edits screens. Not loaded yet; the trained one is small, fast and fine-tuned on RYX.",
         "~2.9 GB"},
    };
    for (const Row& row : rows) {
        show(row.facts);
        EXPECT_TRUE(shows(row.help)) << row.help;
        EXPECT_TRUE(shows(row.size)) << row.help;
    }
}

} // namespace
} // namespace corvane
