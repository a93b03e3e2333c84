// A fake model engine library with the five exports of corvane_llama.so: scripted replies, -1 and
// -2 on demand, null loads for a model path containing "null", a gate that holds a generation,
// and a log of every call.

#include "corvane/tests/tools/fake_corvane_llama.h"

#include "corvane_llama/corvane_llama.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

struct cv_llama_handle {
    int32_t n_ctx;
};

namespace {

struct Reply {
    std::string text;
    int32_t result;
};

struct State {
    std::mutex mutex;
    std::condition_variable gate;
    std::deque<Reply> replies;
    std::string log;
    std::string logCopy;
    std::string lastPrompt;
    std::string lastGrammar;
    std::vector<std::string> prompts; // every generation's prompt, in order
    std::string promptCopy;
    int32_t devices = 1;
    bool hold = false;
    bool held = false;
};

State& state() {
    static State s;
    return s;
}

void logLine(State& s, const std::string& line) { s.log += line + "\n"; }

} // namespace

FAKE_EXPORT void fake_llama_reset() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.replies.clear();
    s.log.clear();
    s.lastPrompt.clear();
    s.lastGrammar.clear();
    s.prompts.clear();
    s.devices = 1;
    s.hold = false;
    s.gate.notify_all();
}

FAKE_EXPORT void fake_llama_set_devices(int32_t devices) {
    std::lock_guard lock(state().mutex);
    state().devices = devices;
}

FAKE_EXPORT void fake_llama_push_reply(const char* text, int32_t result) {
    std::lock_guard lock(state().mutex);
    state().replies.push_back({text ? text : "", result});
}

FAKE_EXPORT void fake_llama_hold(int32_t on) {
    std::lock_guard lock(state().mutex);
    state().hold = on != 0;
    state().gate.notify_all();
}

FAKE_EXPORT int32_t fake_llama_held() {
    std::lock_guard lock(state().mutex);
    return state().held ? 1 : 0;
}

FAKE_EXPORT int32_t fake_llama_wait_held() {
    State& s = state();
    std::unique_lock lock(s.mutex);
    return s.gate.wait_for(lock, std::chrono::seconds(10), [&] { return s.held; }) ? 1 : 0;
}

FAKE_EXPORT const char* fake_llama_log() {
    std::lock_guard lock(state().mutex);
    state().logCopy = state().log;
    return state().logCopy.c_str();
}

FAKE_EXPORT const char* fake_llama_last_prompt() { return state().lastPrompt.c_str(); }
FAKE_EXPORT const char* fake_llama_last_grammar() { return state().lastGrammar.c_str(); }

FAKE_EXPORT const char* fake_llama_prompt(int32_t index) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.promptCopy = index >= 0 && static_cast<std::size_t>(index) < s.prompts.size() ? s.prompts[index] : "";
    return s.promptCopy.c_str();
}

FAKE_EXPORT int32_t cv_llama_backends(const char* dir) {
    std::lock_guard lock(state().mutex);
    logLine(state(), std::string("backends ") + (dir ? dir : "(null)"));
    return state().devices;
}

FAKE_EXPORT cv_llama_handle* cv_llama_load(const char* path, int32_t n_ctx, int32_t n_gpu_layers, int32_t n_threads) {
    std::lock_guard lock(state().mutex);
    logLine(state(), std::string("load ") + path + " " + std::to_string(n_ctx) + " " + std::to_string(n_gpu_layers) +
                         " " + std::to_string(n_threads));
    if (std::strstr(path, "null")) return nullptr;
    return new cv_llama_handle{n_ctx};
}

FAKE_EXPORT void cv_llama_free(cv_llama_handle* handle) {
    std::lock_guard lock(state().mutex);
    logLine(state(), "free");
    delete handle;
}

FAKE_EXPORT int32_t cv_llama_generate(cv_llama_handle* handle, const char* prompt, const char* grammar,
                                      float temperature, int32_t top_k, int32_t max_tokens, char* out,
                                      int32_t out_cap) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    char temp[32];
    std::snprintf(temp, sizeof temp, "%g", static_cast<double>(temperature));
    logLine(s, "generate " + std::to_string(max_tokens) + " " + std::to_string(top_k) + " " + temp + " " +
                   std::to_string(out_cap));
    s.lastPrompt = prompt;
    s.lastGrammar = grammar;
    s.prompts.emplace_back(prompt);
    if (s.hold) {
        s.held = true;
        s.gate.notify_all();
        s.gate.wait_for(lock, std::chrono::seconds(10), [&] { return !s.hold; });
        s.held = false;
    }
    Reply reply{"ok", 2};
    if (!s.replies.empty()) {
        reply = std::move(s.replies.front());
        s.replies.pop_front();
    }
    if (reply.result < 0) return reply.result;
    const auto length = static_cast<int32_t>(std::min<std::size_t>(reply.text.size(), out_cap - 2));
    std::memcpy(out, reply.text.data(), static_cast<std::size_t>(length));
    out[length] = '\0';
    return length;
}

FAKE_EXPORT int32_t cv_llama_bench(cv_llama_handle* handle, int32_t n_prompt, int32_t n_gen, double* out_ms) {
    std::lock_guard lock(state().mutex);
    logLine(state(), "bench " + std::to_string(n_prompt) + " " + std::to_string(n_gen));
    if (n_gen <= 0) return -1;
    out_ms[0] = 12.5;
    out_ms[1] = 40.0;
    return 0;
}
