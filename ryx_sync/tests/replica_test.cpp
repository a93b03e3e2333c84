#include "ryx_sync/src/core/replica.h"

#include "base/json.h"
#include "ryx_sync/src/core/sync_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace {

using ryx_sync::Hlc;
using ryx_sync::Replica;
using ryx_sync::ReplicaSchema;
using ryx_sync::SyncEntry;

ReplicaSchema likesSchema() {
    ReplicaSchema schema;
    schema.counters["task"] = {"likes"};
    return schema;
}

struct Wall {
    std::int64_t millis = 1000;
    ryx_sync::HlcClock::WallClock fn() {
        return [this] { return millis; };
    }
};

std::string dump(const std::optional<base::ValueMap>& row) {
    return row ? base::dumpJson(base::Value::map(*row)) : "none";
}

TEST(Replica, UpdatesOfCountersBecomeIncrementsAfterThePlainSets) {
    Wall wall;
    Replica replica("me", likesSchema(), 1, wall.fn());
    replica.create("task", {{"title", "a"}, {"likes", 5}}, "1");
    replica.update("task", "1", {{"likes", 8}});
    ASSERT_EQ(replica.pending().size(), 2u);
    const auto& inc = std::get<ryx_sync::IncOp>(replica.pending()[1].ops.at(0));
    EXPECT_EQ(inc.amount, 3);

    replica.update("task", "1", {{"likes", 8}});
    EXPECT_EQ(replica.pending().size(), 2u); // no change, no entry

    replica.update("task", "1", {{"likes", 9}, {"title", "b"}});
    ASSERT_EQ(replica.pending().size(), 3u);
    const auto& ops = replica.pending()[2].ops;
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ryx_sync::SetOp>(ops[0]));
    EXPECT_EQ(std::get<ryx_sync::IncOp>(ops[1]).amount, 1);
    EXPECT_EQ(dump(replica.row("task", "1")), R"({"title":"b","likes":9})");

    replica.update("task", "1", {{"likes", "12"}});
    EXPECT_EQ(replica.row("task", "1")->get("likes").asInt(), 12);
    replica.update("task", "1", {{"likes", "twelve"}});
    EXPECT_EQ(replica.row("task", "1")->get("likes").asInt(), 0);
    replica.update("task", "1", {{"likes", 4}});
    replica.update("task", "1", {{"likes", nullptr}});
    EXPECT_EQ(replica.row("task", "1")->get("likes").asInt(), 0);

    // A row that is not present takes counter fields as plain values.
    replica.update("task", "2", {{"likes", 7}});
    EXPECT_TRUE(std::holds_alternative<ryx_sync::SetOp>(replica.pending().back().ops.at(0)));
    EXPECT_EQ(replica.row("task", "2")->get("likes").asInt(), 7);
}

TEST(Replica, PresentsCountersAndHidesDeletedRows) {
    Replica replica("me", likesSchema());
    replica.local({ryx_sync::IncOp{"task", "c", "likes", 2}});
    EXPECT_EQ(dump(replica.row("task", "c")), R"({"likes":2})");
    replica.create("task", {{"title", "never liked"}}, "n");
    EXPECT_EQ(dump(replica.row("task", "n")), R"({"title":"never liked","likes":0})");
    replica.deleteRow("task", "n");
    replica.update("task", "n", {{"title", "again"}});
    EXPECT_EQ(dump(replica.row("task", "n")), "none");
    EXPECT_EQ(replica.ids("task"), std::vector<std::string>{"c"});
    EXPECT_FALSE(replica.authors("task", "n"));
    auto changed = replica.takeChanged();
    EXPECT_EQ(changed["task"], (std::set<std::string>{"c", "n"}));
    EXPECT_TRUE(replica.takeChanged().empty());
}

TEST(Replica, LogPagesConfirmOwnEntriesAndMarkOthersRows) {
    Wall wall;
    Replica replica("me", likesSchema(), 7, wall.fn());
    replica.create("task", {{"title", "mine"}}, "1");
    SyncEntry own = replica.pending()[0];
    replica.takeChanged();

    replica.applyLogPage({{1, own}});
    EXPECT_TRUE(replica.pending().empty());
    EXPECT_EQ(replica.seq(), 1);
    EXPECT_EQ(replica.next(), 8);
    EXPECT_TRUE(replica.takeChanged().empty());

    replica.create("task", {{"title", "pending"}}, "2");
    replica.takeChanged();
    SyncEntry theirs{1, Hlc{5000, 0, "them"}, {ryx_sync::SetOp{"task", "3", {{"title", "theirs"}}, true}}, "them"};
    replica.applyLogPage({{1, theirs}}); // at or below seq: nothing
    EXPECT_EQ(dump(replica.row("task", "3")), "none");
    replica.applyLogPage({{2, theirs}});
    EXPECT_EQ(dump(replica.row("task", "3")), R"({"title":"theirs","likes":0})");
    EXPECT_EQ(dump(replica.row("task", "2")), R"({"title":"pending","likes":0})");
    auto changed = replica.takeChanged();
    EXPECT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed["task"], std::set<std::string>{"3"});
    EXPECT_EQ(replica.latest(), (Hlc{5000, 0, "them"}));
    EXPECT_GT(replica.clock().now(), (Hlc{5000, 0, "them"}));

    auto authors = replica.authors("task", "3");
    ASSERT_TRUE(authors);
    EXPECT_EQ(authors->createdBy, "them");
}

TEST(Replica, ReissuesPendingEntriesAboveTheServersNumber) {
    Wall wall;
    Replica replica("me", likesSchema(), 10, wall.fn());
    replica.create("task", {{"title", "a"}}, "1");
    replica.create("task", {{"title", "b"}}, "2");
    EXPECT_EQ(replica.next(), 12);
    SyncEntry theirs{1, Hlc{9000, 3, "them"}, {ryx_sync::SetOp{"task", "3", {{"x", 1}}, true}}, "them"};
    replica.applyLogPage({{1, theirs}});
    replica.reissuePending(40);
    ASSERT_EQ(replica.pending().size(), 2u);
    EXPECT_EQ(replica.pending()[0].n, 41);
    EXPECT_EQ(replica.pending()[1].n, 42);
    EXPECT_GT(replica.pending()[0].h, replica.latest());
    EXPECT_GT(replica.pending()[1].h, replica.pending()[0].h);
    EXPECT_EQ(replica.next(), 43);
    EXPECT_EQ(replica.takeChanged().count("*"), 1u);
}

TEST(Replica, RestoreRefusesStampsFromTheFutureAndChangesNothing) {
    Wall wall;
    wall.millis = 10'000'000;
    Replica source("them", likesSchema(), 1, wall.fn());
    source.create("task", {{"title", "far"}}, "1");
    source.applyLogPage({{5, source.pending()[0]}});

    Replica replica("me", likesSchema(), 1, wall.fn());
    Hlc limit{wall.millis + 60'000, 0, ""};
    wall.millis += 120'000;
    Replica ahead("them", likesSchema(), 1, wall.fn());
    ahead.create("task", {{"title", "ahead"}}, "1");
    ahead.applyLogPage({{5, ahead.pending()[0]}});
    try {
        replica.restore(ahead.snapshot(), limit);
        ADD_FAILURE();
    } catch (const ryx_sync::SyncFormatError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("a snapshot stamp from the future: ", 0), 0u);
    }
    EXPECT_EQ(replica.seq(), 0);
    EXPECT_EQ(dump(replica.row("task", "1")), "none");

    replica.restore(source.snapshot(), limit);
    EXPECT_EQ(replica.seq(), 5);
    EXPECT_EQ(dump(replica.row("task", "1")), R"({"title":"far","likes":0})");
}

TEST(Replica, JsonFormRoundTripsWithDefaults) {
    Wall wall;
    Replica replica("me", likesSchema(), 3, wall.fn());
    replica.create("task", {{"title", "a"}}, "1");
    replica.setEpoch(4);
    base::Value json = replica.toJson();
    Replica back = Replica::fromJson(json, likesSchema(), wall.fn());
    EXPECT_EQ(base::dumpJson(back.toJson()), base::dumpJson(json));
    EXPECT_EQ(back.pending().at(0).author, "me");
    EXPECT_TRUE(back.takeChanged().empty());
    EXPECT_EQ(dump(back.row("task", "1")), R"({"title":"a","likes":0})");

    base::ValueMap bare = *json.asMap();
    bare.remove("epoch");
    bare.remove("latest");
    Replica defaults = Replica::fromJson(base::Value::map(bare), likesSchema(), wall.fn());
    EXPECT_EQ(defaults.epoch(), 0);
    EXPECT_EQ(defaults.latest(), Hlc::zero());

    bare.remove("device");
    EXPECT_THROW(Replica::fromJson(base::Value::map(bare), likesSchema()), ryx_sync::SyncFormatError);
}

// A row that an older version merged under a stamp ten years ahead (its clock did not follow the
// stamp): each install's edit of it is stamped past that stamp, for that change alone, and is
// merged by the other install, so the last writer wins everywhere. New far-ahead stamps are refused.
TEST(Replica, ARowHeldByAFarAheadStampTakesEditsAndNewFarStampsAreRefused) {
    const std::int64_t tenYears = 10LL * 365 * 24 * 3600 * 1000;
    Wall wall;
    wall.millis = 1'700'000'000'000;
    const SyncEntry poison{
        1, Hlc{wall.millis + tenYears, 0, "far"}, {ryx_sync::SetOp{"task", "1", {{"title", "poison"}}, true}}, "far"};
    Wall farWall{wall.millis + tenYears};
    auto savedWithPoison = [&](const std::string& device) {
        Replica old(device, likesSchema(), 1, farWall.fn());
        old.applyLogPage({{1, poison}});
        base::ValueMap json = *old.toJson().asMap();
        json.set("clock", Hlc{wall.millis, 0, device}.toString());
        return Replica::fromJson(base::Value::map(json), likesSchema(), wall.fn());
    };
    Replica ann = savedWithPoison("ann"), bob = savedWithPoison("bob");
    std::vector<std::pair<std::int64_t, SyncEntry>> log;
    auto share = [&](Replica& from) {
        for (const SyncEntry& entry : from.pending())
            log.emplace_back(static_cast<std::int64_t>(log.size()) + 2, entry);
        EXPECT_EQ(ann.applyLogPage(log), 0);
        EXPECT_EQ(bob.applyLogPage(log), 0);
    };
    auto title = [](const Replica& replica, const std::string& id) {
        return replica.row("task", id)->get("title").asString();
    };
    auto clockStaysNear = [&](Replica& replica) {
        EXPECT_LE(replica.clock().last().millis, wall.millis + ryx_sync::HlcClock::kDefaultMaxDriftMillis);
    };

    ann.update("task", "1", {{"title", "from ann"}});
    EXPECT_EQ(title(ann, "1"), "from ann");
    std::vector<std::string> notes = ann.takeNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].rfind("the row task/1 holds a stamp 315360000 s ahead of this device's clock, more than the "
                             "300 s a clock follows: this install's clock was moved past it",
                             0),
              0u)
        << notes[0];
    ann.create("task", {{"title", "fresh"}}, "2"); // another row takes the device's time
    EXPECT_EQ(ann.pending().back().h.millis, wall.millis);
    clockStaysNear(ann);
    share(ann);
    EXPECT_TRUE(ann.pending().empty());
    EXPECT_EQ(title(bob, "1"), "from ann");
    EXPECT_TRUE(bob.takeNotes().empty());

    wall.millis += 1000;
    bob.update("task", "1", {{"title", "from bob"}});
    EXPECT_EQ(bob.takeNotes().size(), 1u);
    share(bob);
    EXPECT_EQ(title(ann, "1"), "from bob");
    EXPECT_EQ(title(bob, "1"), "from bob");
    clockStaysNear(ann);
    clockStaysNear(bob);

    // A stamp past the bound is refused unless it lies within the bound of what its row holds.
    const Hlc held = bob.confirmed().row("task", "1")->field("title")->stamp;
    struct Far {
        std::string row;
        Hlc stamp;
    };
    const Far refused[] = {
        {"2", Hlc{wall.millis + tenYears, 0, "far"}},      // a row at the device's time
        {"3", Hlc{wall.millis + 400'000, 0, "far"}},       // a new row, just past the bound
        {"1", Hlc{held.millis + 2 * 3'600'000, 0, "far"}}, // far past even the held stamp
        {"*", Hlc{wall.millis + tenYears, 0, "far"}},      // increments only
    };
    std::int64_t n = 2;
    for (const Far& far : refused) {
        SyncEntry entry{n++, far.stamp, {}, "far"};
        if (far.row == "*") entry.ops.push_back(ryx_sync::IncOp{"task", "1", "likes", 5});
        else entry.ops.push_back(ryx_sync::SetOp{"task", far.row, {{"title", "refused"}}, true});
        const Hlc before = ann.clock().last();
        EXPECT_EQ(ann.applyLogPage({{ann.seq() + 1, entry}}), 1) << far.stamp.toString();
        EXPECT_EQ(ann.clock().last(), before);
        notes = ann.takeNotes();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find("a clock follows: it is refused, not merged"), std::string::npos) << notes[0];
    }
    EXPECT_EQ(title(ann, "1"), "from bob");
    EXPECT_EQ(title(ann, "2"), "fresh");
    EXPECT_FALSE(ann.row("task", "3"));
    EXPECT_EQ(ann.row("task", "1")->get("likes").asInt(), 0);
}

// Three replicas write at random and receive each other's entries in random orders, with
// duplicates; their visible states end equal, counters add up and the earliest delete wins.
TEST(ReplicaProperty, ThreeReplicasConverge) {
    std::mt19937 random(20261216);
    Wall wall;
    std::vector<Replica> replicas;
    for (std::string device : {"ann", "bob", "cid"}) replicas.emplace_back(device, likesSchema(), 1, wall.fn());
    std::vector<SyncEntry> log;
    std::vector<std::size_t> pushed(3, 0); // pending entries already in the log, per replica
    std::map<std::string, std::int64_t> likesMade;
    std::map<std::string, Hlc> firstDelete;
    const std::vector<std::string> rows = {"r0", "r1", "r2", "r3", "r4", "r5"};

    for (int step = 0; step < 3000; ++step) {
        wall.millis += static_cast<std::int64_t>(random() % 3) - 1; // stands still, moves on, or runs back
        std::size_t who = random() % 3;
        Replica& replica = replicas[who];
        const std::string& row = rows[random() % rows.size()];
        switch (random() % 6) {
        case 0: replica.create("task", {{"title", "t" + std::to_string(random() % 5)}}, row); break;
        case 1: replica.update("task", row, {{"title", static_cast<std::int64_t>(random() % 10)}}); break;
        case 2: {
            std::int64_t amount = static_cast<std::int64_t>(random() % 7) - 3;
            replica.local({ryx_sync::IncOp{"task", row, "likes", amount}});
            likesMade[row] += amount;
            break;
        }
        case 3:
            if (random() % 4 == 0) {
                replica.deleteRow("task", row);
                const Hlc& stamp = replica.pending().back().h;
                auto it = firstDelete.find(row);
                if (it == firstDelete.end() || stamp < it->second) firstDelete[row] = stamp;
            }
            break;
        case 4: { // push the new pending entries, shuffled, some twice
            std::vector<SyncEntry> batch(replica.pending().begin() + static_cast<std::ptrdiff_t>(pushed[who]),
                                         replica.pending().end());
            std::shuffle(batch.begin(), batch.end(), random);
            for (const SyncEntry& entry : batch) {
                log.push_back(entry);
                if (random() % 5 == 0) log.push_back(entry);
            }
            pushed[who] = replica.pending().size();
            break;
        }
        default: { // pull a random part of what is new
            std::int64_t from = replica.seq();
            std::int64_t to = from + static_cast<std::int64_t>(random() % 40);
            std::vector<std::pair<std::int64_t, SyncEntry>> page;
            for (std::int64_t s = from + 1; s <= to && s <= static_cast<std::int64_t>(log.size()); ++s)
                page.emplace_back(s, log[static_cast<std::size_t>(s - 1)]);
            std::size_t before = replica.pending().size();
            replica.applyLogPage(page);
            pushed[who] -= std::min(pushed[who], before - replica.pending().size());
            break;
        }
        }
    }
    // Everything left is pushed and everybody reads the whole log.
    for (std::size_t who = 0; who < 3; ++who)
        for (std::size_t i = pushed[who]; i < replicas[who].pending().size(); ++i)
            log.push_back(replicas[who].pending()[i]);
    for (Replica& replica : replicas) {
        std::vector<std::pair<std::int64_t, SyncEntry>> page;
        for (std::size_t s = static_cast<std::size_t>(replica.seq()) + 1; s <= log.size(); ++s)
            page.emplace_back(static_cast<std::int64_t>(s), log[s - 1]);
        replica.applyLogPage(page);
        EXPECT_TRUE(replica.pending().empty());
    }

    auto shown = [](const Replica& replica) {
        std::string text;
        auto rows = replica.rows("task");
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [id, fields] : rows) text += id + ryx_sync::sortedJson(base::Value::map(fields)) + "\n";
        return text;
    };
    EXPECT_EQ(shown(replicas[0]), shown(replicas[1]));
    EXPECT_EQ(shown(replicas[0]), shown(replicas[2]));
    EXPECT_EQ(ryx_sync::sortedJson(replicas[0].confirmed().toJson()),
              ryx_sync::sortedJson(replicas[1].confirmed().toJson()));
    EXPECT_EQ(ryx_sync::sortedJson(replicas[1].confirmed().toJson()),
              ryx_sync::sortedJson(replicas[2].confirmed().toJson()));

    for (const std::string& row : rows) {
        const auto* state = replicas[0].confirmed().row("task", row);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->count("likes"), likesMade[row]) << row;
        auto it = firstDelete.find(row);
        if (it == firstDelete.end()) EXPECT_FALSE(state->deleteStamp) << row;
        else EXPECT_EQ(state->deleteStamp, it->second) << row;
    }
}

} // namespace
