// The per-line lists a field keeps in blocks (its lines, the running sums of their lengths and
// heights, the records of a list of line spans) against a plain list, under random insertions, removals and
// changes large enough to split and join blocks.

#include "toolkit/text_input/block_list.h"
#include "toolkit/text_input/line_spans.h"
#include "toolkit/text_input/prefix_sums.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace toolkit {
namespace {

/// A splice of a random place and size: mostly a line or two, now and then hundreds (a paste).
struct Splice {
    std::size_t at = 0;
    std::size_t removed = 0;
    std::size_t added = 0;
};

Splice randomSplice(std::mt19937& random, std::size_t size) {
    auto amount = [&] { return random() % 8 == 0 ? std::size_t(random() % 700) : std::size_t(random() % 3); };
    Splice splice;
    splice.at = std::size_t(random() % (size + 1));
    splice.removed = std::min(amount(), size - splice.at);
    splice.added = amount();
    return splice;
}

// Sums of whole numbers and of doubles with a fractional part a power of two (as laid-out heights
// are), each value and every prefix and count-within answer as the plain list gives them.
template <typename T>
void followsAPlainList(std::uint32_t seed) {
    std::mt19937 random(seed);
    auto value = [&] { return random() % 5 == 0 ? T{} : T(random() % 40) / T(std::is_floating_point_v<T> ? 4 : 1); };
    std::vector<T> plain(std::size_t(random() % 1500));
    for (T& v : plain) v = value();
    PrefixSums<T> sums;
    sums.assign(plain.size(), [&](std::size_t i) { return plain[i]; });
    for (int step = 0; step < 300; ++step) {
        const std::string where = "seed " + std::to_string(seed) + ", step " + std::to_string(step);
        if (random() % 3 == 0 && !plain.empty()) {
            const std::size_t i = random() % plain.size();
            const T delta = value();
            plain[i] += delta;
            sums.add(i, delta);
        } else {
            const Splice splice = randomSplice(random, plain.size());
            std::vector<T> added(splice.added);
            for (T& v : added) v = value();
            plain.erase(plain.begin() + std::ptrdiff_t(splice.at),
                        plain.begin() + std::ptrdiff_t(splice.at + splice.removed));
            plain.insert(plain.begin() + std::ptrdiff_t(splice.at), added.begin(), added.end());
            sums.splice(splice.at, splice.removed, splice.added, [&](std::size_t i) { return added[i]; });
        }
        ASSERT_EQ(sums.size(), plain.size()) << where;
        T total{};
        for (std::size_t i = 0; i < plain.size(); ++i) {
            ASSERT_EQ(sums.prefix(i), total) << where << ", prefix " << i;
            ASSERT_EQ(sums.value(i), plain[i]) << where << ", value " << i;
            total += plain[i];
        }
        ASSERT_EQ(sums.prefix(plain.size()), total) << where;
        for (int probe = 0; probe < 20; ++probe) {
            const T limit = T(random() % (std::uint32_t(total) + 3)) - T(1);
            std::size_t expected = 0;
            for (T sum{}; expected < plain.size() && !(limit < sum + plain[expected]); ++expected)
                sum += plain[expected];
            ASSERT_EQ(sums.countWithin(limit), limit < T{} ? 0 : expected) << where << ", within " << limit;
        }
    }
}

TEST(LineBlocks, PrefixSumsFollowAPlainListUnderRandomSplices) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        followsAPlainList<std::int64_t>(seed);
        followsAPlainList<double>(seed);
    }
}

// Lines held in blocks, built at the end and then spliced, removed and changed in place, read by
// index and walked in order as the plain list holds them.
TEST(LineBlocks, ABlockListHoldsWhatAPlainListHolds) {
    std::mt19937 random(7);
    int made = 0;
    for (int round = 0; round < 8; ++round) {
        std::vector<std::unique_ptr<int>> plain;
        BlockList<std::unique_ptr<int>> blocks;
        for (std::size_t i = 0, count = random() % 1500; i < count; ++i) {
            plain.push_back(std::make_unique<int>(made));
            blocks.emplace_back() = std::make_unique<int>(made++);
        }
        for (int step = 0; step < 200; ++step) {
            const std::string where = "round " + std::to_string(round) + ", step " + std::to_string(step);
            const Splice splice = randomSplice(random, plain.size());
            if (random() % 4 == 0 && !plain.empty()) {
                const std::size_t i = random() % plain.size();
                *plain[i] = made;
                *blocks[i] = made++;
            } else if (splice.added == 0) {
                plain.erase(plain.begin() + std::ptrdiff_t(splice.at),
                            plain.begin() + std::ptrdiff_t(splice.at + splice.removed));
                blocks.erase(splice.at, splice.removed);
            } else {
                std::vector<std::unique_ptr<int>> added, copies;
                for (std::size_t i = 0; i < splice.added; ++i) {
                    added.push_back(std::make_unique<int>(made));
                    copies.push_back(std::make_unique<int>(made++));
                }
                plain.erase(plain.begin() + std::ptrdiff_t(splice.at),
                            plain.begin() + std::ptrdiff_t(splice.at + splice.removed));
                plain.insert(plain.begin() + std::ptrdiff_t(splice.at), std::make_move_iterator(added.begin()),
                             std::make_move_iterator(added.end()));
                blocks.splice(splice.at, splice.removed, copies.begin(), copies.end());
            }
            ASSERT_EQ(blocks.size(), plain.size()) << where;
            for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(*blocks[i], *plain[i]) << where << ", item " << i;
            std::size_t walked = 0;
            for (const std::unique_ptr<int>& item : blocks) ASSERT_EQ(*item, *plain[walked++]) << where;
            ASSERT_EQ(walked, plain.size()) << where;
        }
    }
}

// A list made by splicing another holds the plain list's records, line for line, and the list it
// was made from still holds its own: the blocks they share are never changed. The ends the two
// share are found as a compare of every line finds them.
TEST(LineBlocks, SplicedLineSpansHoldThePlainListsRecordsAndLeaveTheirSourceAlone) {
    std::mt19937 random(71);
    auto record = [](std::size_t n) {
        const std::string text = "line " + std::to_string(n);
        const LineRecord::Run run{0, 0};
        return LineRecord::ofRuns(text, std::span(&run, 1));
    };
    const auto looks = std::make_shared<const LineStyles>();
    std::size_t made = 0;
    for (int round = 0; round < 8; ++round) {
        std::vector<LineRecordPtr> plain(std::size_t(random() % 1200));
        for (LineRecordPtr& line : plain) line = record(made++);
        std::shared_ptr<const LineSpans> spans = std::make_shared<const LineSpans>(plain, looks);
        for (int step = 0; step < 200; ++step) {
            const std::string where = "round " + std::to_string(round) + ", step " + std::to_string(step);
            const Splice splice = randomSplice(random, plain.size());
            std::vector<LineRecordPtr> added(splice.added);
            for (LineRecordPtr& line : added) line = record(made++);
            const std::vector<LineRecordPtr> before = plain;
            plain.erase(plain.begin() + std::ptrdiff_t(splice.at),
                        plain.begin() + std::ptrdiff_t(splice.at + splice.removed));
            plain.insert(plain.begin() + std::ptrdiff_t(splice.at), added.begin(), added.end());
            std::shared_ptr<const LineSpans> next = LineSpans::spliced(*spans, splice.at, splice.removed, added, looks);
            ASSERT_EQ(next->size(), plain.size()) << where;
            for (std::size_t i = 0; i < plain.size(); ++i)
                ASSERT_EQ(next->record(i), plain[i]) << where << ", line " << i;
            ASSERT_EQ(spans->size(), before.size()) << where;
            for (std::size_t i = 0; i < before.size(); ++i)
                ASSERT_EQ(spans->record(i), before[i]) << where << ", earlier line " << i;
            std::size_t walked = 0;
            for (const LineSpan line : *next) ASSERT_EQ(&line.record(), plain[walked++].get()) << where;
            // The ends the two lists share, as a compare of every line finds them.
            const std::size_t most = std::min(before.size(), plain.size());
            std::size_t prefix = 0, suffix = 0;
            while (prefix < most && before[prefix] == plain[prefix]) ++prefix;
            while (suffix < most - prefix && before[before.size() - 1 - suffix] == plain[plain.size() - 1 - suffix])
                ++suffix;
            EXPECT_EQ(LineSpans::sameEnds(*spans, *next), std::pair(prefix, suffix)) << where;
            spans = std::move(next);
        }
    }
}

} // namespace
} // namespace toolkit
