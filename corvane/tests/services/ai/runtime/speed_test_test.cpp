#include "corvane/services/ai/runtime/speed_test.h"

#include "base/crypto.h"
#include "base/files.h"
#include "base/http.h"
#include "base/json.h"
#include "base/processors.h"
#include "base/tests/test_paths.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/fake_desktop.h"
#include "corvane/tests/tools/fake_llama.h"
#include "corvane_llama/tests/tools/tiny_gguf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeDesktop;
using testing::FakeLlama;
using testing::TempFolder;

// A processor-only result with these read and write rates.
SpeedResult cpuOnly(double read, double write, std::optional<std::int64_t> memory) {
    SpeedResult result;
    result.speeds = {{read, write, "cpu"}};
    result.memory = memory;
    result.cores = 8;
    return result;
}

TEST(SpeedTestSay, DurationsAreSecondsBelowNinetyAndMinutesFromThere) {
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case& c : {Case{42.4, "42 s"}, Case{2.5, "3 s"}, Case{89.6, "90 s"}, Case{90, "1.5 min"},
                          Case{600, "10.0 min"}, Case{0.2, "0 s"}})
        EXPECT_EQ(SpeedTest::say(c.seconds), c.text) << c.seconds;
}

TEST(SpeedTestRecommend, TheWriterFollowsTheScreenTimesAndTheMemory) {
    // The writer's screen times scale with the speed: a quicker write makes every screen quicker.
    struct Case {
        double write;
        std::optional<std::int64_t> memory;
        WriterVariant writer;
    };
    // With reading free (a huge read rate) a screen is 400 written tokens: S8 = 400 / (w × 0.1494),
    // S5 = 400 / (w × 0.2434), S4 = 400 / (w × 0.3047).
    const std::vector<Case> cases = {
        {100, 1000, WriterVariant::q8},        // S8 ≈ 26.8 s: under 30 s
        {30, 16000000000, WriterVariant::q5},  // S8 ≈ 89 s, S5 ≈ 55 s
        {30, 7999999999, WriterVariant::q4},   // the same with too little memory
        {30, std::nullopt, WriterVariant::q5}, // unknown memory alone does not give q4
        {15, 64000000000, WriterVariant::q4},  // S5 ≈ 110 s
    };
    for (const Case& c : cases) {
        AiRecommendation advice = recommend(cpuOnly(1e12, c.write, c.memory), builtin_models::kPlannerBytes);
        EXPECT_EQ(advice.writer, c.writer) << c.write;
    }
}

TEST(SpeedTestRecommend, ThePlannerNeedsRoomAndAPlanUnderTwoMinutes) {
    // A plan is 300 written tokens of the planner: 300 / (w × 639446688 / 5027779488 × 1.19) s.
    const double perSecond = 639446688.0 / 5027779488.0 * 1.19;
    struct Case {
        double planSeconds;
        std::int64_t memory;
        bool brain;
        const char* sentence;
    };
    for (const Case& c : {
             Case{10, 15999999999, false,
                  " No planner: it needs 16 GB of memory beside the writer; the built-in planner plans instead."},
             Case{119, 16000000000, true, " The planner too: a plan in about 2.0 min."},
             Case{120.5, 16000000000, false,
                  " No planner: a plan would take about 2.0 min here; the built-in planner plans in an instant."},
         }) {
        AiRecommendation advice =
            recommend(cpuOnly(1e12, 300.0 / (c.planSeconds * perSecond), c.memory), builtin_models::kPlannerBytes);
        EXPECT_EQ(advice.brain, c.brain) << c.planSeconds;
        EXPECT_NE(advice.text.find(c.sentence), std::string::npos) << advice.text;
        EXPECT_NE(advice.text.find(" writer: a screen in about "), std::string::npos) << advice.text;
    }
}

TEST(SpeedTestResult, TheJsonFormKeepsItsKeyOrderAndRejectsDamage) {
    SpeedResult result = cpuOnly(1000, 50, std::nullopt);
    result.speeds.insert(result.speeds.begin(), Speed{1200, 90, "gpu"});
    result.at = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600));
    EXPECT_EQ(encodeResult(result),
              R"({"speeds":[{"read":1200.0,"write":90.0,"device":"gpu"},{"read":1000.0,"write":50.0,"device":"cpu"}],)"
              R"("memory":null,"cores":8,"at":"2026-01-01T00:00:00.000Z"})");
    auto back = SpeedResult::fromJson(base::parseJson(encodeResult(result)).value());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->speeds, result.speeds);
    EXPECT_FALSE(back->memory);
    EXPECT_EQ(back->at, result.at);
    EXPECT_EQ(back->best().device, "gpu");
    EXPECT_TRUE(back->gpuHelps());

    for (const char* damaged :
         {R"({"speeds":[],"memory":null,"at":"2026-01-01T00:00:00Z"})",
          R"({"speeds":[],"memory":null,"cores":8,"at":"soon"})",
          R"({"speeds":[{"read":"fast","write":1,"device":"cpu"}],"cores":8,"at":"2026-01-01T00:00:00Z"})", R"([])"})
        EXPECT_FALSE(SpeedResult::fromJson(base::parseJson(damaged).value())) << damaged;
}

// The tiny model of the wrapper's own tests stands in for the calibration model: served by a
// loopback server, downloaded once, and measured through the real wrapper library.
class SpeedTestRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(corvane_llama::testing::writeTinyGguf((folder_ / "tiny.gguf").string()));
        model_ = base::readFile(folder_ / "tiny.gguf").value();
        server_.route("/", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            requests_.push_back(request.path);
            response.serveBytes(request, model_, "application/octet-stream");
        });
        ASSERT_TRUE(server_.listen(0).ok());
        ModelServiceSettings settings = modelServiceSettings.get();
        settings.modelHost = server_.baseUrl();
        settings.digests[builtin_models::kCalibration] = base::sha256Hex(model_);
        settings.calibrationBytes = static_cast<std::int64_t>(model_.size());
        settings_.emplace(modelServiceSettings, settings);
        desktop_.library = base::testing::llamaLibrary();
        desktop_.memory = 32000000000;
        // One model thread: this fixture tests the run, SpeedTestThreads the thread counts. Threads
        // of a decode that share busy processors with other tests spend minutes waiting on each other.
        processors_.emplace(base::usableProcessorsHook(), [] { return 1; });
    }

    std::optional<base::Hook<int()>::Override> processors_;
    TempFolder folder_;
    std::string model_;
    base::HttpServer server_;
    std::vector<std::string> requests_;
    std::optional<base::Hook<ModelServiceSettings>::Override> settings_;
    FakeDesktop desktop_;
};

TEST_F(SpeedTestRunTest, TheProcessorAloneGivesOneSpeedAndTheModelIsFetchedOnce) {
    fs::create_directories(folder_ / "models");
    std::vector<std::string> stages;
    SpeedTest test(folder_ / "models", desktop_, std::nullopt);
    SpeedResult result = base::runTask(test.run([&](const std::string& stage, double fraction) {
        if (stages.empty() || stages.back() != stage + " " + std::to_string(fraction))
            stages.push_back(stage + " " + std::to_string(fraction));
    }),
                                       std::chrono::seconds(120));

    ASSERT_EQ(result.speeds.size(), 1u); // no graphics chip here: no "gpu" pass
    EXPECT_EQ(result.speeds[0].device, "cpu");
    EXPECT_GT(result.speeds[0].read, 0.0);
    EXPECT_GT(result.speeds[0].write, 0.0);
    EXPECT_EQ(result.memory, 32000000000);
    EXPECT_EQ(requests_, std::vector<std::string>{"/Qwen/Qwen3-0.6B-GGUF/resolve/main/Qwen3-0.6B-Q8_0.gguf"});
    EXPECT_EQ(stages.front(), "download 0.000000");
    EXPECT_EQ(stages[stages.size() - 3], "download 1.000000");
    EXPECT_EQ(stages[stages.size() - 2], "measure 0.000000");
    EXPECT_EQ(stages.back(), "measure 1.000000");

    base::Value json = result.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : *json.asMap()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"speeds", "memory", "cores", "at"}));

    // A file of the right size is measured at once; the manifest's address is used when set.
    stages.clear();
    ModelFile elsewhere = builtin_models::calibration();
    elsewhere.url = server_.baseUrl() + "/elsewhere.gguf";
    SpeedTest again(folder_ / "models", desktop_, elsewhere);
    base::runTask(again.run([&](const std::string& stage, double) { stages.push_back(stage); }),
                  std::chrono::seconds(120));
    EXPECT_EQ(requests_.size(), 1u);
    EXPECT_EQ(stages.front(), "measure");

    fs::remove(folder_ / "models" / builtin_models::kCalibration);
    base::runTask(again.run({}), std::chrono::seconds(120));
    EXPECT_EQ(requests_.back(), "/elsewhere.gguf");
}

TEST_F(SpeedTestRunTest, AModelThatLoadsNowhereFailsTheTest) {
    ASSERT_TRUE(base::writeFile(folder_ / "broken.gguf", "not a model").ok());
    EXPECT_THROW(base::runTask(SpeedTest::measureApart(base::testing::llamaLibrary(), desktop_.llamaBackends(),
                                                       (folder_ / "broken.gguf").string(), 2),
                               std::chrono::seconds(60)),
                 base::Exception);
}

// Over the fake engine library: the threads each pass loads the model with, and the processor
// count the result reports, for the processors this process may use.
TEST(SpeedTestThreads, BothPassesRunAtTheModelWorkersThreadsAndTheResultCountsTheUsableProcessors) {
    struct Case {
        int processors;
        const char* loads; // the two loads of the fake library's log: graphics chip, then processor
    };
    const std::vector<Case> cases = {
        {2, "load {model} 1024 999 2\nload {model} 1024 0 2\n"},
        {6, "load {model} 1024 999 3\nload {model} 1024 0 3\n"},
        {1, "load {model} 1024 999 1\nload {model} 1024 0 1\n"},
    };
    TempFolder folder;
    fs::create_directories(folder / "models");
    const fs::path model = folder / "models" / builtin_models::kCalibration;
    ASSERT_TRUE(base::writeFile(model, "a stand-in model").ok());
    ModelServiceSettings settings = modelServiceSettings.get();
    settings.calibrationBytes = static_cast<std::int64_t>(fs::file_size(model));
    auto sized = modelServiceSettings.scoped(settings);
    FakeDesktop desktop;
    desktop.library = FakeLlama::path();
    for (const Case& row : cases) {
        FakeLlama fake;
        fake.setDevices(2);
        auto processors = base::usableProcessorsHook().scoped([&] { return row.processors; });
        SpeedResult result =
            base::runTask(SpeedTest(folder / "models", desktop, std::nullopt).run({}), std::chrono::seconds(10));
        EXPECT_EQ(result.cores, row.processors);
        EXPECT_EQ(desktop.aiThreads(), aiThreadsFor(row.processors));
        std::string loads;
        std::istringstream log(fake.log());
        for (std::string line; std::getline(log, line);)
            if (line.starts_with("load ")) loads += line + "\n";
        std::string expected = row.loads;
        for (auto at = expected.find("{model}"); at != std::string::npos; at = expected.find("{model}"))
            expected.replace(at, 7, model.string());
        EXPECT_EQ(loads, expected) << row.processors;
    }
}

} // namespace
} // namespace corvane
