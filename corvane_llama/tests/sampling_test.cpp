// The wrapper's sampler against llama.cpp's own penalty, temperature and dist stages.

#include "corvane_llama/sampling.h"

#include "llama.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace {

using corvane_llama::TokenSampler;

constexpr int32_t kVocab = 300;

// Logits that favour the same few tokens step after step, so that repeats (and with them the
// penalties) decide many draws; in steps of 1/8, so that equal logits meet at the top-k border;
// and all of them shifted up or down every 25 steps, past what the token before suggests.
class RepeatingLogits {
public:
    explicit RepeatingLogits(uint32_t seed) : random_(seed), logits_(kVocab) {
        std::normal_distribution<float> spread(0.0f, 2.0f);
        for (float& base : bases_) base = spread(random_);
    }
    const std::vector<float>& next() {
        std::normal_distribution<float> noise(0.0f, 0.5f);
        const float shift = static_cast<float>((step_++ / 25) % 3 - 1) * 6.0f;
        for (int32_t id = 0; id < kVocab; ++id) {
            const float base =
                shift + (id < static_cast<int32_t>(bases_.size()) ? bases_[static_cast<size_t>(id)] + 3.0f : -2.0f);
            logits_[static_cast<size_t>(id)] = std::round((base + noise(random_)) * 8.0f) / 8.0f;
        }
        return logits_;
    }

private:
    std::mt19937 random_;
    int step_ = 0;
    std::vector<float> bases_ = std::vector<float>(24);
    std::vector<float> logits_;
};

// llama.cpp's stages after top-k, given every token in order with those top-k drops at -inf (which
// the draw never takes), so that a seed must give the same tokens as the sampler.
class ReferenceChain {
public:
    ReferenceChain(float temperature, uint32_t seed)
        : chain_(llama_sampler_chain_init(llama_sampler_chain_default_params())), candidates_(kVocab) {
        llama_sampler_chain_add(chain_, llama_sampler_init_penalties(kVocab, TokenSampler::kPenaltyWindow,
                                                                     TokenSampler::kRepeatPenalty, 0.0f, 0.0f));
        llama_sampler_chain_add(chain_, llama_sampler_init_temp(temperature));
        llama_sampler_chain_add(chain_, llama_sampler_init_dist(seed));
    }
    ~ReferenceChain() { llama_sampler_free(chain_); }

    int32_t sample(const std::vector<float>& logits, int32_t topK) {
        // The kept tokens: the larger logit first, the lower id first between equal ones.
        std::vector<int32_t> order(kVocab);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
            return logits[static_cast<size_t>(a)] > logits[static_cast<size_t>(b)];
        });
        const size_t kept = topK > 0 ? std::min<size_t>(static_cast<size_t>(topK), order.size()) : order.size();
        for (int32_t id = 0; id < kVocab; ++id)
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

} // namespace
