// The wrapper's sampler against llama.cpp's own grammar, penalty, temperature and dist stages.

#include "corvane_llama/sampling.h"

#include "base/tests/test_paths.h"
#include "corvane_llama/corvane_llama.h"
#include "corvane_llama/tests/tools/tiny_gguf.h"

#include "llama.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using corvane_llama::TokenSampler;

constexpr int32_t kVocab = 300;

// Logits that favour the same few tokens step after step, so that repeats (and with them the
// penalties) decide many draws; in steps of 1/8, so that equal logits meet at the top-k border;
// and all of them shifted up or down every 25 steps, past what the token before suggests.
class RepeatingLogits {
public:
    explicit RepeatingLogits(uint32_t seed, int32_t vocab = kVocab) : random_(seed), vocab_(vocab), logits_(vocab) {
        std::normal_distribution<float> spread(0.0f, 2.0f);
        for (float& base : bases_) base = spread(random_);
    }
    const std::vector<float>& next() {
        std::normal_distribution<float> noise(0.0f, 0.5f);
        const float shift = static_cast<float>((step_++ / 25) % 3 - 1) * 6.0f;
        for (int32_t id = 0; id < vocab_; ++id) {
            const float base =
                shift + (id < static_cast<int32_t>(bases_.size()) ? bases_[static_cast<size_t>(id)] + 3.0f : -2.0f);
            logits_[static_cast<size_t>(id)] = std::round((base + noise(random_)) * 8.0f) / 8.0f;
        }
        return logits_;
    }

private:
    std::mt19937 random_;
    int32_t vocab_;
    int step_ = 0;
    std::vector<float> bases_ = std::vector<float>(24);
    std::vector<float> logits_;
};

// llama.cpp's stages after top-k, given every token in order with those top-k drops at -inf (which
// the draw never takes), so that a seed must give the same tokens as the sampler.
class ReferenceChain {
public:
    ReferenceChain(float temperature, uint32_t seed, int32_t vocab = kVocab)
        : chain_(llama_sampler_chain_init(llama_sampler_chain_default_params())), vocab_(vocab), candidates_(vocab) {
        llama_sampler_chain_add(chain_, llama_sampler_init_penalties(vocab, TokenSampler::kPenaltyWindow,
                                                                     TokenSampler::kRepeatPenalty, 0.0f, 0.0f));
        llama_sampler_chain_add(chain_, llama_sampler_init_temp(temperature));
        llama_sampler_chain_add(chain_, llama_sampler_init_dist(seed));
    }
    ~ReferenceChain() { llama_sampler_free(chain_); }

    int32_t sample(const std::vector<float>& logits, int32_t topK) {
        // The kept tokens: the larger logit first, the lower id first between equal ones.
        std::vector<int32_t> order(static_cast<size_t>(vocab_));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
            return logits[static_cast<size_t>(a)] > logits[static_cast<size_t>(b)];
        });
        const size_t kept = topK > 0 ? std::min<size_t>(static_cast<size_t>(topK), order.size()) : order.size();
        for (int32_t id = 0; id < vocab_; ++id)
            candidates_[static_cast<size_t>(id)] = {id, -std::numeric_limits<float>::infinity(), 0.0f};
        for (size_t i = 0; i < kept; ++i) {
            const auto id = static_cast<size_t>(order[i]);
            candidates_[id].logit = logits[id];
        }
        llama_token_data_array array{candidates_.data(), candidates_.size(), -1, false};
        llama_sampler_apply(chain_, &array);
        const llama_token token = array.data[array.selected].id;
        llama_sampler_accept(chain_, token);
        return token;
    }

private:
    llama_sampler* chain_;
    int32_t vocab_;
    std::vector<llama_token_data> candidates_;
};

TEST(TokenSamplerTest, DrawsWhatLlamaCppsStagesDrawForTheSameSeed) {
    struct Case {
        int32_t topK;
        float temperature;
    };
    // Past the penalty window, with top-k off, at and past the vocabulary, and at the low temperature.
    const Case cases[] = {{40, 0.8f}, {0, 0.8f},      {1, 1.5f},          {5, 0.0f},
                          {3, -1.0f}, {kVocab, 1.0f}, {kVocab + 7, 0.5f}, {40, 2.0f}};
    uint32_t seed = 7;
    for (const Case& c : cases) {
        ++seed;
        TokenSampler sampler(kVocab, nullptr, c.temperature, c.topK, seed);
        ReferenceChain reference(c.temperature > 0.0f ? c.temperature : TokenSampler::kLowestTemperature, seed);
        RepeatingLogits logits(seed);
        for (int step = 0; step < 600; ++step) {
            const std::vector<float>& next = logits.next();
            const int32_t ours = sampler.sample(next.data());
            const int32_t theirs = reference.sample(next, c.topK);
            ASSERT_EQ(ours, theirs) << "top-k " << c.topK << ", temperature " << c.temperature << ", step " << step;
        }
    }
}

// The grammar asked about the best tokens first, a chunk at a time, keeps what the grammar over
// every token and then top-k keep. The logits favour the bytes of markup, so the draws walk through
// tags, attributes, values and text, where the grammar allows few tokens or most.
TEST(TokenSamplerTest, TheGrammarOnTheBestTokensFirstDrawsWhatItDrawsOnEveryToken) {
    namespace fs = std::filesystem;
    using namespace corvane_llama::testing;
    llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    const fs::path model = fs::temp_directory_path() / ("corvane-sampling-" + std::to_string(::getpid()) + ".gguf");
    ASSERT_TRUE(writeTinyGguf(model.string()));
    Dl_info library{};
    dladdr(reinterpret_cast<void*>(&cv_llama_generate), &library);
    ASSERT_GE(cv_llama_backends(fs::path(library.dli_fname).parent_path().c_str()), 1);
    llama_model* loaded = llama_model_load_from_file(model.string().c_str(), llama_model_default_params());
    ASSERT_NE(loaded, nullptr);
    const llama_vocab* vocab = llama_model_get_vocab(loaded);
    std::ifstream file(base::testing::writerGrammar());
    std::stringstream text;
    text << file.rdbuf();
    const std::string grammar = text.str();
    ASSERT_FALSE(grammar.empty());

    // Logit position -> token: the favoured positions are these bytes, the rest in turn.
    const std::string favoured = "< >/=\"abcdeilnoprstx-\n";
    std::vector<int32_t> tokenAt;
    for (char byte : favoured) tokenAt.push_back(kTinyFirstByte + static_cast<unsigned char>(byte));
    for (int32_t id = 0; id < kTinyVocab; ++id)
        if (std::find(tokenAt.begin(), tokenAt.end(), id) == tokenAt.end()) tokenAt.push_back(id);

    struct Case {
        int32_t topK;
        float temperature;
    };
    // Within one chunk, past it, one token, and top-k off (the whole vocabulary asked at once).
    const Case cases[] = {{40, 0.8f}, {5, 1.0f}, {1, 1.0f}, {100, 1.5f}, {0, 0.8f}};
    uint32_t seed = 40;
    for (const Case& c : cases) {
        ++seed;
        TokenSampler sampler(kTinyVocab, llama_sampler_init_grammar(vocab, grammar.c_str(), "root"), c.temperature,
                             c.topK, seed);
        llama_sampler* full = llama_sampler_init_grammar(vocab, grammar.c_str(), "root");
        ASSERT_NE(full, nullptr);
        ReferenceChain reference(c.temperature, seed, kTinyVocab);
        RepeatingLogits logits(seed, kTinyVocab);
        std::vector<float> ordered(kTinyVocab);
        std::vector<llama_token_data> candidates(kTinyVocab);
        std::string written;
        for (int step = 0; step < 400; ++step) {
            const std::vector<float>& next = logits.next();
            for (size_t i = 0; i < tokenAt.size(); ++i) ordered[static_cast<size_t>(tokenAt[i])] = next[i];
            for (int32_t id = 0; id < kTinyVocab; ++id)
                candidates[static_cast<size_t>(id)] = {id, ordered[static_cast<size_t>(id)], 0.0f};
            llama_token_data_array array{candidates.data(), candidates.size(), -1, false};
            llama_sampler_apply(full, &array);
            std::vector<float> allowed(kTinyVocab);
            for (int32_t id = 0; id < kTinyVocab; ++id)
                allowed[static_cast<size_t>(id)] = candidates[static_cast<size_t>(id)].logit;
            const int32_t ours = sampler.sample(ordered.data());
            const int32_t theirs = reference.sample(allowed, c.topK);
            ASSERT_EQ(ours, theirs) << "top-k " << c.topK << ", step " << step << ", after: " << written;
            if (theirs == kTinyEos) break;
            llama_sampler_accept(full, theirs);
            if (theirs >= kTinyFirstByte && theirs < kTinyImStart)
                written += static_cast<char>(theirs - kTinyFirstByte);
        }
        // The walk reaches markup; the single best token may stay a blank for good.
        if (c.topK != 1) EXPECT_NE(written.find('<'), std::string::npos) << "top-k " << c.topK << ": " << written;
        llama_sampler_free(full);
    }
    llama_model_free(loaded);
    std::error_code ignored;
    fs::remove(model, ignored);
}

} // namespace
