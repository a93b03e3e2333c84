// Generation speed of the wrapper against llama-bench's own generation loop, on the tiny model.
//
// CvLlamaGenerate times one cv_llama_generate call with a budget of 256 tokens less one with a
// budget of 0 on the same prompt and threads, which leaves the 256 sampled and decoded tokens
// (context creation and the prompt decode cancel out). LlamaBenchTg is llama-bench's tg256 test:
// a context of 256 tokens, cleared, then 256 single-token decodes of random tokens, each followed
// by a synchronize. Both report tokens per second ("tok/s"); GenerateOverTestGen runs the two in
// turn in each iteration and reports their ratio. The argument is the thread count; for the wrapper,
// 0 is its default and 8 more threads than a small machine has, both held to the processors the
// process may use (run under `taskset -c 0,1` to see two).
//
// SampleToken times the wrapper's sampler alone for one token, and LlamaChainSample the same stages
// as llama.cpp's own chain with its top-k, fed one candidate record per token as llama.cpp's
// sampling call does; the argument is the vocabulary size (the tiny model's, and two of real models).
//
// GrammarOverFree times a token of the writer's markup grammar against a token with no grammar,
// alternately in each iteration ("ratio" is the cost with the grammar over the cost without), and
// GrammarCompile the compiling of that grammar for the tiny model's vocabulary.

#include "corvane_llama/corvane_llama.h"
#include "corvane_llama/sampling.h"
#include "corvane_llama/tests/tools/tiny_gguf.h"

#include "llama.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kGen = 256;
// The empty prompt is the start token alone, so the generated tokens sit at positions 1 to 256, as
// llama-bench's do (0 to 255), and both attend over the same number of cached tokens.
constexpr char kPrompt[] = "";

struct TinyModel {
    TinyModel() {
        std::string pattern = (fs::temp_directory_path() / "corvane-llama-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) folder = pattern;
        path = folder + "/tiny.gguf";
        corvane_llama::testing::writeTinyGguf(path);
        Dl_info info{};
        dladdr(reinterpret_cast<void*>(&cv_llama_generate), &info);
        cv_llama_backends(fs::path(info.dli_fname).parent_path().c_str());
    }
    ~TinyModel() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string folder;
    std::string path;
};

const TinyModel& tinyModel() {
    static TinyModel model;
    return model;
}

double secondsOf(const std::chrono::steady_clock::duration& duration) {
    return std::chrono::duration<double>(duration).count();
}

// Seconds for the 256 generated tokens of one cv_llama_generate call; negative when it stopped early.
double timeGenerate(cv_llama_handle* handle, std::vector<char>& out) {
    const auto cap = static_cast<int32_t>(out.size());
    auto start = std::chrono::steady_clock::now();
    cv_llama_generate(handle, kPrompt, nullptr, 0.8f, 40, 0, out.data(), cap);
    auto middle = std::chrono::steady_clock::now();
    const int written = cv_llama_generate(handle, kPrompt, nullptr, 0.8f, 40, kGen, out.data(), cap);
    auto end = std::chrono::steady_clock::now();
    if (written != kGen) return -1.0;
    return std::max(secondsOf((end - middle) - (middle - start)), 1e-9);
}

// llama-bench's test_gen: 256 single-token decodes on a cleared context; negative on a failed decode.
double timeTestGen(llama_context* context) {
    const llama_vocab* vocab = llama_model_get_vocab(llama_get_model(context));
    const int vocabSize = llama_vocab_n_tokens(vocab);
    llama_memory_clear(llama_get_memory(context), false);
    auto start = std::chrono::steady_clock::now();
    llama_token token = llama_vocab_get_add_bos(vocab) ? llama_vocab_bos(vocab) : std::rand() % vocabSize;
    for (int i = 0; i < kGen; ++i) {
        if (llama_decode(context, llama_batch_get_one(&token, 1)) != 0) return -1.0;
        llama_synchronize(context);
        token = std::rand() % vocabSize;
    }
    return secondsOf(std::chrono::steady_clock::now() - start);
}

// The context llama-bench makes for tg256.
llama_context* testGenContext(llama_model* model, int threads) {
    llama_context_params params = llama_context_default_params();
    params.n_ctx = kGen;
    params.n_batch = 2048;
    params.n_ubatch = 512;
    params.n_threads = threads;
    params.n_threads_batch = threads;
    return llama_init_from_model(model, params);
}

// Calls `timeOne` (the seconds of one run of 256 tokens, negative when it failed) once an iteration
// and reports tokens per second.
template <typename TimeOne>
void runTimed(benchmark::State& state, TimeOne timeOne, const char* failure) {
    double generated = 0;
    for (auto _ : state) {
        const double seconds = timeOne();
        if (seconds < 0) {
            state.SkipWithError(failure);
            break;
        }
        state.SetIterationTime(seconds);
        generated += kGen;
    }
    state.counters["tok/s"] = benchmark::Counter(generated, benchmark::Counter::kIsRate);
}

void CvLlamaGenerate(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    cv_llama_handle* handle = cv_llama_load(tinyModel().path.c_str(), 512, 0, threads);
    if (!handle) {
        state.SkipWithError("the tiny model does not load");
        return;
    }
    std::vector<char> out(65536);
    runTimed(
        state, [&] { return timeGenerate(handle, out); }, "the generation stopped before its budget");
    cv_llama_free(handle);
}

void LlamaBenchTg(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    llama_model_params modelParams = llama_model_default_params();
    modelParams.n_gpu_layers = 0;
    llama_model* model = llama_model_load_from_file(tinyModel().path.c_str(), modelParams);
    if (!model) {
        state.SkipWithError("the tiny model does not load");
        return;
    }
    llama_context* context = testGenContext(model, threads);
    std::srand(1);
    runTimed(
        state, [&] { return timeTestGen(context); }, "a decode failed");
    llama_free(context);
    llama_model_free(model);
}

// Both, alternately in each iteration, so that the load of the machine falls on both alike; "ratio"
// is the wrapper's tokens per second over llama-bench's.
void GenerateOverTestGen(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    cv_llama_handle* handle = cv_llama_load(tinyModel().path.c_str(), 512, 0, threads);
    llama_model_params modelParams = llama_model_default_params();
    modelParams.n_gpu_layers = 0;
    llama_model* model = llama_model_load_from_file(tinyModel().path.c_str(), modelParams);
    if (!handle || !model) {
        state.SkipWithError("the tiny model does not load");
        return;
    }
    llama_context* context = testGenContext(model, threads);
    std::vector<char> out(65536);
    double ours = 0, theirs = 0;
    std::srand(1);
    for (auto _ : state) {
        const double generate = timeGenerate(handle, out);
        const double testGen = timeTestGen(context);
        if (generate < 0 || testGen < 0) {
            state.SkipWithError("a run stopped early");
            break;
        }
        ours += generate;
        theirs += testGen;
        state.SetIterationTime(generate + testGen);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["generate tok/s"] = ours > 0 ? kGen * runs / ours : 0;
    state.counters["tg256 tok/s"] = theirs > 0 ? kGen * runs / theirs : 0;
    state.counters["ratio"] = ours > 0 ? theirs / ours : 0;
    llama_free(context);
    llama_model_free(model);
    cv_llama_free(handle);
}

// Sixteen rows of logits, one per token of a vocabulary of `size`, a common base with noise on top,
// taken in turn so that one token's logits are not quite the last one's.
std::vector<std::vector<float>> logitRows(int size) {
    std::mt19937 random(5);
    std::normal_distribution<float> base(0.0f, 2.0f);
    std::normal_distribution<float> noise(0.0f, 0.5f);
    std::vector<float> common(static_cast<size_t>(size));
    for (float& logit : common) logit = base(random);
    std::vector<std::vector<float>> rows(16, common);
    for (auto& row : rows)
        for (float& logit : row) logit += noise(random);
    return rows;
}

void SampleToken(benchmark::State& state) {
    const auto size = static_cast<int>(state.range(0));
    const auto rows = logitRows(size);
    corvane_llama::TokenSampler sampler(size, nullptr, 0.8f, 40, 1);
    size_t row = 0;
    for (auto _ : state) benchmark::DoNotOptimize(sampler.sample(rows[row++ % rows.size()].data()));
}

void LlamaChainSample(benchmark::State& state) {
    const auto size = static_cast<int>(state.range(0));
    const auto rows = logitRows(size);
    llama_sampler* chain = llama_sampler_chain_init(llama_sampler_chain_default_params());
    llama_sampler_chain_add(chain, llama_sampler_init_top_k(40));
    llama_sampler_chain_add(chain, llama_sampler_init_penalties(size, corvane_llama::TokenSampler::kPenaltyWindow,
                                                                corvane_llama::TokenSampler::kRepeatPenalty, 0, 0));
    llama_sampler_chain_add(chain, llama_sampler_init_temp(0.8f));
    llama_sampler_chain_add(chain, llama_sampler_init_dist(1));
    std::vector<llama_token_data> candidates(static_cast<size_t>(size));
    size_t row = 0;
    for (auto _ : state) {
        const std::vector<float>& logits = rows[row++ % rows.size()];
        for (int id = 0; id < size; ++id)
            candidates[static_cast<size_t>(id)] = {id, logits[static_cast<size_t>(id)], 0};
        llama_token_data_array array{candidates.data(), candidates.size(), -1, false};
        llama_sampler_apply(chain, &array);
        const llama_token token = array.data[array.selected].id;
        llama_sampler_accept(chain, token);
        benchmark::DoNotOptimize(token);
    }
    llama_sampler_free(chain);
}

std::string writerGrammar() {
    std::ifstream file(CORVANE_WRITER_GRAMMAR);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Seconds per generated token of one call with `grammar` (none for free text), less the call with
// a budget of 0; negative when nothing was generated.
double secondsPerToken(cv_llama_handle* handle, const char* grammar, std::vector<char>& out, float temperature) {
    const auto cap = static_cast<int32_t>(out.size());
    auto start = std::chrono::steady_clock::now();
    cv_llama_generate(handle, "A screen", grammar, temperature, 40, 0, out.data(), cap);
    auto middle = std::chrono::steady_clock::now();
    const int written = cv_llama_generate(handle, "A screen", grammar, temperature, 40, kGen, out.data(), cap);
    auto end = std::chrono::steady_clock::now();
    if (written <= 0) return -1.0;
    return std::max(secondsOf((end - middle) - (middle - start)), 1e-9) / written;
}

void GrammarOverFree(benchmark::State& state) {
    cv_llama_handle* handle = cv_llama_load(tinyModel().path.c_str(), 1024, 0, 1);
    const std::string grammar = writerGrammar();
    if (!handle || grammar.empty()) {
        state.SkipWithError("the tiny model or the grammar is missing");
        return;
    }
    std::vector<char> out(65536);
    double with = 0, without = 0;
    for (auto _ : state) {
        const double constrained = secondsPerToken(handle, grammar.c_str(), out, 0.8f);
        const double free = secondsPerToken(handle, nullptr, out, 0.8f);
        if (constrained < 0 || free < 0) {
            state.SkipWithError("a run generated nothing");
            break;
        }
        with += constrained;
        without += free;
        state.SetIterationTime(constrained + free);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["grammar us/token"] = runs > 0 ? with / runs * 1e6 : 0;
    state.counters["free us/token"] = runs > 0 ? without / runs * 1e6 : 0;
    state.counters["ratio"] = without > 0 ? with / without : 0;
    cv_llama_free(handle);
}

void GrammarCompile(benchmark::State& state) {
    llama_model_params modelParams = llama_model_default_params();
    modelParams.n_gpu_layers = 0;
    llama_model* model = llama_model_load_from_file(tinyModel().path.c_str(), modelParams);
    const std::string grammar = writerGrammar();
    if (!model || grammar.empty()) {
        state.SkipWithError("the tiny model or the grammar is missing");
        return;
    }
    const llama_vocab* vocab = llama_model_get_vocab(model);
    for (auto _ : state) {
        llama_sampler* sampler = llama_sampler_init_grammar(vocab, grammar.c_str(), "root");
        if (!sampler) {
            state.SkipWithError("the grammar does not compile");
            break;
        }
        llama_sampler_free(sampler);
    }
    llama_model_free(model);
}

} // namespace

// An iteration's manual time is two tokens' worth, so a count of runs, not a time, bounds it.
BENCHMARK(GrammarOverFree)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(GrammarCompile)->Unit(benchmark::kMillisecond);
BENCHMARK(SampleToken)->Arg(261)->Arg(32000)->Arg(151936)->Unit(benchmark::kMicrosecond);
BENCHMARK(LlamaChainSample)->Arg(261)->Arg(32000)->Arg(151936)->Unit(benchmark::kMicrosecond);
BENCHMARK(CvLlamaGenerate)->Arg(0)->Arg(1)->Arg(2)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LlamaBenchTg)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GenerateOverTestGen)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);
