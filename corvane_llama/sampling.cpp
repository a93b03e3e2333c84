#include "corvane_llama/sampling.h"

#include "llama.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace corvane_llama {

namespace {

// Keeps the `k` best of `size` candidates, in the order of their positions: the larger logit is
// better and, between equal logits, the earlier position. `logitAt` and `idAt` read a position.
// One pass over all candidates, against the worst of the best so far (the front of `heap`).
template <typename LogitAt, typename IdAt, typename Kept>
void keepBestOf(size_t size, size_t k, LogitAt logitAt, IdAt idAt, std::vector<int32_t>& heap,
                std::vector<Kept>& kept) {
    auto better = [&](int32_t a, int32_t b) {
        const float left = logitAt(static_cast<size_t>(a));
        const float right = logitAt(static_cast<size_t>(b));
        return left > right || (left == right && a < b);
    };
    heap.resize(k);
    for (size_t i = 0; i < k; ++i) heap[i] = static_cast<int32_t>(i);
    std::make_heap(heap.begin(), heap.end(), better);
    float worst = logitAt(static_cast<size_t>(heap.front()));
    for (size_t i = k; i < size; ++i) {
        // A later position with an equal logit is worse, so only a larger logit gets in.
        if (!(logitAt(i) > worst)) continue;
        std::pop_heap(heap.begin(), heap.end(), better);
        heap.back() = static_cast<int32_t>(i);
        std::push_heap(heap.begin(), heap.end(), better);
        worst = logitAt(static_cast<size_t>(heap.front()));
    }
    std::sort(heap.begin(), heap.end());
    kept.clear();
    for (int32_t position : heap)
        kept.push_back({idAt(static_cast<size_t>(position)), logitAt(static_cast<size_t>(position))});
}

template <typename LogitAt, typename IdAt, typename Kept>
void keepAllOf(size_t size, LogitAt logitAt, IdAt idAt, std::vector<Kept>& kept) {
    kept.resize(size);
    for (size_t i = 0; i < size; ++i) kept[i] = {idAt(i), logitAt(i)};
}

uint32_t freshSeed() {
    std::random_device device;
    return device();
}

} // namespace

TokenSampler::TokenSampler(int32_t vocabSize, llama_sampler* grammar, float temperature, int32_t topK, uint32_t seed)
    : vocabSize_(std::max(vocabSize, 0)), grammar_(grammar),
      temperature_(temperature > 0.0f ? temperature : kLowestTemperature),
      topK_(topK > 0 && topK < vocabSize_ ? topK : 0), rng_(seed == LLAMA_DEFAULT_SEED ? freshSeed() : seed) {
    const auto vocab = static_cast<size_t>(vocabSize_);
    kept_.reserve(topK_ > 0 ? static_cast<size_t>(topK_) : vocab);
    heap_.reserve(static_cast<size_t>(topK_));
    if (grammar_) candidates_.resize(vocab);
    counts_.assign(vocab, 0);
    window_.reserve(kPenaltyWindow);
}

TokenSampler::~TokenSampler() = default;

void TokenSampler::GrammarFree::operator()(llama_sampler* grammar) const { llama_sampler_free(grammar); }

int32_t TokenSampler::sample(const float* logits) {
    if (grammar_) {
        // The grammar stage takes llama.cpp's candidate records and may set logits to -inf.
        for (int32_t id = 0; id < vocabSize_; ++id) candidates_[static_cast<size_t>(id)] = {id, logits[id], 0.0f};
        llama_token_data_array array{candidates_.data(), candidates_.size(), -1, false};
        llama_sampler_apply(grammar_.get(), &array);
        const llama_token_data* data = array.data;
        auto logitAt = [data](size_t i) { return data[i].logit; };
        auto idAt = [data](size_t i) { return data[i].id; };
        if (topK_ > 0 && static_cast<size_t>(topK_) < array.size)
            keepBestOf(array.size, static_cast<size_t>(topK_), logitAt, idAt, heap_, kept_);
        else
            keepAllOf(array.size, logitAt, idAt, kept_);
    } else {
        auto logitAt = [logits](size_t i) { return logits[i]; };
        auto idAt = [](size_t i) { return static_cast<int32_t>(i); };
        const auto size = static_cast<size_t>(vocabSize_);
        if (topK_ > 0)
            keepBestOf(size, static_cast<size_t>(topK_), logitAt, idAt, heap_, kept_);
        else
            keepAllOf(size, logitAt, idAt, kept_);
    }
    if (kept_.empty()) return -1;

    // Penalties and temperature, each as llama.cpp's stage changes a logit. The frequency and
    // presence penalties are 0, so a repeat is only scaled.
    for (Kept& candidate : kept_) {
        float logit = candidate.logit;
        if (counts_[static_cast<size_t>(candidate.id)] > 0)
            logit = logit <= 0.0f ? logit * kRepeatPenalty : logit / kRepeatPenalty;
        candidate.logit = logit / temperature_;
    }
    const int32_t token = draw();
    accept(token);
    return token;
}

// llama.cpp's dist stage: a softmax in float, summed in double, and one uniform number in [0, 1)
// that picks the first candidate whose running sum reaches that share of the total.
int32_t TokenSampler::draw() {
    if (kept_.size() == 1) return kept_.front().id;
    float highest = kept_.front().logit;
    for (const Kept& candidate : kept_) highest = std::max(highest, candidate.logit);
    double total = 0.0;
    for (Kept& candidate : kept_) {
        const float weight = expf(candidate.logit - highest);
        candidate.logit = weight;
        total += weight;
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double target = total * unit(rng_);
    double running = 0.0;
    for (const Kept& candidate : kept_) {
        running += candidate.logit;
        if (running >= target) return candidate.id;
    }
    return kept_.back().id;
}

void TokenSampler::accept(int32_t token) {
    if (grammar_) llama_sampler_accept(grammar_.get(), token);
    if (window_.size() == static_cast<size_t>(kPenaltyWindow)) {
        int32_t& oldest = window_[static_cast<size_t>(windowStart_)];
        --counts_[static_cast<size_t>(oldest)];
        oldest = token;
        windowStart_ = (windowStart_ + 1) % kPenaltyWindow;
    } else {
        window_.push_back(token);
    }
    ++counts_[static_cast<size_t>(token)];
}

} // namespace corvane_llama
