#include "corvane/services/projects/text_diff.h"

#include "base/ascii.h"
#include "base/regex.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace corvane {

namespace {

using Ids = std::vector<std::uint32_t>;

/// Both sequences as small integers, equal texts getting equal numbers, so that the comparison
/// compares numbers.
std::pair<Ids, Ids> numbered(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    std::unordered_map<std::string_view, std::uint32_t> ids;
    auto number = [&](const std::vector<std::string_view>& texts) {
        Ids out;
        out.reserve(texts.size());
        for (std::string_view text : texts) out.push_back(ids.emplace(text, ids.size()).first->second);
        return out;
    };
    Ids first = number(a);
    return {std::move(first), number(b)};
}

struct Emitter {
    const std::vector<std::string_view>& a;
    const std::vector<std::string_view>& b;
    std::vector<DiffLine> out;

    void same(std::size_t i) { out.push_back({DiffOp::same, std::string(a[i])}); }
    void add(std::size_t j) { out.push_back({DiffOp::add, std::string(b[j])}); }
    void remove(std::size_t i) { out.push_back({DiffOp::remove, std::string(a[i])}); }
};

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

/// Myers' greedy comparison of two whole sequences: the index pairs of one longest common
/// subsequence, found in time (n + m) × D and memory D² for D edits; none when D passes `mostEdits`.
/// On a tie it moves by a removal rather than an addition.
std::optional<Pairs> myersPairs(const Ids& a, const Ids& b, std::size_t mostEdits) {
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(a.size()), m = static_cast<std::ptrdiff_t>(b.size());
    const std::ptrdiff_t most = std::min<std::ptrdiff_t>(n + m, static_cast<std::ptrdiff_t>(mostEdits));
    const std::ptrdiff_t offset = most + 1;
    std::vector<std::ptrdiff_t> v(static_cast<std::size_t>(2 * most + 3), 0);
    // trace[d]: the furthest x on diagonals -d..d before step d.
    std::vector<std::vector<std::ptrdiff_t>> trace;
    auto at = [&](std::ptrdiff_t k) -> std::ptrdiff_t& { return v[static_cast<std::size_t>(k + offset)]; };
    auto down = [](std::ptrdiff_t k, std::ptrdiff_t d, std::ptrdiff_t left, std::ptrdiff_t right) {
        return k == -d || (k != d && left < right);
    };
    for (std::ptrdiff_t d = 0; d <= most; ++d) {
        trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
        for (std::ptrdiff_t k = -d; k <= d; k += 2) {
            std::ptrdiff_t x = d == 0 ? 0 : down(k, d, at(k - 1), at(k + 1)) ? at(k + 1) : at(k - 1) + 1;
            std::ptrdiff_t y = x - k;
            while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) ++x, ++y;
            at(k) = x;
            if (x < n || y < m) continue;
            // Back along the path: each step's snake gives its pairs, last first.
            Pairs pairs;
            for (std::ptrdiff_t e = d; e >= 0; --e) {
                const std::vector<std::ptrdiff_t>& before = trace[static_cast<std::size_t>(e)];
                auto was = [&](std::ptrdiff_t kk) {
                    return kk < -e || kk > e ? std::ptrdiff_t(0) : before[static_cast<std::size_t>(kk + e)];
                };
                const std::ptrdiff_t kk = x - y;
                std::ptrdiff_t fromX = 0, fromY = 0;
                if (e > 0) {
                    const std::ptrdiff_t previous = down(kk, e, was(kk - 1), was(kk + 1)) ? kk + 1 : kk - 1;
                    fromX = was(previous);
                    fromY = fromX - previous;
                    const std::ptrdiff_t startX = previous == kk + 1 ? fromX : fromX + 1;
                    const std::ptrdiff_t startY = startX - kk;
                    while (x > startX && y > startY) {
                        --x, --y;
                        pairs.emplace_back(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
                    }
                    x = fromX;
                    y = fromY;
                } else {
                    while (x > 0 && y > 0) {
                        --x, --y;
                        pairs.emplace_back(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
                    }
                }
            }
            std::reverse(pairs.begin(), pairs.end());
            return pairs;
        }
    }
    return std::nullopt;
}

/// Common-subsequence lengths of a[aFrom..aTo) against every prefix of b[bFrom..bTo) (forward), or
/// of its reverse against every suffix (backward), in one row.
void lengths(const Ids& a, std::size_t aFrom, std::size_t aTo, const Ids& b, std::size_t bFrom, std::size_t bTo,
             bool backward, std::vector<std::uint32_t>& row) {
    const std::size_t m = bTo - bFrom;
    row.assign(m + 1, 0);
    for (std::size_t step = 0; step < aTo - aFrom; ++step) {
        std::uint32_t x = a[backward ? aTo - 1 - step : aFrom + step];
        std::uint32_t diagonal = 0;
        for (std::size_t k = 1; k <= m; ++k) {
            std::uint32_t y = b[backward ? bTo - k : bFrom + k - 1];
            std::uint32_t above = row[k];
            row[k] = x == y ? diagonal + 1 : std::max(above, row[k - 1]);
            diagonal = above;
        }
    }
}

/// Hirschberg's method: the index pairs of one longest common subsequence, in order.
void matchPairs(const Ids& a, std::size_t aFrom, std::size_t aTo, const Ids& b, std::size_t bFrom, std::size_t bTo,
                std::vector<std::pair<std::size_t, std::size_t>>& pairs, std::vector<std::uint32_t>& forward,
                std::vector<std::uint32_t>& backward) {
    if (aFrom == aTo || bFrom == bTo) return;
    if (aTo - aFrom == 1) {
        for (std::size_t j = bFrom; j < bTo; ++j) {
            if (b[j] != a[aFrom]) continue;
            pairs.emplace_back(aFrom, j);
            return;
        }
        return;
    }
    const std::size_t middle = aFrom + (aTo - aFrom) / 2;
    lengths(a, aFrom, middle, b, bFrom, bTo, false, forward);
    lengths(a, middle, aTo, b, bFrom, bTo, true, backward);
    const std::size_t m = bTo - bFrom;
    std::size_t split = 0;
    std::uint32_t best = 0;
    for (std::size_t k = 0; k <= m; ++k) {
        std::uint32_t total = forward[k] + backward[m - k];
        if (total > best || k == 0) {
            best = total;
            split = k;
        }
    }
    matchPairs(a, aFrom, middle, b, bFrom, bFrom + split, pairs, forward, backward);
    matchPairs(a, middle, aTo, b, bFrom + split, bTo, pairs, forward, backward);
}

} // namespace

std::vector<DiffLine> TextDiff::compare(const std::vector<std::string_view>& a,
                                        const std::vector<std::string_view>& b) {
    auto [x, y] = numbered(a, b);
    Emitter emit{a, b, {}};
    emit.out.reserve(a.size() + b.size());
    // The common ends are kept as they are, and an element that only one side holds is changed
    // whatever else: only the rest, usually small, is compared.
    std::size_t prefix = 0;
    while (prefix < x.size() && prefix < y.size() && x[prefix] == y[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < x.size() - prefix && suffix < y.size() - prefix &&
           x[x.size() - 1 - suffix] == y[y.size() - 1 - suffix])
        ++suffix;
    const std::size_t aTo = x.size() - suffix, bTo = y.size() - suffix;
    std::vector<bool> inA, inB;
    for (std::size_t i = prefix; i < aTo; ++i) {
        if (x[i] >= inA.size()) inA.resize(x[i] + 1, false);
        inA[x[i]] = true;
    }
    for (std::size_t j = prefix; j < bTo; ++j) {
        if (y[j] >= inB.size()) inB.resize(y[j] + 1, false);
        inB[y[j]] = true;
    }
    Ids keptA, keptB;
    std::vector<std::size_t> whereA, whereB;
    for (std::size_t i = prefix; i < aTo; ++i) {
        if (x[i] >= inB.size() || !inB[x[i]]) continue;
        keptA.push_back(x[i]);
        whereA.push_back(i);
    }
    for (std::size_t j = prefix; j < bTo; ++j) {
        if (y[j] >= inA.size() || !inA[y[j]]) continue;
        keptB.push_back(y[j]);
        whereB.push_back(j);
    }
    Pairs pairs;
    if (!keptA.empty() && !keptB.empty()) {
        if (auto found = myersPairs(keptA, keptB, kMostEdits)) {
            pairs = std::move(*found);
        } else if (static_cast<double>(keptA.size()) * static_cast<double>(keptB.size()) <=
                   static_cast<double>(kLinearCellLimit)) {
            std::vector<std::uint32_t> forward, backward;
            matchPairs(keptA, 0, keptA.size(), keptB, 0, keptB.size(), pairs, forward, backward);
        }
    }
    for (std::size_t k = 0; k < prefix; ++k) emit.same(k);
    // Between two kept elements the removals come before the additions.
    std::size_t i = prefix, j = prefix;
    pairs.emplace_back(keptA.size(), keptB.size());
    for (auto [pa, pb] : pairs) {
        const std::size_t toA = pa == keptA.size() ? aTo : whereA[pa];
        const std::size_t toB = pb == keptB.size() ? bTo : whereB[pb];
        while (i < toA) emit.remove(i++);
        while (j < toB) emit.add(j++);
        if (pa == keptA.size()) break;
        emit.same(i++);
        ++j;
    }
    for (std::size_t k = 0; k < suffix; ++k) emit.same(aTo + k);
    return std::move(emit.out);
}

std::vector<DiffLine> TextDiff::lineDiff(std::string_view before, std::string_view after) {
    auto lines = [](std::string_view text) {
        return text.empty() ? std::vector<std::string_view>{} : base::splitAt(text, '\n');
    };
    return compare(lines(before), lines(after));
}

std::vector<std::string_view> TextDiff::wordTokens(std::string_view text) {
    static const base::Regex kToken = base::Regex::compile(R"(\s+|[^\s]+)").value();
    std::vector<std::string_view> tokens;
    for (const base::RegexMatch& match : kToken.findAll(text)) tokens.push_back(match.text(text));
    return tokens;
}

std::vector<DiffLine> TextDiff::wordDiff(std::string_view before, std::string_view after) {
    return compare(wordTokens(before), wordTokens(after));
}

} // namespace corvane
