#pragma once

// A fixture that starts `EmbeddedAi` over the fake model engine library (`FakeLlama`) and stops
// its workers at the end, and the recording of a task's outcome.

#include "base/loop.h"
#include "base/task.h"
#include "corvane/services/ai/runtime/embedded_ai.h"
#include "corvane/tests/tools/fake_llama_library.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::testing {

/// A task's outcome, recorded by `record` while the test goes on.
template <typename T>
struct Recorded {
    std::optional<T> value;
    std::optional<std::string> error;
    bool done() const { return value || error; }
};

template <typename T>
base::Task<void> recordInto(base::Task<T> task, Recorded<T>* out) {
    try {
        out->value = co_await std::move(task);
    } catch (const std::exception& failure) {
        out->error = failure.what();
    }
}

/// Starts `task` now; it runs on as the loop runs.
template <typename T>
base::Task<void> record(base::Task<T> task, Recorded<T>& out) {
    base::Task<void> running = recordInto(std::move(task), &out);
    running.start();
    return running;
}

class EmbeddedAiFixture : public ::testing::Test {
protected:
    ~EmbeddedAiFixture() override {
        fake.hold(false);
        ai.shutdown();
        base::runTask(ai.stopped());
    }

    bool startWriter(std::optional<std::string> planner = std::nullopt, std::string writer = "/models/writer.gguf") {
        return base::runTask(ai.start(std::nullopt, std::move(planner), FakeLlama::path(), std::move(writer), 4));
    }
    bool startBoth() {
        if (!startWriter("/models/planner.gguf")) return false;
        return base::Loop::runUntil([this] { return ai.brainReady(); }, 10000);
    }

    FakeLlama fake;
    EmbeddedAi ai;
};

} // namespace corvane::testing
