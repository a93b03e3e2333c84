#pragma once

// FakeLlama: the fake model engine library opened by a test, with its controls; and a fixture that
// starts `EmbeddedAi` over it and stops its workers at the end.

#include "base/dynamic_library.h"
#include "base/loop.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "corvane/services/ai/embedded_ai.h"
#include "corvane/tests/tools/fake_corvane_llama.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>

namespace corvane::testing {

class FakeLlama {
public:
    FakeLlama() : library_(base::DynamicLibrary::open(path()).value()) {
        call<fake_llama_reset_fn>("fake_llama_reset");
    }
    ~FakeLlama() { call<fake_llama_reset_fn>("fake_llama_reset"); }

    static std::string path() { return base::testing::fakeLlamaLibrary(); }

    void setDevices(int devices) { call<fake_llama_set_devices_fn>("fake_llama_set_devices", devices); }
    void pushReply(const std::string& text, int result = 0) {
        call<fake_llama_push_reply_fn>("fake_llama_push_reply", text.c_str(), result);
    }
    void hold(bool on) { call<fake_llama_hold_fn>("fake_llama_hold", on ? 1 : 0); }
    bool held() { return call<fake_llama_held_fn>("fake_llama_held") != 0; }
    std::string log() { return call<fake_llama_log_fn>("fake_llama_log"); }
    std::string lastPrompt() { return call<fake_llama_last_prompt_fn>("fake_llama_last_prompt"); }
    std::string lastGrammar() { return call<fake_llama_last_grammar_fn>("fake_llama_last_grammar"); }

    /// Waits until a generation waits at the gate.
    bool waitUntilHeld() { return call<fake_llama_wait_held_fn>("fake_llama_wait_held") != 0; }

private:
    template <typename F, typename... Args>
    std::invoke_result_t<F*, Args...> call(const char* name, Args... args) {
        return library_.symbol<F>(name).value()(args...);
    }

    base::DynamicLibrary library_;
};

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
