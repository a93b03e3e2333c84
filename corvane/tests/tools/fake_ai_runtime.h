#pragma once

// An AI runtime as the program makes it, over the fake model engine library, a loopback model
// service and a models folder of the test's own; `placeWriter` puts a writer file there (by size
// alone, as the store counts it). The tasks still spawned and the workers are stopped when it goes.

#include "base/preferences.h"
#include "base/task.h"
#include "corvane/services/ai/ai_runtime.h"
#include "corvane/services/ai/runtime/embedded_ai.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/fake_desktop.h"
#include "corvane/tests/tools/fake_llama.h"
#include "corvane/tests/tools/model_service.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace corvane::testing {

struct FakeAiRuntime {
    explicit FakeAiRuntime(std::filesystem::path models) : models(std::move(models)) {
        desktop.library = FakeLlama::path();
        desktop.memory = 8000000000;
        std::filesystem::create_directories(this->models);
        runtime = std::make_unique<AiRuntime>(
            AiRuntime::Options{this->models, &desktop, &preferences, &ai, [] { return std::optional<std::string>(); }});
    }
    ~FakeAiRuntime() {
        fake.hold(false);
        // A start the test began is still waiting on this runtime: it goes first.
        base::cancelSpawnedTasks();
        runtime.reset();
        ai.shutdown();
        base::runTask(ai.stopped());
    }

    /// The 5-bit trained writer's file, sparse.
    void placeWriter() { writeSparseFile(models / "ryx-specialist-w20-q5_k_m.gguf", 2889509248); }

    std::filesystem::path models;
    ModelService service;
    base::Hook<ModelServiceSettings>::Override settings{modelServiceSettings, service.settings()};
    FakeLlama fake;
    EmbeddedAi ai;
    FakeDesktop desktop;
    base::Preferences preferences;
    std::unique_ptr<AiRuntime> runtime;
};

} // namespace corvane::testing
