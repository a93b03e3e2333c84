// The model engine wrapper over llama.cpp: five C functions, everything else private.
//
// Every generation and benchmark makes its own llama.cpp context and frees it before returning,
// so nothing of one call survives into the next. Process-wide there are only the two one-time
// steps (loading the backends, initialising llama.cpp), each under its own once-flag so that two
// model workers, or a model worker and the speed test, may load at the same time.

#include "corvane_llama/corvane_llama.h"

#include "base/processors.h"
#include "corvane_llama/sampling.h"

#include "ggml-backend.h"
#include "llama.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#define CV_LLAMA_EXPORT extern "C" __attribute__((visibility("default")))

struct cv_llama_handle {
    llama_model* model;
    const llama_vocab* vocab; // borrowed from the model
    int32_t n_ctx;
    int32_t n_threads; // 0 or less: llama.cpp's defaults (either held to the usable processors)
};

namespace {

constexpr int32_t kDefaultContext = 2048;
constexpr int32_t kPromptReserve = 8; // a prompt of n_ctx - 8 tokens or more does not run
constexpr int32_t kOutputReserve = 4; // tokens kept free after the prompt
constexpr int32_t kTokenSlack = 64;   // tokens beyond the prompt's byte length in the token buffer
constexpr int32_t kPieceBytes = 512;
constexpr uint32_t kFreshSeed = 0xFFFFFFFFu; // LLAMA_DEFAULT_SEED: a new random seed each time
constexpr int32_t kBenchSlack = 8;
constexpr int32_t kBenchMicroBatch = 512;

std::once_flag g_backends_loaded;
std::once_flag g_backend_inited;

struct ContextFree {
    void operator()(llama_context* context) const { llama_free(context); }
};
using ContextPtr = std::unique_ptr<llama_context, ContextFree>;

// The threads given, or llama.cpp's defaults for none, and never more than the processors this
// process may use: a decode waits for its slowest thread, and one without a processor of its own
// holds the others spinning.
void applyThreads(llama_context_params& params, int32_t threads) {
    int32_t usable = INT32_MAX; // no exception leaves the library: uncounted, nothing is lowered
    try {
        usable = base::usableProcessors();
    } catch (...) {}
    params.n_threads = std::min(threads > 0 ? threads : params.n_threads, usable);
    params.n_threads_batch = std::min(threads > 0 ? threads : params.n_threads_batch, usable);
}

// The grammar stage when a grammar is given and llama.cpp compiles it; null otherwise, and then
// generation goes on unconstrained.
llama_sampler* makeGrammar(const cv_llama_handle& handle, const char* grammar) {
    if (!grammar || grammar[0] == '\0') return nullptr;
    return llama_sampler_init_grammar(handle.vocab, grammar, "root");
}

double nowMs() {
    timespec now{};
    timespec_get(&now, TIME_UTC);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1000000.0;
}

} // namespace

CV_LLAMA_EXPORT int32_t cv_llama_backends(const char* dir) {
    if (dir && dir[0] != '\0') std::call_once(g_backends_loaded, [dir] { ggml_backend_load_all_from_path(dir); });
    return static_cast<int32_t>(ggml_backend_dev_count());
}

CV_LLAMA_EXPORT cv_llama_handle* cv_llama_load(const char* path, int32_t n_ctx, int32_t n_gpu_layers,
                                               int32_t n_threads) {
    std::call_once(g_backend_inited, [] { llama_backend_init(); });
    if (!path) return nullptr;
    llama_model_params params = llama_model_default_params();
    params.n_gpu_layers = n_gpu_layers;
    llama_model* model = llama_model_load_from_file(path, params);
    if (!model) return nullptr;
    auto* handle = static_cast<cv_llama_handle*>(std::calloc(1, sizeof(cv_llama_handle)));
    if (!handle) {
        llama_model_free(model);
        return nullptr;
    }
    handle->model = model;
    handle->vocab = llama_model_get_vocab(model);
    handle->n_ctx = n_ctx > 0 ? n_ctx : kDefaultContext;
    handle->n_threads = n_threads;
    return handle;
}

CV_LLAMA_EXPORT void cv_llama_free(cv_llama_handle* handle) {
    if (!handle) return;
    if (handle->model) llama_model_free(handle->model);
    std::free(handle);
}

CV_LLAMA_EXPORT int32_t cv_llama_generate(cv_llama_handle* handle, const char* prompt, const char* grammar,
                                          float temperature, int32_t top_k, int32_t max_tokens, char* out,
                                          int32_t out_cap) {
    if (!handle || !prompt || !out || out_cap <= 0) return -1;

    llama_context_params params = llama_context_default_params();
    params.n_ctx = static_cast<uint32_t>(handle->n_ctx);
    params.n_batch = static_cast<uint32_t>(handle->n_ctx); // the whole prompt in one decode
    applyThreads(params, handle->n_threads);
    ContextPtr context(llama_init_from_model(handle->model, params));
    if (!context) return -1;

    const size_t promptBytes = std::strlen(prompt);
    if (promptBytes > static_cast<size_t>(INT32_MAX - kTokenSlack)) return -1;
    std::vector<llama_token> tokens;
    try {
        tokens.resize(promptBytes + kTokenSlack);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    int32_t count = llama_tokenize(handle->vocab, prompt, static_cast<int32_t>(promptBytes), tokens.data(),
                                   static_cast<int32_t>(tokens.size()), true, true);
    // A vocabulary that spells bytes or blanks as several tokens can need more than one a byte:
    // the first call then answers the count needed, negated.
    if (count < 0) {
        if (count == INT32_MIN) return -1;
        try {
            tokens.resize(static_cast<size_t>(-count));
        } catch (const std::bad_alloc&) {
            return -1;
        }
        count = llama_tokenize(handle->vocab, prompt, static_cast<int32_t>(promptBytes), tokens.data(),
                               static_cast<int32_t>(tokens.size()), true, true);
        if (count < 0) return -1;
    }
    if (count >= handle->n_ctx - kPromptReserve) return -2;
    const int32_t budget = std::min(max_tokens, handle->n_ctx - count - kOutputReserve);

    if (llama_decode(context.get(), llama_batch_get_one(tokens.data(), count)) != 0) return -1;

    // The stages in their fixed order: grammar, top-k, penalties, temperature, draw.
    std::optional<corvane_llama::TokenSampler> sampler;
    try {
        sampler.emplace(llama_vocab_n_tokens(handle->vocab), makeGrammar(*handle, grammar), temperature, top_k,
                        kFreshSeed);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (budget <= 0) {
        out[0] = '\0';
        return 0;
    }

    const int32_t limit = out_cap - 1;
    int32_t written = 0;
    char piece[kPieceBytes];
    for (int32_t used = 0; used < budget;) {
        const float* logits = llama_get_logits_ith(context.get(), -1);
        if (!logits) break;
        llama_token token = sampler->sample(logits);
        if (token < 0 || llama_vocab_is_eog(handle->vocab, token)) break;
        const int32_t length = llama_token_to_piece(handle->vocab, token, piece, kPieceBytes, 0, true);
        if (length < 0) break;
        // A piece that would reach the last byte ends the text whole rather than cut.
        if (written + length >= limit) break;
        std::memcpy(out + written, piece, static_cast<size_t>(length));
        written += length;
        // The last token of the budget is never decoded: nothing is sampled after it.
        if (++used == budget) break;
        if (llama_decode(context.get(), llama_batch_get_one(&token, 1)) != 0) break;
    }
    out[written] = '\0';
    return written;
}

CV_LLAMA_EXPORT int32_t cv_llama_bench(cv_llama_handle* handle, int32_t n_prompt, int32_t n_gen, double* out_ms) {
    if (n_gen <= 0 || n_prompt <= 0 || !handle || !out_ms) return -1;

    llama_context_params params = llama_context_default_params();
    params.n_ctx = static_cast<uint32_t>(n_prompt) + static_cast<uint32_t>(n_gen) + kBenchSlack;
    params.n_batch = static_cast<uint32_t>(n_prompt);
    params.n_ubatch = static_cast<uint32_t>(std::min(n_prompt, kBenchMicroBatch));
    applyThreads(params, handle->n_threads);
    ContextPtr context(llama_init_from_model(handle->model, params));
    if (!context) return -1;

    const int64_t vocabSize = llama_vocab_n_tokens(handle->vocab);
    if (vocabSize <= 0) return -1;
    std::vector<llama_token> tokens(static_cast<size_t>(n_prompt));
    for (int64_t i = 0; i < n_prompt; ++i)
        tokens[static_cast<size_t>(i)] = static_cast<llama_token>((i * 7919 + 13) % vocabSize);

    const double t0 = nowMs();
    bool ok = llama_decode(context.get(), llama_batch_get_one(tokens.data(), n_prompt)) == 0;
    llama_synchronize(context.get());
    const double t1 = nowMs();
    for (int64_t k = 0; ok && k < n_gen; ++k) {
        llama_token token = static_cast<llama_token>((7 + k * 104729) % vocabSize);
        ok = llama_decode(context.get(), llama_batch_get_one(&token, 1)) == 0;
    }
    llama_synchronize(context.get());
    const double t2 = nowMs();
    if (!ok) return -1;
    out_ms[0] = t1 - t0;
    out_ms[1] = t2 - t1;
    return 0;
}
