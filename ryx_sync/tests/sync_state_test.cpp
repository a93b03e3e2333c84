/*
 * Checks how SyncState merges entries by several authors into rows, with hand-made stamps and
 * neither clock nor network. Most tests apply entries in an awkward order and read the row back,
 * since replicas that get the same entries in different orders must end up equal. The JSON form is
 * compared as text, both for the merged state and for the ranges of entry numbers seen from each
 * author. The last test covers the sorted JSON text.
 */
#include "ryx_sync/src/core/sync_state.h"

#include "base/json.h"
#include "ryx_sync/src/core/sync_entry.h"
#include "ryx_sync/src/core/sync_error.h"

#include <gtest/gtest.h>

namespace {

using ryx_sync::DeleteOp;
using ryx_sync::Hlc;
using ryx_sync::IncOp;
using ryx_sync::SetOp;
using ryx_sync::SyncEntry;
using ryx_sync::SyncState;

// The author is also put into the stamp, so entries by two authors in the same millisecond still
// have different stamps.
SyncEntry entry(std::string author, std::int64_t n, std::int64_t millis, std::vector<ryx_sync::SyncOp> ops) {
    return SyncEntry{n, Hlc{millis, 0, author}, std::move(ops), author};
}

// Always writes the same row, so values set by different entries compete for one field.
SetOp setTitle(base::Value value, bool create = false) {
    return SetOp{"task", "1", base::ValueMap{{"title", std::move(value)}}, create};
}

std::string headsOf(const SyncState& state) { return base::dumpJson(state.toJson().get("heads")); }

TEST(SyncState, MergesEachAuthorNumberOnceAndKeepsRanges) {
    SyncState state;
    // Each entry adds one like, so the count shows how many entries were really merged.
    auto e = [](std::int64_t n) { return entry("a", n, n, {IncOp{"task", "1", "likes", 1}}); };
    EXPECT_TRUE(state.apply(e(1)));
    EXPECT_EQ(headsOf(state), R"({"a":[[1,1]]})");
    EXPECT_FALSE(state.apply(e(1)));
    EXPECT_EQ(state.row("task", "1")->count("likes"), 1);
    EXPECT_TRUE(state.apply(e(3)));
    EXPECT_EQ(headsOf(state), R"({"a":[[1,1],[3,3]]})");
    // Number 2 closes the gap between [1,1] and [3,3], and the two ranges become one.
    EXPECT_TRUE(state.apply(e(2)));
    EXPECT_EQ(headsOf(state), R"({"a":[[1,3]]})");
    EXPECT_TRUE(state.apply(e(5)));
    EXPECT_TRUE(state.apply(e(4)));
    EXPECT_EQ(headsOf(state), R"({"a":[[1,5]]})");
    EXPECT_TRUE(state.apply(e(9)));
    EXPECT_TRUE(state.apply(e(7)));
    // Number 7 was accepted after 9, but 9 itself is refused: duplicates are found by range, not
    // by comparing with the highest number.
    EXPECT_FALSE(state.apply(e(9)));
    EXPECT_EQ(headsOf(state), R"({"a":[[1,5],[7,7],[9,9]]})");
    // The head is the highest number seen, even with 6 and 8 missing; an unknown author has 0.
    EXPECT_EQ(state.headOf("a"), 9);
    EXPECT_EQ(state.headOf("b"), 0);
    // Merged once each: 1, 2, 3, 4, 5, 7 and 9.
    EXPECT_EQ(state.row("task", "1")->count("likes"), 7);

    SyncEntry anonymous = entry("", 1, 1, {IncOp{"task", "1", "likes", 1}});
    EXPECT_TRUE(state.apply(anonymous));
    EXPECT_TRUE(state.apply(anonymous)); // no author: no duplicate check
    EXPECT_EQ(state.row("task", "1")->count("likes"), 9);
}

TEST(SyncState, TheLargerStampWinsAndTiesGoToTheGreaterCanonicalText) {
    SyncState state;
    state.apply(entry("a", 1, 10, {setTitle("ten")}));
    // Arrives later but carries the smaller stamp, so it changes neither the title nor the write
    // stamp.
    state.apply(entry("b", 1, 9, {setTitle("nine")}));
    EXPECT_EQ(state.row("task", "1")->field("title")->value.asString(), "ten");
    EXPECT_EQ(state.row("task", "1")->writeStamp->millis, 10);

    struct Tie {
        base::Value first, second, winner;
    };
    // Both orders of each pair must give the same winner. The values compare as text, so 9 beats
    // 10.
    for (const Tie& tie : {Tie{9, 10, 9}, Tie{10, 9, 9}, Tie{"b", "a", "b"}, Tie{"a", "b", "b"}}) {
        SyncState tied;
        tied.apply(SyncEntry{1, Hlc{5, 0, "x"}, {setTitle(tie.first)}, "x"});
        // The number differs from the first entry's; with the same one this entry would be dropped
        // as a duplicate and the tie never tested.
        tied.apply(SyncEntry{2, Hlc{5, 0, "x"}, {setTitle(tie.second)}, "x"});
        EXPECT_TRUE(deepEquals(tied.row("task", "1")->field("title")->value, tie.winner));
    }
}

TEST(SyncState, TheEarliestDeleteStaysAndCountsAddUp) {
    SyncState state;
    state.apply(entry("a", 1, 5, {DeleteOp{"task", "1"}}));
    state.apply(entry("b", 1, 3, {DeleteOp{"task", "1"}}));
    // A write after the delete is still merged, and the delete stamp stays beside it.
    state.apply(entry("c", 1, 8, {setTitle("late")}));
    const auto* row = state.row("task", "1");
    EXPECT_EQ(row->deleteStamp->millis, 3);
    EXPECT_EQ(row->writeStamp->millis, 8);
    EXPECT_EQ(row->field("title")->value.asString(), "late");

    SyncState counts;
    counts.apply(entry("a", 1, 4, {IncOp{"task", "2", "likes", 3}}));
    counts.apply(entry("b", 1, 6, {IncOp{"task", "2", "likes", -1}}));
    EXPECT_EQ(counts.row("task", "2")->count("likes"), 2);
    // Counts are kept apart from fields, though an increment does move the write stamp.
    EXPECT_TRUE(counts.row("task", "2")->fields.empty());
    EXPECT_EQ(counts.row("task", "2")->writeStamp->millis, 6);
}

TEST(SyncState, SeedsNeverBeatWrittenValues) {
    SyncState state;
    std::vector<SetOp> seeds = {setTitle("seed", true)};
    state.reseed(seeds);
    // Seeds carry the zero stamp and leave no write stamp, so a real write, even at millisecond 1,
    // beats them.
    EXPECT_EQ(state.row("task", "1")->createStamp, Hlc::zero());
    EXPECT_FALSE(state.row("task", "1")->writeStamp);
    state.apply(entry("a", 1, 1, {setTitle("mine")}));
    // This text is greater than "mine", but text only decides between equal stamps.
    state.reseed({setTitle("zzz seed", true)});
    EXPECT_EQ(state.row("task", "1")->field("title")->value.asString(), "mine");

    SyncState reseeded;
    reseeded.reseed({setTitle("a", true)});
    reseeded.reseed({setTitle("b", true)});
    EXPECT_EQ(reseeded.row("task", "1")->field("title")->value.asString(), "b");
    // Two seeds tie at the zero stamp, so the greater text stays whatever the order of seeding.
    reseeded.reseed({setTitle("a", true)});
    EXPECT_EQ(reseeded.row("task", "1")->field("title")->value.asString(), "b");
}

TEST(SyncState, KeepsOneRecordPerEntryWithUnknownOperations) {
    SyncState state;
    base::Value move = base::Value::map({{"o", "move"}});
    // Two unknown operations in one entry leave one record, which keeps the author.
    state.apply(entry("a", 1, 1, {ryx_sync::UnknownOp{move}, ryx_sync::UnknownOp{move}}));
    ASSERT_EQ(state.unknown().size(), 1u);
    EXPECT_EQ(state.unknown()[0].get("author").asString(), "a");
}

TEST(SyncState, JsonFormRoundTrips) {
    EXPECT_EQ(base::dumpJson(SyncState().toJson()), R"({"models":{}})");
    SyncState state;
    state.apply(entry("a", 1, 1, {setTitle("x")}));
    EXPECT_EQ(base::dumpJson(state.toJson()),
              R"({"heads":{"a":[[1,1]]},"models":{"task":{"1":{"f":{"title":["x","000000000000000001-0000-a"]},)"
              R"("u":"000000000000000001-0000-a"}}}})");

    // The numbers of b start at 3, so its range does not begin at 1, and the row has a count, a
    // delete and a create stamp to carry through the round trip.
    state.apply(entry("b", 3, 2, {IncOp{"task", "1", "likes", 4}, DeleteOp{"task", "1"}, setTitle("y", true)}));
    state.apply(entry("b", 4, 2, {ryx_sync::UnknownOp{base::Value::map({{"o", "move"}})}}));
    std::string text = base::dumpJson(state.toJson());
    EXPECT_EQ(base::dumpJson(SyncState::fromJson(*base::parseJson(text)).toJson()), text);

    // Returns an empty string when the text is accepted; only format errors are caught.
    auto failure = [](std::string_view text) -> std::string {
        try {
            SyncState::fromJson(*base::parseJson(text));
        } catch (const ryx_sync::SyncFormatError& error) {
            return error.what();
        }
        return "";
    };
    // A fractional bound is accepted, not refused, and the head is still 3.
    EXPECT_EQ(failure(R"({"heads":{"a":[[1.9,3]]}})"), "");
    EXPECT_EQ(SyncState::fromJson(*base::parseJson(R"({"heads":{"a":[[1.9,3]]}})")).headOf("a"), 3);
    EXPECT_NE(failure(R"({"models":{"task":{"1":5}}})"), "");
    // The field has a value but no stamp.
    EXPECT_NE(failure(R"({"models":{"task":{"1":{"f":{"a":[1]}}}}})"), "");
    EXPECT_EQ(failure(R"({"models":{"task":{"1":{"f":{"a":[1,"soon"]}}}}})"), "not a stamp: soon");
}

TEST(SortedJson, SortsMembersByCodeUnitAndDropsWhiteSpace) {
    auto value = *base::parseJson(R"({"b": [1, {"z": null, "a": "q\"uote"}], "a": true, "B": 2.5})");
    // Capital B (0x42) sorts before a (0x61), and nested objects are sorted too while lists keep
    // their order.
    EXPECT_EQ(ryx_sync::sortedJson(value), R"({"B":2.5,"a":true,"b":[1,{"a":"q\"uote","z":null}]})");
    // U+FFFD sorts after a character beyond U+FFFF, as UTF-16 code units do.
    auto wide = base::Value::map({{"\xEF\xBF\xBD", 1}, {"\xF0\x9F\x98\x80", 2}});
    // In UTF-16 the second key starts with a surrogate, 0xD83D, which is below 0xFFFD. Sorting by
    // UTF-8 bytes would turn the two round, as 0xF0 is above 0xEF.
    EXPECT_EQ(ryx_sync::sortedJson(wide), "{\"\xF0\x9F\x98\x80\":2,\"\xEF\xBF\xBD\":1}");
}

} // namespace
