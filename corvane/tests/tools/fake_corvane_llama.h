#pragma once

// The controls of the fake model engine library (fake_corvane_llama.cpp), which the model worker
// tests open beside the five exports of the real one.

#include <cstdint>

extern "C" {
/// Forgets the script, the log and the settings.
using fake_llama_reset_fn = void();
/// The device count cv_llama_backends answers (1 until set).
using fake_llama_set_devices_fn = void(int32_t devices);
/// Queues a reply: `result` 0 or more writes `text` and returns its length; -1 or -2 returns that.
using fake_llama_push_reply_fn = void(const char* text, int32_t result);
/// While on, cv_llama_generate waits at a gate until it is turned off (at most 10 s).
using fake_llama_hold_fn = void(int32_t on);
/// Whether a call waits at the gate now.
using fake_llama_held_fn = int32_t();
/// Waits until a call waits at the gate (at most 10 s); whether one does.
using fake_llama_wait_held_fn = int32_t();
/// One line a call: "backends DIR", "load PATH NCTX NGPU THREADS", "generate MAX TOPK TEMP CAP",
/// "free", "bench NPROMPT NGEN".
using fake_llama_log_fn = const char*();
/// The prompt and the grammar of the last generation.
using fake_llama_last_prompt_fn = const char*();
using fake_llama_last_grammar_fn = const char*();
/// The prompt of the generation numbered `index` from 0, or "" when there was none.
using fake_llama_prompt_fn = const char*(int32_t index);
}
