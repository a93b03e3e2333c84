#include "corvane/services/ai/runtime/embedded_ai.h"

#include "base/hook.h"
#include "base/value.h"
#include "base/worker.h"
#include "corvane/services/ai/runtime/llama_ffi.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace corvane {

namespace {

constexpr int kBrainTokens = 1400;
constexpr const char* kNoThink = " /no_think";
constexpr const char* kUnloaded = "the models were unloaded";

// One model's worker: the first message is the start message, which loads the model; every
// later one is a generation request. Everything it holds lives on its own thread.
class ModelWorker final : public base::WorkerHandler {
public:
    ~ModelWorker() override;

    base::Value handle(const base::Value& message) override {
        if (!message.isMap()) return {};
        if (!started_) {
            started_ = true;
            return load(message);
        }
        return generate(message);
    }

    void dispose() override {
        if (engine_) engine_->dispose();
    }

private:
    base::Value load(const base::Value& start) {
        role_ = start.get("role").asString();
        const base::Value backends = start.get("backends");
        try {
            engine_ = LlamaEngine::load(backends.isString() ? std::optional(backends.asString()) : std::nullopt,
                                        start.get("lib").asString(), start.get("model").asString(),
                                        static_cast<int>(start.get("nCtx").asInt()),
                                        static_cast<int>(start.get("threads").asInt(0)));
        } catch (const std::exception& failure) {
            return error(std::string("load threw: ") + failure.what());
        }
        if (!engine_) return error("load returned null");
        return base::Value::map({{"type", "ready"}, {"role", role_}});
    }

    base::Value generate(const base::Value& request) {
        const base::Value id = request.get("id");
        std::string text;
        std::optional<std::string> failure;
        std::int64_t micros = 0;
        try {
            const base::Value prompt = request.get("prompt");
            const base::Value grammar = request.get("grammar");
            const base::Value temperature = request.get("temp");
            if (!engine_ || !prompt.isString() || !temperature.isNumber()) throw base::Exception("bad request");
            const auto start = std::chrono::steady_clock::now();
            text = engine_->generate(prompt.asString(),
                                     grammar.isString() ? std::optional(grammar.asString()) : std::nullopt,
                                     static_cast<int>(request.get("max").asInt()),
                                     static_cast<int>(request.get("topK").asInt()), temperature.asDouble());
            micros =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (failure) return base::Value::map({{"type", "result"}, {"id", id}, {"error", *failure}});
        return base::Value::map({{"type", "result"}, {"id", id}, {"text", text}, {"us", base::Value(micros)}});
    }

    base::Value error(std::string text) const {
        return base::Value::map({{"type", "error"}, {"role", role_}, {"error", std::move(text)}});
    }

    bool started_ = false;
    std::string role_;
    std::unique_ptr<LlamaEngine> engine_;
};

ModelWorker::~ModelWorker() = default;

} // namespace

struct EmbeddedAi::Attempt {
    std::optional<std::string> plannerPath;
    base::Value start; // the start message without "role" and "model"
    std::optional<bool> answer;
    std::vector<base::Completer<bool>> waiters;
};

EmbeddedAi& EmbeddedAi::instance() {
    static EmbeddedAi ai;
    // Back to no model loaded: the workers of the run before are stopped without waiting.
    static const std::uint64_t joined = base::ResettableState::join("EmbeddedAi", [] {
        ai.shutdown();
        ai.error_.reset();
    });
    (void)joined;
    return ai;
}

EmbeddedAi::EmbeddedAi() : self_(std::make_shared<EmbeddedAi*>(this)) {}

EmbeddedAi::~EmbeddedAi() {
    *self_ = nullptr;
    // Destroying a worker waits for its running call: only at the end of the program.
}

bool EmbeddedAi::isReady() const {
    auto it = readyRoles_.find(kWriterRole);
    return it != readyRoles_.end() && it->second;
}

bool EmbeddedAi::brainReady() const {
    auto it = readyRoles_.find(kPlannerRole);
    return it != readyRoles_.end() && it->second;
}

base::Task<bool> EmbeddedAi::start(std::optional<std::string> backends, std::optional<std::string> plannerPath,
                                   std::string libraryPath, std::string writerPath, std::optional<int> threads) {
    if (isReady()) co_return true;
    base::Completer<bool> answer;
    if (startAttempt_ && !startAttempt_->answer) {
        startAttempt_->waiters.push_back(answer);
        co_return co_await answer.task();
    }

    // A new attempt: what is left of a failed one goes first.
    ++epoch_;
    retire(std::move(plannerWorker_));
    retire(std::move(writerWorker_));
    ports_.clear();
    readyRoles_.clear();
    auto attempt = std::make_shared<Attempt>();
    attempt->plannerPath = std::move(plannerPath);
    attempt->start = base::Value::map({{"lib", libraryPath},
                                       {"nCtx", kContextTokens},
                                       {"backends", base::Value::textOrNone(backends)},
                                       {"threads", threads ? base::Value(*threads) : base::Value()}});
    attempt->waiters.push_back(answer);
    startAttempt_ = attempt;
    spawn(kWriterRole, writerPath);
    co_return co_await answer.task();
}

void EmbeddedAi::spawn(const std::string& role, const std::string& model) {
    base::Value message = startAttempt_->start.deepCopy();
    message.set("role", role);
    message.set("model", model);
    std::unique_ptr<base::Worker> worker;
    try {
        worker = base::Worker::start("model " + role, [] { return std::make_unique<ModelWorker>(); });
    } catch (const std::exception& failure) {
        if (role != kWriterRole) return; // the planner simply never becomes ready
        error_ = std::string("The model worker could not start: ") + failure.what();
        finishAttempt(false);
        return;
    }
    ports_[role] = worker.get();
    worker->request(message, [self = self_, epoch = epoch_, role](base::Result<base::Value> reply) {
        EmbeddedAi* ai = *self;
        if (!ai || ai->epoch_ != epoch) return;
        if (reply.ok()) ai->handleMessage(reply.value());
        else ai->handleMessage(base::Value::map({{"type", "error"}, {"role", role}, {"error", reply.error().message}}));
    });
    (role == kWriterRole ? writerWorker_ : plannerWorker_) = std::move(worker);
}

void EmbeddedAi::finishAttempt(bool loaded) {
    if (!startAttempt_ || startAttempt_->answer) return;
    startAttempt_->answer = loaded;
    for (auto& waiter : std::exchange(startAttempt_->waiters, {})) waiter.complete(loaded);
}

void EmbeddedAi::handleMessage(const base::Value& message) {
    if (!message.isMap()) return;
    const std::string type = message.get("type").asString();
    const std::string role = message.get("role").asString();
    if (type == "ready") {
        readyRoles_[role] = true;
        if (role != kWriterRole) return;
        finishAttempt(true);
        if (startAttempt_ && startAttempt_->plannerPath && !plannerWorker_)
            spawn(kPlannerRole, *startAttempt_->plannerPath);
        return;
    }
    if (type == "error") {
        const base::Value text = message.get("error");
        error_ = text.isString() ? std::optional(text.asString()) : std::nullopt;
        if (role == kWriterRole) finishAttempt(false);
        return;
    }
    if (type == "result") {
        auto it = pending_.find(message.get("id").asInt(-1));
        if (it == pending_.end()) return;
        base::Completer<std::string> completion = it->second;
        pending_.erase(it);
        // A generation the engine refused (a prompt too long for the context, a failed engine)
        // fails with the engine's sentence rather than answering an empty text.
        if (const base::Value failure = message.get("error"); failure.isString()) {
            completion.fail(base::Error(failure.asString()));
            return;
        }
        modelMicroseconds_ += message.get("us").asInt(0);
        completion.complete(message.get("text").asString());
    }
}

void ModelStop::stop() {
    stopped_ = true;
    for (auto& fail : std::exchange(waiting_, {})) fail();
}

void ModelStop::reset() {
    stopped_ = false;
    waiting_.clear();
}

base::Task<std::string> EmbeddedAi::generate(int maxTokens, std::string prompt, std::string role, double temperature,
                                             std::optional<std::string> grammar, std::shared_ptr<ModelStop> stop) {
    if (stop && stop->stopped()) throw base::Exception(ModelStop::kStopped);
    auto port = ports_.find(role);
    auto ready = readyRoles_.find(role);
    if (port == ports_.end() || ready == readyRoles_.end() || !ready->second)
        throw base::Exception(role + " model not ready");

    const std::int64_t id = nextId_++;
    base::Completer<std::string> completion;
    pending_.emplace(id, completion);
    base::Value request = base::Value::map({{"id", id},
                                            {"prompt", std::move(prompt)},
                                            {"grammar", base::Value::textOrNone(grammar)},
                                            {"temp", temperature},
                                            {"topK", kTopK},
                                            {"max", maxTokens}});
    port->second->request(request, [self = self_, epoch = epoch_, id](base::Result<base::Value> reply) {
        EmbeddedAi* ai = *self;
        if (!ai || ai->epoch_ != epoch) return;
        if (reply.ok()) {
            ai->handleMessage(reply.value());
            return;
        }
        // The worker went away without answering: the request fails rather than waits for ever.
        auto it = ai->pending_.find(id);
        if (it == ai->pending_.end()) return;
        base::Completer<std::string> completion = it->second;
        ai->pending_.erase(it);
        completion.fail(reply.error());
    });
    if (stop) {
        stop->waiting_.push_back([self = self_, id] {
            EmbeddedAi* ai = *self;
            if (!ai) return;
            auto it = ai->pending_.find(id);
            if (it == ai->pending_.end()) return;
            base::Completer<std::string> completion = it->second;
            ai->pending_.erase(it);
            completion.fail(base::Error(ModelStop::kStopped));
        });
    }
    co_return co_await completion.task();
}

base::Task<std::string> EmbeddedAi::brainCall(std::string system, std::string user, int maxTokens, double temperature,
                                              std::shared_ptr<ModelStop> stop) {
    if (!brainReady()) co_return std::string();
    try {
        co_return co_await generate(maxTokens, chat(system, user + kNoThink), kPlannerRole, temperature, std::nullopt,
                                    std::move(stop));
    } catch (const std::exception&) {}
    co_return std::string();
}

base::Task<std::string> EmbeddedAi::brainGenerate(std::string system, std::string user,
                                                  std::shared_ptr<ModelStop> stop) {
    return brainCall(std::move(system), std::move(user), kBrainTokens, 0.0, std::move(stop));
}

base::Task<std::string> EmbeddedAi::brainWrite(std::string system, std::string user, int maxTokens,
                                               double temperature) {
    return brainCall(std::move(system), std::move(user), maxTokens, temperature, nullptr);
}

void EmbeddedAi::shutdown() {
    ++epoch_;
    retire(std::move(writerWorker_));
    retire(std::move(plannerWorker_));
    readyRoles_.clear();
    ports_.clear();
    // A start still waiting for its writer answers false rather than never.
    finishAttempt(false);
    startAttempt_.reset();
    auto waiting = std::exchange(pending_, {});
    for (auto& [id, completion] : waiting) completion.fail(base::Error(kUnloaded));
}

void EmbeddedAi::retire(std::unique_ptr<base::Worker> worker) {
    if (!worker) return;
    base::Worker* raw = worker.get();
    stopping_.push_back(std::move(worker));
    raw->stopWithoutWaiting([self = self_, raw] {
        EmbeddedAi* ai = *self;
        if (!ai) return;
        auto& list = ai->stopping_;
        list.erase(std::remove_if(list.begin(), list.end(), [raw](const auto& w) { return w.get() == raw; }),
                   list.end());
        if (!list.empty()) return;
        for (auto& waiter : std::exchange(ai->stoppedWaiters_, {})) waiter.complete();
    });
}

void EmbeddedAi::endOfProgram() {
    shutdown();
    for (auto& worker : stopping_) worker->abandon();
}

base::Task<void> EmbeddedAi::stopped() {
    if (stopping_.empty()) co_return;
    base::Completer<void> done;
    stoppedWaiters_.push_back(done);
    co_await done.task();
}

std::string EmbeddedAi::chat(std::string_view system, std::string_view user) {
    auto guarded = [](std::string_view text) {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            out += text[i];
            if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '|') out += ' ';
        }
        return out;
    };
    return "<|im_start|>system\n" + guarded(system) + "<|im_end|>\n<|im_start|>user\n" + guarded(user) +
           "<|im_end|>\n<|im_start|>assistant\n";
}

} // namespace corvane
