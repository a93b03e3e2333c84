#include "ryx_sync/src/core/hlc.h"

#include "ryx_sync/src/core/sync_error.h"

#include <gtest/gtest.h>

namespace {

using ryx_sync::Hlc;
using ryx_sync::HlcClock;

struct ManualWall {
    std::int64_t millis = 0;
    HlcClock::WallClock fn() {
        return [this] { return millis; };
    }
};

TEST(Hlc, TextFormRoundTripsAndRefusesOtherTexts) {
    Hlc stamp = Hlc::parse("000000000000000042-000a-ab-c");
    EXPECT_EQ(stamp.millis, 42);
    EXPECT_EQ(stamp.counter, 10);
    EXPECT_EQ(stamp.device, "ab-c");
    EXPECT_EQ((Hlc{42, 10, "abc"}.toString()), "000000000000000042-000a-abc");
    EXPECT_EQ(Hlc::zero().toString(), "000000000000000000-0000-");
    EXPECT_EQ(Hlc::parse(Hlc::zero().toString()), Hlc::zero());

    for (std::string bad : {"42-000a-abc", "", "yesterday", "00000000000000004x-000a-abc", "000000000000000042-00g0-a",
                            "000000000000000042-000a"}) {
        try {
            Hlc::parse(bad);
            ADD_FAILURE() << bad;
        } catch (const ryx_sync::SyncFormatError& error) {
            EXPECT_EQ(std::string(error.what()), "not a stamp: " + bad);
        }
    }
}

TEST(Hlc, OrdersByMillisThenCounterThenDeviceCodeUnits) {
    EXPECT_LT((Hlc{1, 9, "z"}), (Hlc{2, 0, "a"}));
    EXPECT_LT((Hlc{2, 0, "z"}), (Hlc{2, 1, "a"}));
    EXPECT_LT((Hlc{2, 1, "B"}), (Hlc{2, 1, "a"}));
    EXPECT_EQ((Hlc{2, 1, "a"}), (Hlc{2, 1, "a"}));
    EXPECT_EQ(ryx_sync::HlcHash()(Hlc{2, 1, "a"}), ryx_sync::HlcHash()(Hlc{2, 1, "a"}));
}

TEST(HlcClock, CountsUpWhenTheWallClockStandsStillOrRunsBack) {
    ManualWall wall;
    HlcClock clock("d", wall.fn());
    wall.millis = 1000;
    EXPECT_EQ(clock.now(), (Hlc{1000, 0, "d"}));
    EXPECT_EQ(clock.now(), (Hlc{1000, 1, "d"}));
    wall.millis = 1000 - 3600 * 1000; // an hour back
    EXPECT_EQ(clock.now(), (Hlc{1000, 2, "d"}));

    clock.resetTo(Hlc{500, 0xFFFF, "other"});
    wall.millis = 500;
    EXPECT_EQ(clock.now(), (Hlc{501, 0, "d"}));
    EXPECT_EQ(clock.now(), (Hlc{501, 1, "d"}));
    wall.millis = 2000;
    EXPECT_EQ(clock.now(), (Hlc{2000, 0, "d"}));

    clock.setOffsetMillis(100);
    EXPECT_EQ(clock.now(), (Hlc{2100, 0, "d"}));
    EXPECT_EQ(clock.deviceMillis(), 2000);
}

TEST(HlcClock, ObservingAStampMovesPastIt) {
    ManualWall wall;
    wall.millis = 1000;
    HlcClock clock("me", wall.fn());
    clock.now();
    clock.observe(Hlc{5000, 7, "them"}); // from the future
    EXPECT_EQ(clock.last(), (Hlc{5000, 7, "me"}));
    EXPECT_EQ(clock.now(), (Hlc{5000, 8, "me"}));

    clock.observe(Hlc{5000, 20, "them"}); // the same millisecond, a larger counter
    EXPECT_EQ(clock.last(), (Hlc{5000, 20, "me"}));

    wall.millis = 9000;
    clock.observe(Hlc{4000, 0, "them"}); // older: nothing changes, not even with the wall moved on
    EXPECT_EQ(clock.last(), (Hlc{5000, 20, "me"}));
    clock.observe(Hlc{6000, 0, "them"}); // the wall is ahead of both
    EXPECT_EQ(clock.last(), (Hlc{9000, 0, "me"}));
}

TEST(HlcClock, ARemoteStampPastTheDriftBoundLeavesTheClockWhereItWas) {
    ManualWall wall;
    wall.millis = 1'000'000;
    HlcClock clock("me", wall.fn());
    EXPECT_EQ(clock.maxDriftMillis(), HlcClock::kDefaultMaxDriftMillis);
    const Hlc tenYears{wall.millis + 10LL * 365 * 24 * 3600 * 1000, 3, "them"};
    EXPECT_TRUE(clock.isPastDrift(tenYears));
    clock.observe(tenYears);
    EXPECT_EQ(clock.last(), Hlc::zero());
    EXPECT_EQ(clock.now(), (Hlc{1'000'000, 0, "me"}));

    // At the bound the clock still follows; the offset to the server's time counts.
    clock.observe(Hlc{1'300'000, 3, "them"});
    EXPECT_EQ(clock.last(), (Hlc{1'300'000, 3, "me"}));
    clock.setOffsetMillis(-200'000);
    EXPECT_TRUE(clock.isPastDrift(Hlc{1'100'001, 0, "them"}));
    clock.setMaxDriftMillis(1'000'000);
    EXPECT_FALSE(clock.isPastDrift(Hlc{1'100'001, 0, "them"}));

    // Its own saved stamp is taken whatever the bound: it already gave out stamps up to it.
    clock.observeOwn(tenYears);
    EXPECT_EQ(clock.now(), (Hlc{tenYears.millis, 4, "me"}));
}

TEST(HlcClock, TheDriftBoundHasACeilingAndAStampAfterAFarOneLeavesTheClockNear) {
    ManualWall wall;
    wall.millis = 1'000'000;
    HlcClock clock("me", wall.fn());
    clock.setMaxDriftMillis(10LL * 365 * 24 * 3600 * 1000);
    EXPECT_EQ(clock.maxDriftMillis(), HlcClock::kMaxDriftCeilingMillis);
    clock.setMaxDriftMillis(-5);
    EXPECT_EQ(clock.maxDriftMillis(), 0);
    clock.setMaxDriftMillis(HlcClock::kDefaultMaxDriftMillis);

    // Held within the bound: the clock follows it, as for any remote stamp.
    EXPECT_EQ(clock.after(Hlc{1'200'000, 7, "them"}), (Hlc{1'200'000, 8, "me"}));
    EXPECT_EQ(clock.last(), (Hlc{1'200'000, 8, "me"}));
    // Held past the bound: the change is stamped just after it and the clock stays where it was;
    // at counter 0xFFFF the millisecond moves on.
    EXPECT_EQ(clock.after(Hlc{9'000'000, 2, "them"}), (Hlc{9'000'000, 3, "me"}));
    EXPECT_EQ(clock.after(Hlc{9'000'000, Hlc::kMaxCounter, "them"}), (Hlc{9'000'001, 0, "me"}));
    EXPECT_LT(clock.last().millis, 1'300'000);
    // Held in the past: the clock's own next stamp.
    EXPECT_EQ(clock.after(Hlc{5, 0, "them"}), clock.last());
}

TEST(RowIds, SeedIdsAreStandardVersion5Uuids) {
    EXPECT_EQ(ryx_sync::seedRowId("todo", "task", "first"), "74a2bdd7-62ff-5b1c-98b3-e09d500b5855");
    EXPECT_EQ(ryx_sync::seedRowId("notes", "me", "ab-c"), "8fe782d1-09c1-51be-8c45-b7b3de6e0bfa");
    EXPECT_NE(ryx_sync::seedRowId("todo", "task", "second"), ryx_sync::seedRowId("todo", "task", "first"));
    std::string random = ryx_sync::uuidV4();
    EXPECT_EQ(random.size(), 36u);
    EXPECT_EQ(random[14], '4');
}

} // namespace
