#pragma once

// FakeLlama: the fake model engine library opened by a test or a benchmark, with its controls.

#include "base/dynamic_library.h"
#include "base/tests/test_paths.h"
#include "corvane/tests/tools/fake_corvane_llama.h"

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

    /// Forgets the queued replies and the log, as at the start.
    void reset() { call<fake_llama_reset_fn>("fake_llama_reset"); }
    void setDevices(int devices) { call<fake_llama_set_devices_fn>("fake_llama_set_devices", devices); }
    void pushReply(const std::string& text, int result = 0) {
        call<fake_llama_push_reply_fn>("fake_llama_push_reply", text.c_str(), result);
    }
    void hold(bool on) { call<fake_llama_hold_fn>("fake_llama_hold", on ? 1 : 0); }
    bool held() { return call<fake_llama_held_fn>("fake_llama_held") != 0; }
    std::string log() { return call<fake_llama_log_fn>("fake_llama_log"); }
    std::string lastPrompt() { return call<fake_llama_last_prompt_fn>("fake_llama_last_prompt"); }
    std::string lastGrammar() { return call<fake_llama_last_grammar_fn>("fake_llama_last_grammar"); }
    std::string prompt(int index) { return call<fake_llama_prompt_fn>("fake_llama_prompt", index); }

    /// Waits until a generation waits at the gate.
    bool waitUntilHeld() { return call<fake_llama_wait_held_fn>("fake_llama_wait_held") != 0; }

private:
    template <typename F, typename... Args>
    std::invoke_result_t<F*, Args...> call(const char* name, Args... args) {
        return library_.symbol<F>(name).value()(args...);
    }

    base::DynamicLibrary library_;
};

} // namespace corvane::testing
