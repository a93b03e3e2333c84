#pragma once

// EmbeddedAi: the two on-device models, each on a worker thread of its own that loads its model
// once through `LlamaEngine` and answers one generation request at a time. The writer (role
// "specialist") starts first and the planner (role "brain") only after the writer reported ready.
// The loop thread and the workers exchange only messages (`base::Value` maps with text keys):
//
//   to a worker:   the start message {"lib", "model", "nCtx", "role", "backends", "threads"},
//                  then requests {"id", "prompt", "grammar", "temp", "topK", "max"}
//   from a worker: {"type": "ready" | "error", "role", ["error"]} for the start message,
//                  {"type": "result", "id", "text", "us"} for each request (empty text on any
//                  failure; "us" the microseconds the engine's generation took)
//
// Everything here lives on the loop thread.

#include "base/forward.h"
#include "base/task.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The switch that ends the model calls of one AI turn. Once thrown, every call of the turn still
/// waiting fails at once with "Stopped." and every later one fails before it is sent; a worker
/// finishes the generation it is running and its late reply is dropped. `reset` arms it for the
/// next turn. Lives on the loop thread.
class ModelStop {
public:
    void stop();
    void reset();
    bool stopped() const { return stopped_; }

    static constexpr const char* kStopped = "Stopped.";

private:
    friend class EmbeddedAi;
    bool stopped_ = false;
    std::vector<std::function<void()>> waiting_; // fail one waiting call each
};

class EmbeddedAi {
public:
    /// The process's one instance, made at first use.
    static EmbeddedAi& instance();

    EmbeddedAi();
    EmbeddedAi(const EmbeddedAi&) = delete;
    EmbeddedAi& operator=(const EmbeddedAi&) = delete;
    ~EmbeddedAi();

    /// Starts the writer's worker (and, once it is ready, the planner's when `plannerPath` is
    /// given). Answers whether the writer loaded; true at once when it is ready already, and the
    /// same answer for every call while one attempt runs.
    base::Task<bool> start(std::optional<std::string> backends, std::optional<std::string> plannerPath,
                           std::string libraryPath, std::string writerPath, std::optional<int> threads);
    /// The text the model of `role` generates; fails with "<role> model not ready" when that
    /// model is not loaded, with "the models were unloaded" when `shutdown` comes first, with
    /// "Stopped." once `stop` is thrown, and with the engine's sentence when it refuses the
    /// prompt (too long for the context) or fails.
    base::Task<std::string> generate(int maxTokens, std::string prompt, std::string role, double temperature,
                                     std::optional<std::string> grammar = std::nullopt,
                                     std::shared_ptr<ModelStop> stop = nullptr);
    /// The planner's answer for the workspace planner; empty when it is not ready, fails or is
    /// stopped.
    base::Task<std::string> brainGenerate(std::string system, std::string user,
                                          std::shared_ptr<ModelStop> stop = nullptr);
    /// The planner's answer for the listing drafter; empty when it is not ready or fails.
    base::Task<std::string> brainWrite(std::string system, std::string user, int maxTokens = 700,
                                       double temperature = 0.4);

    bool isReady() const;
    bool brainReady() const;
    /// The microseconds the workers' engines spent on the generations answered so far: what a turn
    /// costs inside the models, the rest of its time being its own.
    std::int64_t modelMicroseconds() const { return modelMicroseconds_; }
    /// The last error a worker reported, or the failure to start the writer's worker.
    const std::optional<std::string>& error() const { return error_; }

    /// Stops both workers without waiting for them: waiting requests fail at once with "the
    /// models were unloaded", a running generation finishes on its thread, which then frees its
    /// model and ends. The next `start` begins a new attempt.
    void shutdown();
    /// Completes when every worker stopped so far has ended.
    base::Task<void> stopped();
    /// The program ends: `shutdown`, and every worker's thread is left to end with the process,
    /// so that quitting never waits for a generation in progress.
    void endOfProgram();

    /// Handles one message of a worker (anything that is not a map is ignored).
    void handleMessage(const base::Value& message);

    /// The chat frame of a system and a user text. "<|" inside either text is broken up, so a
    /// text read from a file cannot open or close a turn of its own.
    static std::string chat(std::string_view system, std::string_view user);

    static constexpr const char* kWriterRole = "specialist";
    static constexpr const char* kPlannerRole = "brain";
    static constexpr int kContextTokens = 8192;
    static constexpr int kTopK = 40;

private:
    struct Attempt;
    void spawn(const std::string& role, const std::string& model);
    void retire(std::unique_ptr<base::Worker> worker);
    void finishAttempt(bool loaded);
    base::Task<std::string> brainCall(std::string system, std::string user, int maxTokens, double temperature,
                                      std::shared_ptr<ModelStop> stop);

    std::unique_ptr<base::Worker> writerWorker_;
    std::unique_ptr<base::Worker> plannerWorker_;
    std::map<std::string, base::Worker*> ports_;
    std::map<std::string, bool> readyRoles_;
    std::map<std::int64_t, base::Completer<std::string>> pending_;
    std::int64_t nextId_ = 0;
    std::int64_t modelMicroseconds_ = 0;
    std::uint64_t epoch_ = 0; // grows when workers are stopped; replies of older ones are dropped
    std::optional<std::string> error_;
    std::shared_ptr<Attempt> startAttempt_;
    std::vector<std::unique_ptr<base::Worker>> stopping_; // stopped, their threads not yet ended
    std::vector<base::Completer<void>> stoppedWaiters_;
    std::shared_ptr<EmbeddedAi*> self_; // cleared on destruction, for replies that arrive later
};

} // namespace corvane
