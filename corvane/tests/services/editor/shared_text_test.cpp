#include "corvane/services/editor/shared_text.h"

#include "base/utf16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace corvane {
namespace {

/// A text of `lines` markup lines with non-ASCII words, long enough to be held in pieces.
std::string longText(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += "    <box style=\"p-2\">Item " + std::to_string(i) + " — déjà vu</box>\n";
    return text;
}

/// The ends two plain strings share, as SharedText::ends answers them.
SharedText::Ends plainEnds(std::string_view a, std::string_view b) {
    const std::size_t prefix = base::commonPrefixLength(a, b);
    return {prefix, base::commonSuffixLength(a, b, std::min(a.size(), b.size()) - prefix)};
}

/// Every reading of `shared` agrees with `plain`, without and then with joining it.
void expectSame(const SharedText& shared, const std::string& plain, const std::string& where) {
    ASSERT_EQ(shared.size(), plain.size()) << where;
    ASSERT_TRUE(shared == plain) << where;
    std::mt19937 random(unsigned(plain.size()));
    for (int probe = 0; probe < 8 && !plain.empty(); ++probe) {
        const std::size_t at = random() % plain.size();
        const std::size_t count = random() % (3 * SharedText::kPieceBytes);
        ASSERT_EQ(shared.byteAt(at), plain[at]) << where;
        ASSERT_EQ(shared.substr(at, count), plain.substr(at, count)) << where;
        std::string scratch;
        ASSERT_EQ(shared.window(at, count, scratch), std::string_view(plain).substr(at, count)) << where;
    }
    ASSERT_EQ(shared.str(), plain) << where;
}

// The field's snapshot after each edit shares the pieces the edit left alone, and reads as the
// plain text would: the edits of a typist, of pastes and deletions of many lines, at the ends of
// the text and over the pieces' seams, and a return to an older snapshot as undo does.
TEST(SharedTextTest, ASnapshotInPiecesReadsAsThePlainTextUnderRandomEdits) {
    static const std::vector<std::string> kInserts = {"x", "\n", "é", "<box>", "    ", "😀", std::string(20000, 'y')};
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&random](std::size_t below) { return std::size_t(random() % below); };
        std::string plain = longText(2000);
        SharedText spare;
        SharedText shown(plain);
        std::vector<std::pair<SharedText, std::string>> kept;
        for (int edit = 0; edit < 300; ++edit) {
            std::string next = plain;
            const std::size_t at = pick(4) == 0 ? (pick(2) == 0 ? 0 : next.size()) : pick(next.size() + 1);
            const std::size_t kind = pick(10);
            if (kind < 4 && at < next.size()) {
                next.erase(at, 1 + pick(std::min<std::size_t>(kind == 0 ? 30000 : 3, next.size() - at)));
            } else if (kind == 9 && kept.size() > 1) {
                next = kept[pick(kept.size())].second; // a whole value put back
            } else {
                next.insert(at, kInserts[pick(kInserts.size() - (pick(8) == 0 ? 0 : 1))]);
            }
            const SharedText::Ends ends = plainEnds(plain, next);
            const SharedText before = shown;
            shown = SharedText::edited(before, next, ends, spare);
            spare = before;
            const std::string where = "seed " + std::to_string(seed) + ", edit " + std::to_string(edit);
            // The ends told are the ends found by a compare of the pieces.
            const SharedText::Ends known = SharedText::ends(before, shown);
            ASSERT_EQ(known.prefix, ends.prefix) << where;
            ASSERT_EQ(known.suffix, ends.suffix) << where;
            ASSERT_EQ(next.size() >= SharedText::kPiecedFrom, shown.pieced()) << where;
            plain = std::move(next);
            if (edit % 7 == 0) {
                expectSame(shown, plain, where);
                kept.emplace_back(shown, plain);
            } else {
                ASSERT_TRUE(shown == plain) << where;
            }
        }
        // Every snapshot kept still reads its own text, and two snapshots compare as their texts.
        for (std::size_t i = 0; i < kept.size(); ++i) {
            expectSame(kept[i].first, kept[i].second, "kept " + std::to_string(i));
            const std::size_t j = (i * 7 + 3) % kept.size();
            const SharedText::Ends found = SharedText::ends(kept[i].first, kept[j].first);
            const SharedText::Ends expected = plainEnds(kept[i].second, kept[j].second);
            EXPECT_EQ(found.prefix, expected.prefix) << i << " " << j;
            EXPECT_EQ(found.suffix, expected.suffix) << i << " " << j;
            EXPECT_EQ(kept[i].first == kept[j].first, kept[i].second == kept[j].second) << i << " " << j;
        }
    }
}

// A loaded text is cut into pieces at its first key; a short text stays one string.
TEST(SharedTextTest, ALongTextIsCutIntoPiecesAndAShortOneIsNot) {
    std::string plain = longText(4000);
    SharedText spare;
    const SharedText loaded(plain);
    SharedText first = SharedText::edited(loaded, plain, {plain.size(), 0}, spare);
    ASSERT_TRUE(first.pieced());
    const std::size_t at = plain.size() / 2;
    plain.insert(at, "x");
    const SharedText second = SharedText::edited(first, plain, {at, plain.size() - at - 1}, spare);
    // Both read their own texts; a compare found anew (not the one told) steps over the shared pieces.
    const SharedText reloaded(plain);
    EXPECT_EQ(SharedText::ends(reloaded, second).prefix, plain.size());
    EXPECT_TRUE(second == reloaded);
    EXPECT_EQ(second.str(), plain);
    EXPECT_EQ(first.str(), std::string(plain).erase(at, 1));
    // A text below the piece size stays one string, in the spare buffer once nobody holds it.
    SharedText small("abcdef");
    SharedText smallSpare;
    const SharedText smaller = SharedText::edited(small, "abXdef", {2, 3}, smallSpare);
    EXPECT_FALSE(smaller.pieced());
    EXPECT_EQ(SharedText::ends(small, smaller).prefix, 2u);
}

} // namespace
} // namespace corvane
