#include "corvane/services/projects/text_diff.h"

#include "base/ascii.h"
#include "base/regex.h"

#include <algorithm>
#include <cstdint>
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

/// The full table walk over a[from..n) and b[from..m): a match at once, else toward the longer
/// common subsequence, the removal first on a tie.
void tableWalk(const Ids& a, const Ids& b, std::size_t from, Emitter& emit) {
    const std::size_t n = a.size() - from, m = b.size() - from;
    const std::size_t width = m + 1;
    std::vector<std::uint32_t> table((n + 1) * width, 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * width + j]; };
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            at(i, j) = a[from + i] == b[from + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    std::size_t i = 0, j = 0;
    while (i < n && j < m) {
        if (a[from + i] == b[from + j]) {
            emit.same(from + i++);
            ++j;
        } else if (at(i + 1, j) < at(i, j + 1)) {
            emit.add(from + j++);
        } else {
            emit.remove(from + i++);
        }
    }
    while (i < n) emit.remove(from + i++);
    while (j < m) emit.add(from + j++);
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

/// The linear-space comparison of a[from..aTo) and b[from..bTo): removals before additions in every
/// run between kept elements; without `findMatches` the whole run is changed.
void linearWalk(const Ids& a, const Ids& b, std::size_t from, std::size_t aTo, std::size_t bTo, bool findMatches,
                Emitter& emit) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    if (findMatches) {
        std::vector<std::uint32_t> forward, backward;
        matchPairs(a, from, aTo, b, from, bTo, pairs, forward, backward);
    }
    std::size_t i = from, j = from;
    pairs.emplace_back(aTo, bTo);
    for (auto [keptA, keptB] : pairs) {
        while (i < keptA) emit.remove(i++);
        while (j < keptB) emit.add(j++);
        if (keptA == aTo) break;
        emit.same(i++);
        ++j;
    }
}

} // namespace

std::vector<DiffLine> TextDiff::compare(const std::vector<std::string_view>& a,
                                        const std::vector<std::string_view>& b) {
    auto [x, y] = numbered(a, b);
    Emitter emit{a, b, {}};
    emit.out.reserve(a.size() + b.size());
    // A common start is taken by the walk one match at a time whatever the rest holds.
    std::size_t prefix = 0;
    while (prefix < x.size() && prefix < y.size() && x[prefix] == y[prefix]) emit.same(prefix++);
    const std::size_t n = x.size() - prefix, m = y.size() - prefix;
    if ((n + 1) * (m + 1) <= kTableCellLimit) {
        tableWalk(x, y, prefix, emit);
        return std::move(emit.out);
    }
    // A common end is kept as it is by any longest common subsequence.
    std::size_t suffix = 0;
    while (suffix < n && suffix < m && x[x.size() - 1 - suffix] == y[y.size() - 1 - suffix]) ++suffix;
    const std::size_t aTo = x.size() - suffix, bTo = y.size() - suffix;
    const double cells = static_cast<double>(aTo - prefix) * static_cast<double>(bTo - prefix);
    linearWalk(x, y, prefix, aTo, bTo, cells <= static_cast<double>(kLinearCellLimit), emit);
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
