#pragma once

/* The model engine wrapper: a plain C interface over llama.cpp, opened with dlopen by the model
 * workers and the speed test. Strings are NUL-terminated UTF-8; integers are 32-bit signed. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A loaded model; opaque to callers. */
typedef struct cv_llama_handle cv_llama_handle;

/* Loads the compute backends found in `dir` on the first call with a non-empty folder; later calls
 * load nothing. Returns the number of backend devices now known. */
typedef int32_t cv_llama_backends_fn(const char* dir);
/* Loads a model; null when llama.cpp cannot load it. An `n_ctx` of 0 or less means 2048; an
 * `n_threads` of 0 or less keeps llama.cpp's thread counts. Either way a context never runs more
 * threads than the processors the process may use (its affinity set and CPU quota). */
typedef cv_llama_handle* cv_llama_load_fn(const char* path, int32_t n_ctx, int32_t n_gpu_layers, int32_t n_threads);
/* Frees the model and the handle; null does nothing. */
typedef void cv_llama_free_fn(cv_llama_handle* handle);
/* Generates at most `max_tokens` tokens for `prompt` into `out`, under the GBNF `grammar` (start
 * rule "root") when it is neither null nor empty. Returns the bytes written, followed by a NUL (at
 * most `out_cap` - 2); -1 on a failure and -2 when the prompt leaves no room in the context, with
 * `out` untouched in both cases. */
typedef int32_t cv_llama_generate_fn(cv_llama_handle* handle, const char* prompt, const char* grammar,
                                     float temperature, int32_t top_k, int32_t max_tokens, char* out, int32_t out_cap);
/* Times one batch of `n_prompt` tokens and `n_gen` single-token decodes, in milliseconds, into
 * `out_ms[0]` and `out_ms[1]`. Returns 0, or -1 with `out_ms` untouched. */
typedef int32_t cv_llama_bench_fn(cv_llama_handle* handle, int32_t n_prompt, int32_t n_gen, double* out_ms);

/* The five exports. */
cv_llama_backends_fn cv_llama_backends;
cv_llama_load_fn cv_llama_load;
cv_llama_free_fn cv_llama_free;
cv_llama_generate_fn cv_llama_generate;
cv_llama_bench_fn cv_llama_bench;

#ifdef __cplusplus
}
#endif
