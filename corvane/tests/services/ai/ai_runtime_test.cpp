#include "corvane/services/ai/ai_runtime.h"

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/loop.h"
#include "base/preferences.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/fake_desktop.h"
#include "corvane/tests/tools/fake_llama.h"
#include "corvane/tests/tools/model_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeDesktop;
using testing::FakeLlama;
using testing::ModelService;
using testing::ScopedEnv;
using testing::TempFolder;

constexpr std::int64_t kQ5Bytes = 2889509248;

std::string sha(char fill) { return std::string(64, fill); }

class AiRuntimeTest : public ::testing::Test {
protected:
    AiRuntimeTest() {
        desktop_.library = FakeLlama::path();
        desktop_.memory = 8000000000;
        fs::create_directories(models());
    }
    ~AiRuntimeTest() override {
        fake_.hold(false);
        runtime_.reset();
        ai_.shutdown();
        bool stopped = false;
        base::Task<void> waiting = [](EmbeddedAi& ai, bool& done) -> base::Task<void> {
            co_await ai.stopped();
            done = true;
        }(ai_, stopped);
        waiting.start();
        base::Loop::runUntil([&] { return stopped; }, 10000);
        base::cancelSpawnedTasks();
    }

    fs::path models() const { return support_ / "models"; }
    AiRuntime& runtime() {
        if (!runtime_) {
            runtime_ = std::make_unique<AiRuntime>(AiRuntime::Options{
                models(), &desktop_, &preferences_, &ai_, [] { return std::optional<std::string>("root ::= \"x\""); }});
            runtime_->addListener([this] {
                if (phases_.empty() || phases_.back() != runtime_->phase()) phases_.push_back(runtime_->phase());
                if (runtime_->updating()) sawUpdating_ = true;
            });
            phases_.push_back(runtime_->phase());
        }
        return *runtime_;
    }
    bool settle(const std::function<bool()>& done) { return base::Loop::runUntil(done, 15000); }
    /// Starts `ensureStarted` now; `done` is set when it has ended.
    base::Task<void> beginStart(bool& done) {
        base::Task<void> running = [](AiRuntime& runtime, bool& ended) -> base::Task<void> {
            co_await runtime.ensureStarted();
            ended = true;
        }(runtime(), done);
        running.start();
        return running;
    }
    void writeState(const base::Value& state) {
        ASSERT_TRUE(base::writeFile(models() / "state.json", base::dumpJson(state)).ok());
    }
    int loads(const std::string& model) {
        const std::string log = fake_.log();
        int count = 0;
        for (std::size_t at = log.find("load " + model); at != std::string::npos;
             at = log.find("load " + model, at + 1))
            ++count;
        return count;
    }

    TempFolder support_;
    ScopedEnv home_{"HOME", support_.string()};
    base::FakeClock clock_;
    base::ClockOverride clockOverride_{clock_};
    ModelService service_;
    base::Hook<ModelServiceSettings>::Override settings_{modelServiceSettings, service_.settings()};
    FakeLlama fake_;
    EmbeddedAi ai_;
    FakeDesktop desktop_;
    base::Preferences preferences_;
    std::unique_ptr<AiRuntime> runtime_;
    std::vector<AiPhase> phases_;
    bool sawUpdating_ = false;
};

using P = AiPhase;

TEST_F(AiRuntimeTest, PresentFilesAreFoundAtTheFirstFrameAndStartedWhenAsked) {
    testing::writeSparseFile(models() / "ryx-specialist-w20-q5_k_m.gguf", kQ5Bytes);
    runtime().setAllowed(true);
    runtime().setAllowed(true); // neither a second run nor a second timer
    ASSERT_TRUE(settle([&] { return runtime().phase() == P::idle; }));
    EXPECT_EQ(service_.manifestRequests, 1);
    EXPECT_EQ(clock_.pendingCount(), 1u);

    bool first = false, second = false;
    base::Task<void> one = beginStart(first);
    base::Task<void> two = beginStart(second);
    ASSERT_TRUE(settle([&] { return first && second; }));
    EXPECT_EQ(phases_, (std::vector<P>{P::locked, P::locating, P::idle, P::locating, P::idle, P::starting, P::ready}));
    EXPECT_EQ(loads((models() / "ryx-specialist-w20-q5_k_m.gguf").string()), 1);
    EXPECT_TRUE(runtime().ready());
    EXPECT_TRUE(runtime().writerTrained());
    EXPECT_EQ(runtime().grammar(), "root ::= \"x\"");

    // The ended start is answered again without a new attempt.
    bool third = false;
    base::Task<void> three = beginStart(third);
    ASSERT_TRUE(settle([&] { return third; }));
    EXPECT_EQ(service_.manifestRequests, 2);
    EXPECT_EQ(phases_.back(), P::ready);
}

TEST_F(AiRuntimeTest, WithoutTheLibraryEveryPathEndsInTheBuildMessage) {
    desktop_.library = (support_ / "lib" / "corvane_llama.so").string();
    fs::remove_all(models());
    runtime().setAllowed(true);
    base::runTask(runtime().ensureStarted());
    EXPECT_EQ(runtime().phase(), P::error);
    EXPECT_EQ(runtime().error(), "this build of Corvane has no on-device AI: its model engine, lib/corvane_llama.so "
                                 "beside the program, is missing. Install Corvane again to bring it back.");
    base::runTask(runtime().runSpeedTest());
    EXPECT_FALSE(runtime().speedStage());
    EXPECT_EQ(runtime().phase(), P::error);
    EXPECT_FALSE(fs::exists(models()));
    EXPECT_EQ(service_.manifestRequests, 0);

    // Not allowed: locked.
    AiRuntime locked({models(), &desktop_, &preferences_, &ai_, {}});
    base::runTask(locked.ensureStarted());
    EXPECT_EQ(locked.phase(), P::locked);
}

TEST_F(AiRuntimeTest, NoWriterAnywhereFailsWithTheDownloadErrorAndTriesAgainLater) {
    // The public writer's digest is known, so the download is tried and the server's answer shown.
    ModelServiceSettings settings = modelServiceSettings.get();
    settings.digests["qwen2.5-coder-1.5b-instruct-q4_k_m.gguf"] = std::string(64, 'a');
    auto known = modelServiceSettings.scoped(settings);
    runtime().setAllowed(true);
    ASSERT_TRUE(settle([&] { return runtime().phase() == P::error; }));
    EXPECT_EQ(runtime().error(), "qwen2.5-coder-1.5b-instruct-q4_k_m.gguf: the server answered 404");
    bool first = false;
    base::Task<void> one = beginStart(first);
    ASSERT_TRUE(settle([&] { return first; }));
    EXPECT_EQ(runtime().phase(), P::error); // stays, not needsDownload
    const int requests = service_.manifestRequests;
    bool second = false;
    base::Task<void> two = beginStart(second);
    ASSERT_TRUE(settle([&] { return second; }));
    EXPECT_EQ(service_.manifestRequests, requests + 1); // a new attempt
}

TEST_F(AiRuntimeTest, OnlyAModelFileThatWouldNotLoadIsRolledBack) {
    struct Case {
        const char* name;
        int devices;
        std::int64_t previousBytes;
        AiPhase phase;
        const char* current; // the writer recorded afterwards
    };
    for (const Case& c : {Case{"the file itself", 1, 100, P::ready, "w1.gguf"},
                          Case{"the library's backends", 0, 100, P::error, "null-w2.gguf"},
                          Case{"rolled back to nothing on disk", 1, 999, P::needsDownload, "w1.gguf"}}) {
        SCOPED_TRACE(c.name);
        runtime_.reset();
        phases_.clear();
        ai_.shutdown();
        fake_.setDevices(c.devices);
        testing::writeSparseFile(models() / "null-w2.gguf", 100);
        testing::writeSparseFile(models() / "w1.gguf", 100);
        writeState(base::Value::map({{"writer", base::Value::map({{"current", "null-w2.gguf"},
                                                                  {"bytes", 100},
                                                                  {"sha256", sha('2')},
                                                                  {"version", "2"},
                                                                  {"previous", "w1.gguf"},
                                                                  {"previous_bytes", c.previousBytes},
                                                                  {"previous_sha256", sha('1')},
                                                                  {"previous_version", "1"},
                                                                  {"loaded", false}})}}));
        runtime().setAllowed(true);
        bool started = false;
        base::Task<void> run = beginStart(started);
        ASSERT_TRUE(settle([&] { return started; }));
        EXPECT_EQ(runtime().phase(), c.phase) << runtime().error().value_or("");
        base::Value record = base::parseJson(base::readFile(models() / "state.json").value()).value().get("writer");
        EXPECT_EQ(record.get("current").asString(), c.current);
        EXPECT_EQ(fs::exists(models() / "null-w2.gguf"), c.phase == P::error);
        if (c.phase == P::error) {
            EXPECT_EQ(runtime().error()->rfind("load threw: ", 0), 0u) << *runtime().error();
        }
        if (c.phase == P::needsDownload) {
            // The start was let go: the next one is a new attempt.
            const int requests = service_.manifestRequests;
            bool again = false;
            base::Task<void> next = beginStart(again);
            ASSERT_TRUE(settle([&] { return again; }));
            EXPECT_GT(service_.manifestRequests, requests);
        }
    }
}

TEST_F(AiRuntimeTest, ABackgroundUpdateKeepsReadyAndRestartsBothModels) {
    desktop_.memory = 32000000000;
    service_.files = {{"w1.gguf", "writer", "1", "q5_k_m", std::string(100, '1')},
                      {"b1.gguf", "brain", "1", "", std::string(80, 'b')}};
    ASSERT_TRUE(base::writeFile(models() / "w1.gguf", service_.files[0].bytes).ok());
    ASSERT_TRUE(base::writeFile(models() / "b1.gguf", service_.files[1].bytes).ok());
    auto record = [](const ModelService::File& file) {
        return base::Value::map({{"current", file.name},
                                 {"bytes", static_cast<std::int64_t>(file.bytes.size())},
                                 {"sha256", base::sha256Hex(file.bytes)},
                                 {"version", file.version},
                                 {"loaded", true}});
    };
    writeState(base::Value::map({{"writer", record(service_.files[0])}, {"brain", record(service_.files[1])}}));

    runtime().setAllowed(true);
    ASSERT_TRUE(settle([&] { return runtime().phase() == P::idle; }));
    bool started = false;
    base::Task<void> run = beginStart(started);
    ASSERT_TRUE(settle([&] { return started && runtime().brainReady(); }));
    EXPECT_TRUE(runtime().withPlanner());
    EXPECT_EQ(loads((models() / "b1.gguf").string()), 1);

    service_.files[0] = {"w2.gguf", "writer", "2", "q5_k_m", std::string(120, '2')};
    service_.issued = "2026-03-02T10:00:00Z";
    phases_ = {runtime().phase()};
    clock_.advance(std::chrono::seconds(43200));
    ASSERT_TRUE(settle([&] {
        return runtime().phase() == P::ready && runtime().writerPath() == (models() / "w2.gguf").string() &&
               runtime().brainReady();
    }));
    EXPECT_TRUE(sawUpdating_);
    EXPECT_FALSE(runtime().updating());
    EXPECT_EQ(runtime().updateBytes(), 120);
    EXPECT_EQ(phases_, (std::vector<P>{P::ready, P::idle, P::locating, P::idle, P::starting, P::ready}));
    EXPECT_EQ(loads((models() / "w2.gguf").string()), 1);
    EXPECT_EQ(loads((models() / "b1.gguf").string()), 2);
    EXPECT_TRUE(runtime().canRollBack());

    // Switching the planner off restarts the runtime without it.
    base::Task<void> off = runtime().choose(false, WriterVariant::q5);
    off.start();
    ASSERT_TRUE(settle([&] { return runtime().phase() == P::ready && !runtime().withPlanner(); }));
    EXPECT_FALSE(runtime().brainReady());
    EXPECT_EQ(loads((models() / "w2.gguf").string()), 2);
    EXPECT_EQ(loads((models() / "b1.gguf").string()), 2);
    EXPECT_EQ(preferences_.getString(AiRuntime::kChoiceKey), R"({"writer":"q5","brain":false})");
}

TEST_F(AiRuntimeTest, ChoicesAreReadAndTheSpeedTestsAdviceTakenOnlyWithoutOne) {
    struct Case {
        const char* stored;
        std::optional<WriterVariant> variant;
        std::optional<bool> brain;
    };
    for (const Case& c : {Case{R"({"gpu_writer":true,"brain":null})", WriterVariant::q8, std::nullopt},
                          Case{R"({"writer":"q9","brain":true})", std::nullopt, true},
                          Case{R"({"writer":"q4","brain":false})", WriterVariant::q4, false}}) {
        runtime_.reset();
        ASSERT_TRUE(preferences_.setString(AiRuntime::kChoiceKey, c.stored).ok());
        base::runTask(runtime().loadChoices());
        EXPECT_EQ(runtime().models().chosenVariant, c.variant) << c.stored;
        EXPECT_EQ(runtime().models().brainChoice, c.brain) << c.stored;
    }

    // The fake engine answers every benchmark with 12.5 ms and 40 ms: a quick processor.
    ModelServiceSettings settings = modelServiceSettings.get();
    settings.calibrationBytes = 10;
    auto small = modelServiceSettings.scoped(settings);
    ASSERT_TRUE(base::writeFile(models() / "calibration-qwen3-0.6b-q8_0.gguf", "0123456789").ok());
    base::runTask(runtime().runSpeedTest());
    ASSERT_TRUE(runtime().speedResult()) << runtime().speedError().value_or("");
    EXPECT_EQ(runtime().speedResult()->speeds, (std::vector<Speed>{{40960, 1600, "cpu"}}));
    EXPECT_EQ(runtime().models().chosenVariant, WriterVariant::q4); // the user's choice stays
    EXPECT_TRUE(preferences_.getString(AiRuntime::kSpeedTestKey).starts_with(R"({"speeds":[{"read":40960.0,)"));

    runtime_.reset();
    ASSERT_TRUE(preferences_.remove(AiRuntime::kChoiceKey).ok());
    base::runTask(runtime().loadChoices()); // the stored result is advice to adopt
    EXPECT_EQ(runtime().models().chosenVariant, WriterVariant::q8);
    EXPECT_EQ(runtime().models().brainChoice, false);
    EXPECT_EQ(preferences_.getString(AiRuntime::kChoiceKey), R"({"writer":"q8","brain":false})");
}

} // namespace
} // namespace corvane
