#include "corvane_llama/sampling.h"

#include "llama.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane_llama {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr size_t kGatherBlock = 16;  // logits tested together before any is gathered
constexpr size_t kGrammarChunk = 64; // the fewest tokens the grammar is asked about at once

// Gathers into `out`, in order of position, every candidate whose logit is not below `floor`, and
// returns how many. Branch-free: each candidate is written and only the count decides if it stays.
template <typename LogitAt, typename IdAt, typename Kept>
size_t gatherFrom(size_t size, LogitAt logitAt, IdAt idAt, float floor, Kept* out) {
    size_t count = 0;
    for (size_t i = 0; i < size; ++i) {
        const float logit = logitAt(i);
        out[count] = {idAt(i), logit};
        count += logit < floor ? 0 : 1;
    }
    return count;
}

// Whether any of the kGatherBlock logits from `block` is not below `floor`; four at a time where
// SSE2 is.
bool anyNotBelow(const float* block, float floor) {
#if defined(__SSE2__)
    const __m128 bound = _mm_set1_ps(floor);
    __m128 notBelow = _mm_cmpnlt_ps(_mm_loadu_ps(block), bound);
    for (size_t i = 4; i < kGatherBlock; i += 4)
        notBelow = _mm_or_ps(notBelow, _mm_cmpnlt_ps(_mm_loadu_ps(block + i), bound));
    return _mm_movemask_ps(notBelow) != 0;
#else
    bool any = false;
    for (size_t i = 0; i < kGatherBlock; ++i) any |= !(block[i] < floor);
    return any;
#endif
}

// The same for plain logits, the position being the id. By blocks, a block of which none is at the
// floor or above is passed over after one test; with a large vocabulary nearly every block is.
template <typename Kept>
size_t gatherLogits(const float* logits, size_t size, float floor, bool byBlocks, Kept* out) {
    size_t count = 0;
    size_t start = 0;
    for (; byBlocks && start + kGatherBlock <= size; start += kGatherBlock) {
        const float* block = logits + start;
        if (!anyNotBelow(block, floor)) continue;
        count += gatherFrom(
            kGatherBlock, [block](size_t i) { return block[i]; },
            [start](size_t i) { return static_cast<int32_t>(start + i); }, floor, out + count);
    }
    return count + gatherFrom(
                       size - start, [logits, start](size_t i) { return logits[start + i]; },
                       [start](size_t i) { return static_cast<int32_t>(start + i); }, floor, out + count);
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
    kept_.resize(vocab);
    gathered_ = vocab;
    if (topK_ > 0) values_.resize(vocab);
    if (grammar_) candidates_.resize(vocab);
    if (grammar_ && topK_ > 0) ranked_.resize(vocab);
    counts_.assign(vocab, 0);
    window_.reserve(kPenaltyWindow);
}

TokenSampler::~TokenSampler() = default;

void TokenSampler::GrammarFree::operator()(llama_sampler* grammar) const { llama_sampler_free(grammar); }

int32_t TokenSampler::sample(const float* logits) {
    const auto k = static_cast<size_t>(topK_);
    if (grammar_ && k > 0) {
        keepGrammarBest(logits);
    } else if (grammar_) {
        // The grammar stage takes llama.cpp's candidate records and may set logits to -inf.
        for (int32_t id = 0; id < vocabSize_; ++id) candidates_[static_cast<size_t>(id)] = {id, logits[id], 0.0f};
        llama_token_data_array array{candidates_.data(), candidates_.size(), -1, false};
        llama_sampler_apply(grammar_.get(), &array);
        const llama_token_data* data = array.data;
        auto logitAt = [data](size_t i) { return data[i].logit; };
        auto idAt = [data](size_t i) { return data[i].id; };
        const size_t size = std::min(array.size, kept_.size());
        keptCount_ = gatherFrom(size, logitAt, idAt, k > 0 ? floor_ : -kInfinity, kept_.data());
        if (keptCount_ < k) keptCount_ = gatherFrom(size, logitAt, idAt, -kInfinity, kept_.data());
    } else {
        // Blocks pay when most hold nothing to gather, as the token before suggests.
        const size_t size = kept_.size();
        const bool byBlocks = gathered_ * kGatherBlock < size;
        keptCount_ = gatherLogits(logits, size, k > 0 ? floor_ : -kInfinity, byBlocks, kept_.data());
        if (keptCount_ < k) keptCount_ = gatherLogits(logits, size, -kInfinity, false, kept_.data());
    }
    gathered_ = keptCount_;
    if (k > 0 && keptCount_ > k && !grammar_) keepBest();
    if (keptCount_ == 0) return -1;

    // Penalties and temperature, each as llama.cpp's stage changes a logit. The frequency and
    // presence penalties are 0, so a repeat is only scaled.
    for (size_t i = 0; i < keptCount_; ++i) {
        Kept& candidate = kept_[i];
        float logit = candidate.logit;
        if (counts_[static_cast<size_t>(candidate.id)] > 0)
            logit = logit <= 0.0f ? logit * kRepeatPenalty : logit / kRepeatPenalty;
        candidate.logit = logit / temperature_;
    }
    const int32_t token = draw();
    accept(token);
    return token;
}

// The grammar's verdict on a token does not depend on the other candidates, so the top-k of the
// tokens it allows are found by asking it about the best tokens first, a chunk at a time, until k
// are allowed or none is left: the same tokens as the grammar over the whole vocabulary and then
// top-k, for a fraction of the grammar's work when the grammar allows most of the best. Ranked by
// the larger logit, then the lower id, as top-k breaks ties; kept in order of id, as the draw
// takes them after the full stage.
void TokenSampler::keepGrammarBest(const float* logits) {
    const auto k = static_cast<size_t>(topK_);
    const size_t size = ranked_.size();
    for (size_t id = 0; id < size; ++id) ranked_[id] = {static_cast<int32_t>(id), logits[id]};
    const auto better = [](const Kept& a, const Kept& b) {
        return a.logit > b.logit || (a.logit == b.logit && a.id < b.id);
    };
    keptCount_ = 0;
    for (size_t done = 0; keptCount_ < k && done < size;) {
        const size_t chunk = std::min(size - done, std::max(kGrammarChunk, 2 * k));
        const auto first = ranked_.begin() + static_cast<std::ptrdiff_t>(done);
        const auto last = first + static_cast<std::ptrdiff_t>(chunk);
        if (last != ranked_.end()) std::nth_element(first, last, ranked_.end(), better);
        for (size_t i = 0; i < chunk; ++i) candidates_[i] = {first[i].id, first[i].logit, 0.0f};
        llama_token_data_array array{candidates_.data(), chunk, -1, false};
        llama_sampler_apply(grammar_.get(), &array);
        // Every token of this chunk ranks below those of the chunks before.
        const size_t before = keptCount_;
        for (size_t i = 0; i < chunk; ++i) {
            const llama_token_data& candidate = candidates_[i];
            if (candidate.logit != -kInfinity) kept_[keptCount_++] = {candidate.id, candidate.logit};
        }
        if (keptCount_ > k) {
            const auto kept = kept_.begin();
            std::nth_element(kept + static_cast<std::ptrdiff_t>(before), kept + static_cast<std::ptrdiff_t>(k),
                             kept + static_cast<std::ptrdiff_t>(keptCount_), better);
            keptCount_ = k;
        }
        done += chunk;
    }
    std::sort(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(keptCount_),
              [](const Kept& a, const Kept& b) { return a.id < b.id; });
}

// Keeps the top-k of the gathered candidates, in their order: those above the k-th largest logit
// and, of those equal to it, the earliest. The next token's floor lies below the k-th largest
// logit by a quarter of its distance to the largest, so that a few more than k get through; a
// floor that lets fewer through costs a second gathering, never another result.
void TokenSampler::keepBest() {
    const auto k = static_cast<size_t>(topK_);
    for (size_t i = 0; i < keptCount_; ++i) values_[i] = kept_[i].logit;
    const auto kth = values_.begin() + static_cast<std::ptrdiff_t>(k - 1);
    std::nth_element(values_.begin(), kth, values_.begin() + static_cast<std::ptrdiff_t>(keptCount_),
                     std::greater<float>());
    const float threshold = *kth;
    float highest = threshold;
    size_t above = 0;
    for (size_t i = 0; i + 1 < k; ++i) {
        highest = std::max(highest, values_[i]);
        above += values_[i] > threshold ? 1 : 0;
    }
    size_t equalLeft = k - above;
    size_t kept = 0;
    for (size_t i = 0; i < keptCount_ && kept < k; ++i) {
        const float logit = kept_[i].logit;
        if (logit > threshold || (logit == threshold && equalLeft > 0 && equalLeft--)) kept_[kept++] = kept_[i];
    }
    keptCount_ = kept;
    floor_ = threshold - 0.25f * (highest - threshold);
    if (!std::isfinite(floor_)) floor_ = -kInfinity;
}

// llama.cpp's dist stage: a softmax in float, summed in double, and one uniform number in [0, 1)
// that picks the first candidate whose running sum reaches that share of the total.
// A lone candidate still takes its number, as the stage does, so that the draws after it stay those
// of the stage.
int32_t TokenSampler::draw() {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    if (keptCount_ == 1) {
        unit(rng_);
        return kept_.front().id;
    }
    const auto kept = kept_.begin() + static_cast<std::ptrdiff_t>(keptCount_);
    float highest = kept_.front().logit;
    for (auto candidate = kept_.begin(); candidate != kept; ++candidate) highest = std::max(highest, candidate->logit);
    double total = 0.0;
    for (auto candidate = kept_.begin(); candidate != kept; ++candidate) {
        const float weight = expf(candidate->logit - highest);
        candidate->logit = weight;
        total += weight;
    }
    const double target = total * unit(rng_);
    double running = 0.0;
    for (auto candidate = kept_.begin(); candidate != kept; ++candidate) {
        running += candidate->logit;
        if (running >= target) return candidate->id;
    }
    return kept_[keptCount_ - 1].id;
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
