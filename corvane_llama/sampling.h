#pragma once

// The wrapper's sampler: one token from a position's logits through the stages grammar, top-k,
// repetition penalties, temperature and a seeded draw, in that order.
//
// Only the grammar is llama.cpp's own stage, and it alone needs candidate records: with top-k it is
// asked about the best tokens first until k pass, else about every token of the vocabulary. Without one the stages work
// on the logits themselves: top-k gathers the tokens not below a floor learnt from the token before and selects among
// those few, and penalties, temperature and the draw touch only the k kept. Every buffer is made with the sampler, so
// sampling a token allocates nothing. The draw is the one of llama.cpp's dist stage, so a seed
// gives the tokens that stage gives on the same candidates.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

struct llama_sampler;
struct llama_token_data;

namespace corvane_llama {

class TokenSampler {
public:
    static constexpr int32_t kPenaltyWindow = 256; // the last tokens whose repeats are penalised
    static constexpr float kRepeatPenalty = 1.15f;
    static constexpr float kLowestTemperature = 0.01f; // for a temperature of 0 or less

    // `grammar` (may be null) is llama.cpp's grammar stage, owned from here on. A `topK` of 0 or
    // less, or not below the vocabulary size, keeps every token.
    TokenSampler(int32_t vocabSize, llama_sampler* grammar, float temperature, int32_t topK, uint32_t seed);
    ~TokenSampler();
    TokenSampler(const TokenSampler&) = delete;
    TokenSampler& operator=(const TokenSampler&) = delete;

    // Draws a token from `logits` (one per token of the vocabulary) and records it for the grammar
    // and the penalties.
    int32_t sample(const float* logits);

private:
    struct Kept {
        int32_t id;
        float logit; // the draw's weight once the draw has begun
    };

    void keepGrammarBest(const float* logits);
    void keepBest();
    int32_t draw();
    void accept(int32_t token);

    struct GrammarFree {
        void operator()(llama_sampler* grammar) const;
    };

    int32_t vocabSize_;
    std::unique_ptr<llama_sampler, GrammarFree> grammar_;
    float temperature_;
    int32_t topK_; // 0: every token
    std::mt19937 rng_;
    std::vector<Kept> kept_;                   // the candidates, of which the first keptCount_ are in
    size_t keptCount_ = 0;                     // how many candidates are in
    size_t gathered_ = 0;                      // how many the last gathering let through
    std::vector<float> values_;                // their logits, for the top-k selection
    std::vector<llama_token_data> candidates_; // one per token, for the grammar stage
    std::vector<Kept> ranked_;                 // with grammar and top-k: every token, best first by chunks
    std::vector<uint16_t> counts_;             // per token: its occurrences in the window
    std::vector<int32_t> window_;              // the last accepted tokens, a ring
    int32_t windowStart_ = 0;
    // With top-k: the lowest logit gathered for selection, learnt from the token before.
    float floor_ = -std::numeric_limits<float>::infinity();
};

} // namespace corvane_llama
