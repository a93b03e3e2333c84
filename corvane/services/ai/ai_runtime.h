#pragma once

// AiRuntime: the one object through which the IDE sees the on-device AI. It owns the model store,
// drives the runtime through its phases (manifest refresh, downloads, locating the model files,
// starting the two model workers), keeps the user's model choice and the last speed-test result,
// rolls the models back on request, and hands out the model front-ends. Overlapping calls are
// merged: concurrent starts share one run, as do concurrent manifest runs. Loop-thread object.

#include "base/clock.h"
#include "base/notifier.h"
#include "base/task.h"
#include "corvane/services/ai/generator/embedded_ryx_generator.h"
#include "corvane/services/ai/planner/agent_planners.h"
#include "corvane/services/ai/planner/brain_planner.h"
#include "corvane/services/ai/runtime/model_store.h"
#include "corvane/services/ai/runtime/speed_test.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace base {
class Preferences;
}

namespace corvane {

class Desktop;
class EmbeddedAi;
class ModelStop;

/// In this order; panes compare by position.
enum class AiPhase { locked, locating, needsDownload, downloading, idle, starting, ready, error };

class AiRuntime : public base::ChangeNotifier {
public:
    /// What the runtime works with; each empty member takes the program's own.
    struct Options {
        std::filesystem::path modelsDir;                         // "models" in the application-support folder
        const Desktop* desktop = nullptr;                        // `Desktop::current()`
        base::Preferences* preferences = nullptr;                // a store in memory
        EmbeddedAi* ai = nullptr;                                // `EmbeddedAi::instance()`
        std::function<std::optional<std::string>()> readGrammar; // the asset "assets/ryx.gbnf"
    };

    AiRuntime();
    explicit AiRuntime(Options options);
    ~AiRuntime() override;
    AiRuntime(const AiRuntime&) = delete;
    AiRuntime& operator=(const AiRuntime&) = delete;

    ModelStore& models() { return *models_; }
    const ModelStore& models() const { return *models_; }

    void setAllowed(bool allowed);
    /// Starts the models when they are on disk; shared while one start runs, and the ended start
    /// is answered again until `downloadAndStart` or a restart clears it.
    base::Task<void> ensureStarted();
    base::Task<void> downloadAndStart();
    /// One manifest refresh and download run, shared while it runs; never fails.
    base::Task<void> fetchModels();
    base::Task<void> loadChoices();
    base::Task<void> adoptRecommendation();
    base::Task<void> choose(std::optional<bool> planner, WriterVariant writer);
    base::Task<void> runSpeedTest();
    base::Task<void> rollback();

    bool allowed() const { return allowed_; }
    AiPhase phase() const { return phase_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& grammar() const { return grammar_; }
    const std::optional<std::string>& writerPath() const { return writerPath_; }
    bool withPlanner() const { return withPlanner_; }
    bool updating() const { return updating_; }
    std::int64_t updateBytes() const { return updateBytes_; }
    const std::optional<SpeedResult>& speedResult() const { return speedResult_; }
    const std::optional<std::string>& speedStage() const { return speedStage_; }
    double speedProgress() const { return speedProgress_; }
    const std::optional<std::string>& speedError() const { return speedError_; }

    std::optional<AiRecommendation> recommendation() const;
    bool canRollBack() const;
    bool ready() const;
    bool brainReady() const;
    bool writerTrained() const;

    /// Why a writer generation cannot run now, by phase: not downloaded, could not start, or
    /// still loading.
    std::string writerUnavailable() const;

    /// New front-ends and planners on each call; with `stop`, their model calls end when it is
    /// thrown. The writer's failures while it is not loaded say `writerUnavailable`.
    EmbeddedRyxGenerator ryxGenerator(std::shared_ptr<ModelStop> stop = nullptr) const;
    EmbeddedRyxGenerator escalationGenerator(std::shared_ptr<ModelStop> stop = nullptr) const;
    EmbeddedTutor tutor(std::shared_ptr<ModelStop> stop = nullptr) const;
    BrainWorkspacePlanner workspacePlanner(std::shared_ptr<ModelStop> stop = nullptr) const;
    EmbeddedOrchestrator orchestrator() const;

    static constexpr const char* kChoiceKey = "corvane.ai_choice.v1";
    static constexpr const char* kSpeedTestKey = "corvane.speedtest.v1";
    static constexpr std::chrono::seconds kRefreshInterval{43200};
    static constexpr std::chrono::seconds kBrainPollInterval{2};
    static constexpr int kBrainPolls = 90;
    static constexpr const char* kNotDownloaded =
        "The on-device model is not downloaded yet: download it from the AI pane.";
    static constexpr const char* kCouldNotStart = "The on-device model could not start: ";
    static constexpr const char* kStillLoading = "On-device model is still loading.";
    static constexpr const char* kNoAiMessage =
        "this build of Corvane has no on-device AI: its model engine, lib/corvane_llama.so beside the "
        "program, is missing. Install Corvane again to bring it back.";

private:
    struct SharedRun;
    static base::Task<void> waitFor(std::shared_ptr<SharedRun> run);
    /// The run in `slot`, or a new run of `body` started at once and put there.
    base::Task<void> join(std::shared_ptr<SharedRun> AiRuntime::*slot, base::Task<void> (AiRuntime::*body)(),
                          const char* name);
    base::Task<void> runShared(std::shared_ptr<SharedRun> run, std::shared_ptr<SharedRun> AiRuntime::*slot,
                               base::Task<void> body);
    base::Task<void> startWhenThere();
    base::Task<void> start(std::string writer, std::optional<std::string> planner);
    base::Task<void> watchBrain();
    base::Task<void> fetch();
    base::Task<void> restart();
    bool notInThisBuild();
    void set(AiPhase phase);
    void storeChoice();

    Options options_;
    const Desktop& desktop_;
    EmbeddedAi& ai_;
    std::unique_ptr<base::Preferences> ownPreferences_;
    base::Preferences& preferences_;
    std::unique_ptr<ModelStore> models_;
    base::ListenerId storeListener_ = 0;

    bool allowed_ = false;
    AiPhase phase_ = AiPhase::locked;
    std::optional<std::string> error_;
    std::optional<std::string> grammar_;
    std::optional<std::string> writerPath_;
    bool withPlanner_ = false;
    bool updating_ = false;
    std::int64_t updateBytes_ = 0;
    std::optional<SpeedResult> speedResult_;
    std::optional<std::string> speedStage_;
    double speedProgress_ = 0.0;
    std::optional<std::string> speedError_;
    base::Timer refreshTimer_;
    std::shared_ptr<SharedRun> pendingStart_;
    std::shared_ptr<SharedRun> pendingFetch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // for runs that outlive the runtime
};

} // namespace corvane
